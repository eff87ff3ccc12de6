#include "ai/behaviours/escort_floor.h"
#include <algorithm>
#include <cmath>

namespace Zelk {

namespace {

// Walls on both sides of p within `across`: a narrow place.
bool Narrow(const CVec3& p, const CVec3& across)
{
    return WallBetween(p, p + across) && WallBetween(p, p - across);
}

// A narrow place across `across` that does not go on as narrow for `along` both ways: a
// doorway or a gap between two walls.
bool InDoorway(const CVec3& p, const CVec3& across, const CVec3& along)
{
    if (!Narrow(p, across))
        return false;
    for (const CVec3& q : {p + along, p - along})
        if (WallBetween(p, q) || !Narrow(q, across))
            return true;
    return false;
}

// A narrow place across `across` that opens out within `along` both ways: a gap through a
// wall, from one floor to another (not the end of an aisle or a corridor, which goes on).
bool InGap(const CVec3& p, const CVec3& across, const CVec3& along)
{
    if (!Narrow(p, across))
        return false;
    for (const CVec3& q : {p + along, p - along})
        if (WallBetween(p, q) || Narrow(q, across))
            return false;
    return true;
}

} // namespace

CVec3 AsidePlace(const CVec3& p, int32_t ring, int32_t j, float meter)
{
    const float radius = float(ring) * kAsideStep * meter;
    const float angle = float(j) * 4.0f * kHalfPi / float(kAsideCount);
    return p + CVec3(std::sin(angle), 0.0f, std::cos(angle)) * radius;
}

bool HitOnSegment(const CHitRecord& hit)
{
    return hit.fraction >= 0.0f && hit.fraction < 1.0f;
}

bool WallBetween(const CVec3& a, const CVec3& b)
{
    CHitRecord hit;
    HostRayCast(a, b, nullptr, kHostQueryWalls, &hit);
    return HitOnSegment(hit);
}

bool BodyFits(const CVec3& p, float c)
{
    if (c <= 0.0f)
        return true; // a point: the walls' faces are floor to it

    // The host stops a body as a square, so a pillar's corner off both axes can hold it back.
    const CVec3 corners[4] = {p + CVec3(c, 0, c), p + CVec3(-c, 0, c), p + CVec3(-c, 0, -c),
                              p + CVec3(c, 0, -c)};
    for (int32_t k = 0; k < 4; ++k) {
        const CVec3& next = corners[(k + 1) % 4];
        if (WallBetween(p, corners[k]) || WallBetween(corners[k], next) ||
            WallBetween(p, (corners[k] + next) * 0.5f))
            return false;
    }
    return true;
}

bool BodyWalksThrough(const CVec3& p, float c)
{
    // Cheaper than BodyFits, which a resting body needs: asked of every cell a walk tries.
    return !WallBetween(p - CVec3(c, 0.0f, 0.0f), p + CVec3(c, 0.0f, 0.0f)) &&
           !WallBetween(p - CVec3(0.0f, 0.0f, c), p + CVec3(0.0f, 0.0f, c));
}

bool BodyWalksStraight(const CVec3& a, const CVec3& b, float c)
{
    const CVec3 d(b.x - a.x, 0.0f, b.z - a.z);
    const float length = d.Length();
    if (length == 0.0f)
        return true;
    const CVec3 side = CVec3(-d.z, 0.0f, d.x) * (c / length);
    return !WallBetween(a, b) && !WallBetween(a + side, b + side) && !WallBetween(a - side, b - side);
}

bool BodyPassesBeside(const CVec3& v, const CVec3& from, const CVec3& to, float radius, float c)
{
    // Along the arc at `radius` from the side of `from` round to the side of `to`, the short
    // way and the long way, in steps no longer than a third of the body.
    const float start = std::atan2(from.x - v.x, from.z - v.z);
    const float turn = std::remainder(std::atan2(to.x - v.x, to.z - v.z) - start, 4.0f * kHalfPi);
    const float step = std::fmax(2.0f * c / 3.0f, 1e-3f * radius) / radius;
    for (const float sweep : {turn, turn - std::copysign(4.0f * kHalfPi, turn)}) {
        const int32_t steps = int32_t(std::ceil(std::fabs(sweep) / step));
        bool fits = true;
        for (int32_t k = 1; k <= steps && fits; ++k) {
            const float angle = start + sweep * float(k) / float(steps);
            fits = BodyFits(v + CVec3(std::sin(angle), 0.0f, std::cos(angle)) * radius, c);
        }
        if (fits)
            return true;
    }
    return false;
}

CVec3 NearestOnSegment(const CVec3& p, const CVec3& a, const CVec3& b)
{
    const CVec3 ab(b.x - a.x, 0.0f, b.z - a.z), ap(p.x - a.x, 0.0f, p.z - a.z);
    const float length = ab.SquaredLengthXZ();
    const float along = length > 0.0f ? std::clamp((ab.x * ap.x + ab.z * ap.z) / length, 0.0f, 1.0f) : 0.0f;
    return CVec3(a.x + ab.x * along, p.y, a.z + ab.z * along);
}

float DistanceToSegment(const CVec3& p, const CVec3& a, const CVec3& b)
{
    return std::sqrt((p - NearestOnSegment(p, a, b)).SquaredLengthXZ());
}

bool ComesNearer(const CVec3& p, const CVec3& a, const CVec3& b, float margin)
{
    return DistanceToSegment(p, a, b) < std::sqrt((a - p).SquaredLengthXZ()) - margin;
}

bool BodyInDoorway(const CVec3& p, float c, float reach)
{
    // Its middle, its edges and between, at steps thinner than a wall.
    const CVec3 x(reach, 0.0f, 0.0f), z(0.0f, 0.0f, reach);
    for (const float edge : {-c, -0.5f * c, 0.0f, 0.5f * c, c})
        if (InDoorway(p + CVec3(0.0f, 0.0f, edge), x, z) || InDoorway(p + CVec3(edge, 0.0f, 0.0f), z, x))
            return true;
    return false;
}

bool BodiesCloseWay(const CVec3& a, const CVec3& b, float c, float lane)
{
    // The host stops bodies as squares: none passes between two whose squares lie less than a
    // lane apart, even at a slant. The two then stand as one across x or z, and one passing
    // beside them meets a wall within a lane on both sides, along some row of the two. Only a
    // gap through a wall counts, which opens out a lane before and beyond the two: in an aisle
    // or a corridor that goes on, escorts line up.
    const CVec3 d = b - a;
    if (std::fmax(std::fabs(d.x), std::fabs(d.z)) - 2.0f * c >= lane)
        return false;
    for (const CVec3& across : {CVec3(1.0f, 0.0f, 0.0f), CVec3(0.0f, 0.0f, 1.0f)}) {
        const CVec3 along(across.z, 0.0f, across.x);
        const CVec3 up(0.0f, a.y, 0.0f);
        const float low = std::fmin(a.Dot(across), b.Dot(across)) - c;
        const float high = std::fmax(a.Dot(across), b.Dot(across)) + c;
        const auto wallBeyond = [&](float from, float to) {
            for (const CVec3& p : {a, b})
                for (const float row : {-c, 0.0f, c}) {
                    const CVec3 at = along * (p.Dot(along) + row) + up;
                    if (WallBetween(at + across * from, at + across * to))
                        return true;
                }
            return false;
        };
        if (!wallBeyond(low, low - lane) || !wallBeyond(high, high + lane))
            continue;
        const CVec3 middle = across * (0.5f * (low + high)) + along * (0.5f * (a + b).Dot(along)) + up;
        const float first = std::fmin(a.Dot(along), b.Dot(along)) - c - lane;
        const float last = std::fmax(a.Dot(along), b.Dot(along)) + c + lane;
        bool opens = true;
        for (const float row : {first, last}) {
            const CVec3 end = across * middle.Dot(across) + along * row + up;
            opens = opens && !WallBetween(middle, end) &&
                    !(WallBetween(end, end + across * (low - lane - middle.Dot(across))) &&
                      WallBetween(end, end + across * (high + lane - middle.Dot(across))));
        }
        if (opens)
            return true;
    }
    return false;
}

bool BodyBeforeGap(const CVec3& p, float c, float reach)
{
    // A body width beyond its edges along the way through the gap, across the gap's width: one
    // coming through would have no room to step out of the gap before turning aside. One ray
    // across each row of points first: a gap's wall lies within reach beyond the row's far
    // point, and without one the row's points need no look.
    const CVec3 x(reach, 0.0f, 0.0f), z(0.0f, 0.0f, reach);
    const bool openAcrossX = !Narrow(p, x), openAcrossZ = !Narrow(p, z);
    for (const float out : {1.5f * c, 2.0f * c, 2.5f * c, 3.0f * c})
        for (const float along : {-out, out}) {
            const bool rowX =
                openAcrossX && WallBetween(p + CVec3(-c, 0.0f, along), p + CVec3(c + reach, 0.0f, along));
            const bool rowZ =
                openAcrossZ && WallBetween(p + CVec3(along, 0.0f, -c), p + CVec3(along, 0.0f, c + reach));
            for (const float side : {-c, 0.0f, c})
                if ((rowX && InGap(p + CVec3(side, 0.0f, along), x, z)) ||
                    (rowZ && InGap(p + CVec3(along, 0.0f, side), z, x)))
                    return true;
        }
    return false;
}

} // namespace Zelk
