/*
 * Checks what a world holds after it has loaded navigation graphs, their extra data and point
 * mapper tables from a configuration, and what remains when part of that input is bad. Most tests
 * first write small grid files, nest the text helpers into service definitions, start a world from
 * the text and then query the manager found in it. Others load a compiled ".AIS" image or build
 * the configuration tree node by node, and the last one uses a mapper without any world. The A*
 * memory is not part of the world, so the fixture frees it separately after each test.
 */
#include "ai/navigation/astar.h"
#include "ai/navigation/astar_data.h"
#include "ai/navigation/find_nearest_data.h"
#include "ai/navigation/graph_manager.h"
#include "ai/navigation/graph_wrapper.h"
#include "ai/navigation/grid_graph.h"
#include "ai/navigation/nav_error.h"
#include "ai/navigation/point_mapper.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/ais_reader.h"
#include "ai/runtime/ais_writer.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/runtime.h"
#include "ai/runtime/text_config.h"
#include "ai/runtime/warning.h"
#include "ai/runtime/world.h"
#include "nav_test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>

namespace Zelk {
namespace {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. A world started right afterwards therefore finds all the bytes on disk.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes a grid graph and its find-nearest data (before any runtime starts);
// returns the graph file's path.
std::string WriteGridFiles(const char* name, int w, int h, float spacing, float y = 0.0f)
{
    CSpatialGraph graph;
    BuildGridGraph(graph, w, h, spacing, 0, 1);
    // The height has to be set before anything is written or built, because both the graph file
    // and the find-nearest data below are made from these node positions.
    for (int32_t i = 0; i < graph.GetNodeCount(); ++i)
        graph.GetNode(i)->GetData().position.y = y;
    const std::string path = NavTest::OutputPath((std::string(name) + ".graph").c_str());
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(graph.WriteToMemory(bytes));
    WriteFile(path, bytes);
    CFindNearestData nearest(&graph);
    EXPECT_TRUE(nearest.Build());
    EXPECT_TRUE(nearest.WriteToMemory(bytes));
    // The suffix ".fn" is the one FindNearestElement appends to the same graph path, so the two
    // must change together.
    WriteFile(path + ".fn", bytes);
    return path;
}

// Wraps service definitions into the two sections a world needs. A service is listed as global
// only if its quoted name occurs somewhere in the definitions: text from Manager() contains
// "Graphs" in quotes and so yields one Graphs entry. The search covers the whole text, so a graph
// named "Points" would also list the Points service, with no definition behind it.
std::string Services(const std::string& definitions)
{
    std::string names;
    for (const char* service : {"Graphs", "Objects", "Points"})
        if (definitions.find(std::string("\"") + service + "\"") != std::string::npos)
            names += std::string("<Service>") + service + "</Service>";
    return "<GlobalServices>" + names + "</GlobalServices><Services>" + definitions + "</Services>";
}

// RawData comes ahead of the extra elements on purpose: a graph whose AdditionalData precedes its
// RawData is refused, as one of the cases below shows.
std::string GraphElement(const char* name, const std::string& file, const std::string& extra = "")
{
    return std::string("<Graph \"") + name + "\"><RawData>" + file + "</RawData>" + extra + "</Graph>";
}

// Takes the graph's path, not the data's, and adds the suffix itself. Passing another graph's path
// is how a test gets data that does not fit.
std::string FindNearestElement(const std::string& file)
{
    return "<AdditionalData><Class>CFindNearestData</Class><RawData>" + file +
           ".fn</RawData></AdditionalData>";
}

// The service name has to stay "Graphs", since Services() looks for exactly that quoted word when
// it decides what to list.
std::string Manager(const std::string& content)
{
    return "<Service \"Graphs\"><Class>CGraphManager</Class>" + content + "</Service>";
}

// Gives each test a world of its own and clears up behind it, also when an assertion ends the test
// early.
class GraphManagerTest : public ::testing::Test
{
  protected:
    // Some tests have already stopped their world when this runs, so StopWorld is also called with
    // none running. The A* memory goes last, after the world whose graphs it was sized for.
    void TearDown() override
    {
        NavTest::StopWorld();
        AstarMemoryFree();
    }
    // Returns null when the manager was refused, which the tests for bad configurations rely on.
    // With the default of 2 units to the metre, distances given in metres differ from those in
    // units, so a forgotten conversion shows up.
    CGraphManager* Start(const std::string& services, float oneMeter = 2.0f)
    {
        NavTest::StartWorld(NavTest::WorldText(oneMeter, Services(services)));
        return CGraphManager::FindInCurrentWorld();
    }
};

TEST_F(GraphManagerTest, LoadsGraphsWithTheirData)
{
    const std::string dense = WriteGridFiles("dense", 6, 5, 1.0f);
    const std::string coarse = WriteGridFiles("coarse", 3, 3, 2.0f);
    // Only the first graph gets a coverage, the path-object flag and find-nearest data. The second
    // is left plain, so that the checks can tell settings of one graph from settings that leak to
    // all.
    CGraphManager* manager = Start(
        Manager(GraphElement(
                    "DenseGraph", dense,
                    "<UpdateWithPathObjects>1</UpdateWithPathObjects><CoverageDistance>3</CoverageDistance>" +
                        FindNearestElement(dense)) +
                GraphElement("MoveGraph", coarse)));
    ASSERT_NE(manager, nullptr);
    CSpatialGraph* graph = manager->GetGraph("DenseGraph");
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetNodeCount(), 30);
    // Graph names are compared with their case, so the lower-case spelling finds nothing.
    EXPECT_EQ(manager->GetGraph("densegraph"), nullptr);
    EXPECT_EQ(manager->GetGraph("MoveGraph")->GetNodeCount(), 9);
    EXPECT_FLOAT_EQ(graph->GetSearchRadius(), 6.0f); // 3 m of 2 units
    EXPECT_TRUE(manager->FindEntry(graph)->UpdatesWithPathObjects());
    // Additional data is looked up by its class record, not by a name in the configuration. The
    // cast below is sound because the record asked for is that of CFindNearestData.
    const CClassRecord* record = CGraphDataClassRecord::Find("CFindNearestData");
    auto* nearest = static_cast<CFindNearestData*>(manager->GetAdditionalData(graph, record));
    ASSERT_NE(nearest, nullptr);
    EXPECT_TRUE(nearest->IsReady());
    // The free function and the manager must lead to the same object, not to two copies of the
    // data.
    EXPECT_EQ(FindGraphData(graph, record), nearest);
    EXPECT_EQ(manager->GetAdditionalData(manager->GetGraph("MoveGraph"), record), nullptr);
    // Without "AstarMemory" the memory fits the largest graph.
    EXPECT_EQ(AstarMemoryCapacity(), 30);
    EXPECT_FLOAT_EQ(NavGetPositionTolerance(), 0.2f);
    EXPECT_TRUE(CheckGraphDataClassesRegistered());
}

// One bad element costs the whole manager, not just the graph it belongs to: in the first and last
// cases graph "A" is valid by itself, yet no manager is found.
TEST_F(GraphManagerTest, RefusedConfigurationsLeaveTheWorldWithoutAManager)
{
    const std::string file = WriteGridFiles("small", 2, 2, 1.0f);
    const std::string cases[] = {
        GraphElement("A", file) + GraphElement("A", file),                       // repeated name
        GraphElement("A", NavTest::OutputPath("missing.graph")),                 // unreadable graph
        "<Graph \"A\"><UpdateWithPathObjects>1</UpdateWithPathObjects></Graph>", // no RawData
        "<Graph \"A\">" + FindNearestElement(file) + "<RawData>" + file + "</RawData></Graph>", // data first
        GraphElement("A", file) + "<Unknown>1</Unknown>",                                       // unknown key
    };
    // Each case needs a fresh world, so the old one is stopped before the next start. Otherwise a
    // manager left from an earlier case could be what the lookup finds.
    for (const std::string& content : cases) {
        EXPECT_EQ(Start(Manager(content)), nullptr) << content;
        NavTest::StopWorld();
    }
}

TEST_F(GraphManagerTest, RefusedDataIsLeftOutAndExtrasBeyondThirtyTwoDropped)
{
    const std::string file = WriteGridFiles("data", 3, 3, 1.0f);
    const std::string other = WriteGridFiles("other", 2, 2, 1.0f);
    // This data was built for 2 x 2 = 4 nodes, while the graph it is attached to has 3 x 3 = 9. It
    // comes first, so the test also shows that a refusal does not stop the elements after it from
    // loading.
    std::string data = FindNearestElement(other); // for another node count: refused
    for (int i = 0; i < 40; ++i)
        data += FindNearestElement(file);
    CGraphManager* manager =
        Start(Manager(GraphElement("G", file, "<CoverageDistance>0</CoverageDistance>" + data) +
                      "<AstarMemory>100</AstarMemory>"));
    ASSERT_NE(manager, nullptr);
    const CGraphEntry* entry = manager->GetEntry(0);
    // Forty usable elements remain after the refused one, more than an entry can hold, so the
    // count ends exactly at the limit and the manager still loads.
    EXPECT_EQ(entry->GetAdditionalDataCount(), CGraphEntry::kMaxAdditionalData);
    // An explicit "AstarMemory" replaces the size derived from the graphs: 100 here, although the
    // largest graph has only 9 nodes.
    EXPECT_EQ(AstarMemoryCapacity(), 100);
    // A coverage of 0: the radius comes from the arcs (1.5 x the diagonal).
    EXPECT_FLOAT_EQ(entry->GetGraph()->GetSearchRadius(), 1.5f * std::sqrt(2.0f));
}

// Less A* memory than a graph has nodes leaves every search on it failing
// (the escorts stand still): the manager says so, naming the graph.
TEST_F(GraphManagerTest, AstarMemoryBelowAGraphIsReported)
{
    // Static because the warning sink is a plain function pointer: its lambda cannot capture
    // anything and so can reach only static storage. The list must be cleared first, since it
    // outlives a single run of the test.
    static std::vector<std::string> warnings;
    warnings.clear();
    // The sink has to be in place before the world starts, because the warning is given while the
    // manager loads.
    AiSetWarningSink([](const char* text, void*) { warnings.emplace_back(text); }, nullptr);
    const std::string file = WriteGridFiles("tight", 3, 3, 1.0f);
    // Too little memory is reported but not refused: 1 is less than the 9 nodes of the 3 x 3 grid,
    // and the manager still comes up.
    ASSERT_NE(Start(Manager(GraphElement("Tight", file) + "<AstarMemory>1</AstarMemory>")), nullptr);
    AiSetWarningSink(nullptr, nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "graph manager: \"AstarMemory\" 1 is below the 9 nodes of graph \"Tight\": no path can "
              "be searched on it");
}

// The A* data of a grid of w x h nodes as its file holds it: a header, then the table
// of n x n little-endian words (the runtime is started for the build only).
std::vector<uint8_t> GridAstarBytes(int w, int h)
{
    CSpatialGraph grid;
    BuildGridGraph(grid, w, h, 1.0f, 0, 1);
    NavTest::StartRuntime();
    // The build needs A* memory for as many nodes as the grid has, so this comes before Build().
    // It is released again below, while the runtime is still up, and only the plain byte vector
    // leaves the function.
    EXPECT_TRUE(AstarMemoryInit(grid.GetNodeCount()));
    CAstarData built(&grid);
    EXPECT_TRUE(built.Build());
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(built.WriteToMemory(bytes));
    AstarMemoryFree();
    NavTest::StopRuntime();
    return bytes;
}

// The table's entry (i, j) of A* data bytes for n nodes.
uint32_t TableEntry(const std::vector<uint8_t>& bytes, size_t n, size_t i, size_t j)
{
    // Counting back from the end avoids any need to know the header's size, as the table is the
    // last n * n * 4 bytes. For n = 12, entry (1, 2) lies at size - 576 + 56, because (1 * 12 + 2)
    // * 4 = 56.
    const size_t at = bytes.size() - n * n * 4 + (i * n + j) * 4;
    // Joining the bytes by shifts gives the same value on a host of either byte order.
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

TEST_F(GraphManagerTest, AstarDataIsReadWholeFromItsBlockOrLeftOut)
{
    const std::string file = WriteGridFiles("astar", 4, 3, 1.0f);
    // This must run before Start(), as it starts and stops a runtime of its own.
    const std::vector<uint8_t> bytes = GridAstarBytes(4, 3);
    const int32_t nodes = 4 * 3;
    // The table whole, one byte short and one byte beyond it.
    const std::string whole = NavTest::OutputPath("astar.whole"),
                      shorter = NavTest::OutputPath("astar.short"),
                      longer = NavTest::OutputPath("astar.long");
    WriteFile(whole, bytes);
    WriteFile(shorter, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
    std::vector<uint8_t> extra = bytes;
    extra.push_back(0);
    WriteFile(longer, extra);
    const auto astar = [](const std::string& data) {
        return "<AdditionalData><Class>CAstarData</Class><RawData>" + data + "</RawData></AdditionalData>";
    };
    // All three graphs share one graph file and differ only in their A* data. A refusal can
    // therefore come only from the length of the data, and it must leave the graph itself loaded.
    CGraphManager* manager = Start(Manager(GraphElement("Whole", file, astar(whole)) +
                                           GraphElement("Short", file, astar(shorter)) +
                                           GraphElement("Long", file, astar(longer))));
    ASSERT_NE(manager, nullptr);
    const CClassRecord* record = CGraphDataClassRecord::Find("CAstarData");
    const auto* read =
        static_cast<const CAstarData*>(manager->GetAdditionalData(manager->GetGraph("Whole"), record));
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->IsReady());
    // Compares all 144 entries with the bytes on disk, so a table read from a shifted position
    // would not pass.
    for (int32_t i = 0; i < nodes; ++i)
        for (int32_t j = 0; j < nodes; ++j)
            ASSERT_EQ(read->GetEntry(i, j), TableEntry(bytes, size_t(nodes), size_t(i), size_t(j)))
                << i << " " << j;
    for (const char* name : {"Short", "Long"})
        EXPECT_EQ(manager->GetAdditionalData(manager->GetGraph(name), record), nullptr) << name;
}

// An ".AIS" file whose A* block is damaged runs on without the data, and the one
// warning names the file and the block; a file cut inside the block is the file's
// damage, which the reader reports: no warning comes before it, neither about the data
// nor about the manager that the next graph's missing block leaves out.
TEST_F(GraphManagerTest, DamagedDataOfAnAisFileIsNamedByFileAndBlock)
{
    const std::string file = WriteGridFiles("ais", 4, 3, 1.0f);
    const std::vector<uint8_t> table = GridAstarBytes(4, 3);
    NavTest::StartRuntime();
    const std::string astar = NavTest::OutputPath("ais.astar");
    WriteFile(astar, table);
    // The configuration compiled with its three blocks: the graph, the A* table, a second
    // graph (named without the test's prefix: a value holds 127 characters at most).
    CConfigNode root;
    const std::string text = NavTest::WorldText(
        1.0f, Services(Manager(GraphElement("Move", "ais.graph",
                                            "<AdditionalData><Class>CAstarData</Class><RawData>ais.astar"
                                            "</RawData></AdditionalData>") +
                               GraphElement("Next", "ais.graph"))));
    ASSERT_TRUE(ParseConfigText(text.data(), text.size(), &root));
    // What remains is the output directory together with the test's prefix, which the callback
    // below puts in front of the short names in the configuration. The assertion after it confirms
    // that the A* file follows the same pattern.
    std::string prefix = file.substr(0, file.size() - std::string("ais.graph").size());
    ASSERT_EQ(astar, prefix + "ais.astar");
    std::vector<uint8_t> whole;
    std::string error;
    // The writer asks the callback for the content of each raw-data node. The callback gets its
    // directory through the user pointer, and it reports an empty or unreadable file as a failure
    // by returning false.
    ASSERT_TRUE(AisWriteTree(
        root,
        [](const CConfigNode* node, std::vector<uint8_t>* bytes, void* user) {
            std::ifstream in(*static_cast<std::string*>(user) + node->GetValue(), std::ios::binary);
            bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return !bytes->empty();
        },
        &prefix, &whole, &error))
        << error;
    NavTest::StopRuntime();
    // Finds where the A* block lies by searching for its exact bytes, so the test needs no
    // knowledge of the container's layout. It does need the block to be stored unchanged, which
    // the assertion checks.
    const auto found = std::search(whole.begin(), whole.end(), table.begin(), table.end());
    ASSERT_NE(found, whole.end());
    const size_t tableAt = size_t(found - whole.begin());

    static std::vector<std::string> warnings;
    // Runs one file image through a complete runtime and returns whether graph "Move" kept its A*
    // data, along with the reader's last error. The warnings are left in the static list for the
    // caller to check.
    const auto load = [](const std::vector<uint8_t>& bytes) {
        warnings.clear();
        NavTest::StartRuntime();
        AiSetWarningSink([](const char* text, void*) { warnings.emplace_back(text); }, nullptr);
        CMemoryAisInput input(bytes.data(), bytes.size());
        CAisReader* reader = AiGetAisReader();
        reader->SetFileName("level.ais");
        CConfigNode* loaded = AiNewConfigNode();
        // This succeeds even for the image that is cut short: damage inside a block comes to light
        // only when the world is created and the block is read. That is why the error is fetched
        // again further down.
        EXPECT_TRUE(reader->Load(&input, loaded)) << reader->GetLastError();
        CWorld* world = AiCreateWorld(loaded, 0);
        EXPECT_NE(world, nullptr);
        CGraphManager* manager = CGraphManager::FindInCurrentWorld();
        const bool kept = manager != nullptr &&
                          manager->GetAdditionalData(manager->GetGraph("Move"),
                                                     CGraphDataClassRecord::Find("CAstarData")) != nullptr;
        // Copied into a string here, while the reader still exists, because the runtime is stopped
        // before the lambda returns.
        const std::string damage = reader->GetLastError();
        // The sink is removed before the teardown, so the list holds only what was reported while
        // loading.
        AiSetWarningSink(nullptr, nullptr);
        AiDestroyWorld(world);
        AiDeleteConfigNode(loaded);
        AstarMemoryFree();
        NavTest::StopRuntime();
        return std::make_pair(kept, damage);
    };
    EXPECT_EQ(load(whole), std::make_pair(true, std::string()));
    EXPECT_TRUE(warnings.empty());

    std::vector<uint8_t> damaged = whole;
    // The second byte of the table's entry from the last node to the first: no arc's index.
    const size_t n = 4 * 3;
    // Steps back from the block's end to the table's start, then to entry (11, 0) at byte 528, and
    // on to that entry's second byte. Flipping 0x40 there changes bit 14 of the little-endian
    // word, a shift of 16384. The length stays right, so only a check of the values can refuse the
    // data.
    damaged[tableAt + table.size() - n * n * 4 + (n - 1) * n * 4 + 1] ^= 0x40;
    EXPECT_EQ(load(damaged), std::make_pair(false, std::string()));
    ASSERT_EQ(warnings.size(), 1u);
    // Searching with rfind from position 0 tests for a prefix, which leaves the reason in the
    // brackets open. Blocks count from 0: the first graph is block 0 and its A* table is block 1.
    EXPECT_EQ(
        warnings[0].rfind("level.ais: raw-data block 1: graph \"Move\": its CAstarData data is refused (", 0),
        0u)
        << warnings[0];

    // Ends the image halfway through the A* block, so the second graph's block is missing
    // altogether.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(tableAt + table.size() / 2));
    const auto [kept, damage] = load(cut);
    EXPECT_FALSE(kept);
    EXPECT_NE(damage.find("raw-data block 1 of "), std::string::npos) << damage;
    EXPECT_NE(damage.find("is cut short"), std::string::npos) << damage;
    // The message reads warnings[0] only when the check fails, that is, when the list has at least
    // one element.
    EXPECT_TRUE(warnings.empty()) << warnings[0];
}

// Covers graphs added by code instead of by the configuration. The local graph lives on the stack,
// so a refused AddGraph must leave it with the caller; a repeated name and a null name are both
// refused this way.
TEST_F(GraphManagerTest, AddAndRemoveGraphs)
{
    CGraphManager* manager = Start(Manager(""));
    ASSERT_NE(manager, nullptr);
    auto* graph = new CSpatialGraph();
    EXPECT_TRUE(manager->AddGraph("Made", graph, false));
    CSpatialGraph local;
    EXPECT_FALSE(manager->AddGraph("Made", &local, false));
    EXPECT_FALSE(manager->AddGraph(nullptr, &local, false));
    EXPECT_TRUE(manager->HasGraph(graph));
    EXPECT_TRUE(manager->RemoveGraph("Made"));
    EXPECT_FALSE(manager->RemoveGraph("Made"));
    EXPECT_EQ(manager->GetGraph("Made"), nullptr);
}

TEST_F(GraphManagerTest, ReadsInMemoryBlocksThroughTheWorldsReader)
{
    // A host-built configuration whose raw data lies in memory, read through
    // the ".AIS" reader that AiCreateWorld installs.
    CSpatialGraph source;
    BuildGridGraph(source, 4, 3, 1.0f, 0, 1);
    std::vector<uint8_t> graphBytes;
    ASSERT_TRUE(source.WriteToMemory(graphBytes));
    CFindNearestData sourceNearest(&source);
    ASSERT_TRUE(sourceNearest.Build());
    std::vector<uint8_t> nearestBytes;
    ASSERT_TRUE(sourceNearest.WriteToMemory(nearestBytes));

    NavTest::StartRuntime();
    CConfigNode* root = AiNewConfigNode();
    root->SetKey("World");
    AiAddConfigLeaf(root, "MaxEntity", "4");
    AiAddConfigLeaf(root, "OneMeter", "1");
    AiAddConfigLeaf(root, "Tpf", "20");
    // The service has to appear twice, as in the text form: once in the global list and once as a
    // definition under the same name.
    AiAddConfigLeaf(AiAddConfigChild(root, "GlobalServices", nullptr), "Service", "Graphs");
    CConfigNode* definition =
        AiAddConfigChild(AiAddConfigChild(root, "Services", nullptr), "Service", "Graphs");
    AiAddConfigLeaf(definition, "Class", "CGraphManager");
    CConfigNode* graph = AiAddConfigChild(definition, "Graph", "Memory");
    // Added before the AdditionalData child, since the order rule for raw data holds for a tree
    // built by hand as well. The byte vectors live until the test ends and so outlast the world
    // that reads them.
    ASSERT_NE(AiAddRawDataConfig(graph, "graph", graphBytes.data(), uint32_t(graphBytes.size())), nullptr);
    CConfigNode* data = AiAddConfigChild(graph, "AdditionalData", nullptr);
    AiAddConfigLeaf(data, "Class", "CFindNearestData");
    ASSERT_NE(AiAddRawDataConfig(data, "fn", nearestBytes.data(), uint32_t(nearestBytes.size())), nullptr);
    CWorld* world = AiCreateWorld(root, 0);
    ASSERT_NE(world, nullptr);
    CGraphManager* manager = CGraphManager::FindInCurrentWorld();
    ASSERT_NE(manager, nullptr);
    CSpatialGraph* loaded = manager->GetGraph("Memory");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetNodeCount(), 12);
    EXPECT_NE(manager->GetAdditionalData(loaded, CGraphDataClassRecord::Find("CFindNearestData")), nullptr);
    // The world goes first and the tree it was created from second.
    AiDestroyWorld(world);
    AiDeleteConfigNode(root);
}

// As with Manager(), the quoted service name is what makes Services() list the mapper.
std::string PointMapper(const std::string& content)
{
    return "<Service \"Points\"><Class>CPointMapper</Class>" + content + "</Service>";
}

// The order of the elements sets the container indices: "DenseGraph" becomes 0 and "MoveGraph" 1,
// which the height test uses as plain numbers.
std::string Containers()
{
    return "<Container \"DenseGraph\"><Class>CGraphWrapper</Class></Container>"
           "<Container \"MoveGraph\"><Class>CGraphWrapper</Class></Container>";
}

TEST_F(GraphManagerTest, PointMapperBuildsWritesAndReadsItsTables)
{
    // Both grids span 0 to 4 on each axis, 5 nodes at spacing 1 against 3 at spacing 2, so every
    // coarse node coincides with a dense one. An index is row times width plus column: dense (2,
    // 2) is 2 * 5 + 2 = 12.
    const std::string dense = WriteGridFiles("pm_dense", 5, 5, 1.0f);
    const std::string coarse = WriteGridFiles("pm_coarse", 3, 3, 2.0f, 0.0f);
    const std::string map = NavTest::OutputPath("points.map");
    const std::string graphs = Manager(GraphElement("DenseGraph", dense) + GraphElement("MoveGraph", coarse));
    ASSERT_NE(Start(graphs + PointMapper("<OutputFile>" + map + "</OutputFile>" + Containers())), nullptr);
    auto* mapper = static_cast<CPointMapper*>(
        GetCurrentWorld()->FindGlobalService(CGlobalServiceClassRecord::Find("CPointMapper")));
    ASSERT_NE(mapper, nullptr);
    uint16_t dense16 = 0;
    uint16_t move16 = 0;
    // Containers are known by their graphs' names.
    ASSERT_TRUE(mapper->GetContainerIndex("DenseGraph", dense16));
    ASSERT_TRUE(mapper->GetContainerIndex("MoveGraph", move16));
    // The class name is no container name. The failing call is given move16 itself, so the
    // comparison with byGraph below also requires that a failed lookup leaves its output
    // unchanged.
    EXPECT_FALSE(mapper->GetContainerIndex("CGraphWrapper", move16));
    uint16_t byGraph = 0;
    ASSERT_TRUE(mapper->GetGraphIndex(CGraphManager::FindInCurrentWorld()->GetGraph("MoveGraph"), byGraph));
    EXPECT_EQ(byGraph, move16);
    uint16_t out = 0;
    // Dense node (2, 2) at (2, 0, 2) lies on coarse node (1, 1) = index 4.
    ASSERT_TRUE(mapper->MapPoint(dense16, 12, move16, out));
    EXPECT_EQ(out, 4);
    // Coarse node 8 at (4, 0, 4) is dense node 24.
    ASSERT_TRUE(mapper->MapPoint(move16, 8, dense16, out));
    EXPECT_EQ(out, 24);
    // Dense node (1, 0) at (1, 0, 0): coarse (0, 0) and (2, 0, 0) are equally near; the lower index wins.
    ASSERT_TRUE(mapper->MapPoint(dense16, 1, move16, out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(mapper->MapPoint(dense16, 7, dense16, out));
    EXPECT_EQ(out, 7);
    // Dense points run from 0 to 24, so 25 is the first index out of range.
    EXPECT_FALSE(mapper->MapPoint(dense16, 25, move16, out));
    std::vector<uint8_t> written;
    ASSERT_TRUE(mapper->WriteToMemory(written));
    NavTest::StopWorld();

    // A second world reads the stored tables (its containers name no graph of
    // its own); "Yes" with a capital does not force a rebuild.
    ASSERT_NE(Start(graphs + PointMapper("<ForceRebuild>Yes</ForceRebuild><RawData>" + map + "</RawData>")),
              nullptr);
    mapper = static_cast<CPointMapper*>(
        GetCurrentWorld()->FindGlobalService(CGlobalServiceClassRecord::Find("CPointMapper")));
    ASSERT_NE(mapper, nullptr);
    std::vector<uint8_t> read;
    ASSERT_TRUE(mapper->WriteToMemory(read));
    // Equal bytes show that names, counts and entries all survive the way through the file.
    EXPECT_EQ(read, written);
    NavTest::StopWorld();

    // "yes" rebuilds: without containers the tables are empty.
    ASSERT_NE(Start(graphs + PointMapper("<ForceRebuild>yes</ForceRebuild><RawData>" + map + "</RawData>")),
              nullptr);
    mapper = static_cast<CPointMapper*>(
        GetCurrentWorld()->FindGlobalService(CGlobalServiceClassRecord::Find("CPointMapper")));
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(mapper->GetContainerCount(), 0);
}

TEST_F(GraphManagerTest, PointMapperHeightLimit)
{
    const std::string low = WriteGridFiles("pm_low", 2, 2, 1.0f, 0.0f);
    const std::string high = WriteGridFiles("pm_high", 2, 2, 1.0f, 5.0f);
    ASSERT_NE(Start(Manager(GraphElement("DenseGraph", low) + GraphElement("MoveGraph", high)) +
                        PointMapper(Containers()),
                    2.0f),
              nullptr);
    auto* mapper = static_cast<CPointMapper*>(
        GetCurrentWorld()->FindGlobalService(CGlobalServiceClassRecord::Find("CPointMapper")));
    ASSERT_NE(mapper, nullptr);
    // Without a limit it is 1.5 m = 3 units (a negative one is refused with the text): 5 units up is too far.
    EXPECT_FLOAT_EQ(mapper->GetMaxDeltaUp(), 3.0f);
    uint16_t out = 0;
    // Point 0 of the upper grid lies straight above point 0 of the lower one, so only the height
    // difference of 5 against 3 can rule it out. The output then holds the marker for no point
    // instead of keeping its old value.
    EXPECT_FALSE(mapper->MapPoint(0, 0, 1, out));
    EXPECT_EQ(out, CPointMapper::kNoPoint);
}

TEST(PointMapperFile, RefusesMalformedData)
{
    CSpatialGraph a;
    CSpatialGraph b;
    BuildGridGraph(a, 3, 2, 1.0f, 0, 1);
    BuildGridGraph(b, 2, 2, 1.0f, 0, 1);
    CGraphWrapper wa;
    CGraphWrapper wb;
    wa.SetGraph(&a);
    wb.SetGraph(&b);
    CPointMapper mapper;
    // No configuration supplies a limit here, so it is set by hand before the tables are built.
    mapper.SetMaxDeltaUp(1.0f);
    ASSERT_TRUE(mapper.BuildFrom({&wa, &wb}, {"A", "B"}));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(mapper.WriteToMemory(bytes));
    // magic, version, N, counts (6, 4), "A\0B\0", then 6 + 4 entries.
    ASSERT_EQ(bytes.size(), 26u + 4u + 2u + 4u + 4u + 20u);
    CPointMapper read;
    ASSERT_TRUE(read.ReadFromMemory(bytes.data(), bytes.size()));
    // Tries every proper prefix from 0 to 59 bytes, so a cut inside any field must be noticed.
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(read.ReadFromMemory(bytes.data(), length)) << length;
    std::vector<uint8_t> bad = bytes;
    // Offset 26 is the first byte of the version, right behind the magic.
    bad[26] = 9;
    EXPECT_FALSE(read.ReadFromMemory(bad.data(), bad.size()));
    EXPECT_EQ(NavGetLastError(), ENavError::WrongVersion);
    bad = bytes;
    // The entries are 16-bit and little-endian, and the last two bytes belong to B's point 3. A
    // has points 0 to 5, so 6 is the smallest index out of range.
    bad[bytes.size() - 2] = 6; // B's last point mapped beyond A's 6 points
    bad[bytes.size() - 1] = 0;
    EXPECT_FALSE(read.ReadFromMemory(bad.data(), bad.size()));
    EXPECT_EQ(NavGetLastError(), ENavError::BadIndex);
    // A name longer than 1023 characters is refused, not overrun.
    std::vector<uint8_t> longName(bytes.begin(), bytes.begin() + 36);
    // The 36 bytes kept above are magic, version, N and the two counts (26 + 4 + 2 + 4), so the
    // long name begins exactly where the first name is expected.
    longName.insert(longName.end(), 2000, 'x');
    longName.push_back(0);
    EXPECT_FALSE(read.ReadFromMemory(longName.data(), longName.size()));
    EXPECT_EQ(NavGetLastError(), ENavError::BadCount);
}

} // namespace
} // namespace Zelk
