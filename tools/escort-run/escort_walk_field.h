// Walking distances from one spot over a level's free floor, for the property run's
// judgement of how near a spare escort stands: an escort behind a long shelf is not near
// the VIP however short the straight line through the shelf.
#pragma once
#include "ai/runtime/vec3.h"
#include "tools/escortlevel/escort_reach.h"
#include <vector>

namespace Zelk {

class CEscortWalkField
{
  public:
    /// Distances from `from` to every spot within `radius` of it (straight line), on a
    /// grid of `step` metres centred on it; spots in another region of `reach` than
    /// `from`'s are cut off.
    CEscortWalkField(const CEscortReach& reach, const CVec3& from, float radius, float step);
    /// The walk from `from` to the grid spot nearest p (metres), or through the nearest of
    /// the spots round it where that one cannot be walked to; infinity when p lies off the
    /// grid or none can be walked to within it.
    float At(const CVec3& p) const;
    /// The walk to the grid spot nearest p itself: infinity where a body cannot stand on it
    /// (its square meets a box) or cannot walk to it.
    float OnSpot(const CVec3& p) const;

  private:
    /// The grid spot nearest p (i along x, j along z); false when it lies off the grid.
    bool Spot(const CVec3& p, int& i, int& j) const;

    CVec3 m_from;
    float m_step;
    int m_half; // the grid runs from -m_half to m_half spots along x and z
    std::vector<float> m_distance;
};

} // namespace Zelk
