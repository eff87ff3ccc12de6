/*
 * Turns configuration text into a tree of nodes and serves the raw data files that such a tree
 * names. Load reads a file through the host's functions and passes the bytes to ParseConfigText,
 * which checks length and NUL bytes before a recursive parser fills the caller's root. An element
 * without child elements takes its text as value; one with children ignores the text between them.
 * Parsing stops at the first error, whose line and message are kept. Raw data is read whole when
 * opened, and later reads copy from that block.
 */
#include "ai/runtime/text_config.h"

#include "ai/runtime/ais_reader.h"
#include "ai/runtime/config_fields.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Zelk {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One tag split into its parts. The arrays start zeroed and have one spare byte, so a key or name
// of the greatest length still ends in a NUL.
struct Tag
{
    bool closing = false;
    char key[kMaxConfigKeyLength + 1] = {};
    char name[kMaxConfigNameLength + 1] = {};
    // Tells a tag with an empty quoted name from a tag without a name.
    bool hasName = false;
};

// Recursive descent over a text that it neither owns nor changes. Positions are byte offsets, and
// a line number is worked out only when an error is reported.
class Parser
{
  public:
    Parser(const char* text, std::size_t length, CConfigError* error)
        : m_text(text), m_end(length), m_error(error)
    {
    }

    // Unlike nested elements, the root keeps its name even when it has no children.
    bool ParseRoot(CConfigNode* root)
    {
        Tag tag;
        std::size_t pos = 0;
        if (!NextTag(pos, tag)) {
            return false;
        }
        if (tag.closing) {
            return Fail(m_tagStart, "closing tag </%s> before any element", tag.key);
        }
        if (!root->SetKey(tag.key) || !root->SetName(tag.hasName ? tag.name : nullptr)) {
            return Fail(m_tagStart, "out of memory");
        }
        // The tag start is passed by value, because m_tagStart moves on with each nested tag.
        if (!ParseContent(pos, tag.key, m_tagStart, root, 0)) {
            return false;
        }
        // Only blanks may follow the root element; anything else would be dropped unseen.
        for (; pos < m_end; ++pos) {
            if (!IsBlank(m_text[pos])) {
                return Fail(pos, "text after the root element </%s>", tag.key);
            }
        }
        return true;
    }

    // A NUL byte would cut a value short without a word: refuse the text instead.
    bool CheckNoNulByte()
    {
        // A null text arrives here with length 0, so this also keeps memchr from getting a null
        // pointer.
        if (m_end == 0) {
            return Fail(0, "the text ends before its root element (it is empty)");
        }
        const void* nul = std::memchr(m_text, '\0', m_end);
        return !nul || Fail(std::size_t(static_cast<const char*>(nul) - m_text), "NUL byte in the text");
    }

  private:
    // Bounds the recursion and so the stack. The root's content is depth 0, so an element 257
    // levels below the root is refused.
    static constexpr int kMaxDepth = 256;

    template <class... Args> bool Fail(std::size_t at, const char* format, Args... args)
    {
        if (m_error && m_error->message[0] == 0) {
            int line = 1;
            for (std::size_t i = 0; i < at && i < m_end; ++i) {
                line += m_text[i] == '\n';
            }
            m_error->line = line;
            std::snprintf(m_error->message, sizeof m_error->message, format, args...);
        }
        return false;
    }

    // Finds the next tag at or after pos; pos moves past its '>'.
    bool NextTag(std::size_t& pos, Tag& tag)
    {
        // The comparison comes first because m_end - pos is unsigned and would wrap for a position
        // past the end.
        const void* lt = pos < m_end ? std::memchr(m_text + pos, '<', m_end - pos) : nullptr;
        if (!lt) {
            return Fail(m_end, "text ends inside an element");
        }
        std::size_t open = static_cast<const char*>(lt) - m_text;
        m_tagStart = open;
        // The first '>' ends the tag, even between quotes, so a name cannot contain one.
        const void* gt = std::memchr(m_text + open, '>', m_end - open);
        if (!gt) {
            return Fail(open, "tag without '>'");
        }
        std::size_t close = static_cast<const char*>(gt) - m_text;
        if (!SplitTag(open + 1, close, tag)) {
            return false;
        }
        pos = close + 1;
        return true;
    }

