/*
 * Writes small config trees to the binary ".AIS" form with AisWriteTree and reads them back with
 * CAisReader, whole, cut short or with single bytes changed. A file is an 18-byte header, then the
 * tree as chunks with 12-byte headers, then the raw-data blocks in the order of their nodes. Load
 * reads the tree; the blocks are then opened one at a time, moving forward through the same input,
 * so that input must stay alive until the last block is read. The final tests take the same path
 * through world creation and through the engine's stream.
 */
#include "world_fixture.h"

#include "ai/runtime/ais_reader.h"
#include "ai/runtime/ais_writer.h"
#include "ai/testhost/testclasses.h"
#include "graphics/core/stream.h"

#include <map>
#include <memory>

namespace Zelk {
namespace {

// Raw data for the writer: the bytes named by a node's value in a table.
using Blobs = std::map<std::string, std::vector<uint8_t>>;

// Looks the node's value up as a key in the table passed as user. A node without a value is sent
// to end(), because building a std::string from null is undefined, and so counts as not found.
bool FromTable(const CConfigNode* node, std::vector<uint8_t>* bytes, void* user)
{
    auto& blobs = *static_cast<Blobs*>(user);
    auto it = node->GetValue() ? blobs.find(node->GetValue()) : blobs.end();
    if (it == blobs.end()) {
        return false;
    }
    *bytes = it->second;
    return true;
}

// Steps by 31 modulo 256: seed 1 gives 1, 32, 63 and so on. As 31 is odd, 256 bytes in a row all
// differ, so a read from a slightly wrong offset shows up in the comparison.
std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(seed + i * 31);
    }
    return v;
}

// Flattens a tree into one line so that two trees compare as strings, for example
// A"a"{RawData,Size=10}. The value of a RawData node is the table key in the text form, which a
// tree loaded from a file does not carry, so comparisons across the two forms leave it out.
std::string TreeText(const CConfigNode& node, bool withRawValues)
{
    std::string s = node.GetKey() ? node.GetKey() : "?";
    if (node.GetName()) {
        s += "\"" + std::string(node.GetName()) + "\"";
    }
    bool raw = node.GetKey() && std::string(node.GetKey()) == "RawData";
    if (node.GetValue() && (withRawValues || !raw)) {
        s += "=" + std::string(node.GetValue());
    }
    if (node.GetChildCount()) {
        s += "{";
        for (uint32_t i = 0; i < node.GetChildCount(); ++i) {
            s += (i ? "," : "") + TreeText(*node.GetChild(i), withRawValues);
        }
        s += "}";
    }
    return s;
}

// The raw nodes sit at different depths on purpose. Numbered depth first they are zero = 0 (in A),
// one = 1 (in the root), two = 2 (in C) and three = 3 (in the root).
const char* kFourBlocks = R"(<Data "d">
  <A "a"><RawData>zero</RawData><Size>10</Size></A>
  <RawData>one</RawData>
  <B "b"><C "c"><RawData>two</RawData><X>x</X></C></B>
  <RawData>three</RawData>
  <E><K>1</K><Empty></Empty></E>
</Data>)";

class AisTest : public WorldFixture
{
  protected:
    void SetUp() override
    {
        // The base must come first: the nodes parsed below take their memory from the host it sets
        // up.
        WorldFixture::SetUp();
        m_blobs = {{"zero", Pattern(10, 1)},
                   {"one", Pattern(5000, 2)},
                   {"two", Pattern(3, 3)},
                   {"three", Pattern(700, 4)}};
        m_textRoot = std::make_unique<CConfigNode>();
        ASSERT_TRUE(ParseConfigText(kFourBlocks, std::strlen(kFourBlocks), m_textRoot.get()));
        std::string error;
        ASSERT_TRUE(AisWriteTree(*m_textRoot, &FromTable, &m_blobs, &m_file, &error)) << error;
    }
    void TearDown() override
    {
        m_textRoot.reset(); // its memory came from the host
        WorldFixture::TearDown();
    }

