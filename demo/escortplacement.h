#pragma once
// Where the escorts start. The configuration's rule moves escort i from the
// bots position by 0.125 (i + 1)(i + 2) in x and 0.125 i (i + 1) in z, which
// suits a handful of escorts: from the fourteenth on it lands outside the
// level. A start on free floor from which the VIP can be reached is kept; any
// other start is moved to the nearest node of the escorts' move graph that
// reaches the VIP, is at least a node spacing from every character placed so
// far and has nothing of the physics world's objects on it (a lift platform
// would carry the escort off, a crate hold it).
#include <cstdint>
#include <vector>

#include "graphics/core/vector.h"

namespace Zelk {
class CSpatialGraph;
class CGraphNode;
} // namespace Zelk

class CEscortPlacement
{
  public:
    /// Marks the nodes of `graph` from which the node nearest to `vip` can be
    /// reached; the VIP counts as placed.
    CEscortPlacement(Zelk::CSpatialGraph& graph, const V3d& vip);

    /// `wanted` when it lies on bare floor that reaches the VIP (in the grid
    /// cell of such a node), else the
    /// nearest free node that does (its height taken from `wanted`); `wanted`
    /// as well when no node is left. The answer counts as placed.
    V3d Place(const V3d& wanted);

  private:
    bool Reaches(const Zelk::CGraphNode* node) const;
    /// No object of the physics world stands on the floor at (x, z).
    static bool Bare(float x, float z);
    /// Bare, and no character placed within a spacing of (x, z).
    bool Free(float x, float z) const;

    Zelk::CSpatialGraph& m_graph;
    /// Per node index: 1 when the VIP's node can be reached from it.
    std::vector<uint8_t> m_reaches;
    /// The graph's node spacing: its shortest arc.
    float m_spacing = 1.0f;
    std::vector<V3d> m_placed;
};
