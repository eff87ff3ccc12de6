// Where an escort's body may stand: clear of walls, and out of doorways, where a body
// standing blocks the way. The escort team places its guards by it and the escort agent
// its spares, so that both keep to the same floor.
#pragma once
#include "ai/runtime/host.h"
#include "ai/runtime/vec3.h"
#include <cstdint>

namespace Zelk {

/// Metres: walls on two opposite sides nearer than this make a narrow place, a doorway
/// unless it goes on as narrow for as long both ways (an aisle, where escorts line up).
inline constexpr float kDoorwayReach = 0.8f;

/// Metres beyond the two half widths that an escort walking keeps off a standing VIP (its
/// keep-out), and beyond its own half width the lane a body needs to walk past it: a lane
/// between the keep-out and a shelf 5 cm wider than the body, a body stepping round the
/// keep-out never threads (a guard stood for good at an aisle's mouth, 1 m from the VIP).
inline constexpr float kKeepOutMargin = 0.15f;
inline constexpr float kPassLane = 0.1f;
/// The radius an escort `width` wide keeps off the middle of a standing VIP `vipWidth` wide.
inline float VipKeepOutRadius(float vipWidth, float width, float meter)
{
    return 0.5f * vipWidth + 0.5f * width + kKeepOutMargin * meter;
}

/// A stopping point that cannot serve moves to one of the places round it: kAsideRings
/// rings kAsideStep metres apart, kAsideCount places on each.
inline constexpr int32_t kAsideRings = 3;
inline constexpr float kAsideStep = 0.25f;
inline constexpr int32_t kAsideCount = 12;
/// Place j (0 .. kAsideCount - 1) of ring `ring` (1 .. kAsideRings) round p.
CVec3 AsidePlace(const CVec3& p, int32_t ring, int32_t j, float meter);

/// True when a ray cast's hit lies on its segment: fraction in [0, 1).
bool HitOnSegment(const CHitRecord& hit);
/// True when a wall stands on the segment from a to b.
bool WallBetween(const CVec3& a, const CVec3& b);
/// A square body of half-width c stands at p clear of every wall: no wall on the lines from
/// p to the square's corners and to its sides' middles, nor along its sides.
bool BodyFits(const CVec3& p, float c);
/// A square body of half-width c walks straight from a to b: no wall on the line between them
/// nor on the lines its sides sweep.
bool BodyWalksStraight(const CVec3& a, const CVec3& b, float c);
/// A body of half-width c walks through p: no wall stands across it there, along x or z.
bool BodyWalksThrough(const CVec3& p, float c);
/// A body of half-width c at `from`, `radius` from a round body at v (its middle), walks round
/// it to the side of `to` on one hand or the other, fitting all along the way.
bool BodyPassesBeside(const CVec3& v, const CVec3& from, const CVec3& to, float radius, float c);
/// The point of the segment from a to b nearest p horizontally (at p's height).
CVec3 NearestOnSegment(const CVec3& p, const CVec3& a, const CVec3& b);
/// The horizontal distance from p to the segment from a to b.
float DistanceToSegment(const CVec3& p, const CVec3& a, const CVec3& b);
/// True when the segment from a to b comes nearer p (horizontally) than a stands, by more
/// than `margin`: a walk from a to b leads towards p, not past it.
bool ComesNearer(const CVec3& p, const CVec3& a, const CVec3& b, float margin);
/// Some part of a body of half-width c at p stands in a doorway (walls within `reach` on
/// both sides, across x or z, that do not go on as narrow for `reach` both ways).
bool BodyInDoorway(const CVec3& p, float c, float reach);
/// Two bodies of half-width c at a and b shut a gap through a wall (a door) to a body that
/// needs a `lane`: less than a lane between them, and across x or z a wall within a lane beyond
/// the two on both sides, the way opening out a lane before and beyond them (not an aisle).
bool BodiesCloseWay(const CVec3& a, const CVec3& b, float c, float lane);
/// A body of half-width c at p stands on open floor within a body width of the mouth of a gap
/// through a wall (narrow, opening out within `reach` both ways), in the way of one coming
/// through.
bool BodyBeforeGap(const CVec3& p, float c, float reach);

} // namespace Zelk
