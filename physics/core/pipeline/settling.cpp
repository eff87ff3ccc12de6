#include "physics/core/pipeline/settling.h"

#include "physics/core/contact/contact.h"
#include "physics/core/dyn/dyn.h"
#include "physics/core/pipeline/contactcache.h"
#include "physics/core/pipeline/partition.h"
#include "physics/core/solver/rows.h"
#include "physics/core/utils/vec3.h"

using namespace olp;

namespace {

/// Linear acceleration of the end's body; zero for a static end.
V3d EndAcceleration(const OlpDynArrays* arrays, void* object, uint32_t part)
{
    const OlpDyn* dyn = OlpPartitionActiveEnd(object, part) ? OlpContactSideDyn(object, part) : nullptr;
    return dyn != nullptr ? arrays->acceleration[dyn->index].linear : V3d{0, 0, 0};
}

/// Velocity of the end's body at `point`; zero for a static end.
V3d EndVelocityAt(void* object, uint32_t part, V3d point)
{
    const OlpDyn* dyn = OlpPartitionActiveEnd(object, part) ? OlpContactSideDyn(object, part) : nullptr;
    V3d velocity = {0, 0, 0};
    return dyn != nullptr ? *OlpDynGetPointVelocity(dyn, &point, &velocity) : velocity;
}

/// Whether the surfaces of `c` still slip past each other at one of its
/// points faster than sqrt(`limit2`), read from the velocities the solve
/// has just written.
bool StillSlips(const OlpContact& c, float limit2)
{
    const uint32_t count = c.count < kOlpContactMaxPoints ? c.count : kOlpContactMaxPoints;
    for (uint32_t i = 0; i < count; ++i) {
        const V3d point = c.points[i].position;
        const V3d relative =
            EndVelocityAt(c.objectA, c.partA, point) - EndVelocityAt(c.objectB, c.partB, point);
        if (LengthSq(relative - c.normal * Dot(relative, c.normal)) > limit2) {
            return true;
        }
    }
    return false;
}

/// Whether a point of `c` has friction rows bounded by the contact's load.
bool FrictionOnLoad(const OlpContact& c)
{
    if (c.slide <= 0.0f || (c.flags & kOlpContactNoFriction) != 0) {
        return false;
    }
    const uint32_t count = c.count < kOlpContactMaxPoints ? c.count : kOlpContactMaxPoints;
    for (uint32_t i = 0; i < count; ++i) {
        const OlpContactProperties* given = c.points[i].properties;
        if (given == nullptr || (given->flags & (kOlpPropNoRows | kOlpPropFrictionBounds)) == 0) {
            return true;
        }
    }
    return false;
}

/// Whether the friction of `c` held nothing this step (it had no load from
/// the last) while its two ends sped apart along the contact plane by more
/// than sqrt(`limit2`). Like the rest test, this looks at the bodies' linear
/// accelerations: the rest test passes any angular acceleration a slip could
/// come from.
bool SlipsUnheld(const OlpContact& c, const OlpDynArrays* arrays, float limit2)
{
    if (c.load > 0.0f) {
        return false;
    }
    const V3d relative =
        EndAcceleration(arrays, c.objectA, c.partA) - EndAcceleration(arrays, c.objectB, c.partB);
    const V3d slip = relative - c.normal * Dot(relative, c.normal);
    return LengthSq(slip) > limit2;
}

} // namespace

void OlpContactsMarkUnheldSlips(const OlpIslandList* islands, const OlpContact* contactBase,
                                const OlpContactImpulse* impulses, const OlpDynArrays* arrays,
                                float restAcceleration, float step)
{
    const float limit2 = restAcceleration * restAcceleration;
    const float slip = kOlpContactSlipShare * restAcceleration * step;
    const float slip2 = slip * slip;
    for (uint32_t n = 0; n < islands->count; ++n) {
        const OlpIsland& island = islands->islands[n];
        if ((island.flags & kOlpIslandAtRest) != 0) {
            continue;
        }
        for (OlpContact* c = island.firstContact; c != nullptr; c = c->listLink) {
            const float load = OlpContactSolvedLoad(c, &impulses[c - contactBase]);
            if (load <= 0.0f || !FrictionOnLoad(*c)) {
                continue;
            }
            // A settling contact whose slip the friction has not yet taken
            // back waits on: near the bound of its friction that takes many
            // steps, the more the shorter they are.
            if (SlipsUnheld(*c, arrays, limit2) || (c->settling > 0 && StillSlips(*c, slip2))) {
                c->settling = kOlpContactSettleSteps;
            }
        }
    }
}

bool OlpIslandSettling(const OlpIsland* island)
{
    for (const OlpContact* c = island->firstContact; c != nullptr; c = c->listLink) {
        if (c->settling > 0) {
            return true;
        }
    }
    return false;
}
