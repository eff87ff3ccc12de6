// The escorts' move graph against the level's own geometry: rows of rooms joined
// by narrow doors at odd places, on origins off the metre. Every room the boxes let
// a body reach is reached over the graph; no point or arc of it touches a box, nor
// a door the level closes.
#include "ai/navigation/spatial_graph.h"
#include "tools/escortlevel/escort_graphs.h"
#include "tools/escortlevel/escort_reach.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace Zelk {
namespace {

constexpr float kWall = 0.2f;

// A row of `rooms` rooms of 4.3 m by `depth` from the origin, the walls between them
// 0.2 m thick, each with one door of `door` metres whose middle moves along the wall
// with the room's index.
CEscortLevel RoomRow(float ox, float oz, int rooms, float door, float shift, float depth = 5.1f)
{
    CEscortLevel level;
    const float roomX = 4.3f;
    level.minX = ox;
    level.minZ = oz;
    level.maxX = ox + roomX * float(rooms);
    level.maxZ = oz + depth;
    for (int r = 1; r < rooms; ++r) {
        const float x = ox + roomX * float(r);
        const float middle = oz + 0.9f + std::fmod(shift * float(r) + 0.37f, depth - 1.8f);
        level.boxMin.emplace_back(x - kWall * 0.5f, 0.0f, oz);
        level.boxMax.emplace_back(x + kWall * 0.5f, 3.0f, middle - door * 0.5f);
        level.boxMin.emplace_back(x - kWall * 0.5f, 0.0f, middle + door * 0.5f);
        level.boxMax.emplace_back(x + kWall * 0.5f, 3.0f, oz + depth);
    }
    // The rooms' middles (no walk between them in a straight line).
    for (int r = 0; r < rooms; ++r)
        level.route.emplace_back(ox + roomX * (float(r) + 0.5f), 0.0f, oz + depth * 0.5f);
    return level;
}

// The graph's nodes that a walk over its arcs reaches from the node nearest to p.
std::vector<uint8_t> Reached(CSpatialGraph& graph, const CVec3& p)
{
    int32_t first = -1;
    float best = 1e30f;
    for (int32_t i = 0; i <= graph.GetHighestNodeIndex(); ++i)
        if (const CGraphNode* node = graph.GetNode(i); node != nullptr) {
            const float d = (node->GetPosition() - p).SquaredLengthXZ();
            if (d < best) {
                best = d;
                first = i;
            }
        }
    std::vector<uint8_t> seen(size_t(graph.GetNodeArraySize()), 0);
    std::vector<const CGraphNode*> open;
    if (first < 0)
        return seen;
    seen[size_t(first)] = 1;
    open.push_back(graph.GetNode(first));
    while (!open.empty()) {
        const CGraphNode* node = open.back();
        open.pop_back();
        for (int32_t a = 0; a < node->GetOutArcCount(); ++a) {
            const CGraphNode* to = node->GetOutArc(a)->GetTo();
            if (!seen[size_t(to->GetIndex())]) {
                seen[size_t(to->GetIndex())] = 1;
                open.push_back(to);
            }
        }
    }
    return seen;
}

// The node nearest to p that a body reaches from p in a straight line; -1 when none.
int32_t NearestVisible(CSpatialGraph& graph, const CEscortLevel& level, const CVec3& p)
{
    int32_t found = -1;
    float best = 1e30f;
    for (int32_t i = 0; i <= graph.GetHighestNodeIndex(); ++i)
        if (const CGraphNode* node = graph.GetNode(i); node != nullptr) {
            const float d = (node->GetPosition() - p).SquaredLengthXZ();
            if (d < best && EscortLevelBlockingBox(level, p, node->GetPosition(), kEscortBodyRadius) < 0) {
                best = d;
                found = i;
            }
        }
    return found;
}

// Both graphs laid by the level's geometry, the escorts' move graph and the team's ways
// graph (whose grid is 2 m, and up to 4 m on the largest levels).
TEST(EscortMoveGraphTest, NarrowDoorsAtOddPlacesJoinEveryRoomTheBoxesJoin)
{
    const struct
    {
        float door, ox, oz, shift;
        int rooms = 5;
        float depth = 5.1f;
    } cases[] = {
        {0.7f, 0.13f, 0.41f, 1.13f},
        {0.7f, -3.37f, 7.71f, 0.61f},
        {0.7f, 12.55f, -0.29f, 2.27f},
        {1.2f, 0.29f, 0.83f, 0.97f},
        {1.2f, -7.61f, 2.07f, 1.71f},
        {1.2f, 101.47f, 55.33f, 0.43f},
        {0.65f, 3.21f, 1.19f, 1.37f},
        {0.9f, 0.77f, 0.52f, 2.03f},
        // A centimetre, half a centimetre and two millimetres wider than a body.
        {0.61f, 5.43f, -2.17f, 1.29f},
        {0.61f, -0.61f, 33.07f, 0.83f},
        {0.605f, 2.71f, -5.39f, 1.07f},
        {0.602f, -8.87f, 13.63f, 2.41f},
        // 198 m by 120 m and by 199 m: the ways graph's grid is 3.1 m and 4 m.
        {0.66f, -99.37f, 0.71f, 7.77f, 46, 120.3f},
        {0.7f, 0.53f, -99.29f, 13.31f, 46, 199.1f},
    };
    for (const auto& c : cases)
        for (const auto build : {BuildEscortMoveGraph, BuildEscortWaysGraph}) {
            SCOPED_TRACE(::testing::Message()
                         << "door " << c.door << " origin " << c.ox << ", " << c.oz << ", "
                         << (build == BuildEscortMoveGraph ? "move graph" : "ways graph"));
            const CEscortLevel level = RoomRow(c.ox, c.oz, c.rooms, c.door, c.shift, c.depth);
            const CEscortReach reach(level, kEscortBodyRadius);
            CSpatialGraph graph;
            ASSERT_TRUE(build(level, graph));
            // No node within half a body of a box, no arc that a body cannot walk.
            for (int32_t i = 0; i <= graph.GetHighestNodeIndex(); ++i) {
                const CGraphNode* node = graph.GetNode(i);
                ASSERT_NE(node, nullptr);
                EXPECT_TRUE(EscortLevelIsFree(level, node->GetPosition(), kEscortBodyRadius))
                    << node->GetPosition().x << ", " << node->GetPosition().z;
            }
            for (int32_t i = 0; i <= graph.GetHighestArcIndex(); ++i) {
                const CGraphArc* arc = graph.GetArc(i);
                ASSERT_NE(arc, nullptr);
                EXPECT_LT(EscortLevelBlockingBox(level, arc->GetFrom()->GetPosition(),
                                                 arc->GetTo()->GetPosition(), kEscortBodyRadius),
                          0);
            }
            // Every room's middle: the boxes join it to the first room's, and so must the graph.
            const int32_t first = NearestVisible(graph, level, level.route[0]);
            ASSERT_GE(first, 0);
            const std::vector<uint8_t> seen = Reached(graph, graph.GetNode(first)->GetPosition());
            for (const CVec3& middle : level.route) {
                ASSERT_TRUE(reach.Joined(level.route[0], middle));
                const int32_t node = NearestVisible(graph, level, middle);
                ASSERT_GE(node, 0) << "no node in sight of the room at " << middle.x;
                EXPECT_TRUE(seen[size_t(node)]) << "the room at " << middle.x << " is cut off";
            }
        }
}

// Two corridors 1.1 m wide side by side, as the rings of a square spiral lie, joined by a
// gap of `gap` metres in the wall between them at `at` metres along it. The string on the
// gap's midline crosses the corridor's string, where a point of the corridor's may lie
// within a hand's breadth of the crossing but off the gap's line: a square body does not
// step from the gap to it on the slant past the jamb, so the gap's own point must stay.
TEST(EscortMoveGraphTest, AGapInACorridorsWallJoinsItToTheNextCorridor)
{
    const struct
    {
        float ox, oz, at, gap;
    } cases[] = {{0.0f, 0.0f, 10.03f, 0.74f},   {12.47f, -8.0f, 10.03f, 0.74f},
                 {-3.61f, 2.29f, 7.41f, 0.66f}, {0.53f, -0.77f, 12.88f, 0.7f},
                 {5.19f, 3.3f, 4.07f, 0.9f},    {-1.23f, 0.41f, 9.15f, 1.05f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "origin " << c.ox << ", " << c.oz << ", gap at " << c.at);
        CEscortLevel level;
        level.minX = c.ox;
        level.minZ = c.oz;
        level.maxX = c.ox + 3.04f;
        level.maxZ = c.oz + 18.5f;
        const float wall = 0.28f, corridor = 1.1f;
        const float x0 = c.ox + 1.1f; // the middle wall's west face
        level.boxMin = {CVec3(x0, 0.0f, c.oz), CVec3(x0, 0.0f, c.oz + c.at + 0.5f * c.gap)};
        level.boxMax = {CVec3(x0 + wall, 3.0f, c.oz + c.at - 0.5f * c.gap),
                        CVec3(x0 + wall, 3.0f, level.maxZ)};
        level.route = {CVec3(x0 + wall + 0.5f * corridor, 0.0f, c.oz + 17.0f),
                       CVec3(c.ox + 0.5f * corridor, 0.0f, c.oz + 1.5f)};
        const CEscortReach reach(level, kEscortBodyRadius);
        ASSERT_TRUE(reach.Joined(level.route[0], level.route[1]));
        CSpatialGraph graph;
        ASSERT_TRUE(BuildEscortMoveGraph(level, graph));
        const int32_t from = NearestVisible(graph, level, level.route[0]);
        const int32_t to = NearestVisible(graph, level, level.route[1]);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        EXPECT_TRUE(Reached(graph, graph.GetNode(from)->GetPosition())[size_t(to)])
            << "the corridors are cut apart at the gap";
    }
}

TEST(EscortMoveGraphTest, ADoorClosesItsDoorwayAndTheWayGoesRoundIt)
{
    // A wall across a 10 m room with two doorways (1.2 m and 3 m wide, one a narrow
    // opening with a string, the other not); doors close one or both. No node and no arc
    // of the graph reaches into a door, and the two halves are joined while one doorway
    // is open.
    const struct
    {
        float ox, oz;
        bool doorNarrow, doorWide, joined;
    } cases[] = {
        {0.13f, 0.41f, false, false, true}, {0.13f, 0.41f, true, false, true},
        {-7.61f, 2.07f, false, true, true}, {3.21f, -1.19f, true, true, false},
        {0.5f, 0.5f, true, true, false},    {0.5f, 0.5f, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "origin " << c.ox << ", " << c.oz << " doors " << c.doorNarrow << " " << c.doorWide);
        CEscortLevel level;
        level.minX = c.ox;
        level.minZ = c.oz;
        level.maxX = c.ox + 10.0f;
        level.maxZ = c.oz + 10.0f;
        const float x0 = c.ox + 4.9f, x1 = c.ox + 5.4f;
        const float gaps[2][2] = {{c.oz + 2.0f, c.oz + 3.2f}, {c.oz + 6.0f, c.oz + 9.0f}};
        level.boxMin = {CVec3(x0, 0, c.oz), CVec3(x0, 0, gaps[0][1]), CVec3(x0, 0, gaps[1][1])};
        level.boxMax = {CVec3(x1, 3, gaps[0][0]), CVec3(x1, 3, gaps[1][0]), CVec3(x1, 3, level.maxZ)};
        for (int g = 0; g < 2; ++g)
            if (g == 0 ? c.doorNarrow : c.doorWide) {
                level.doorMin.emplace_back(x0, 0.0f, gaps[g][0]);
                level.doorMax.emplace_back(x1, 3.0f, gaps[g][1]);
            }
        CSpatialGraph graph;
        ASSERT_TRUE(BuildEscortMoveGraph(level, graph));
        for (int32_t i = 0; i <= graph.GetHighestArcIndex(); ++i) {
            const CGraphArc* arc = graph.GetArc(i);
            ASSERT_NE(arc, nullptr);
            const CVec3 a = arc->GetFrom()->GetPosition(), b = arc->GetTo()->GetPosition();
            for (size_t d = 0; d < level.doorMin.size(); ++d)
                EXPECT_FALSE(EscortBoxBlocks(level.doorMin[d], level.doorMax[d], a, b, kEscortBodyRadius))
                    << "arc " << a.x << ", " << a.z << " to " << b.x << ", " << b.z;
        }
        for (int32_t i = 0; i <= graph.GetHighestNodeIndex(); ++i) {
            const CVec3 p = graph.GetNode(i)->GetPosition();
            for (size_t d = 0; d < level.doorMin.size(); ++d)
                EXPECT_FALSE(EscortBoxBlocks(level.doorMin[d], level.doorMax[d], p, p, kEscortBodyRadius))
                    << "node " << p.x << ", " << p.z;
        }
        const CVec3 west(c.ox + 2.0f, 0.0f, c.oz + 2.6f), east(c.ox + 8.0f, 0.0f, c.oz + 2.6f);
        const int32_t from = NearestVisible(graph, level, west), to = NearestVisible(graph, level, east);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        EXPECT_EQ(Reached(graph, graph.GetNode(from)->GetPosition())[size_t(to)] != 0, c.joined);
    }
}

TEST(EscortReachTest, OpeningsPassWhenWiderThanTheBodyByAnyAmount)
{
    // A wall across a 10 m room with one opening; the body (0.6 m) passes an opening of
    // 0.61 m, not one of 0.6 m or 0.59 m, and never one closed by a box beyond it.
    const struct
    {
        float opening;
        bool blockBeyond;
        bool joined;
    } cases[] = {{0.61f, false, true},
                 {0.6f, false, false},
                 {0.59f, false, false},
                 {3.0f, false, true},
                 {3.0f, true, false}};
    for (const auto& c : cases) {
        CEscortLevel level;
        level.minX = 0.37f;
        level.minZ = -0.21f;
        level.maxX = 10.37f;
        level.maxZ = 9.79f;
        const float door = 3.93f;
        level.boxMin = {CVec3(5.0f, 0, level.minZ), CVec3(5.0f, 0, door + c.opening)};
        level.boxMax = {CVec3(5.5f, 3, door), CVec3(5.5f, 3, level.maxZ)};
        if (c.blockBeyond) {
            level.boxMin.emplace_back(5.5f, 0.0f, 3.0f);
            level.boxMax.emplace_back(6.0f, 3.0f, 8.0f);
            level.boxMin.emplace_back(6.0f, 0.0f, 3.0f);
            level.boxMax.emplace_back(7.5f, 3.0f, 3.5f);
            level.boxMin.emplace_back(6.0f, 0.0f, 7.5f);
            level.boxMax.emplace_back(7.5f, 3.0f, 8.0f);
            level.boxMin.emplace_back(7.5f, 0.0f, 3.0f);
            level.boxMax.emplace_back(8.0f, 3.0f, 8.0f);
        }
        const CEscortReach reach(level, kEscortBodyRadius);
        EXPECT_EQ(reach.Joined(CVec3(2.0f, 0, 2.0f), CVec3(9.0f, 0, 2.0f)), c.joined) << c.opening;
        EXPECT_EQ(reach.RegionOf(CVec3(5.2f, 0, 1.0f)), -1) << "inside the wall";
    }
}

} // namespace
} // namespace Zelk