    std::vector<const CConfigNode*> RawNodes(const CConfigNode& root)
    {
        std::vector<const CConfigNode*> nodes;
        CollectRawDataNodes(root, &nodes);
        return nodes;
    }

    // Reads an opened block to its end and returns what was got, which is shorter than the stated
    // size when the input ends early. The caller opens and closes the block.
    std::vector<uint8_t> ReadBlock(CAisReader& reader, CConfigNode* node)
    {
        std::vector<uint8_t> bytes(reader.GetRawDataSize(node));
        uint32_t got = 0;
        while (got < bytes.size()) {
            // Asks for 999 bytes even when less room is left, so it relies on the reader capping a
            // request at the rest of the block. The 5000-byte block takes six calls: five of 999
            // and one of 5.
            uint32_t n = reader.ReadRawData(node, bytes.data() + got, 999);
            if (n == 0) {
                break;
            }
            got += n;
        }
        bytes.resize(got);
        return bytes;
    }

    Blobs m_blobs;
    std::unique_ptr<CConfigNode> m_textRoot;
    std::vector<uint8_t> m_file;
};

TEST_F(AisTest, WrittenTreeReadsBackEqual)
{
    CMemoryAisInput input(m_file.data(), m_file.size());
    CAisReader reader;
    CConfigNode root;
    ASSERT_TRUE(reader.Load(&input, &root)) << reader.GetLastError();
    EXPECT_EQ(TreeText(root, false), TreeText(*m_textRoot, false));
    EXPECT_EQ(root.FindChild("E")->GetName(), nullptr);
    EXPECT_STREQ(root.FindChild("E")->GetChildValue("Empty"), "");
    EXPECT_EQ(RawNodes(root).size(), 4u);
    // Child 1 is the RawData directly under the root. Its number is 1 because the one inside A
    // comes before it.
    EXPECT_EQ(root.GetChild(1)->GetRawData()->sequence, 1u);
    // The file starts with the magic and version 1, and chunks carry the system's stamp.
    EXPECT_EQ(std::string(m_file.begin(), m_file.begin() + 14), "OLAI .AIS FILE");
    EXPECT_EQ(m_file[14], 1);
    // The first chunk starts at 18, after 14 bytes of magic and 4 of version. Its header is 4
    // bytes of type, 4 of length and 4 of stamp, so the stamp begins at offset 8.
    EXPECT_EQ(m_file[18 + 8], 0x16);
    EXPECT_EQ(m_file[18 + 11], 0x1C);
}

TEST_F(AisTest, BlocksOpenForwardSkipAndRefuseReopening)
{
    CMemoryAisInput input(m_file.data(), m_file.size());
    CAisReader reader;
    CConfigNode root;
    ASSERT_TRUE(reader.Load(&input, &root));
    auto nodes = RawNodes(root);
    // The nodes are collected as const but belong to the non-const root above, so casting the
    // const away for OpenRawData is valid.
    auto* n0 = const_cast<CConfigNode*>(nodes[0]);
    auto* n1 = const_cast<CConfigNode*>(nodes[1]);
    auto* n2 = const_cast<CConfigNode*>(nodes[2]);
    auto* n3 = const_cast<CConfigNode*>(nodes[3]);

    ASSERT_TRUE(reader.OpenRawData(n0));
    EXPECT_EQ(reader.GetRawDataSize(n0), 10u);
    EXPECT_EQ(ReadBlock(reader, n0), m_blobs["zero"]);
    EXPECT_EQ(reader.ReadRawData(n0, m_file.data(), 10), 0u); // nothing left
    reader.CloseRawData(n0);

    // Opening block 2 skips block 1; a partly read block is skipped by Close.
    ASSERT_TRUE(reader.OpenRawData(n2));
    uint8_t first;
    EXPECT_EQ(reader.ReadRawData(n2, &first, 1), 1u);
    EXPECT_EQ(first, m_blobs["two"][0]);
    reader.CloseRawData(n2);

    // Block 1 was passed: refused, without consuming anything.
    uint32_t counter = reader.GetBlockCounter();
    EXPECT_FALSE(reader.OpenRawData(n1));
    EXPECT_FALSE(reader.OpenRawData(n0));
    EXPECT_EQ(reader.GetBlockCounter(), counter);

    ASSERT_TRUE(reader.OpenRawData(n3));
    EXPECT_EQ(ReadBlock(reader, n3), m_blobs["three"]);
    reader.CloseRawData(n3);
    // Closing has moved the reader past this block, so even the block just read cannot be opened a
    // second time.
    EXPECT_FALSE(reader.OpenRawData(n3));
    EXPECT_FALSE(reader.OpenRawData(&root)); // no raw data
}

