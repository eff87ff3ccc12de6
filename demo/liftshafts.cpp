#include "demo/liftshafts.h"

#include <algorithm>
#include <cmath>

#include "ai/runtime/vec3.h"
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
    Zelk::CVec3 low, high;
};

Box ShaftOf(const CLift& lift, float radius)
{
    const V3d& p = lift.GetBottom();
    const V3d& q = lift.GetTop();
    const float w = CLift::kHalfWidth + kBodyRadius + radius;
    // The floor under the bottom stop: the platform's underside rests on it.
    return Box{
        {std::min(p.x, q.x) - w, std::min(p.y, q.y) - CLift::kHalfHeight - radius, std::min(p.z, q.z) - w},
        {std::max(p.x, q.x) + w, std::max(p.y, q.y) + CLift::kHalfHeight + kHeadroom + radius,
         std::max(p.z, q.z) + w}};
}

} // namespace

bool LiftShaftHit(const V3d& a, const V3d& b, float radius, float* fraction, V3d* normal)
{
    const CPhysicsWorld* world = Framework().physicsWorld;
    if (world == nullptr)
        return false;
    const Zelk::CVec3 from(a.x, a.y, a.z), along(b.x - a.x, b.y - a.y, b.z - a.z);
    bool hit = false;
    float best = 1.0f;
    for (int32_t i = 0; i < world->GetInteractiveCount(CPhysicsWorld::kLifts); ++i) {
        const auto* lift = static_cast<const CLift*>(world->GetInteractive(CPhysicsWorld::kLifts, i));
        const Box shaft = ShaftOf(*lift, radius);
        float f = 0.0f;
        Zelk::CVec3 n;
        if (!Zelk::SegmentEntersBox(from, along, shaft.low, shaft.high, &f, &n) || (hit && f >= best))
            continue;
        hit = true;
        best = f;
        *normal = V3d{n.x, n.y, n.z};
    }
    if (hit)
        *fraction = best;
    return hit;
}
