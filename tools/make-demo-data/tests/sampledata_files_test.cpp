// The files make-demo-data writes: every texture reads back through its reader
// with its size and the pixels that make it work (a soft alpha for the
// particle, a sky lighter towards the horizon), every model reads back as a clump, the help page lists the
// controls, the configurations pass cfgcheck, every file the framework loads by name exists, the two
// soldiers read back skinned on the framework's skeleton in their colours, and two runs write the same
// bytes.
#include "graphics/animation/hierarchy.h"
#include "graphics/animation/skin/skin.h"
#include "graphics/core/chunk.h"
#include "graphics/core/engine.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/frame.h"
#include "graphics/core/image.h"
#include "graphics/core/memory.h"
#include "graphics/core/stream.h"
#include "graphics/core/tests/devicedouble.h"
#include "graphics/core/win32filesystem.h"
#include "graphics/scene/atomic.h"
#include "graphics/scene/clump.h"
#include "graphics/scene/collision.h"
#include "graphics/scene/geometry.h"
#include "graphics/scene/material.h"
#include "graphics/scene/sceneids.h"
#include "graphics/scene/scenelibrary.h"
#include "graphics/scene/world.h"
#include "graphics/toolkit2d/bmp.h"
#include "graphics/toolkit2d/png.h"
#include "physics/refpair/refpair.h"
#include "testing/textpattern.h"
#include "tools/common/toolfiles.h"
#include "tools/make-demo-data/demomodels.h"
#include "tools/make-demo-data/demotextures.h"
#include "tools/scenebuild/sceneengine.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

// Larger than any file of the sample data set.
static constexpr size_t kReadLimit = 256u << 20;

namespace {

namespace fs = std::filesystem;

// The spaces at both ends let this text go straight between the sources folder and the output
// folder of a command line.
constexpr const char* kWorldOptions = " --world-textures " OLAI_WORLD_TEXTURES " --world " OLAI_WORLD " ";

// Address of a pixel's four bytes, red first. It assumes a 32-bit image and does no range check,
// so x and y must lie inside the image.
const uint8_t* PixelAt(const Image* image, int x, int y)
{
    return image->pixels + size_t(y) * size_t(image->stride) + size_t(x) * 4;
}

// Shares one running engine and one file system among all the tests of the suite. The tests
// therefore have to destroy the images, clumps and worlds they read, and must leave the default
// file system as it is.
class SampleDataFiles : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // The scene tools' engine with the plug-ins the soldiers' hierarchy and skin need.
        DeviceDoubleReset();
        // The device double takes the place of a real graphics device, and it must be chosen
        // before the engine opens.
        EngineSetDeviceDriver(DeviceDoubleDriver());
        // Static, so that the pointers given to the engine stay valid after this function returns.
        // The variable's address merely serves as a window handle.
        static int window;
        static EngineOpenParams params = {&window};
        // The order matters: the libraries and plug-ins attach after EngineInit and before
        // EngineOpen. The && chain stops at the first step that fails, so no later step runs on an
        // engine that is half set up.
        ASSERT_TRUE(EngineInit(nullptr, 0, 0x400000) && WorldLibraryAttach() && CollisionPluginAttach() &&
                    HierarchyPluginAttach() && SkinPluginAttach() && OlpRefPairRegister() == 1 &&
                    EngineOpen(&params) && EngineStart());
        ASSERT_TRUE(FileSystemManagerOpen(0));
        FileSystem* files = Win32FileSystemCreate(8, OLAI_DEMO_DATA_DIR "/", "data");
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(FileSystemManagerRegister(files));
        // From here on, relative names such as "models/textures/particle.png" are looked up in the
        // demo's data folder. PngRead and BmpRead below depend on it.
        FileSystemManagerSetDefault(files);
    }
    static void TearDownTestSuite()
    {
        // Closed while the engine is still running, in the reverse order of the set-up.
        FileSystemManagerClose();
        SceneEngineStop();
    }
};