    // Splits the text between '<' and '>'. For Brain "Walker" the key is Brain and the name is
    // Walker; a leading '/' marks a closing tag. Whatever stands between key and quote or after
    // the name is ignored.
    bool SplitTag(std::size_t begin, std::size_t end, Tag& tag)
    {
        tag = Tag{};
        std::size_t i = begin;
        if (i < end && m_text[i] == '/') {
            tag.closing = true;
            ++i;
        }
        std::size_t keyStart = i;
        // Only a blank ends the key, so a quote directly after it becomes part of the key.
        while (i < end && !IsBlank(m_text[i])) {
            ++i;
        }
        std::size_t keyLength = i - keyStart;
        if (keyLength == 0) {
            return Fail(begin, "tag without a key");
        }
        // Must come before the copy, which has no bound of its own.
        if (keyLength > kMaxConfigKeyLength) {
            return Fail(begin, "key longer than %d characters", int(kMaxConfigKeyLength));
        }
        std::memcpy(tag.key, m_text + keyStart, keyLength);
        const void* q1 = std::memchr(m_text + i, '"', end - i);
        if (!q1) {
            return true;
        }
        std::size_t nameStart = static_cast<const char*>(q1) - m_text + 1;
        const void* q2 = std::memchr(m_text + nameStart, '"', end - nameStart);
        if (!q2) {
            return Fail(nameStart, "name without its closing '\"' in <%s>", tag.key);
        }
        std::size_t nameLength = static_cast<const char*>(q2) - m_text - nameStart;
        if (nameLength > kMaxConfigNameLength) {
            return Fail(nameStart, "name longer than %d characters in <%s>", int(kMaxConfigNameLength),
                        tag.key);
        }
        std::memcpy(tag.name, m_text + nameStart, nameLength);
        tag.hasName = true;
        return true;
    }

    // Parses the content of node (whose opening tag had key expected) from pos
    // up to and including its closing tag.
    // opened is where the element's opening tag starts, for the message when it never closes.
    bool ParseContent(std::size_t& pos, const char* expected, std::size_t opened, CConfigNode* node,
                      int depth)
    {
        if (depth > kMaxDepth) {
            return Fail(pos, "elements nested deeper than %d", kMaxDepth);
        }
        std::size_t contentStart = pos;
        for (;;) {
            Tag tag;
            // Checked before NextTag, which would report the end of the text; this way the error
            // points at the opening tag that was never closed.
            if (pos >= m_end || !std::memchr(m_text + pos, '<', m_end - pos)) {
                return Fail(opened, "the text ends inside <%s>, which is never closed", expected);
            }
            if (!NextTag(pos, tag)) {
                return false;
            }
            if (tag.closing) {
                if (std::strcmp(tag.key, expected) != 0) {
                    return Fail(m_tagStart, "closing tag </%s> does not match <%s>", tag.key, expected);
                }
                // m_tagStart is now the '<' of the closing tag, so the value is the text between
                // the two tags, blanks included.
                if (node->GetChildCount() == 0 && !SetValue(node, contentStart, m_tagStart)) {
                    return Fail(contentStart, "out of memory");
                }
                // sizeof does not evaluate its operand, so this holds even when m_error is null.
                char why[sizeof m_error->message];
                if (node->GetChildCount() == 0 &&
                    !ConfigCheckNumber(expected, node->GetValue(), why, sizeof why)) {
                    // The reason goes in as an argument, since it may quote text from the file
                    // that contains a '%'.
                    return Fail(contentStart, "%s", why);
                }
                return true;
            }
            // The child is attached before it is parsed, so after a failure the caller's root
            // holds the part read so far.
            CConfigNode* child = node->AddChild();
            if (!child || !child->SetKey(tag.key)) {
                return Fail(m_tagStart, "out of memory");
            }
            // pos is shared by reference and comes back just past the child's closing tag.
            if (!ParseContent(pos, tag.key, m_tagStart, child, depth + 1)) {
                return false;
            }
            // Whether the child has children is known only now. A name on an element that holds
            // plain text is not stored.
            if (child->GetChildCount() > 0 && tag.hasName && !child->SetName(tag.name)) {
                return Fail(pos, "out of memory");
            }
        }
    }

