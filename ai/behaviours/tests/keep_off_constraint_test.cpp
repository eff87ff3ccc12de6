// The path constraint that keeps a guard off the VIP's body: arcs through the body are
// refused, arcs that pass it or lead away from where the guard stands by it are not. Arcs
// through bodies at rest cost a detour more for each.
#include "ai/behaviours/keep_off_constraint.h"
#include "ai/navigation/spatial_graph.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace Zelk {
namespace {

// An arc from `from` to `to` in a graph of its own: its cost with the body at (10.3, 0, 5.7),
// 0.6 m round, or -1 when the constraint refuses it; bodies at rest 0.54 m round, at a detour
// of 2 m each, where given.
float CostOf(const CVec3& from, const CVec3& to, const std::vector<CVec3>& resting = {})
{
    CSpatialGraph graph;
    CGraphNode* start = AddNodeAtPosition(graph, from);
    CGraphNode* end = AddNodeAtPosition(graph, to);
    CGraphArcData arc;
    arc.length = std::sqrt(CVec3::SquaredDistance(from, to));
    graph.AddArc(arc, start, end);
    CConstraintKeepOffBody keepOff;
    keepOff.SetBody(CVec3(10.3f, 0.0f, 5.7f), 0.6f);
    keepOff.ClearRestingBodies(0.54f, 2.0f);
    for (const CVec3& body : resting)
        keepOff.AddRestingBody(body);
    float cost = 0.0f;
    return keepOff.ComputeCost(nullptr, graph.GetArc(0), &cost) ? cost : -1.0f;
}

TEST(KeepOffConstraintTest, ArcsThroughTheBodyAreRefusedAndTheRestCostTheirLength)
{
    struct CCase
    {
        const char* what;
        CVec3 from, to;
        float cost;
    };
    const CCase cases[] = {
        {"through its middle", CVec3(10.3f, 0, 3.7f), CVec3(10.3f, 0, 7.7f), -1.0f},
        {"past its edge, inside the radius", CVec3(10.75f, 0, 3.7f), CVec3(10.75f, 0, 7.7f), -1.0f},
        {"ending inside it", CVec3(10.3f, 0, 3.7f), CVec3(10.3f, 0, 5.5f), -1.0f},
        {"beside it, clear of the radius", CVec3(11.0f, 0, 3.7f), CVec3(11.0f, 0, 7.7f), 4.0f},
        {"away from it, from inside the radius", CVec3(10.3f, 0, 6.1f), CVec3(10.3f, 0, 9.1f), 3.0f},
        {"away from it, from beside it", CVec3(10.7f, 0, 5.7f), CVec3(13.7f, 0, 5.7f), 3.0f},
        {"nearer it, from inside the radius", CVec3(10.3f, 0, 6.1f), CVec3(10.3f, 0, 5.0f), -1.0f},
    };
    for (const CCase& c : cases)
        EXPECT_NEAR(CostOf(c.from, c.to), c.cost, 1e-4f) << c.what;
}

TEST(KeepOffConstraintTest, EachBodyAtRestAnArcPassesCostsTheDetour)
{
    // Along z = 0 from x 0 to 4, far from the VIP's body.
    const CVec3 from(0.0f, 0.0f, 0.0f), to(4.0f, 0.0f, 0.0f);
    struct CCase
    {
        const char* what;
        std::vector<CVec3> resting;
        float cost;
    };
    const CCase cases[] = {
        {"none", {}, 4.0f},
        {"one on the arc", {CVec3(2.0f, 0, 0.3f)}, 6.0f},
        {"two on the arc", {CVec3(1.0f, 0, 0.0f), CVec3(3.0f, 0, -0.5f)}, 8.0f},
        {"one beyond its end, within the radius of it", {CVec3(4.4f, 0, 0.0f)}, 6.0f},
        {"one clear of the radius", {CVec3(2.0f, 0, 0.6f)}, 4.0f},
        {"one the arc starts beside, within the radius", {CVec3(-0.2f, 0, 0.3f)}, 4.0f},
    };
    for (const CCase& c : cases)
        EXPECT_NEAR(CostOf(from, to, c.resting), c.cost, 1e-4f) << c.what;
    // Forgotten once cleared.
    CConstraintKeepOffBody keepOff;
    keepOff.AddRestingBody(CVec3(2.0f, 0, 0.0f));
    keepOff.ClearRestingBodies(0.54f, 2.0f);
    CSpatialGraph graph;
    graph.AddArc(CGraphArcData{}, AddNodeAtPosition(graph, from), AddNodeAtPosition(graph, to));
    float cost = 0.0f;
    ASSERT_TRUE(keepOff.ComputeCost(nullptr, graph.GetArc(0), &cost));
    EXPECT_EQ(cost, graph.GetArc(0)->GetLength());
}

} // namespace
} // namespace Zelk
