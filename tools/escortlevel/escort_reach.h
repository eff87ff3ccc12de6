// Where a body can walk on an escort level, from the boxes alone. A body of
// radius r stands at p when p lies r or more inside the area and the body's
// square (the host's walls stop a body grown by r along x and z) misses every
// box; two spots are joined when a walk on such spots leads from one to the
// other. The free spots form rectangles between the grown boxes' edges, so the
// answer is exact: an opening passes when it is wider than the body by any
// amount, at any position. Used to judge the escorts' move graph from outside.
#pragma once
#include "tools/escortlevel/escort_level.h"
#include <cstdint>
#include <vector>

namespace Zelk {

class CEscortReach
{
  public:
    /// Splits the level's free floor for a body of that radius into walkable regions.
    CEscortReach(const CEscortLevel& level, float radius);
    /// The region of the spot (x and z); -1 when a body cannot stand there.
    int RegionOf(const CVec3& p) const;
    /// True when a body can walk from a to b.
    bool Joined(const CVec3& a, const CVec3& b) const;
    /// Number of walkable regions.
    int RegionCount() const { return m_regions; }

  private:
    int Cell(const CVec3& p) const;
    std::vector<float> m_xs, m_zs; // the cells' edges, increasing
    std::vector<int32_t> m_region; // per cell (x fastest): its region, -1 when blocked
    int m_regions = 0;
};

} // namespace Zelk