TEST_F(SampleDataFiles, EveryTextureReadsBack)
{
    const struct
    {
        const char* name;
        int width, height;
    } expected[] = {{"particle.png", 32, 32}, {"skydome.bmp", 256, 128}};
    // Compares the counts, so a recipe added to the tool without a row in this table makes the
    // test fail.
    ASSERT_EQ(DemoTextureNames().size(), std::size(expected));
    for (const auto& e : expected) {
        const std::string file = std::string("models/textures/") + e.name;
        Image* image = file.ends_with(".png") ? PngRead(file.c_str()) : BmpRead(file.c_str());
        ASSERT_NE(image, nullptr) << file;
        EXPECT_EQ(image->width, e.width) << file;
        EXPECT_EQ(image->height, e.height) << file;
        EXPECT_EQ(image->depth, 32) << file;
        if (std::string(e.name) == "particle.png") {
            // The painter gives alpha 233 at (16, 16), half a pixel off the centre both ways. The
            // corner lies outside the disc and has alpha 0.
            EXPECT_GT(PixelAt(image, 16, 16)[3], 200) << "opaque in the middle";
            EXPECT_EQ(PixelAt(image, 0, 0)[3], 0) << "clear in the corner";
        } else {
            // The sky: blue above, paler towards the horizon (the bottom row).
            EXPECT_GT(PixelAt(image, 0, 0)[2], PixelAt(image, 0, 0)[0]);
            // Red runs from 30 in the top row to 200 in the bottom row. The clouds fade out
            // towards both rows, so they do not disturb this comparison.
            EXPECT_GT(PixelAt(image, 0, image->height - 1)[0], PixelAt(image, 0, 0)[0]);
        }
        ImageDestroy(image);
    }
}

TEST_F(SampleDataFiles, EveryModelReadsBackAsAClump)
{
    for (const std::string& name : DemoModelNames()) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ToolReadFile(std::string(OLAI_DEMO_DATA_DIR) + "/" + name, kReadLimit, &bytes, nullptr))
            << name;
        // The stream reads from bytes, so the vector has to outlive it; both belong to this one
        // turn of the loop.
        StreamMemory memory{bytes.data(), bytes.size()};
        Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
        ASSERT_NE(stream, nullptr);
        Clump* clump =
            StreamFindChunk(stream, kChunkClump, nullptr, nullptr) ? ClumpStreamRead(stream) : nullptr;
        // Closed before the result is asserted, because ASSERT_NE leaves the function at once and
        // would otherwise leak the stream.
        StreamClose(stream, nullptr);
        ASSERT_NE(clump, nullptr) << name;
        // The sky has its dome and its ground; every other model one atomic.
        EXPECT_EQ(ClumpCountAtomics(clump), name == "models/sky1.dff" ? 2 : 1) << name;
        ClumpDestroy(clump);
    }
}

