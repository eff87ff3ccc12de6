/*
 * Parses an .AIS file from a forward-only input in two stages. Load checks the magic and version
 * and lets ReadNode build the tree recursively, giving each raw-data marker a handle with a
 * running sequence number. Afterwards OpenRawData, ReadRawData and CloseRawData serve the blocks
 * that follow the tree, matching the block counter against those numbers. Both stages share the
 * input position, so a block must be closed before the next one is opened.
 */
#include "ai/runtime/ais_reader.h"

#include "ai/runtime/config_fields.h"
#include "ai/runtime/config_node.h"

#include <cstdio>
#include <cstring>

namespace Zelk {

namespace {

// Bounds the recursion of ReadNode. The root has depth 0, so depth 256 is still read and 257 is
// refused.
constexpr int kMaxDepth = 256;
constexpr uint32_t kSkipPiece = 4096;

uint32_t ReadU32(const uint8_t* p)
{
    // Assembled byte by byte, so the result does not depend on the host's byte order: 01 00 01 00
    // gives 0x10001.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// ---- CMemoryAisInput ---------------------------------------------------------------

uint32_t CMemoryAisInput::Read(void* buffer, uint32_t n)
{
    // m_position never passes m_size, so this difference cannot wrap.
    std::size_t left = m_size - m_position;
    uint32_t count = n < left ? n : static_cast<uint32_t>(left);
    if (count) {
        std::memcpy(buffer, m_data + m_position, count);
    }
    m_position += count;
    return count;
}

bool CMemoryAisInput::Skip(uint32_t n)
{
    std::size_t left = m_size - m_position;
    if (n > left) {
        // A skip past the end consumes what is left, so later reads return 0.
        m_position = m_size;
        return false;
    }
    m_position += n;
    return true;
}

// ---- CAisReader ----------------------------------------------------------------------

CAisReader::CAisReader()
{
    AiResetRawDataHandles();
}

CAisReader::~CAisReader()
{
    // Only the input made for an engine stream is owned; one passed in by the caller is left
    // alone.
    delete m_ownedInput;
}

bool CAisReader::Fail(const char* why)
{
    // The first failure is kept, because later ones are often its consequences. The result is
    // always false so that callers can return it directly.
    if (m_error[0] == 0) {
        std::snprintf(m_error, sizeof m_error, "%s at byte %llu", why,
                      static_cast<unsigned long long>(m_offset));
    }
    return false;
}

uint32_t CAisReader::Take(void* buffer, uint32_t n)
{
    const uint32_t got = m_input->Read(buffer, n);
    // Counts the bytes delivered, not those asked for, so an error message gives the point the
    // file really reached.
    m_offset += got;
    return got;
}

bool CAisReader::ReadHeader(uint32_t* type, uint32_t* size)
{
    // Type, size and stamp, four bytes each. The stamp is consumed but not checked.
    uint8_t header[12];
    if (!m_input || Take(header, sizeof header) != sizeof header) {
        return false;
    }
    *type = ReadU32(header);
    *size = ReadU32(header + 4);
    return true;
}

bool CAisReader::ReadString(const uint8_t* field, CConfigNode* node, bool (CConfigNode::*set)(const char*))
{
    // At most 127 characters, whether or not the field holds a terminator.
    char text[kAisStringField];
    std::memcpy(text, field, kAisStringField - 1);
    text[kAisStringField - 1] = 0;
    return (node->*set)(text) || Fail("out of memory");
}

bool CAisReader::Load(CAisInput* input, CConfigNode* root)
{
    m_error[0] = 0;
    m_offset = 0;
    m_input = input;
    m_root = root;
    m_remaining = m_size = 0;
    m_openNode = nullptr;
    m_rawCount = 0;
    if (!input || !root) {
        return Fail("no input");
    }
    char magic[sizeof kAisMagic];
    if (Take(magic, sizeof magic) != sizeof magic || std::memcmp(magic, kAisMagic, sizeof magic) != 0) {
        return Fail("not an .AIS file (wrong magic)");
    }
    uint8_t version[4];
    if (Take(version, 4) != 4) {
        return Fail("truncated before the version");
    }
    if (ReadU32(version) != kAisVersion) {
        return Fail("unsupported .AIS version");
    }
    bool ok = ReadNode(root, 0);
    // The stream now stands at the first raw-data chunk.
    m_blockCounter = 0;
    return ok;
}

// Fills a node its caller has already created from the next chunk, and recurses for children. On
// failure the nodes read so far stay in the tree.
bool CAisReader::ReadNode(CConfigNode* node, int depth)
{
    if (depth > kMaxDepth) {
        return Fail("nodes nested too deeply");
    }
    uint32_t type, size;
    if (!ReadHeader(&type, &size)) {
        return Fail("truncated chunk header");
    }
    switch (type) {
    case kAisChunkNode: {
        uint32_t structType, structSize;
        if (!ReadHeader(&structType, &structSize)) {
            return Fail("truncated node header");
        }
        // The lengths of a node's struct chunk and of a raw-data marker are
        // checked, though the format's first readers did not: a length that
        // differs from what is read would leave the stream inside a chunk, and
        // every later chunk would be read from the wrong bytes.
        if (structType != kAisChunkStruct || structSize != kAisNodeStructSize) {
            return Fail("node without its 260-byte struct chunk");
        }
        uint8_t body[kAisNodeStructSize];
        if (Take(body, sizeof body) != sizeof body) {
            return Fail("truncated node");
        }
        // An empty name field is a node without a name, as in the text it came from.
        if ((body[0] != 0 && !ReadString(body, node, &CConfigNode::SetName)) ||
            !ReadString(body + kAisStringField, node, &CConfigNode::SetKey)) {
            return false;
        }
        // The count follows the two 128-byte strings, at byte 256 of the struct. Children are
        // added one at a time, so a count larger than the file holds fails at the first missing
        // header instead of reserving memory up front.
        uint32_t children = ReadU32(body + 2 * kAisStringField);
        for (uint32_t i = 0; i < children; ++i) {
            CConfigNode* child = node->AddChild();
            if (!child) {
                return Fail("out of memory");
            }
            if (!ReadNode(child, depth + 1)) {
                return false;
            }
        }
        return true;
    }
    case kAisChunkLeaf: {
        if (size != kAisLeafSize) {
            return Fail("leaf chunk of the wrong size");
        }
        uint8_t body[kAisLeafSize];
        if (Take(body, sizeof body) != sizeof body) {
            return Fail("truncated leaf");
        }
        if (!ReadString(body, node, &CConfigNode::SetKey) ||
            !ReadString(body + kAisStringField, node, &CConfigNode::SetValue)) {
            return false;
        }
        // As the text reader: a number is held to its field.
        char why[256];
        // Key and value must be stored before this check, which reads both back from the node.
        if (!ConfigCheckNumber(node->GetKey(), node->GetValue(), why, sizeof why)) {
            return Fail(why);
        }
        return true;
    }
    case kAisChunkRawMarker: {
        uint8_t body[4];
        if (size != sizeof body) {
            return Fail("raw-data marker whose length is not 4 bytes");
        }
        if (Take(body, sizeof body) != sizeof body) {
            return Fail("truncated raw-data marker");
        }
        if (!node->SetKey("RawData")) {
            return Fail("out of memory");
        }
        // The four body bytes are read but not used: the sequence number comes from the order of
        // the markers, so the third marker gets 2. The size is set to 0 because it is only known
        // once the block's own header is read.
        CRawDataHandle* handle = AiTakeRawDataHandle();
        if (!handle) {
            return Fail("more raw-data nodes than raw-data handles");
        }
        handle->inMemory = 0;
        handle->sequence = m_rawCount++;
        node->SetRawData(handle, 0);
        return true;
    }
    // The node was added by the parent before this header was read, so an unknown chunk still
    // counts as a child and leaves an empty node.
    default:
        // An unknown chunk: skip its body so the next chunk is read from its start.
        if (!m_input->Skip(size)) {
            return Fail("truncated unknown chunk");
        }
        // Skip does not go through Take, so the offset is advanced by hand.
        m_offset += size;
        return true;
    }
}

bool CAisReader::OpenRawData(CConfigNode* node)
{
    // Cleared first so that a refused open leaves no block open. This does not move the stream:
    // unread bytes of a block not yet closed would be taken for the next header.
    m_remaining = m_size = 0;
    m_openNode = nullptr;
    CRawDataHandle* handle = node ? node->GetRawData() : nullptr;
    if (!handle) {
        return false;
    }
    if (handle->inMemory) {
        m_remaining = m_size = node->GetRawDataSize();
        m_openNode = node;
        return true;
    }
    // A block already passed cannot be served: refuse before touching the stream.
    if (handle->sequence < m_blockCounter || !m_input) {
        return false;
    }
    // Walks forward to the wanted block. With the counter at 1 and sequence 3, blocks 1 and 2 are
    // drained, block 3 is opened and the counter ends at 4.
    for (;;) {
        // The tree promised this block: a file that ends, or holds something
        // else, where it should stand is damaged, and the reader says so (the
        // data's own reader would only see too few bytes).
        uint32_t type, size;
        char why[96];
        if (!ReadHeader(&type, &size)) {
            std::snprintf(why, sizeof why, "raw-data block %u of the tree is missing (the file ends)",
                          unsigned(m_blockCounter));
            return Fail(why);
        }
        if (type != kAisChunkRawData) {
            std::snprintf(why, sizeof why, "raw-data block %u of the tree is a chunk of type 0x%x",
                          unsigned(m_blockCounter), unsigned(type));
            return Fail(why);
        }
        m_remaining = m_size = size;
        uint32_t number = m_blockCounter++;
        if (number == handle->sequence) {
            m_openNode = node;
            return true;
        }
        // A block between the last one and the wanted one: skip it.
        m_openNode = node;
        // Closing drains only the open node's block, which is why the wanted node stands in as the
        // open one for the skipped block.
        CloseRawData(node);
    }
}

uint32_t CAisReader::ReadRawData(CConfigNode* node, void* buffer, uint32_t size)
{
    CRawDataHandle* handle = node ? node->GetRawData() : nullptr;
    if (!handle || node != m_openNode || !buffer) {
        return 0;
    }
    // Never gives more than the block has left: a 10-byte block read 8 bytes at a time yields 8,
    // 2, then 0.
    uint32_t n = size < m_remaining ? size : m_remaining;
    if (handle->inMemory) {
        // Size minus remaining is the number of bytes already given out, hence the read position.
        std::memcpy(buffer, static_cast<const uint8_t*>(handle->data) + (m_size - m_remaining), n);
        m_remaining -= n;
        return n;
    }
    uint32_t got = Take(buffer, n);
    m_remaining -= got;
    if (got < n) {
        // Nothing more can come from this block, so further reads and the close do not touch the
        // input again.
        m_remaining = 0;
        char why[96];
        std::snprintf(why, sizeof why, "raw-data block %u of %u bytes is cut short (the file ends inside it)",
                      unsigned(handle->sequence), unsigned(m_size));
        Fail(why);
    }
    return got;
}

void CAisReader::CloseRawData(CConfigNode* node)
{
    CRawDataHandle* handle = node ? node->GetRawData() : nullptr;
    if (handle && !handle->inMemory && node == m_openNode && m_input) {
        uint8_t scratch[kSkipPiece];
        // Reads the rest in pieces to bring the stream to the next header: 10000 bytes go as 4096,
        // 4096 and 1808. A short piece means the input ended, and setting the remainder to 0 stops
        // the loop.
        while (m_remaining > 0) {
            uint32_t piece = m_remaining < kSkipPiece ? m_remaining : kSkipPiece;
            uint32_t got = Take(scratch, piece);
            m_remaining = got == piece ? m_remaining - piece : 0;
        }
    }
    m_remaining = m_size = 0;
    m_openNode = nullptr;
}

uint32_t CAisReader::GetRawDataSize(CConfigNode*)
{
    // The argument is ignored: this is the full size of the block now open, or 0 when none is.
    return m_size;
}

void CAisReader::SetFileName(const char* name)
{
    std::snprintf(m_fileName, sizeof m_fileName, "%s", name ? name : "");
}

void CAisReader::DescribeBlock(const CConfigNode* node, char* text, std::size_t size) const
{
    const CRawDataHandle* handle = node ? node->GetRawData() : nullptr;
    if (handle == nullptr || handle->inMemory) {
        std::snprintf(text, size, "raw data given by the host");
    } else {
        std::snprintf(text, size, "%s%sraw-data block %u", m_fileName, m_fileName[0] ? ": " : "",
                      unsigned(handle->sequence));
    }
}

} // namespace Zelk