TEST_F(AisTest, InMemoryBlocksAreServedFromTheHostsBytes)
{
    CConfigNode root;
    static const uint8_t bytes[4] = {9, 8, 7, 6};
    CConfigNode* raw = AiAddRawDataConfig(&root, "mem", bytes, 4);
    ASSERT_NE(raw, nullptr);
    CAisReader reader;
    // No Load came first: the node points at bytes in memory, so the reader needs no input for it.
    ASSERT_TRUE(reader.OpenRawData(raw));
    uint8_t out[8];
    EXPECT_EQ(reader.ReadRawData(raw, out, 3), 3u);
    // One of the four bytes is left, so a request for 8 returns 1 and writes nothing past out[3].
    EXPECT_EQ(reader.ReadRawData(raw, out + 3, 8), 1u);
    EXPECT_EQ(out[3], 6);
    reader.CloseRawData(raw);
}

// One damaged file: the bytes to write over the good file and where. The leaf case leaves both
// empty and builds its own file in the loop.
struct BadFile
{
    const char* what;
    std::size_t offset;
    std::vector<uint8_t> bytes;
};

TEST_F(AisTest, RefusesWrongMagicVersionAndLeafSize)
{
    const BadFile cases[] = {
        {"wrong magic", 0, {'X'}},
        {"wrong version", 14, {2}},
        {"leaf of 255 bytes", 0, {}},
    };
    for (const BadFile& c : cases) {
        std::vector<uint8_t> file = m_file;
        if (std::string(c.what) == "leaf of 255 bytes") {
            // The first leaf: A's RawData marker comes first, so build a leaf-rooted file.
            CConfigNode leaf;
            leaf.SetKey("K");
            leaf.SetValue("v");
            ASSERT_TRUE(AisWriteTree(leaf, nullptr, nullptr, &file, nullptr));
            // Past the 18-byte header and the chunk's 4-byte type lies the low byte of its length.
            // Changing it makes the length differ from the one a leaf must have.
            file[18 + 4] = 255;
        } else {
            std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + c.offset);
        }
        CMemoryAisInput input(file.data(), file.size());
        CAisReader reader;
        CConfigNode root;
        EXPECT_FALSE(reader.Load(&input, &root)) << c.what;
        EXPECT_STRNE(reader.GetLastError(), "") << c.what;
    }
}

// As the text compiler: a leaf whose value reads whole as a number that is
// not a finite float is refused, naming the key, the value and the offset
// reached; a file cut short names the offset too.
TEST_F(AisTest, RefusesNonFiniteLeavesAndNamesTheOffset)
{
    const struct
    {
        const char* value;
        const char* error; // null: loads
    } cases[] = {
        {"nan", "<Distance> holds \"nan\", which is not a finite number at byte 286"},
        {" -inf ", "<Distance> holds \" -inf \", which is not a finite number at byte 286"},
        {"1e39", "<Distance> holds \"1e39\", which is not a finite number at byte 286"},
        {"3.4e38", nullptr},
        {"Infantry", nullptr},
    };
    for (const auto& c : cases) {
        CConfigNode leaf;
        leaf.SetKey("Distance");
        leaf.SetValue(c.value);
        std::vector<uint8_t> file;
        ASSERT_TRUE(AisWriteTree(leaf, nullptr, nullptr, &file, nullptr));
        CMemoryAisInput input(file.data(), file.size());
        CAisReader reader;
        CConfigNode root;
        EXPECT_EQ(reader.Load(&input, &root), c.error == nullptr) << c.value;
        EXPECT_STREQ(reader.GetLastError(), c.error ? c.error : "") << c.value;
    }
    // The root needs 18 + 12 + 12 + 260 = 302 bytes before its first child, so a file of 100 ends
    // inside the root itself.
    std::vector<uint8_t> cut(m_file.begin(), m_file.begin() + 100);
    CMemoryAisInput input(cut.data(), cut.size());
    CAisReader reader;
    CConfigNode root;
    EXPECT_FALSE(reader.Load(&input, &root));
    EXPECT_STREQ(reader.GetLastError(), "truncated node at byte 100");
}