TEST_F(SampleDataFiles, WorldFileHoldsItsTexturesThenItsSectorsWithEdgeData)
{
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ToolReadFile(OLAI_DEMO_DATA_DIR "/models/wardels.bsp", kReadLimit, &bytes, nullptr));
    StreamMemory memory{bytes.data(), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    ASSERT_NE(stream, nullptr);
    // The texture dictionary comes first, as the world loader looks for it first.
    uint32_t type = 0, size = 0, version = 0, build = 0;
    // Reading the header leaves the stream at the start of the chunk's body, so skipping size
    // bytes lands exactly on the next chunk.
    ASSERT_TRUE(ChunkHeaderRead(stream, &type, &size, &version, &build));
    EXPECT_EQ(type, 0x23u);
    ASSERT_NE(StreamSkip(stream, size), nullptr);
    ASSERT_TRUE(StreamFindChunk(stream, kChunkWorld, nullptr, nullptr));
    World* world = WorldStreamRead(stream);
    StreamClose(stream, nullptr);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->materials.count, 3) << "floor, walls and pillars";

    // Every sector with triangles carries their edge data: the edges the flat
    // floor's triangles share are cleared, the outline of walls and pillars
    // keeps edges that make contacts.
    struct Bits
    {
        // Sectors counts those that have triangles, and blocks counts those among them whose edge
        // data has the expected length. The two edge counters add up to three for each triangle
        // examined.
        int sectors = 0, blocks = 0, edgesSet = 0, edgesCleared = 0;
    } bits;
    WorldForAllSectors(
        world,
        [](WorldSector* sector, void* data) {
            // The lambda captures nothing, so that it can be passed as a plain function pointer;
            // the counters reach it through the data argument.
            auto& b = *static_cast<Bits*>(data);
            if (sector->numTriangles == 0)
                return sector;
            ++b.sectors;
            const OlpRefPair* block = OlpRefPairGetA(sector);
            // A sector with missing or wrongly sized data is left out of blocks, which then falls
            // short of sectors and fails the comparison below. The return also keeps the loop from
            // reading past a block that is too short.
            if (!block || block->wordCount != OlpRefPairWordCount(sector->numTriangles))
                return sector;
            ++b.blocks;
            for (uint32_t t = 0; t < sector->numTriangles; ++t) {
                // Each 32-bit word holds four bits for each of eight triangles, lowest bits first.
                // Triangle 10 is in word 1, shifted down by 2 * 4 = 8 bits.
                const uint32_t nibble = block->words[t / 8] >> (t % 8 * 4) & 0xF;
                // The mask keeps the edge bits alone, so the nibble's remaining bit does not count
                // as an edge.
                const int set = __builtin_popcount(nibble & kOlpRefPairEdges);
                b.edgesSet += set;
                b.edgesCleared += 3 - set;
            }
            return sector;
        },
        &bits);
    EXPECT_GT(bits.sectors, 0);
    EXPECT_EQ(bits.blocks, bits.sectors);
    // A proportion and not an exact count, so the level can change a little without breaking the
    // test: with 100 edges set, at least 26 must be cleared.
    EXPECT_GT(bits.edgesCleared, bits.edgesSet / 4) << "shared floor edges cleared";
    EXPECT_GT(bits.edgesSet, 0) << "outer edges kept";
    WorldDestroy(world);
}

TEST_F(SampleDataFiles, ConfigurationsPassCfgCheck)
{
    for (const char* name : {"config.xml", "furniture.xml"}) {
        const fs::path transcript = fs::path(OLAI_TEST_OUTPUT_DIR) / (std::string(name) + ".txt");
        fs::create_directories(transcript.parent_path());
        // The framework finds its files from the working directory: the data root.
        const std::string command = std::string("cd ") + OLAI_DEMO_DATA_DIR + " && " + OLAI_CFGCHECK + " " +
                                    name + " > " + transcript.string();
        // Zero needs both the cd and the checker to succeed, as && joins them. The cd happens in
        // the child shell, so the test's own working directory does not change.
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
        std::string text;
        ASSERT_TRUE(ToolReadText(transcript.string(), kReadLimit, &text, nullptr));
        // The transcript is searched as well as the exit status, and it is printed in full when
        // one of these phrases turns up.
        EXPECT_EQ(text.find("box ["), std::string::npos) << name << ":\n" << text;
        EXPECT_EQ(text.find("(refused)"), std::string::npos) << name << ":\n" << text;
    }
}

