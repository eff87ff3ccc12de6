// The path constraint that keeps a guard off the VIP's body: arcs through the body are
// refused, arcs that pass it or lead away from where the guard stands by it are not.
#include "ai/behaviours/keep_off_constraint.h"
#include "ai/navigation/spatial_graph.h"
#include <cmath>
#include <gtest/gtest.h>

namespace Zelk {
namespace {

// An arc from `from` to `to` in a graph of its own: its cost with the body at (10.3, 0, 5.7),
// 0.6 m round, or -1 when the constraint refuses it.
float CostOf(const CVec3& from, const CVec3& to)
{
    CSpatialGraph graph;
    CGraphNode* start = AddNodeAtPosition(graph, from);
    CGraphNode* end = AddNodeAtPosition(graph, to);
    CGraphArcData arc;
    arc.length = std::sqrt(CVec3::SquaredDistance(from, to));
    graph.AddArc(arc, start, end);
    CConstraintKeepOffBody keepOff;
    keepOff.SetBody(CVec3(10.3f, 0.0f, 5.7f), 0.6f);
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

} // namespace
} // namespace Zelk