TEST_F(AisTest, LeafRootedFileLoadsOneNode)
{
    CConfigNode leaf;
    leaf.SetKey("Only");
    leaf.SetValue("value");
    std::vector<uint8_t> file;
    ASSERT_TRUE(AisWriteTree(leaf, nullptr, nullptr, &file, nullptr));
    CMemoryAisInput input(file.data(), file.size());
    CAisReader reader;
    CConfigNode root;
    ASSERT_TRUE(reader.Load(&input, &root));
    EXPECT_EQ(TreeText(root, true), "Only=value");
}

TEST_F(AisTest, OverlongStringsAreBoundedOnReadAndRefusedOnWrite)
{
    CConfigNode leaf;
    leaf.SetKey("K");
    // The longest value that fits: the field has 128 bytes and the last one holds the terminator.
    leaf.SetValue(std::string(127, 'v').c_str());
    std::vector<uint8_t> file;
    ASSERT_TRUE(AisWriteTree(leaf, nullptr, nullptr, &file, nullptr));
    // Fill the value field's terminator too: the reader stops at 127 characters.
    file[18 + 12 + 128 + 127] = 'w';
    CMemoryAisInput input(file.data(), file.size());
    CAisReader reader;
    CConfigNode root;
    ASSERT_TRUE(reader.Load(&input, &root));
    EXPECT_EQ(std::string(root.GetValue()), std::string(127, 'v'));

    leaf.SetValue(std::string(128, 'v').c_str());
    std::string error;
    EXPECT_FALSE(AisWriteTree(leaf, nullptr, nullptr, &file, &error));
    EXPECT_NE(error.find("127"), std::string::npos);
}

TEST_F(AisTest, TruncatedFilesFailCleanlyKeepingWhatWasRead)
{
    // 0 stands for no cut loaded so far, which is free to use because an empty file cannot load.
    std::size_t treeEnd = 0;
    {
        // The uncut file must load first, otherwise the failures below would prove nothing about
        // the cuts.
        CMemoryAisInput input(m_file.data(), m_file.size());
        CAisReader reader;
        CConfigNode root;
        ASSERT_TRUE(reader.Load(&input, &root));
    }
    // Every cut inside the tree fails; cuts inside the blocks load the tree.
    for (std::size_t cut = 0; cut < m_file.size(); ++cut) {
        CMemoryAisInput input(m_file.data(), cut);
        CAisReader reader;
        CConfigNode root;
        bool ok = reader.Load(&input, &root);
        if (ok && treeEnd == 0) {
            treeEnd = cut;
        }
        // Once one cut has loaded, all longer ones must load too, so there is a single point where
        // failure turns into success.
        EXPECT_EQ(ok, treeEnd != 0) << cut;
        if (ok) {
            // Blocks beyond the cut cannot be read in full.
            auto nodes = RawNodes(root);
            auto* last = const_cast<CConfigNode*>(nodes[3]);
            if (reader.OpenRawData(last)) {
                EXPECT_LE(ReadBlock(reader, last).size(), m_blobs["three"].size());
                reader.CloseRawData(last);
            }
        }
    }
    ASSERT_GT(treeEnd, 0u);
    // A cut right after A's subtree keeps the root and A.
    CMemoryAisInput input(m_file.data(), treeEnd - 200);
    CAisReader reader;
    CConfigNode root;
    EXPECT_FALSE(reader.Load(&input, &root));
    EXPECT_STREQ(root.GetKey(), "Data");
    ASSERT_GE(root.GetChildCount(), 1u);
    EXPECT_STREQ(root.GetChild(0)->GetKey(), "A");
}