TEST_F(SampleDataFiles, EveryNameTheFrameworkLoadsExists)
{
    // Names the framework and the demo open in code, lower case as on disk.
    std::vector<std::string> names = {"config.xml",
                                      "readme.txt",
                                      "fonts/did16.met",
                                      "models/spindrel/spline.ols",
                                      "data/wardels.ais",
                                      "models/fire.dff",
                                      "models/world.dff",
                                      "models/lift.dff",
                                      "models/boutonvert.dff",
                                      "models/boutonrouge.dff",
                                      "models/boutonverton.dff",
                                      "models/boutonrougeon.dff",
                                      "models/sky1.dff"};
    // These get their folder put in front here, while the names above are already relative to the
    // data root.
    for (const char* texture :
         {"pointer.bmp", "target.bmp", "particle.png", "skydome.bmp", "stvarnlogo.bmp", "stolailogo.bmp",
          "sttitle.bmp", "sttext.bmp", "stmessage.bmp", "stscrollup.bmp", "stscrolldown.bmp", "stscroll.bmp"})
        names.push_back(std::string("models/textures/") + texture);
    // And every file the configurations name.
    for (const char* config : {"config.xml", "furniture.xml"}) {
        std::string text;
        ASSERT_TRUE(ToolReadText(std::string(OLAI_DEMO_DATA_DIR) + "/" + config, kReadLimit, &text, nullptr));
        // Each group needs a letter, so an empty one took no part in the match.
        for (
            const auto& file : TextPatternMatches(
                text,
                R"re(\b(?:file|clump|clumpFilename|sphereModel|filename)="([^"]+)"|<AiPathData value="([^"]+)")re"))
            names.push_back(file[1].empty() ? file[2] : file[1]);
    }
    // Counts mentions and not distinct files: names keeps its duplicates, so an animation that
    // three characters use adds three. That is why the total expected below is 3 * 37 = 111.
    int animations = 0;
    for (const std::string& name : names) {
        animations += name.ends_with(".anm");
        EXPECT_TRUE(fs::is_regular_file(fs::path(OLAI_DEMO_DATA_DIR) / name)) << name;
    }
    EXPECT_EQ(animations, 3 * 37)
        << "config.xml's two characters and furniture.xml's player name all 37 animations";
}

// Reads the first clump of a file, or returns null when the file, the stream, the chunk or the
// clump cannot be read. The caller owns the clump and must destroy it. The stream is closed on
// both outcomes, before the bytes it reads from go away.
Clump* ReadClump(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ToolReadFile(path, kReadLimit, &bytes, nullptr))
        return nullptr;
    StreamMemory memory{bytes.data(), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    if (!stream)
        return nullptr;
    Clump* clump = StreamFindChunk(stream, kChunkClump, nullptr, nullptr) ? ClumpStreamRead(stream) : nullptr;
    StreamClose(stream, nullptr);
    return clump;
}

