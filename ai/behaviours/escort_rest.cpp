#include "ai/behaviours/escort_rest.h"
#include "ai/behaviours/escort_floor.h"
#include "ai/runtime/attribute.h"
#include "ai/runtime/entity.h"

namespace Zelk {

namespace {

// Rings round a stop without room for a body that SettleForSight looks over for one with room:
// out of a gap through a wall and past the room kept before its mouth.
constexpr int32_t kRoomRings = 2 * kAsideRings;

} // namespace

float BodyWidthOf(const CEntity* entity, float meter)
{
    const CEntityWidth* width = entity != nullptr ? entity->GetAttribute<CEntityWidth>() : nullptr;
    return width != nullptr ? width->GetValue() : kBodyWidth * meter;
}

bool RoomForBody(const CVec3& p, float width, float meter)
{
    // A body of no width is a point: the walls' faces are floor to it.
    const float c = 0.5f * width;
    return BodyFits(p, c > 0.0f ? c + kRestMargin * meter : 0.0f) &&
           !BodyInDoorway(p, c, kDoorwayReach * meter) && !BodyBeforeGap(p, c, kDoorwayReach * meter);
}

int32_t SightPlaces(const CVec3& stop, float meter, CVec3* places)
{
    const float r = kSightMargin * meter;
    const CVec3 steps[] = {CVec3(r, 0, 0), CVec3(-r, 0, 0), CVec3(0, 0, r), CVec3(0, 0, -r)};
    int32_t n = 0;
    places[n++] = stop;
    for (const CVec3& step : steps)
        if (!WallBetween(stop, stop + step))
            places[n++] = stop + step;
    return n;
}

float SightShare(const CVec3* places, int32_t n, const CVec3& way)
{
    int32_t seen = 0;
    for (int32_t i = 0; i < n; ++i)
        seen += WallBetween(places[i], way) ? 0 : 1;
    return float(seen) / float(n);
}

int32_t WaysSeenFrom(const CVec3& p, const CVec3* ways, int32_t count, float meter)
{
    CVec3 places[kSightPlaces];
    const int32_t n = SightPlaces(p, meter, places);
    int32_t seen = 0;
    for (int32_t i = 0; i < count; ++i)
        seen += SightShare(places, n, ways[i]) >= 1.0f ? 1 : 0;
    return seen;
}

float SightOfWaysFrom(const CVec3& p, const CVec3* ways, int32_t count, float meter)
{
    CVec3 places[kSightPlaces];
    const int32_t n = SightPlaces(p, meter, places);
    float sight = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        sight += SightShare(places, n, ways[i]);
    return sight;
}

CVec3 SettleForSight(const CVec3& stop, const CVec3* ways, int32_t count, float width, float meter)
{
    int32_t best = RoomForBody(stop, width, meter) ? WaysSeenFrom(stop, ways, count, meter) : -1;
    CVec3 bestPlace = stop;
    // A stop without room (in a gap through a wall, or before its mouth) looks further out
    // until it finds some: left there, its escort would block the gap.
    for (int32_t ring = 1; (ring <= kAsideRings || (best < 0 && ring <= kRoomRings)) && best < count; ++ring)
        for (int32_t j = 0; j < kAsideCount && best < count; ++j) {
            const CVec3 p = AsidePlace(stop, ring, j, meter);
            // The step starts a margin behind the stop: a stop on a wall's face (a body of no
            // width) does not step into the wall.
            const CVec3 back = stop + (stop - p) * (kRestMargin * meter / (float(ring) * kAsideStep * meter));
            if (WallBetween(back, p) || !RoomForBody(p, width, meter))
                continue;
            const int32_t seen = WaysSeenFrom(p, ways, count, meter);
            if (seen > best) {
                best = seen;
                bestPlace = p;
            }
        }
    return best < count ? OnBestSightPlace(bestPlace, ways, count, width, meter) : bestPlace;
}

CVec3 OnBestSightPlace(const CVec3& stop, const CVec3* ways, int32_t count, float width, float meter)
{
    const auto inLine = [&](const CVec3& p) {
        int32_t seen = 0;
        for (int32_t i = 0; i < count; ++i)
            seen += WallBetween(p, ways[i]) ? 0 : 1;
        return seen;
    };
    CVec3 places[kSightPlaces];
    const int32_t n = SightPlaces(stop, meter, places);
    int32_t best = inLine(stop);
    CVec3 bestPlace = stop;
    for (int32_t k = 1; k < n; ++k) {
        const int32_t seen = inLine(places[k]);
        if (seen > best && RoomForBody(places[k], width, meter)) {
            best = seen;
            bestPlace = places[k];
        }
    }
    return bestPlace;
}

} // namespace Zelk