    bool SetValue(CConfigNode* node, std::size_t begin, std::size_t end)
    {
        std::size_t n = end - begin;
        // The value is not NUL-terminated inside the text, so it is copied first; an empty element
        // still gets one byte for the terminator.
        char* value = static_cast<char*>(AiAlloc(n + 1));
        if (!value) {
            return false;
        }
        std::memcpy(value, m_text + begin, n);
        value[n] = 0;
        bool ok = node->SetValue(value);
        AiFree(value);
        return ok;
    }

    const char* m_text;
    std::size_t m_end;
    CConfigError* m_error;
    std::size_t m_tagStart = 0;
};

// The raw block of a text configuration's "RawData" node: the whole file, read at open.
struct TextRawBlock
{
    // Owned by the block and freed with it in CloseRawData.
    unsigned char* bytes;
    uint32_t size;
    // Never passes size, which ReadRawData relies on for its subtraction.
    uint32_t position;
};

// Reads a whole file through the host's functions into one block; null when it
// cannot be opened or holds more than `limit` bytes (*tooLarge then says which).
// The block doubles as it fills, so a large file costs a few copies, not one per piece.
unsigned char* ReadWholeFile(const char* fileName, const char* mode, std::size_t limit, std::size_t* size,
                             bool* tooLarge)
{
    const AiRuntimeSettings& s = AiGetSettings();
    *size = 0;
    *tooLarge = false;
    if (!fileName || !s.fileOpen || !s.fileRead || !s.fileClose) {
        return nullptr;
    }
    // Cleared so that Load does not report a reason left over from an earlier call.
    errno = 0;
    void* file = s.fileOpen(fileName, mode);
    if (!file) {
        return nullptr;
    }
    unsigned char* block = nullptr;
    std::size_t total = 0;
    std::size_t capacity = 0;
    bool ok = true;
    for (;;) {
        constexpr std::size_t kPiece = 4096;
        // Keeps room for a full piece before each read. The capacity goes 0, 4096, 8192, 16384 and
        // so on.
        if (capacity - total < kPiece) {
            const std::size_t grown = std::max(capacity * 2, total + kPiece);
            auto* larger = static_cast<unsigned char*>(AiAlloc(grown + 1));
            if (!larger) {
                ok = false;
                break;
            }
            // On the first round there is no old block to copy from.
            if (total) {
                std::memcpy(larger, block, total);
            }
            AiFree(block);
            block = larger;
            capacity = grown;
        }
        std::size_t n = s.fileRead(block + total, 1, kPiece, file);
        // Clamped so that a host answering more than was asked for cannot push total past the
        // capacity.
        total += n > kPiece ? kPiece : n;
        // Checked after each piece, so a file that is too large is given up at most one piece past
        // the limit.
        if (total > limit) {
            *tooLarge = true;
            ok = false;
            break;
        }
        // A short read ends the file. A file of exactly 4096 bytes needs a second read, which
        // returns 0.
        if (n < kPiece) {
            break;
        }
    }
    // Reached from each exit of the loop, so the file is closed after a failure too.
    s.fileClose(file);
    if (!ok) {
        AiFree(block);
        return nullptr;
    }
    *size = total;
    return block;
}

} // namespace