// Both soldiers on the framework's skeleton (node 17 the head, 35 the gun hand) at
// 500 units a metre, skinned, one material each in its own solid colour.
TEST_F(SampleDataFiles, SoldiersReadBackSkinnedInTheirColours)
{
    const struct
    {
        const char* name;
        RGBA colour;
    } soldiers[] = {{"models/bluesoldier.dff", {0, 0, 255, 255}},
                    {"models/redsoldier.dff", {255, 0, 0, 255}}};
    for (const auto& soldier : soldiers) {
        SCOPED_TRACE(soldier.name);
        Clump* clump = ReadClump(std::string(OLAI_DEMO_DATA_DIR) + "/" + soldier.name);
        ASSERT_NE(clump, nullptr);
        // Stays null when the clump's frame has no child. The callback overwrites it at each
        // visit, so with several children the last one visited remains.
        Frame* bone0 = nullptr;
        FrameForAllChildren(
            ClumpGetFrame(clump),
            [](Frame* child, void* data) { return *static_cast<Frame**>(data) = child; }, &bone0);
        Hierarchy* hierarchy = bone0 ? FrameGetHierarchy(bone0) : nullptr;
        ASSERT_NE(hierarchy, nullptr);
        // Makes the indices 17 and 35 used below valid; an assertion and not an expectation, since
        // going on would read past the nodes.
        ASSERT_GE(hierarchy->nodeCount, 36);
        // Links the hierarchy's nodes to the clump's frames. The node frames read below depend on
        // this call, so it has to come first.
        HierarchyAttachFrames(hierarchy);
        ASSERT_NE(hierarchy->nodes[17].frame, nullptr);
        ASSERT_NE(hierarchy->nodes[35].frame, nullptr);
        // Heights are taken relative to node 0, so where the model stands does not matter. The
        // head must then lie between 1.4 * 500 = 700 and 2.0 * 500 = 1000 units.
        const float feet = FrameGetLTM(hierarchy->nodes[0].frame)->pos.y;
        const float head = FrameGetLTM(hierarchy->nodes[17].frame)->pos.y - feet;
        EXPECT_GT(head, 1.4f * 500) << "the head at about 1.5 m, 500 units a metre";
        EXPECT_LT(head, 2.0f * 500);
        // The gun hand must hang below the head, which would fail if the skeleton lay flat or its
        // nodes were numbered in another order.
        EXPECT_LT(FrameGetLTM(hierarchy->nodes[35].frame)->pos.y - feet, head);

        Atomic* atomic = nullptr;
        ClumpVisitAtomics(
            clump, [](Atomic* a, void* data) { return *static_cast<Atomic**>(data) = a; }, &atomic);
        ASSERT_NE(atomic, nullptr);
        const Skin* skin = SkinGeometryGetSkin(atomic->geometry);
        ASSERT_NE(skin, nullptr);
        // Skin weights refer to bones by index, so the skin and the hierarchy must agree on their
        // number.
        EXPECT_EQ(skin->numBones, uint32_t(hierarchy->nodeCount));
        const MaterialList& materials = atomic->geometry->materials;
        // An assertion, because the lines below read the first material and need it to exist.
        ASSERT_EQ(materials.count, 1);
        const RGBA colour = materials.materials[0]->colour;
        EXPECT_EQ(colour.red, soldier.colour.red);
        EXPECT_EQ(colour.green, soldier.colour.green);
        EXPECT_EQ(colour.blue, soldier.colour.blue);
        EXPECT_EQ(materials.materials[0]->texture, nullptr) << "solid colour, no texture";
        ClumpDestroy(clump);
    }
}

TEST_F(SampleDataFiles, HelpPageAndStartScreenListTheControls)
{
    std::string text;
    ASSERT_TRUE(ToolReadText(OLAI_DEMO_DATA_DIR "/readme.txt", kReadLimit, &text, nullptr));
    for (const char* key : {"arrows", "Space", "F1", "C  "})
        EXPECT_NE(text.find(key), std::string::npos) << key;

    // The start screen's text page prints those lines: ink in the band of
    // every line with text (16 pixels a line from y = 16), none in the others.
    Image* page = BmpRead("models/textures/sttext.bmp");
    ASSERT_NE(page, nullptr);
    std::istringstream lines(text);
    // Counts blank lines too, since they take up a band on the page like the others.
    int line = 0;
    for (std::string words; std::getline(lines, words); ++line) {
        int ink = 0;
        for (int y = 16 + 16 * line; y < 32 + 16 * line; ++y)
            for (int x = 0; x < page->width; ++x)
                ink += PixelAt(page, x, y)[0] < 128;
        // Checks both directions: a line with words must leave at least one dark pixel, and a line
        // that is empty or holds nothing but spaces must leave none.
        EXPECT_EQ(ink > 0, words.find_first_not_of(' ') != std::string::npos)
            << "line " << line << ": " << words;
        // A line with a slash has to show more than 80 dark pixels, a stronger demand than the
        // single one above.
        if (words.find('/') != std::string::npos) {
            EXPECT_GT(ink, 8 * 10) << "line " << line << ": " << words;
        }
    }
    // Keeps the test from passing on a text so short that the loop hardly checked anything.
    EXPECT_GT(line, 10);
    ImageDestroy(page);
}

