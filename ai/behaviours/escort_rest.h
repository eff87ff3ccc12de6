// Where a member of the escort team may come to rest: the body's size, room for it clear
// of walls and out of doorways, the ways it sees from there (counted from the places round
// it where it may settle), and the search round a stopping point for one that sees more.
// The team places its guards by these rules and the agent stops by them, so that both
// agree on every place.
#pragma once
#include "ai/runtime/vec3.h"
#include <cstdint>

namespace Zelk {

class CEntity;

/// Metres: the width of an escort's body when its entity gives none.
inline constexpr float kBodyWidth = 0.6f;
/// Metres of margin round a body's half width that a place to rest keeps from walls.
inline constexpr float kRestMargin = 0.05f;
/// Metres round a stopping point from which a way must be in sight for its guard to count as
/// seeing it: the escort comes to rest within the slot goal of the point, and the points move
/// with the VIP, which may shift a little after the points are placed. A sight line that
/// grazes a door jamb or a pillar's corner is lost a hand's breadth aside.
inline constexpr float kSightMargin = 0.15f;
/// The places a way is looked at from: the stopping point and four round it.
inline constexpr int32_t kSightPlaces = 5;

/// The width of the entity's body (world units): its width attribute, else kBodyWidth metres.
float BodyWidthOf(const CEntity* entity, float meter);
/// A body `width` wide may rest at p: clear of every wall by half its width and a margin, no
/// part of it in a doorway, where a body standing blocks the way, and not before the mouth of a
/// gap through a wall, where it holds whoever comes through in the gap (guards and stands aside;
/// the spares' places fill the floor from the VIP out, and keep only out of doorways).
bool RoomForBody(const CVec3& p, float width, float meter);
/// The places round a stopping point from which its escort is to see its ways: the point, and
/// those kSightMargin away on four sides that a straight step from it reaches. Their number.
int32_t SightPlaces(const CVec3& stop, float meter, CVec3* places);
/// The share of the `n` places from which `way` lies in clear sight.
float SightShare(const CVec3* places, int32_t n, const CVec3& way);
/// How many of the `count` ways lie in clear sight from every sight place round p.
int32_t WaysSeenFrom(const CVec3& p, const CVec3* ways, int32_t count, float meter);
/// The sum over the `count` ways of their SightShare from the sight places round p: a way
/// far beyond a narrow gap is seen from some of them only.
float SightOfWaysFrom(const CVec3& p, const CVec3* ways, int32_t count, float meter);
/// Where a body `width` wide on the stopping point `stop` comes to rest to watch `ways`: the
/// stop while it has room and sees them all; else, of the places round it (rings of
/// AsidePlace) reached from it by a clear step and with room for a body, the nearest that
/// sees more of them than the stop does (a stop without room sees none, and looks over twice
/// as many rings for room); the stop when none. Short of all, it then stands on the best
/// of its sight places (OnBestSightPlace).
CVec3 SettleForSight(const CVec3& stop, const CVec3* ways, int32_t count, float width, float meter);
/// Of `stop` and its sight places with room for the body, the one that sees the most of the
/// `count` ways in clear line from its middle, `stop` where none sees more: where no place
/// round a stop sees a way from every sight place (a way 110 m off between pillars, seen from
/// two of them), its escort stands where it does see it.
CVec3 OnBestSightPlace(const CVec3& stop, const CVec3* ways, int32_t count, float width, float meter);

} // namespace Zelk
