/*
 * Picks start points for the escorts in two stages. The constructor measures the node spacing and
 * marks the nodes that can reach the VIP; Place then checks a wanted point against those marks and
 * the physics world, and otherwise searches the nodes for a substitute. Each answer joins the
 * placed list, so the order of calls affects later substitutes. Marks and spacing are taken once,
 * so the graph should not change while the object is in use.
 */
#include "demo/escortplacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/navigation/graph_queries.h"
#include "ai/navigation/spatial_graph.h"
#include "framework/framework.h"
#include "framework/physicsworld.h"

namespace {

/// The heights between which something standing on the floor is looked for.
constexpr float kHighest = 10.0f;
// Both heights are absolute, so the test suits a floor near y = 0, whatever height the wanted
// point has.
constexpr float kLowest = -0.5f;

float HorizontalDistanceSquared(float ax, float az, float bx, float bz)
{
    return (ax - bx) * (ax - bx) + (az - bz) * (az - bz);
}

} // namespace

CEscortPlacement::CEscortPlacement(Zelk::CSpatialGraph& graph, const V3d& vip)
    : m_graph(graph), m_reaches(size_t(graph.GetNodeArraySize()), 0)
{
    // Arcs of length 0 are skipped, as they would make the spacing 0 and disable the distance test
    // in Free. Without a usable arc the default spacing stays.
    float shortest = std::numeric_limits<float>::max();
    for (int32_t i = 0; i <= graph.GetHighestArcIndex(); ++i)
        if (const Zelk::CGraphArc* arc = graph.GetArc(i); arc != nullptr && arc->GetLength() > 0.0f)
            shortest = std::min(shortest, arc->GetLength());
    if (shortest < std::numeric_limits<float>::max())
        m_spacing = shortest;
    m_placed.push_back(vip);

    // Walked backwards along the arcs: every node listed can go to the VIP's.
    Zelk::CGraphNode* start = Zelk::FindNearestNode(graph, Zelk::CVec3(vip.x, vip.y, vip.z), false, false);
    // With no start node nothing is marked, and Place returns each wanted point as it is.
    if (start == nullptr)
        return;
    std::vector<Zelk::CGraphNode*> pending{start};
    m_reaches[size_t(start->GetIndex())] = 1;
    while (!pending.empty()) {
        const Zelk::CGraphNode* node = pending.back();
        pending.pop_back();
        for (int32_t a = 0; a < node->GetInArcCount(); ++a) {
            Zelk::CGraphNode* from = node->GetInArc(a)->GetFrom();
            if (from != nullptr && m_reaches[size_t(from->GetIndex())] == 0) {
                // Marking on push rather than on pop lets each node enter the list once, so cycles
                // in the graph end.
                m_reaches[size_t(from->GetIndex())] = 1;
                pending.push_back(from);
            }
        }
    }
}

bool CEscortPlacement::Reaches(const Zelk::CGraphNode* node) const
{
    return node != nullptr && m_reaches[size_t(node->GetIndex())] != 0;
}

bool CEscortPlacement::Bare(float x, float z)
{
    // Nothing stands on the floor there: no lift platform, crate or ball.
    const CPhysicsWorld* world = Framework().physicsWorld;
    const V3d above = {x, kHighest, z}, below = {x, kLowest, z};
    float fraction = 0.0f;
    CSceneObject* object = nullptr;
    // A hit that yields no object still counts as bare.
    return world == nullptr || !world->TestSegment(&above, &below, false, &fraction, nullptr, &object) ||
           object == nullptr;
}

bool CEscortPlacement::Free(float x, float z) const
{
    if (!Bare(x, z))
        return false;
    // The slack lets a neighbour exactly one spacing away pass despite rounding: spacing 2 gives
    // 3.96 against a squared distance of 4.
    const float least = m_spacing * m_spacing * 0.99f;
    for (const V3d& p : m_placed)
        if (HorizontalDistanceSquared(p.x, p.z, x, z) < least)
            return false;
    return true;
}

V3d CEscortPlacement::Place(const V3d& wanted)
{
    // On the floor: in the grid cell of a node that reaches the VIP (a
    // point inside a wall has lost its cell's node).
    const Zelk::CGraphNode* nearest =
        Zelk::FindNearestNode(m_graph, Zelk::CVec3(wanted.x, wanted.y, wanted.z), false, false);
    // Slightly over half a spacing, so a point on the border between two cells still belongs to
    // one.
    const float halfCell = 0.5f * m_spacing * 1.01f;
    // Uses Bare, not Free: a wanted point is kept however close the characters already placed are.
    if (Reaches(nearest) && std::fabs(nearest->GetPosition().x - wanted.x) <= halfCell &&
        std::fabs(nearest->GetPosition().z - wanted.z) <= halfCell && Bare(wanted.x, wanted.z)) {
        m_placed.push_back(wanted);
        return wanted;
    }
    const Zelk::CGraphNode* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (int32_t i = 0; i <= m_graph.GetHighestNodeIndex(); ++i) {
        const Zelk::CGraphNode* node = m_graph.GetNode(i);
        if (!Reaches(node))
            continue;
        const Zelk::CVec3& p = node->GetPosition();
        const float d = HorizontalDistanceSquared(p.x, p.z, wanted.x, wanted.z);
        // The distance is compared first, so the physics test in Free runs only for nodes that
        // would improve the result. On a tie the lower index wins.
        if (d < bestDistance && Free(p.x, p.z)) {
            best = node;
            bestDistance = d;
        }
    }
    const V3d placed = best != nullptr ? V3d{best->GetPosition().x, wanted.y, best->GetPosition().z} : wanted;
    m_placed.push_back(placed);
    return placed;
}
