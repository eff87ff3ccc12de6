#include "demo/liftshafts.h"

#include <algorithm>
#include <cmath>

#include "framework/framework.h"
#include "framework/lift.h"
#include "framework/physicsworld.h"

namespace {

// World units over the top stop's platform: room for a rider's body.
constexpr float kHeadroom = 2.0f;
// World units round the platform's footprint: a character's body (its physics sphere's
// radius) whose centre keeps out of the shaft keeps clear of the platform.
constexpr float kBodyRadius = 0.4f;

struct Box
{
    float low[3], high[3];
};

Box ShaftOf(const CLift& lift, float radius)
{
    const V3d& p = lift.GetBottom();
    const V3d& q = lift.GetTop();
    const float w = CLift::kHalfWidth + kBodyRadius + radius;
    // The floor under the bottom stop: the platform's underside rests on it.
    Box box{
        {std::min(p.x, q.x) - w, std::min(p.y, q.y) - CLift::kHalfHeight - radius, std::min(p.z, q.z) - w},
        {std::max(p.x, q.x) + w, std::max(p.y, q.y) + CLift::kHalfHeight + kHeadroom + radius,
         std::max(p.z, q.z) + w}};
    return box;
}

/// The slab test: the fraction at which a-b enters the box and the axis of that face; false
/// when it misses the box or starts inside it.
bool Enters(const Box& box, const float* a, const float* b, float* fraction, int* axis, bool* fromLow)
{
    float enter = 0.0f, leave = 1.0f;
    int enterAxis = -1;
    bool low = false;
    for (int k = 0; k < 3; ++k) {
        const float d = b[k] - a[k];
        if (d == 0.0f) {
            if (a[k] < box.low[k] || a[k] > box.high[k])
                return false;
            continue;
        }
        float t0 = (box.low[k] - a[k]) / d, t1 = (box.high[k] - a[k]) / d;
        const bool lowFirst = t0 <= t1;
        if (!lowFirst)
            std::swap(t0, t1);
        if (t0 > enter) {
            enter = t0;
            enterAxis = k;
            low = lowFirst;
        }
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    if (enterAxis < 0)
        return false; // starts inside
    *fraction = enter;
    *axis = enterAxis;
    *fromLow = low;
    return true;
}

} // namespace

bool LiftShaftHit(const V3d& a, const V3d& b, float radius, float* fraction, V3d* normal)
{
    const CPhysicsWorld* world = Framework().physicsWorld;
    if (world == nullptr)
        return false;
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    bool hit = false;
    float best = 1.0f;
    for (int32_t i = 0; i < world->GetInteractiveCount(CPhysicsWorld::kLifts); ++i) {
        const auto* lift = static_cast<const CLift*>(world->GetInteractive(CPhysicsWorld::kLifts, i));
        float f = 0.0f;
        int axis = 0;
        bool fromLow = false;
        if (!Enters(ShaftOf(*lift, radius), from, to, &f, &axis, &fromLow) || (hit && f >= best))
            continue;
        hit = true;
        best = f;
        float n[3] = {0.0f, 0.0f, 0.0f};
        n[axis] = fromLow ? -1.0f : 1.0f;
        *normal = V3d{n[0], n[1], n[2]};
    }
    if (hit)
        *fraction = best;
    return hit;
}