bool ParseConfigText(const char* text, std::size_t length, CConfigNode* root, CConfigError* error)
{
    if (error) {
        *error = CConfigError{};
    }
    Parser parser(text, text ? length : 0, error);
    if (!root) {
        return false;
    }
    if (length > kMaxConfigTextLength) {
        if (error) {
            std::snprintf(error->message, sizeof error->message, "text longer than %zu bytes",
                          kMaxConfigTextLength);
        }
        return false;
    }
    // The order matters: the NUL check also refuses an empty text before the parser looks for a
    // tag.
    return parser.CheckNoNulByte() && parser.ParseRoot(root);
}

bool CTextConfigSource::Load(const char* fileName, CConfigNode* root)
{
    m_error = CConfigError{};
    std::size_t size = 0;
    bool tooLarge = false;
    unsigned char* text = ReadWholeFile(fileName, "rt", kMaxConfigTextLength, &size, &tooLarge);
    if (!text || size == 0) {
        // Saved at once, because the library calls below may change errno.
        const int reason = errno;
        char why[96];
        if (tooLarge)
            std::snprintf(why, sizeof why, "text longer than %zu bytes", kMaxConfigTextLength);
        else if (text)
            std::snprintf(why, sizeof why, "empty file");
        else
            std::snprintf(why, sizeof why, "cannot open: %s",
                          reason != 0 ? std::strerror(reason) : "refused");
        std::snprintf(m_error.message, sizeof m_error.message, "%s: %s", fileName ? fileName : "(null)", why);
        // An empty file comes back as a block with size 0, which must be freed here as well.
        AiFree(text);
        return false;
    }
    bool ok = ParseConfigText(reinterpret_cast<const char*>(text), size, root, &m_error);
    AiFree(text);
    return ok;
}

bool CTextConfigSource::OpenRawData(CConfigNode* node)
{
    if (!node || !node->GetValue()) {
        return false;
    }
    // Opening again drops the old block and starts reading from the beginning. If the new file
    // cannot be read, the node is left with no raw data.
    CloseRawData(node);
    std::size_t size = 0;
    bool tooLarge = false;
    // The size is later narrowed to 32 bits, so this limit has to stay within that range.
    unsigned char* bytes = ReadWholeFile(node->GetValue(), "rb", kMaxAisFileSize, &size, &tooLarge);
    if (!bytes) {
        return false;
    }
    auto* block = static_cast<TextRawBlock*>(AiAlloc(sizeof(TextRawBlock)));
    if (!block) {
        // Nothing owns the bytes yet, so they are released here.
        AiFree(bytes);
        return false;
    }
    *block = TextRawBlock{bytes, static_cast<uint32_t>(size), 0};
    node->SetRawFile(block);
    return true;
}

uint32_t CTextConfigSource::ReadRawData(CConfigNode* node, void* buffer, uint32_t size)
{
    auto* block = node ? static_cast<TextRawBlock*>(node->GetRawFile()) : nullptr;
    if (!block || !buffer) {
        return 0;
    }
    uint32_t n = block->size - block->position;
    // Takes the smaller of what is asked for and what is left: with 10 bytes and position 8, a
    // request for 5 gives 2 and the next one gives 0.
    n = size < n ? size : n;
    std::memcpy(buffer, block->bytes + block->position, n);
    block->position += n;
    return n;
}

void CTextConfigSource::CloseRawData(CConfigNode* node)
{
    auto* block = node ? static_cast<TextRawBlock*>(node->GetRawFile()) : nullptr;
    if (!block) {
        return;
    }
    AiFree(block->bytes);
    AiFree(block);
    // Clears the node's pointer, so a second close finds nothing and returns early.
    node->SetRawFile(nullptr);
}

// Gives the size of the whole file, not what is left to read; 0 stands for an unopened node as
// well as an empty file.
uint32_t CTextConfigSource::GetRawDataSize(CConfigNode* node)
{
    auto* block = node ? static_cast<TextRawBlock*>(node->GetRawFile()) : nullptr;
    return block ? block->size : 0;
}

} // namespace Zelk