TEST_F(AisTest, UnknownChunksAreSkippedBySize)
{
    // Splice an unknown chunk (type 0x777, 5 bytes) in as the root's first child.
    CConfigNode root;
    root.SetKey("R");
    AddConfigChild(&root, nullptr, "K", "1");
    AddConfigChild(&root, nullptr, "L", "2");
    std::vector<uint8_t> file;
    ASSERT_TRUE(AisWriteTree(root, nullptr, nullptr, &file, nullptr));
    // The root's child count follows its 128-byte key and 128-byte name: 18 of file header, 12 of
    // node header, 12 of struct header and 256 make 298.
    std::size_t count = 18 + 12 + 12 + 256;
    file[count] = 3; // three children now
    std::vector<uint8_t> unknown = {0x77, 0x07, 0, 0, 5, 0, 0, 0, 0x16, 0, 2, 0x1C, 1, 2, 3, 4, 5};
    // The first child starts right after the 4-byte count. The skipped chunk still uses up one of
    // the counted children, so it is loaded as child 0 and K and L move to 1 and 2.
    file.insert(file.begin() + count + 4, unknown.begin(), unknown.end());
    CMemoryAisInput input(file.data(), file.size());
    CAisReader reader;
    CConfigNode loaded;
    ASSERT_TRUE(reader.Load(&input, &loaded)) << reader.GetLastError();
    ASSERT_EQ(loaded.GetChildCount(), 3u);
    EXPECT_STREQ(loaded.GetChild(1)->GetValue(), "1");
    EXPECT_STREQ(loaded.GetChild(2)->GetValue(), "2");
}

TEST_F(AisTest, TooManyRawDataNodesFailTheLoad)
{
    CConfigNode root;
    root.SetKey("R");
    Blobs blobs;
    // The <= is intended: it makes one node more than the limit allows.
    for (uint32_t i = 0; i <= kAiMaxRawDataHandles; ++i) {
        std::string name = "b" + std::to_string(i);
        blobs[name] = {uint8_t(i)};
        AddConfigChild(&root, nullptr, "RawData", name.c_str());
    }
    std::vector<uint8_t> file;
    ASSERT_TRUE(AisWriteTree(root, &FromTable, &blobs, &file, nullptr));
    CMemoryAisInput input(file.data(), file.size());
    CAisReader reader;
    CConfigNode loaded;
    EXPECT_FALSE(reader.Load(&input, &loaded));
    EXPECT_NE(std::string(reader.GetLastError()).find("handles"), std::string::npos);
}

TEST_F(AisTest, ConfigTextRoundTrips)
{
    std::string text, error;
    ASSERT_TRUE(WriteConfigText(*m_textRoot, &text, &error)) << error;
    CConfigNode again;
    ASSERT_TRUE(ParseConfigText(text.c_str(), text.size(), &again));
    // Raw values are compared here too, since both trees come from text, where the table keys are
    // kept.
    EXPECT_EQ(TreeText(again, true), TreeText(*m_textRoot, true));
    CConfigNode bad;
    bad.SetKey("K");
    // A '<' inside a value would read back as the start of a tag, so the writer refuses it.
    bad.SetValue("a<b");
    EXPECT_FALSE(WriteConfigText(bad, &text, &error));
}

// A world from an ".AIS" file whose services read their raw data in file order.
const char* kRawWorld = R"(<World "w">
  <MaxEntity>4</MaxEntity><OneMeter>1</OneMeter><Tpf>5</Tpf>
  <GlobalServices><Service>Second</Service><Service>First</Service><Service>Third</Service></GlobalServices>
  <Services>
    <Service "First"><Class>CTestGlobalService</Class><RawData>one</RawData></Service>
    <Service "Second"><Class>CTestGlobalService</Class><RawData>two</RawData></Service>
    <Service "Third"><Class>CTestGlobalService</Class><RawData>three</RawData></Service>
  </Services>
