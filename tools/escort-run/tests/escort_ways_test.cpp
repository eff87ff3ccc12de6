// The team's access ways on levels whose only way in is an opening narrower than
// the old 2 m grid: the gap is found where the level's boxes put it, whatever the
// level's origin, and a single escort watches it, however far off it lies.
#include "ai/behaviours/access_ways_generate.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/navigation/access_ways_data.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/entity.h"
#include "testing/textfile.h"
#include "tools/escort-run/escort_property.h"
#include "tools/escort-run/escort_scenario.h"
#include "tools/levelgen/level_generator.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace Zelk {
namespace {

constexpr float kGap = 0.66f; // metres: the opening between the two rooms

struct GapLevel
{
    CEscortLevel level;
    CVec3 gap; // the gap's middle, from the two boxes that make it
};

// One escort on the level, run until 25 s after the VIP's stop.
void RunOneEscortPastTheStop(const CEscortLevel& level, const std::string& ai, CEscortScenario& scenario)
{
    std::string error;
    ASSERT_TRUE(EscortLevelValidate(level, error)) << error;
    CEscortRunOptions options;
    options.escorts = 1;
    options.seconds = 0.0f;
    ASSERT_TRUE(scenario.Start(level, ai, options, error)) << error;
    while (scenario.GetVipStopTime() < 0.0f && scenario.GetTime() < 60.0f)
        scenario.Frame();
    ASSERT_GE(scenario.GetVipStopTime(), 0.0f);
    for (int f = 0; f < 30 * 25; ++f)
        scenario.Frame();
}

// Two rooms of `width` x `depth` metres side by side from (ox, oz), joined only by a
// 0.66 m gap in the wall (`wall` thick) between them; the VIP walks through it and stops
// in the east room, `on` metres on and `aside` metres to the side.
GapLevel TwoRooms(float ox, float oz, float width, float depth, float wall, float on, float aside)
{
    const float kWall = wall;
    GapLevel g;
    CEscortLevel& l = g.level;
    l.minX = ox;
    l.minZ = oz;
    l.maxX = ox + 2.0f * width + kWall;
    l.maxZ = oz + depth;
    const float x0 = ox + width, x1 = x0 + kWall;
    const float gapLow = oz + 0.55f * depth - 0.5f * kGap;
    l.boxMin = {CVec3(x0, 0.0f, oz), CVec3(x0, 0.0f, gapLow + kGap)};
    l.boxMax = {CVec3(x1, 3.0f, gapLow), CVec3(x1, 3.0f, oz + depth)};
    // The gap between the two boxes' facing faces.
    g.gap = CVec3(0.5f * (l.boxMin[0].x + l.boxMax[0].x), kEscortBodyMiddle,
                  0.5f * (l.boxMax[0].z + l.boxMin[1].z));
    l.route = {CVec3(ox + 1.5f, 0.0f, oz + 1.5f), CVec3(x0 - 1.0f, 0.0f, g.gap.z),
               CVec3(x1 + 1.0f, 0.0f, g.gap.z), CVec3(x1 + on, 0.0f, g.gap.z + aside)};
    l.escorts = {CVec3(ox + 2.5f, 0.0f, oz + 1.5f)};
    return g;
}

// True when the line from `eye` to p crosses the gap, between the two boxes' faces.
bool ThroughGap(const GapLevel& g, const CVec3& eye, const CVec3& p)
{
    if ((eye.x - g.gap.x) * (p.x - g.gap.x) > 0.0f || eye.x == p.x)
        return false;
    const float z = eye.z + (p.z - eye.z) * (g.gap.x - eye.x) / (p.x - eye.x);
    return std::fabs(z - g.gap.z) <= 0.5f * kGap;
}

TEST(EscortWaysTest, AGapABodyPassesIsAnAccessWayAtEveryOrigin)
{
    const struct
    {
        float ox, oz, width, depth, wall, on, aside;
    } cases[] = {
        // The VIP stops beside the gap, where a thick wall leaves a narrow view through it,
        // on a 12 m level at three origins and on a 75 m one.
        {0.0f, 0.0f, 5.8f, 8.0f, 0.6f, 1.5f, 3.0f},
        {0.25f, -0.5f, 5.8f, 8.0f, 0.6f, 1.5f, 3.0f},
        {-13.37f, 7.71f, 5.8f, 8.0f, 0.6f, 1.5f, 3.0f},
        {-20.13f, 3.29f, 37.3f, 30.0f, 0.6f, 1.5f, 8.0f},
        {-20.13f, 3.29f, 37.3f, 30.0f, 0.6f, 1.2f, -11.0f},
        // Further on, where it sees into the other room through the gap.
        {0.0f, 0.0f, 5.8f, 8.0f, 0.4f, 3.0f, -1.5f},
        // Far along the wall from the gap, which is seen only edge on from near the VIP.
        {3.17f, -2.89f, 21.3f, 57.42f, 0.5f, 4.7f, -27.0f},
    };
    const std::string ai = TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/escort_ai.txt");
    for (const auto& c : cases) {
        const GapLevel g = TwoRooms(c.ox, c.oz, c.width, c.depth, c.wall, c.on, c.aside);
        SCOPED_TRACE(testing::Message() << "case " << &c - cases << ": origin (" << c.ox << ", " << c.oz
                                        << "), side " << g.level.maxX - g.level.minX);
        CEscortScenario scenario;
        ASSERT_NO_FATAL_FAILURE(RunOneEscortPastTheStop(g.level, ai, scenario));
        // An access way of the VIP's node lies in the gap or is seen through it from the
        // node (the access-way generator sees a node when it sees it or a point half a
        // metre beside it), and its cluster is watched by the one escort.
        const CWardelTeam* team = scenario.GetTeam();
        const CVec3 eye = team->GetGraph()->GetNode(team->GetCurrentNode())->GetPosition();
        const auto byTheGap = [&](const CVec3& p) {
            const CVec3 to(p.x - eye.x, 0.0f, p.z - eye.z);
            const CVec3 beside = CVec3(-to.z, 0.0f, to.x).GetNormalized() * 0.5f;
            return std::sqrt((p - g.gap).SquaredLengthXZ()) < 1.0f || ThroughGap(g, eye, p) ||
                   ThroughGap(g, eye, p + beside) || ThroughGap(g, eye, p - beside);
        };
        const uint16_t* arcs = nullptr;
        const int32_t count = team->GetAccessWays()->GetAccessWays(team->GetCurrentNode(), arcs);
        int found = 0;
        for (int32_t i = 0; i < count; ++i)
            if (const CGraphArc* arc = team->GetGraph()->GetArc(arcs[i]))
                found += byTheGap(arc->GetTo()->GetPosition()) ? 1 : 0;
        EXPECT_GT(found, 0) << count << " access ways, none by the gap at (" << g.gap.x << ", " << g.gap.z
                            << ")";
        int gapCluster = -1;
        const CGuardNodeRecord* record = team->GetCurrentRecord();
        for (int e = 0; record != nullptr && e < kMaxAccessWayClusters; ++e)
            if (record->clusters[e].InUse() && byTheGap(record->clusters[e].nearest))
                gapCluster = e;
        ASSERT_GE(gapCluster, 0) << scenario.Summary();
        // Watched, from near the VIP where a body there sees it, else from near the gap (on the
        // 75 m level, past 0.6 m of wall, nothing near the VIP sees it; along the wall, the gap
        // is seen only edge on).
        EXPECT_TRUE(scenario.IsClusterWatched(gapCluster)) << scenario.Summary();
    }
}

// Where the VIP stops at a slant to the gap, the one way the VIP's node has lies deep in the
// other room and is seen through the gap only along a line a few centimetres wide: the floor
// by the VIP that sees it is narrower than a body, and a guard must stand on that line.
TEST(EscortWaysTest, AWaySeenOnlyAlongANarrowLineThroughTheGapIsWatched)
{
    const struct
    {
        float ox, oz, width, depth, wall, on, aside;
    } cases[] = {
        {-3.76f, 2.61f, 16.3f, 36.0f, 0.51f, 8.3f, 9.06f},
        {-1.02f, 2.61f, 16.3f, 36.0f, 0.51f, 12.3f, 13.42f},
        {4.46f, 2.61f, 16.3f, 36.0f, 0.51f, 8.3f, 9.72f},
        {7.2f, 2.61f, 16.3f, 36.0f, 0.51f, 12.3f, 14.4f},
    };
    const std::string ai = TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/escort_ai.txt");
    for (const auto& c : cases) {
        const GapLevel g = TwoRooms(c.ox, c.oz, c.width, c.depth, c.wall, c.on, c.aside);
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        CEscortScenario scenario;
        ASSERT_NO_FATAL_FAILURE(RunOneEscortPastTheStop(g.level, ai, scenario));
        const CWardelTeam* team = scenario.GetTeam();
        const CGuardNodeRecord* record = team->GetCurrentRecord();
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(scenario.GetClusterCount(), 1);
        const CVec3 vip = scenario.GetVip()->GetPosition();
        const CEscortReach reach(g.level, kEscortBodyRadius);
        for (int e = 0; e < kMaxAccessWayClusters; ++e) {
            if (!record->clusters[e].InUse())
                continue;
            const CVec3 way = record->clusters[e].nearest;
            EXPECT_LT(way.x, g.level.boxMin[0].x - 2.0f) << "the way lies in the other room";
            ASSERT_TRUE(PropertyWayInSight(g.level, reach, vip, vip, team->GetDistanceToVip(), way));
            EXPECT_TRUE(scenario.IsClusterWatched(e)) << scenario.Summary();
        }
    }
}

// The scenario finds its access ways with the level's own sight, sector by sector; the
// generator's host queries (six lines a pair, raised and beside) find the very same lists.
TEST(EscortWaysTest, TheLevelsSightFindsTheWaysOfTheHostsQueries)
{
    const std::string ai = TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/escort_ai.txt");
    const struct
    {
        ELevelKind kind;
        float side;
        uint32_t seed;
    } cases[] = {{ELevelKind::GapRooms, 12.37f, 5},
                 {ELevelKind::Staircase, 11.71f, 6},
                 {ELevelKind::Maze, 13.13f, 7},
                 {ELevelKind::Pillars, 14.29f, 8},
                 {ELevelKind::Spiral, 12.83f, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(LevelKindName(c.kind));
        CEscortLevel level;
        std::string error;
        ASSERT_TRUE(GenerateEscortLevel(c.kind, c.side, c.seed, level, error)) << error;
        CEscortScenario scenario;
        CEscortRunOptions options;
        options.escorts = 1;
        options.seconds = 0.0f;
        ASSERT_TRUE(scenario.Start(level, ai, options, error)) << error;
        const CWardelTeam* team = scenario.GetTeam();
        CAccessWaysGenerator generator;
        generator.graph = team->GetGraph();
        const std::vector<std::vector<uint16_t>> lists = AccessWaysCompute(generator);
        ASSERT_EQ(int32_t(lists.size()), team->GetGraph()->GetNodeCount());
        size_t ways = 0;
        for (size_t i = 0; i < lists.size(); ++i) {
            const uint16_t* arcs = nullptr;
            const int32_t count = team->GetAccessWays()->GetAccessWays(int32_t(i), arcs);
            ASSERT_EQ(std::vector<uint16_t>(arcs, arcs + count), lists[i]) << "node " << i;
            ways += lists[i].size();
        }
        EXPECT_GT(ways, lists.size()) << "a level of walls has ways";
    }
}

// Every node of the ways graph, the VIP's stop among them, gets a way for every gap it
// sees that leads to floor hidden from it, as the level's boxes tell it.
//  - Crates, as a crates level lays them: beside the VIP's stop, a gap between two crates
//    (53.44-54.53 and 57.00-57.70, 0.76 m deep) leads from floor the stop does not see.
//    The access-way rule keeps one way within 10 degrees. The ways through the gap once
//    ended on points of the grid and of strings running by it, each within 10 degrees of
//    a way kept for another gap, while the gap's own direction lay more than 10 degrees
//    from every way kept: it gave none.
//  - Pillars, as a pillars level lays them: a pillar (x 3.00-3.84) stands 1.30 m from
//    the area's west edge and 1.97 m from its south edge. The floor behind the gap along
//    the south edge, 1 m past the pillar's west face, is 0.30 m from the west edge: a body
//    stands there but the graph's points keep a margin more, so that end of the gap got
//    no point, and the points left behind the pillar lie where the VIP's stop at
//    (5.8, 12.7) sees half a metre beside them: the gap gave no way.
TEST(EscortWaysTest, EveryGapANodeSeesThatLeadsOutOfSightGivesItAnAccessWay)
{
    const char* const pillars = "size 1.70 8.34 14.29 20.93\n"
                                "box 3.00 10.31 3.84 11.15\n"
                                "box 3.58 13.84 4.43 14.69\n"
                                "box 3.33 18.83 4.18 19.67\n"
                                "box 7.22 10.63 8.06 11.48\n"
                                "box 8.08 18.56 8.92 19.40\n"
                                "box 11.04 13.90 11.89 14.74\n"
                                "box 12.13 17.64 12.97 18.48\n"
                                "route 5.88 12.52\n"
                                "route 5.88 16.71\n"
                                "route 10.07 16.71\n"
                                "route 10.07 12.52\n"
                                "route 5.88 12.52\n"
                                "escort 6.23 13.67\n";
    const char* const crates = "size 40.71 41.08 66.75 55.08\n"
                               "box 42.38 43.93 43.30 45.36\n"
                               "box 42.64 47.73 43.92 49.32\n"
                               "box 42.50 51.18 44.04 52.95\n"
                               "box 42.62 54.93 43.84 55.08\n"
                               "box 46.17 41.08 47.39 42.00\n"
                               "box 46.37 44.21 47.35 45.47\n"
                               "box 46.01 48.23 46.98 49.18\n"
                               "box 46.39 51.34 47.18 52.76\n"
                               "box 49.53 41.08 51.34 42.08\n"
                               "box 50.11 44.38 51.16 45.19\n"
                               "box 49.82 48.37 51.12 49.27\n"
                               "box 49.59 51.14 51.22 52.66\n"
                               "box 53.85 41.08 54.73 41.13\n"
                               "box 54.06 43.91 54.86 44.98\n"
                               "box 53.44 48.40 54.53 49.26\n"
                               "box 53.21 51.15 54.71 52.80\n"
                               "box 57.48 41.08 58.08 41.80\n"
                               "box 57.00 44.42 58.40 45.36\n"
                               "box 57.00 48.33 57.70 49.16\n"
                               "box 56.80 51.34 58.59 52.89\n"
                               "box 56.90 54.77 57.60 55.08\n"
                               "box 60.63 41.08 61.89 42.04\n"
                               "box 61.00 44.35 61.81 45.09\n"
                               "box 60.63 47.53 61.47 48.67\n"
                               "box 61.27 51.78 62.11 52.38\n"
                               "box 64.03 41.08 65.84 42.07\n"
                               "box 64.33 48.34 65.75 49.11\n"
                               "box 64.56 51.41 65.51 52.79\n"
                               "route 41.51 46.61\n"
                               "route 63.12 46.61\n"
                               "escort 41.51 47.30\n";
    const std::string ai = TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/escort_ai.txt");
    for (const char* const text : {crates, pillars}) {
        SCOPED_TRACE(text == crates ? "crates" : "pillars");
        CEscortLevel level;
        std::string error;
        ASSERT_TRUE(EscortLevelParse(text, std::strlen(text), level, error)) << error;
        CEscortScenario scenario;
        CEscortRunOptions options;
        options.escorts = 1;
        options.seconds = 0.0f;
        ASSERT_TRUE(scenario.Start(level, ai, options, error)) << error;
        const CSpatialGraph& graph = *scenario.GetTeam()->GetGraph();
        const CAccessWaysData& ways = *scenario.GetTeam()->GetAccessWays();
        for (int32_t i = 0; i <= graph.GetHighestNodeIndex(); ++i)
            for (const CVec3& gap : PropertyOpeningsWithoutWay(level, graph, ways, i))
                ADD_FAILURE() << "the node at (" << graph.GetNode(i)->GetPosition().x << ", "
                              << graph.GetNode(i)->GetPosition().z << ") sees the gap at (" << gap.x << ", "
                              << gap.z << ") and has no way through it";
    }
}

// The ways graph's size follows the openings, not the area: every kind the generator
// makes at the format's largest side stays within the 16-bit arc indices of the
// access-ways data.
TEST(EscortWaysTest, EveryGeneratedLevelOfTheLargestSideFitsTheAccessWaysData)
{
    for (int k = 0; k < kLevelKindCount; ++k)
        for (const float side : {200.0f, 198.37f})
            for (const uint32_t seed : {1u, 77u, 4000000001u}) {
                SCOPED_TRACE(testing::Message()
                             << LevelKindName(ELevelKind(k)) << " side " << side << " seed " << seed);
                CEscortLevel level;
                std::string error;
                ASSERT_TRUE(GenerateEscortLevel(ELevelKind(k), side, seed, level, error)) << error;
                CSpatialGraph graph;
                ASSERT_TRUE(BuildEscortWaysGraph(level, graph));
                EXPECT_LE(graph.GetHighestArcIndex(), CAccessWaysData::kMaxArcIndex);
                EXPECT_LE(graph.GetNodeCount(), CAccessWaysData::kMaxNodes);
            }
}

// Crates at their densest, on middling sides, where the openings between crates cross one
// another everywhere: a string point beside another's line once stayed in the ways graph,
// and the first two levels had 91,000 and 100,000 arcs; a string point joined to every point
// within its reach gave the third 67,492. Then every side of the densest stretch.
TEST(EscortWaysTest, DenseCratesOfMiddlingSidesFitTheAccessWaysData)
{
    std::vector<std::pair<float, uint32_t>> levels{{48.15f, 52315u}, {43.91f, 52331u}, {53.86f, 63426u}};
    for (float side = 42.37f; side < 66.0f; side += 2.75f)
        for (const uint32_t seed : {5u, 90017u})
            levels.emplace_back(side, seed);
    for (const auto& [side, seed] : levels) {
        SCOPED_TRACE(testing::Message() << "crates side " << side << " seed " << seed);
        CEscortLevel level;
        std::string error;
        ASSERT_TRUE(GenerateEscortLevel(ELevelKind::Crates, side, seed, level, error)) << error;
        CSpatialGraph graph;
        ASSERT_TRUE(BuildEscortWaysGraph(level, graph));
        EXPECT_LE(graph.GetHighestArcIndex(), CAccessWaysData::kMaxArcIndex);
    }
}

} // namespace
} // namespace Zelk