TEST_F(SampleDataFiles, TwoRunsWriteTheSameBytes)
{
    const fs::path out = fs::path(OLAI_TEST_OUTPUT_DIR) / "again";
    // Clears what an earlier test run left, so that old files cannot take the place of ones this
    // run failed to write.
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_EQ(std::system((std::string(OLAI_MAKE_DEMO_DATA) + " --sources " + OLAI_WARDELS_DIR +
                           kWorldOptions + out.string() + " > /dev/null")
                              .c_str()),
              0);
    // The tool's temporary folder has to be gone once its files are moved into place.
    EXPECT_FALSE(fs::exists(out / ".make-demo-data.partial"));
    // A copy, because the list behind the reference is const and the names need their folder
    // added. The model names already start at the data root.
    std::vector<std::string> names = DemoTextureNames();
    for (std::string& name : names)
        name = "models/textures/" + name;
    for (const std::string& model : DemoModelNames())
        names.push_back(model);
    // The soldiers come from a separate tool, which writes into the models folder made by the run
    // above. Its scale and colours must be the ones the demo's own soldiers were built with, or
    // the bytes below differ.
    ASSERT_EQ(std::system((std::string(OLAI_CHARACTERGEN) + " " + OLAI_SOLDIER_SKELETON + " " +
                           (out / "models").string() +
                           " --units-per-metre 500 --colour bluesoldier=0000ff --colour redsoldier=ff0000")
                              .c_str()),
              0);
    for (const char* name : {"models/wardels.bsp", "readme.txt", "config.xml", "furniture.xml",
                             "models/bluesoldier.dff", "models/redsoldier.dff"})
        names.push_back(name);
    for (const std::string& name : names) {
        std::vector<uint8_t> built, again;
        // A file that cannot be read ends the test, while differing bytes are reported for each
        // file and the loop goes on.
        ASSERT_TRUE(ToolReadFile(std::string(OLAI_DEMO_DATA_DIR) + "/" + name, kReadLimit, &built, nullptr))
            << name;
        ASSERT_TRUE(ToolReadFile((out / name).string(), kReadLimit, &again, nullptr)) << name;
        EXPECT_EQ(built, again) << name;
    }
}

TEST_F(SampleDataFiles, CharactergenRefusesAMalformedColour)
{
    const fs::path out = fs::path(OLAI_TEST_OUTPUT_DIR) / "bad-colours";
    fs::remove_all(out);
    // Each entry breaks the name=rrggbb form in its own way: no equals sign, no name, too few
    // digits, letters that are not hexadecimal, a name that leaves the folder, and too many
    // digits.
    for (const char* colour :
         {"blue", "=0000ff", "blue=00ff", "blue=00ffzz", "../blue=0000ff", "blue=0000ff00"}) {
        const std::string command = std::string(OLAI_CHARACTERGEN) + " " + OLAI_SOLDIER_SKELETON + " " +
                                    out.string() + " --colour '" + colour + "' 2> /dev/null";
        EXPECT_NE(std::system(command.c_str()), 0) << colour;
    }
    // The folder was removed before the loop, so its absence shows that none of the refused runs
    // got as far as creating it.
    EXPECT_FALSE(fs::exists(out)) << "nothing written";
}

TEST_F(SampleDataFiles, RefusesAnOutputItCannotWriteInto)
{
    const fs::path blocker = fs::path(OLAI_TEST_OUTPUT_DIR) / "not-a-folder";
    fs::create_directories(blocker.parent_path());
    // A regular file stands where the output folder should be, so the tool cannot create its
    // temporary folder below it and has to exit with a failure.
    ASSERT_TRUE(ToolWriteFile(blocker.string(), "x", 1));
    EXPECT_NE(std::system((std::string(OLAI_MAKE_DEMO_DATA) + " --sources " + OLAI_WARDELS_DIR +
                           kWorldOptions + blocker.string() + " 2> /dev/null")
                              .c_str()),
              0);
    // Still the single byte written above: the failed run neither replaced nor emptied the file.
    EXPECT_EQ(fs::file_size(blocker), 1u);
}

} // namespace