</World>)";

TEST_F(AisTest, WorldServicesReadRawDataAndOutOfOrderListsWarn)
{
    CConfigNode text;
    ASSERT_TRUE(ParseConfigText(kRawWorld, std::strlen(kRawWorld), &text));
    std::vector<uint8_t> file;
    ASSERT_TRUE(AisWriteTree(text, &FromTable, &m_blobs, &file, nullptr));
    CMemoryAisInput input(file.data(), file.size());
    // It has to be the runtime's own reader: AiCreateWorld is not handed one, and the services it
    // makes read their blocks from there.
    CAisReader* reader = AiGetAisReader();
    CConfigNode* root = new CConfigNode;
    ASSERT_TRUE(reader->Load(&input, root));
    CWorld* world = AiCreateWorld(root, 0);
    ASSERT_NE(world, nullptr);
    // "Second" read block 1 (skipping block 0); "First" then found its block passed.
    ASSERT_EQ(world->GetGlobalServiceCount(), 2u);
    auto* second = static_cast<CTestGlobalService*>(world->GetGlobalService(0));
    auto* third = static_cast<CTestGlobalService*>(world->GetGlobalService(1));
    EXPECT_EQ(second->GetRawSize(), m_blobs["two"].size());
    EXPECT_EQ(third->GetRawSize(), m_blobs["three"].size());
    uint32_t sum = 0;
    for (uint8_t b : m_blobs["three"]) {
        sum += b;
    }
    EXPECT_EQ(third->GetRawSum(), sum);
    ASSERT_GE(m_warnings.size(), 1u);
    EXPECT_NE(m_warnings[0].find("\"First\" reads raw-data block 0 after \"Second\""), std::string::npos);
    // The world goes before the tree it was created from.
    EXPECT_EQ(AiDestroyWorld(world), 1);
    delete root;
}

} // namespace
} // namespace Zelk

namespace Zelk {
namespace {

TEST_F(AisTest, LoadsThroughTheEnginesStream)
{
    StreamMemory memory{m_file.data(), m_file.size()};
    Stream stream{};
    ASSERT_NE(StreamInit(&stream, false, kStreamMemory, kStreamRead, &memory), nullptr);
    // The stream stays open after this call because the raw-data blocks have not been read yet.
    CConfigNode* root = AiLoadConfigStream(&stream);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(TreeText(*root, false), TreeText(*m_textRoot, false));
    // The raw data is read through the same stream afterwards.
    auto nodes = RawNodes(*root);
    CAisReader* reader = AiGetAisReader();
    auto* last = const_cast<CConfigNode*>(nodes[3]);
    ASSERT_TRUE(reader->OpenRawData(last));
    EXPECT_EQ(ReadBlock(*reader, last), m_blobs["three"]);
    reader->CloseRawData(last);
    AiDeleteConfigNode(root);
    StreamClose(&stream, nullptr);

    // A stream that is not an ".AIS" file gives an empty node.
    uint8_t junk[20] = {'n', 'o', 't'};
    StreamMemory other{junk, sizeof junk};
    ASSERT_NE(StreamInit(&stream, false, kStreamMemory, kStreamRead, &other), nullptr);
    // The result is a node and not null, so it has to be deleted like a loaded one.
    CConfigNode* empty = AiLoadConfigStream(&stream);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetKey(), nullptr);
    EXPECT_EQ(empty->GetChildCount(), 0u);
    AiDeleteConfigNode(empty);
    StreamClose(&stream, nullptr);
}

} // namespace
} // namespace Zelk

