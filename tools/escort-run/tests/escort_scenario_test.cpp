// The escort scenario over the sample level: the escorts reach their guard
// points once the VIP stops, share no point, cover every access way of the
// VIP's node, and the same run gives the same trace.
#include "ai/behaviours/wardel_team.h"
#include "ai/navigation/access_ways_data.h"
#include "ai/navigation/graph_manager.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/ais_writer.h"
#include "ai/runtime/attribute.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/entity.h"
#include "ai/runtime/text_config.h"
#include "ai/testhost/testhost.h"
#include "tools/escort-run/escort_property.h"
#include "tools/escort-run/escort_scenario.h"
#include "tools/escortlevel/escort_level.h"
#include "tools/levelgen/level_generator.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <set>
#include <sstream>

namespace Zelk {
namespace {

std::string ReadData(const char* name)
{
    std::ifstream file(std::string(OLAI_ESCORT_DATA_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct SampleRun
{
    CEscortLevel level;
    std::string ai;
    SampleRun()
    {
        std::string error;
        const std::string text = ReadData("level.txt");
        EXPECT_TRUE(EscortLevelParse(text.data(), text.size(), level, error)) << error;
        ai = ReadData("escort_ai.txt");
    }
};

TEST(EscortScenarioTest, EscortsReachDistinctGuardPointsCoveringEveryAccessWay)
{
    SampleRun sample;
    CEscortScenario scenario;
    CEscortRunOptions options;
    options.escorts = 4;
    std::string error;
    ASSERT_TRUE(scenario.Start(sample.level, sample.ai, options, error)) << error;
    // Walk until the VIP stops, then allow a bounded time to take positions.
    const float limit = 60.0f;
    while (scenario.GetVipStopTime() < 0.0f && scenario.GetTime() < limit)
        scenario.Frame();
    ASSERT_GE(scenario.GetVipStopTime(), 0.0f);
    const float deadline = scenario.GetVipStopTime() + 20.0f;
    bool settled = false;
    while (!settled && scenario.GetTime() < deadline) {
        scenario.Frame();
        settled = true;
        for (int i = 0; i < scenario.GetEscortCount(); ++i)
            settled = settled && scenario.IsSettled(i);
    }
    EXPECT_TRUE(settled) << "escorts still walking " << scenario.GetTime() - scenario.GetVipStopTime()
                         << " s after the VIP stopped";
    std::set<int> slots;
    for (int i = 0; i < scenario.GetEscortCount(); ++i) {
        const CEscortSample s = scenario.Sample(i);
        if (s.slot >= 0) {
            EXPECT_TRUE(slots.insert(s.slot).second) << "two escorts share slot " << s.slot;
        }
    }
    EXPECT_FALSE(slots.empty());
    ASSERT_GT(scenario.GetClusterCount(), 0);
    // Every way of access is watched by a settled escort, not only assigned to one.
    for (int e = 0; e < 60; ++e)
        if (scenario.GetTeam()->GetCurrentRecord()->clusters[e].InUse()) {
            EXPECT_TRUE(scenario.IsClusterWatched(e)) << "access-way cluster " << e;
        }
    EXPECT_EQ(scenario.CountWatchedClusters(), scenario.GetClusterCount());
    EXPECT_EQ(scenario.CountAssignedClusters(), scenario.GetClusterCount());
}

// The line of text on which `what` first stands (from 1).
int LineOf(const std::string& text, const std::string& what)
{
    const size_t at = text.find(what);
    return at == std::string::npos ? 0 : 1 + int(std::count(text.begin(), text.begin() + long(at), '\n'));
}

// The sample configuration with the first `from` replaced by `to`.
std::string Replaced(const std::string& ai, const std::string& from, const std::string& to)
{
    std::string text = ai;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The sample configuration with the team's guard distance replaced.
std::string WithGuardDistance(const std::string& ai, const std::string& value)
{
    return Replaced(ai, "<DistanceToVIP>3</DistanceToVIP>", "<DistanceToVIP>" + value + "</DistanceToVIP>");
}

// The same configuration compiled into ".AIS" bytes.
std::vector<uint8_t> Compiled(const std::string& text)
{
    CConfigNode root;
    CConfigError parseError;
    EXPECT_TRUE(ParseConfigText(text.data(), text.size(), &root, &parseError)) << parseError.message;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(AisWriteTree(root, nullptr, nullptr, &bytes, &error)) << error;
    return bytes;
}

// A guard distance of 0 put every guard point on the VIP (the escorts crowded onto it)
// and a negative one turned the points away from their ways: distances the team's
// geometry cannot use are refused by key and bounds, from the text and from a
// compiled file alike; the bounds themselves are taken.
TEST(EscortScenarioTest, GuardDistancesOutsideTheirBoundsAreRefused)
{
    SampleRun sample;
    CEscortRunOptions options;
    options.seconds = 1.0f;
    for (const char* value : {"0", "0.5", "100.5"}) {
        const std::string text = WithGuardDistance(sample.ai, value);
        const std::string expected =
            std::string("the AI configuration's team is refused: team \"WardelsTeam\": "
                        "\"DistanceToVIP\" ") +
            value + " is outside 1..100 metres";
        std::string error;
        {
            CEscortScenario fromText; // one scenario at a time: the AI runtime is the process's
            EXPECT_FALSE(fromText.Start(sample.level, text, options, error)) << value;
            EXPECT_EQ(error.find(expected), 0u) << error;
        }
        const std::vector<uint8_t> ais = Compiled(text);
        CEscortScenario fromFile;
        error.clear();
        EXPECT_FALSE(fromFile.StartFromAis(sample.level, ais, options, error)) << value;
        EXPECT_EQ(error.find(expected), 0u) << error;
    }
    // No distance at all: refused by the readers with the line (or the byte) and the value.
    for (const char* value : {"-2", "x", "1e", "0x10"}) {
        const std::string text = WithGuardDistance(sample.ai, value);
        std::string error;
        {
            CEscortScenario fromText;
            EXPECT_FALSE(fromText.Start(sample.level, text, options, error)) << value;
            EXPECT_NE(error.find(std::string("line ") + std::to_string(LineOf(text, "<DistanceToVIP>")) +
                                 ": <DistanceToVIP> holds \"" + value +
                                 "\", which is not a finite number from 0 to 10000 (metres)"),
                      std::string::npos)
                << error;
        }
        // A file made by another writer may carry it: the file reader refuses it too.
        CConfigNode root;
        ASSERT_TRUE(ParseConfigText(sample.ai.data(), sample.ai.size(), &root));
        CConfigNode* team = root.FindChild("Teams")->FindChild("Team");
        ASSERT_NE(team, nullptr);
        team->FindChild("DistanceToVIP")->SetValue(value);
        std::vector<uint8_t> ais;
        ASSERT_TRUE(AisWriteTree(root, nullptr, nullptr, &ais, &error)) << error;
        CEscortScenario fromFile;
        error.clear();
        EXPECT_FALSE(fromFile.StartFromAis(sample.level, ais, options, error)) << value;
        EXPECT_NE(error.find(std::string("<DistanceToVIP> holds \"") + value + "\""), std::string::npos)
            << error;
    }
    for (const char* value : {"1", "100"}) {
        CEscortScenario scenario;
        std::string error;
        EXPECT_TRUE(scenario.Start(sample.level, WithGuardDistance(sample.ai, value), options, error))
            << error;
        EXPECT_FLOAT_EQ(scenario.GetTeam()->GetDistanceToVip(), std::stof(value));
    }
}

// A world too small for the run is named by its limit: "MaxEntity" 0 or "MaxTeam" 0
// had been told as an entity or a team missing from the configuration, and a
// "MaxEntity" below the escorts asked as an escort that could not be made.
TEST(EscortScenarioTest, WorldLimitsTooSmallForTheRunAreNamed)
{
    SampleRun sample;
    const struct
    {
        const char* from;
        const char* to;
        int escorts;
        const char* expected;
    } cases[] = {
        {"<MaxEntity>40</MaxEntity>", "<MaxEntity>0</MaxEntity>", 4,
         "4 escorts do not fit in the AI configuration: its \"MaxEntity\" 0 holds the VIP and at most 0 "
         "escorts"},
        {"<MaxEntity>40</MaxEntity>", "<MaxEntity>4</MaxEntity>", 4,
         "4 escorts do not fit in the AI configuration: its \"MaxEntity\" 4 holds the VIP and at most 3 "
         "escorts"},
        {"<MaxTeam>4</MaxTeam>", "<MaxTeam>0</MaxTeam>", 1,
         "the AI configuration's \"MaxTeam\" is 0 or absent: the escorts' team \"WardelsTeam\" has no place"},
        {"<MaxTeam>4</MaxTeam>", "", 1,
         "the AI configuration's \"MaxTeam\" is 0 or absent: the escorts' team \"WardelsTeam\" has no place"},
    };
    for (const auto& c : cases) {
        CEscortRunOptions options;
        options.seconds = 1.0f;
        options.escorts = c.escorts;
        CEscortScenario scenario;
        std::string error;
        EXPECT_FALSE(scenario.Start(sample.level, Replaced(sample.ai, c.from, c.to), options, error)) << c.to;
        EXPECT_EQ(error, c.expected) << c.to;
    }
    // The limits themselves are taken: the VIP and four escorts in five entities, one team.
    CEscortRunOptions options;
    options.seconds = 1.0f;
    CEscortScenario scenario;
    std::string error;
    const std::string tight =
        Replaced(Replaced(sample.ai, "<MaxEntity>40</MaxEntity>", "<MaxEntity>5</MaxEntity>"),
                 "<MaxTeam>4</MaxTeam>", "<MaxTeam>1</MaxTeam>");
    EXPECT_TRUE(scenario.Start(sample.level, tight, options, error)) << error;
}

// The AI answers memory that runs out with null objects, which had been told as data
// refused ("the level gives no walkable graph") or had crashed the start: wherever the
// host's memory runs out, the start ends by std::bad_alloc, or starts.
TEST(EscortScenarioTest, AiMemoryThatRunsOutIsNotBlamedOnTheData)
{
    struct Limit
    {
        explicit Limit(long blocks) { CTestHost::LimitAllocations(blocks); }
        ~Limit() { CTestHost::LimitAllocations(-1); }
    };
    SampleRun sample;
    CEscortRunOptions options;
    options.seconds = 1.0f;
    int shortOfMemory = 0;
    bool started = false;
    for (long blocks = 0; !started && blocks < 100000000;
         blocks = blocks < 64 ? blocks + 8 : blocks * 3 / 2) {
        CEscortScenario scenario;
        std::string error;
        try {
            const Limit limit(blocks);
            started = scenario.Start(sample.level, sample.ai, options, error);
            EXPECT_TRUE(started) << "with " << blocks << " blocks: " << error;
        } catch (const std::bad_alloc&) {
            ++shortOfMemory;
        }
    }
    EXPECT_TRUE(started);
    EXPECT_GT(shortOfMemory, 5) << "the limits reached too few steps of the start";
}

// A route of one point: the VIP stands on its end from the start, and the run says it
// arrived; an escort beyond the guard points is reported as spare.
TEST(EscortScenarioTest, AOnePointRouteHasArrived)
{
    CEscortLevel level;
    std::string error;
    const char text[] = "size -10 -10 10 10\nroute 0 0\nescort -6 -6\nescort -6 6\nescort 6 -6\n"
                        "escort 6 6\nescort 0 -6\nescort 0 6\nescort -6 0\nescort 6 0\n";
    ASSERT_TRUE(EscortLevelParse(text, sizeof text - 1, level, error)) << error;
    CEscortScenario scenario;
    CEscortRunOptions options;
    options.escorts = 8;
    options.seconds = 2.0f;
    ASSERT_TRUE(scenario.Start(level, SampleRun().ai, options, error)) << error;
    EXPECT_EQ(scenario.GetVipStopTime(), 0.0f);
    std::string report;
    scenario.Run(&report);
    EXPECT_EQ(
        scenario.Summary().find("escort-run: the VIP reached the end of its route at 0.0 s; at 2.0 s, "), 0u)
        << scenario.Summary();
    ASSERT_LT(scenario.GetTeam()->GetSlotCount(), 8) << "more escorts than guard points";
    EXPECT_NE(report.find(" spare (no guard point left)"), std::string::npos) << report;
    EXPECT_EQ(report.find(" no slot |"), std::string::npos) << report;
}

// Starts one escort, for `seconds`, on the level the text describes.
void StartLoneEscort(const char* text, size_t length, float seconds, CEscortLevel& level,
                     CEscortScenario& scenario)
{
    std::string error;
    ASSERT_TRUE(EscortLevelParse(text, length, level, error)) << error;
    CEscortRunOptions options;
    options.escorts = 1;
    options.seconds = seconds;
    ASSERT_TRUE(scenario.Start(level, SampleRun().ai, options, error)) << error;
}

// A block stands north-east of where the VIP stops, on the line from it to a lone
// escort's guard point: the escort settles short of the block, and from there watches the
// ways it sees (it used to count for none, as if only a guard point could watch).
TEST(EscortScenarioTest, AnEscortShortOfItsGuardPointWatchesWhatItSeesFromThere)
{
    const char text[] = "size -10 -10 10 10\nbox -10 -10 10 -9\nbox -10 9 10 10\nbox -10 -9 -9 9\n"
                        "box 9 -9 10 9\nbox 1 1 3 3\nroute -6 0\nroute 0 0\nescort -6 -6\n";
    CEscortLevel level;
    CEscortScenario scenario;
    ASSERT_NO_FATAL_FAILURE(StartLoneEscort(text, sizeof text - 1, 25.0f, level, scenario));
    scenario.Run(nullptr);
    ASSERT_GE(scenario.GetVipStopTime(), 0.0f);
    ASSERT_TRUE(scenario.IsSettled(0));
    const CEscortSample s = scenario.Sample(0);
    const CVec3 point = scenario.GetVip()->GetPosition() + scenario.GetTeam()->GetMemberOffset(0);
    ASSERT_GT(std::sqrt((s.target - point).SquaredLengthXZ()), 1.0f) << "the block cuts the way to the point";
    const CGuardNodeRecord* record = scenario.GetTeam()->GetCurrentRecord();
    const uint16_t* watched = scenario.GetTeam()->GetWatchedList(0);
    int seen = 0;
    for (int k = 0; k < kMaxAccessWayClusters && watched[k] != kNoCluster; ++k) {
        const bool clear =
            EscortLevelBlockingBox(level, s.position, record->clusters[watched[k]].nearest, 0.0f) < 0;
        seen += clear ? 1 : 0;
        EXPECT_EQ(scenario.IsClusterWatched(watched[k]), clear) << "cluster " << watched[k];
    }
    EXPECT_GT(seen, 0) << "the escort sees none of its ways";
    EXPECT_EQ(scenario.CountWatchedClusters(), seen);
    EXPECT_NE(scenario.Summary().find(std::to_string(scenario.GetClusterCount()) +
                                      " have an escort assigned and " + std::to_string(seen) +
                                      " are watched"),
              std::string::npos)
        << scenario.Summary();
}

// A wall 26 m long stands between a lone escort and the VIP's stop, open only at its far end:
// the escort's path leads away from its guard point before it comes back. Found stuck every
// 3 s as it came no nearer in a straight line, it backed off, tried again and then stood 8 s,
// and reached its point 28 s after the VIP's stop, where the walk round takes 16 s.
TEST(EscortScenarioTest, AnEscortWhosePathLeadsAwayRoundAWallWalksOnToItsPoint)
{
    const char text[] = "size 0.3 0.3 30.3 12.3\nbox 0.3 6.1 26.3 6.4\nroute 3.3 9.2\nroute 4.8 9.2\n"
                        "escort 3.3 3.2\n";
    constexpr float kSeconds = 40.0f;
    CEscortLevel level;
    CEscortScenario scenario;
    ASSERT_NO_FATAL_FAILURE(StartLoneEscort(text, sizeof text - 1, kSeconds, level, scenario));
    while (scenario.GetTime() < kSeconds &&
           (scenario.GetVipStopTime() < 0.0f ||
            scenario.GetTime() < scenario.GetVipStopTime() + kPropertySettle))
        scenario.Frame();
    ASSERT_GE(scenario.GetVipStopTime(), 0.0f);
    const CEscortSample s = scenario.Sample(0);
    EXPECT_TRUE(scenario.IsSettled(0)) << "escort at " << s.position.x << " " << s.position.z << ", "
                                       << s.guardDistance << " m from its point";
    EXPECT_GT(s.position.z, 6.4f) << "still behind the wall";
}

TEST(EscortScenarioTest, WalkingEscortsAreAssignedButWatchNothing)
{
    SampleRun sample;
    CEscortScenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Start(sample.level, sample.ai, CEscortRunOptions(), error)) << error;
    // One second in, the VIP still walks and the escorts hurry after their points.
    for (int f = 0; f < 30; ++f)
        scenario.Frame();
    ASSERT_GT(scenario.GetClusterCount(), 0);
    EXPECT_GT(scenario.CountAssignedClusters(), 0);
    EXPECT_LT(scenario.CountWatchedClusters(), scenario.CountAssignedClusters());
    std::string report;
    scenario.Run(&report);
    EXPECT_NE(report.find(" assigned "), std::string::npos) << report;
    EXPECT_NE(report.find(" watched "), std::string::npos) << report;
}

TEST(EscortScenarioTest, TheSameRunGivesTheSameTrace)
{
    SampleRun sample;
    std::string traces[2];
    uint64_t hashes[2] = {};
    for (int run = 0; run < 2; ++run) {
        CEscortScenario scenario;
        CEscortRunOptions options;
        options.seconds = 12.0f;
        std::string error;
        ASSERT_TRUE(scenario.Start(sample.level, sample.ai, options, error)) << error;
        scenario.Run(nullptr);
        traces[run] = scenario.GetTrace();
        hashes[run] = scenario.HashState();
    }
    EXPECT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
    // Pinned: a change that alters the escorts' behaviour changes this figure.
    EXPECT_EQ(hashes[0], 0xde0070def2f6e9c4ull) << std::hex << hashes[0];
}

// The largest team the AI data holds (39 escorts beside the VIP), on the sample level and on
// a generated maze whose outer wall has an opening: every escort ends a body width or more
// from every other and inside the level. The area's edges were once no walls to the host,
// and spares found free places, and stood, beyond the maze's opening, outside the level.
TEST(EscortScenarioTest, TheLargestTeamStandsApartInsideTheLevel)
{
    SampleRun sample;
    CEscortLevel maze;
    std::string error;
    ASSERT_TRUE(GenerateEscortLevel(ELevelKind::Maze, 30.0f, 5, maze, error)) << error;
    const struct
    {
        const char* name;
        const CEscortLevel* level;
        float seconds;
    } cases[] = {{"sample", &sample.level, 60.0f}, {"maze", &maze, 90.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEscortScenario scenario;
        CEscortRunOptions options;
        options.escorts = kMaxEscortCount;
        options.seconds = c.seconds;
        ASSERT_TRUE(scenario.Start(*c.level, sample.ai, options, error)) << error;
        scenario.Run(nullptr);
        ASSERT_GE(scenario.GetVipStopTime(), 0.0f);
        const CEscortLevel& level = *c.level;
        for (int i = 0; i < scenario.GetEscortCount(); ++i) {
            const CVec3 p = scenario.Sample(i).position;
            SCOPED_TRACE(std::to_string(i) + " at " + std::to_string(p.x) + " " + std::to_string(p.z));
            EXPECT_TRUE(p.x > level.minX && p.x < level.maxX && p.z > level.minZ && p.z < level.maxZ);
            EXPECT_LT(EscortLevelBlockingBox(level, p, p, 0.0f), 0);
            for (int j = i + 1; j < scenario.GetEscortCount(); ++j)
                EXPECT_GE(std::sqrt((p - scenario.Sample(j).position).SquaredLengthXZ()), 0.6f) << j;
        }
    }
}

// The demo's entities have their positions at the middle of their bodies; the scenario's
// stand there too, and so do the nodes of the graphs it builds, so that the path finder's
// distances to nodes are measured at one height.
TEST(EscortScenarioTest, EntitiesStandAtTheHeightOfTheGraphsNodes)
{
    SampleRun sample;
    CEscortScenario scenario;
    CEscortRunOptions options;
    options.seconds = 12.0f;
    std::string error;
    ASSERT_TRUE(scenario.Start(sample.level, sample.ai, options, error)) << error;
    const auto* height = scenario.GetVip()->GetAttribute<CEntityHeight>();
    ASSERT_NE(height, nullptr);
    EXPECT_FLOAT_EQ(0.5f * height->GetValue(), kEscortBodyMiddle);
    const CGraphManager* manager = CGraphManager::FindInCurrentWorld();
    ASSERT_NE(manager, nullptr);
    for (const char* name : {"DenseGraph", "MoveGraph", "AccessWaysGraph"}) {
        const CSpatialGraph* graph = manager->GetGraph(name);
        ASSERT_NE(graph, nullptr) << name;
        int elsewhere = 0;
        for (int32_t i = 0; i <= graph->GetHighestNodeIndex(); ++i)
            if (const CGraphNode* node = graph->GetNode(i))
                elsewhere += node->GetPosition().y != kEscortBodyMiddle ? 1 : 0;
        EXPECT_EQ(elsewhere, 0) << name;
    }
    // At the start and after the VIP's walk.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(scenario.GetVip()->GetPosition().y, kEscortBodyMiddle) << "pass " << pass;
        for (int i = 0; i < scenario.GetEscortCount(); ++i)
            EXPECT_EQ(scenario.Sample(i).position.y, kEscortBodyMiddle)
                << "escort " << i << ", pass " << pass;
        scenario.Run(nullptr);
    }
}

TEST(EscortScenarioTest, WritesTheNavigationDataItBuilds)
{
    SampleRun sample;
    CEscortScenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Start(sample.level, sample.ai, CEscortRunOptions(), error)) << error;
    const std::string dir = std::string(OLAI_TEST_OUTPUT_DIR) + "/sample-data";
    ASSERT_TRUE(scenario.WriteData(dir, error)) << error;
    // The written graph and access ways read back as what the team guards with.
    CSpatialGraph graph;
    ASSERT_TRUE(graph.ReadFromFile((dir + "/AccessWaysGraph.graph").c_str()));
    CAccessWaysData written(&graph);
    ASSERT_TRUE(written.ReadFromFile((dir + "/data/generation/aw.awl").c_str()));
    const CAccessWaysData* used = scenario.GetTeam()->GetAccessWays();
    ASSERT_EQ(written.GetNodeCount(), used->GetNodeCount());
    int ways = 0;
    for (int32_t i = 0; i < used->GetNodeCount(); ++i) {
        const uint16_t* a = nullptr;
        const uint16_t* b = nullptr;
        const int32_t n = used->GetAccessWays(i, a);
        ASSERT_EQ(written.GetAccessWays(i, b), n);
        for (int32_t k = 0; k < n; ++k)
            EXPECT_EQ(a[k], b[k]);
        ways += n;
    }
    EXPECT_GT(ways, 0);
    EXPECT_FALSE(scenario.WriteData("/proc/no-such-place", error));
}

} // namespace
} // namespace Zelk
