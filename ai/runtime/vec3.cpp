/*
 * Implements the vector arithmetic, the conversions between directions and pitch/heading angles,
 * and a test of a segment against a box. DirectionToAngles normalizes its input and
 * AnglesToDirection yields a unit vector, so a round trip drops the length; RotateDirectionY
 * chains the two and adds to the heading in between. The functions keep no state between calls.
 */
#include "ai/runtime/vec3.h"

#include <cmath>
#include <utility>

namespace Zelk {

const CVec3 CVec3::kZero(0.0f, 0.0f, 0.0f);
const CVec3 CVec3::kUnitX(1.0f, 0.0f, 0.0f);
const CVec3 CVec3::kUnitY(0.0f, 1.0f, 0.0f);
const CVec3 CVec3::kUnitZ(0.0f, 0.0f, 1.0f);

CVec3& CVec3::operator+=(const CVec3& o)
{
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
}

CVec3& CVec3::operator-=(const CVec3& o)
{
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
}

CVec3& CVec3::operator*=(float s)
{
    x *= s;
    y *= s;
    z *= s;
    return *this;
}

CVec3& CVec3::operator/=(float s)
{
    return *this *= 1.0f / s;
}

float CVec3::Length() const
{
    return std::sqrt(SquaredLength());
}

CVec3 CVec3::GetNormalized() const
{
    float length = Length();
    // Dividing would give 0 times infinity, which is NaN. Vectors so small that their squares
    // underflow to 0 end up here as well.
    if (length == 0.0f) {
        return CVec3(0.0f, 0.0f, 0.0f);
    }
    return *this / length;
}

float SinDeg(float degrees)
{
    return std::sin(degrees * kDegToRad);
}

float CosDeg(float degrees)
{
    return std::cos(degrees * kDegToRad);
}

float NormalizeAngle180(float degrees)
{
    // Only one turn is folded: 270 gives -90, but 900 gives 540. Exactly 180 and -180 come back
    // unchanged.
    if (degrees > 180.0f) {
        return degrees - 360.0f;
    }
    if (degrees < -180.0f) {
        return degrees + 360.0f;
    }
    return degrees;
}

void AnglesToDirectionInto(const CVec3& angles, CVec3& out)
{
    // Both angles are read into locals before out is written, so out may be the same object as
    // angles.
    float pitch = angles.x * kDegToRad;
    float heading = angles.y * kDegToRad;
    float cp = std::cos(pitch);
    out.x = std::sin(heading) * cp;
    out.y = std::sin(pitch);
    out.z = std::cos(heading) * cp;
}

CVec3 AnglesToDirection(const CVec3& angles)
{
    CVec3 out;
    AnglesToDirectionInto(angles, out);
    return out;
}

CVec3 DirectionToAngles(const CVec3& direction)
{
    constexpr float kRadToDeg = 1.0f / kDegToRad;
    CVec3 d = direction.GetNormalized();
    float heading;
    if (d.z != 0.0f) {
        heading = std::atan(d.x / d.z);
        // atan covers only -90 to 90 degrees and cannot tell (1, -1) from (-1, 1). For x = 1, z =
        // -1 it gives -45, and the added half turn makes 135.
        if (d.z < 0.0f) {
            heading += 2.0f * kHalfPi;
        }
    } else if (d.x < 0.0f) {
        heading = -kHalfPi;
    } else if (d.x > 0.0f) {
        heading = kHalfPi;
    } else {
        heading = 0.0f;
    }
    // Rounding in the normalization can leave y just beyond 1, where asin returns NaN.
    float sy = d.y > 1.0f ? 1.0f : (d.y < -1.0f ? -1.0f : d.y);
    float pitch = std::asin(sy);
    return CVec3(pitch * kRadToDeg, heading * kRadToDeg, 0.0f);
}

CVec3 RotateDirectionY(const CVec3& direction, float radians)
{
    constexpr float kRadToDeg = 1.0f / kDegToRad;
    // The zero vector has angles (0, 0, 0), so it turns into a horizontal unit vector at heading
    // radians.
    CVec3 angles = DirectionToAngles(direction);
    angles.y += radians * kRadToDeg;
    return AnglesToDirection(angles);
}

bool SegmentEntersBox(const CVec3& from, const CVec3& d, const CVec3& mn, const CVec3& mx, float* t,
                      CVec3* normal)
{
    // tmin and tmax bound the part of the segment that lies inside every slab handled so far; axis
    // and sign remember the face that last raised tmin.
    float tmin = 0.0f, tmax = 1.0f;
    int axis = -1;
    float sign = 0.0f;
    const float o[3] = {from.x, from.y, from.z};
    const float v[3] = {d.x, d.y, d.z};
    const float lo[3] = {mn.x, mn.y, mn.z};
    const float hi[3] = {mx.x, mx.y, mx.z};
    for (int i = 0; i < 3; ++i) {
        // A segment parallel to this slab would divide by zero; it either misses the box or leaves
        // the interval as it is.
        if (v[i] == 0.0f) {
            if (o[i] < lo[i] || o[i] > hi[i]) {
                return false;
            }
            continue;
        }
        float t1 = (lo[i] - o[i]) / v[i];
        float t2 = (hi[i] - o[i]) / v[i];
        float s = -1.0f;
        // Travel towards the negative side meets hi first. From 3 with d = -4 and a slab of 0 to
        // 1, t1 = 0.75 and t2 = 0.5 are swapped: entry at 0.5, normal +1.
        if (t1 > t2) {
            std::swap(t1, t2);
            s = 1.0f;
        }
        // The strict comparison keeps the earlier axis when two faces are met at once, and leaves
        // axis at -1 for a start exactly on a face.
        if (t1 > tmin) {
            tmin = t1;
            axis = i;
            sign = s;
        }
        tmax = t2 < tmax ? t2 : tmax;
        if (tmin > tmax) {
            return false;
        }
    }
    if (axis < 0) {
        return false; // starts inside
    }
    // t and normal are written only on a hit; on false the caller's values stay untouched.
    float n[3] = {0.0f, 0.0f, 0.0f};
    n[axis] = sign;
    *t = tmin;
    *normal = CVec3(n[0], n[1], n[2]);
    return true;
}

} // namespace Zelk