namespace Zelk {
namespace {

// Where in the file the first chunk of a type starts (its 12-byte header); npos when none.
std::size_t FindChunk(const std::vector<uint8_t>& file, uint32_t type)
{
    for (std::size_t at = 18; at + 12 <= file.size(); ++at) {
        const uint32_t t = uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
                           uint32_t(file[at + 3]) << 24;
        if (t == type) {
            return at;
        }
    }
    return std::string::npos;
}

// The lengths of a node's struct chunk and of a raw-data marker are checked
// (the format's first readers took them as they came): any other length would
// leave every later chunk read from the wrong bytes.
TEST_F(AisTest, StructChunkAndRawMarkerLengthsAreChecked)
{
    // Offset 34: past the file header, the root's node header and the struct chunk's type. The
    // error names byte 42, which is 18 + 12 + 12, because both headers have been read by then.
    const std::size_t structLength = 18 + 12 + 4; // the root node's struct chunk header, its length
    const std::size_t marker = FindChunk(m_file, kAisChunkRawMarker);
    ASSERT_NE(marker, std::string::npos);
    const struct
    {
        std::size_t at;
        uint8_t length;
        const char* error; // null: loads
    } cases[] = {
        {structLength, 4, "node without its 260-byte struct chunk at byte 42"}, // 260 = 0x104
        {structLength, 3, "node without its 260-byte struct chunk at byte 42"}, // 259
        {structLength, 5, "node without its 260-byte struct chunk at byte 42"}, // 261
        {marker + 4, 4, nullptr},
        {marker + 4, 0, "raw-data marker whose length is not 4 bytes at byte "},
        {marker + 4, 8, "raw-data marker whose length is not 4 bytes at byte "},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = m_file;
        // The low byte of the length (260 is 0x104: its high byte 1 stays).
        file[c.at] = c.length;
        // For a length of 4 the high byte must go as well, or the field would read 0x104, the
        // correct 260.
        if (c.at == structLength && c.length == 4) {
            file[c.at + 1] = 0; // 4 bytes
        }
        CMemoryAisInput input(file.data(), file.size());
        CAisReader reader;
        CConfigNode root;
        EXPECT_EQ(reader.Load(&input, &root), c.error == nullptr) << int(c.length);
        // rfind from position 0 tests for a prefix. The marker messages end in an offset that the
        // table leaves out.
        EXPECT_EQ(std::string(reader.GetLastError()).rfind(c.error ? c.error : "", 0), 0u)
            << reader.GetLastError();
    }
}

// A file cut anywhere is refused with what is wrong: inside the tree by the
// load, past it by the raw-data block that is missing or cut short.
TEST_F(AisTest, ACutFileNamesWhatIsMissing)
{
    // Starts with a file that is just the header and moves in steps of 7, which gives cuts at
    // varying places inside the chunks and blocks.
    for (std::size_t size = 18; size < m_file.size(); size += 7) {
        CMemoryAisInput input(m_file.data(), size);
        CAisReader reader;
        CConfigNode root;
        if (!reader.Load(&input, &root)) {
            EXPECT_STRNE(reader.GetLastError(), "") << size;
            continue;
        }
        // Goes through the blocks in file order and carries on after a failed one, so the cut is
        // reached wherever it lies.
        for (const CConfigNode* node : RawNodes(root)) {
            auto* raw = const_cast<CConfigNode*>(node);
            if (reader.OpenRawData(raw)) {
                ReadBlock(reader, raw);
                reader.CloseRawData(raw);
            }
        }
        // The load succeeded, so a message found here comes from reading the blocks.
        const std::string error = reader.GetLastError();
        EXPECT_NE(error.find("raw-data block "), std::string::npos) << size << ": " << error;
        EXPECT_TRUE(error.find("is cut short") != std::string::npos ||
                    error.find("is missing") != std::string::npos)
            << error;
    }
    // The whole file: no complaint.
    CMemoryAisInput input(m_file.data(), m_file.size());
    CAisReader reader;
    CConfigNode root;
    ASSERT_TRUE(reader.Load(&input, &root));
    for (const CConfigNode* node : RawNodes(root)) {
        auto* raw = const_cast<CConfigNode*>(node);
        ASSERT_TRUE(reader.OpenRawData(raw));
        EXPECT_EQ(ReadBlock(reader, raw).size(), reader.GetRawDataSize(raw));
        reader.CloseRawData(raw);
    }
    EXPECT_STREQ(reader.GetLastError(), "");
}

} // namespace
} // namespace Zelk
