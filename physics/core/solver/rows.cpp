/*
 * Turns a contact into solver rows and writes them into a caller-owned structure-of-arrays store.
 * A constraint is built by opening it, adding rows and closing it, in that order; the store's
 * running totals move only on closing, so a constraint left empty or dropped is overwritten by the
 * next one opened. The contact builder runs that whole sequence, deriving one normal row and up to
 * two friction rows per point from the bodies' poses and velocities. Lack of room is recorded in
 * the store's `full` word, which nothing here clears.
 */
#include "physics/core/solver/rows.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "physics/core/contact/contact.h"
#include "physics/core/dyn/dyn.h"
#include "physics/core/object/object.h"
#include "physics/core/utils/vec3.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

using namespace olp;

namespace {

#if defined(__SSE2__) || defined(_M_X64)
/// Lanes of v that are finite (|v| at most the largest float; NaN is not).
int FiniteLanes(__m128 v)
{
    // -0.0f has only the sign bit set, so the and-not yields |v|. Bit i of the result stands for
    // lane i, so 15 means all four passed.
    return _mm_movemask_ps(_mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v), _mm_set1_ps(FLT_MAX)));
}

/// The row's Jacobian (fourth floats excluded), error, bias, softness and
/// reduction are finite and its bounds are numbers: one compare per four
/// words, no branch per word.
bool Valid(const OlpConstraintRow* row)
{
    // Four arrays of four floats come first, so words 16 to 19 are the error, the bias and both
    // softness values. Reordering the struct breaks this.
    const float* words = reinterpret_cast<const float*>(row);
    int jacobian = FiniteLanes(_mm_loadu_ps(row->linearA)) & FiniteLanes(_mm_loadu_ps(row->angularA)) &
                   FiniteLanes(_mm_loadu_ps(row->linearB)) & FiniteLanes(_mm_loadu_ps(row->angularB));
    // A number is ordered with itself and NaN is not, so infinite bounds pass here while NaN is
    // refused.
    __m128 bounds = _mm_loadu_ps(row->bounds);
    return (jacobian & 7) == 7 && FiniteLanes(_mm_loadu_ps(words + 16)) == 15 &&
           std::isfinite(row->reduction) && _mm_movemask_ps(_mm_cmpord_ps(bounds, bounds)) == 15;
}
#else
bool Finite(const float* words, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(words[i])) {
            return false;
        }
    }
    return true;
}

/// The row's Jacobian (fourth floats excluded), error, bias, softness and
/// reduction are finite and its bounds are numbers.
bool Valid(const OlpConstraintRow* row)
{
    const float* words = reinterpret_cast<const float*>(row);
    bool finite = Finite(row->linearA, 3) && Finite(row->angularA, 3) && Finite(row->linearB, 3) &&
                  Finite(row->angularB, 3) && Finite(words + 16, 4) && std::isfinite(row->reduction);
    return finite && !std::isnan(row->bounds[0]) && !std::isnan(row->bounds[1]) &&
           !std::isnan(row->bounds[2]) && !std::isnan(row->bounds[3]);
}
#endif

void Store3(float out[4], V3d v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Velocity of the body's point at `lever` from its centre; a static side stands still.
V3d PointVelocity(const OlpDyn* dyn, V3d lever)
{
    if (dyn == nullptr) {
        return {0, 0, 0};
    }
    const OlpDynMotion& m = dyn->arrays->velocity[dyn->index];
    return m.linear + Cross(m.angular, lever);
}

// A static side gets the origin, which makes its lever the point's world position. That does no
// harm, since the velocity and Jacobian helpers ignore the lever of a null body.
V3d CentreOf(const OlpDyn* dyn)
{
    return dyn != nullptr ? dyn->arrays->pose[dyn->index].pos : V3d{0, 0, 0};
}

// A zero vector comes back unchanged instead of being divided by zero.
V3d Normalized(V3d v)
{
    float length = Length(v);
    return length > 0.0f ? v * (1.0f / length) : v;
}

} // namespace

const OlpConstraintRow* OlpConstraintPadRow()
{
    static const OlpConstraintRow pad = [] {
        OlpConstraintRow row{};
        row.linearA[3] = row.angularA[3] = row.linearB[3] = row.angularB[3] = -1.0f;
        row.reduction = kOlpRowReduction;
        row.unused = -1.0f;
        row.tag = -1;
        return row;
    }();
    return &pad;
}

int32_t OlpConstraintOpen(OlpRowBuilder* store, int32_t bodyA, int32_t bodyB, const void* source)
{
    if (store->constraintCount >= store->constraintCapacity) {
        store->full = 1;
        return 0;
    }
    // The slot is filled without raising constraintCount; closing does that. Opening again before
    // then reuses the same slot and row range.
    store->constraint = store->constraintCount;
    store->rowBase = store->rowCount;
    store->bodies[store->constraint][0] = bodyA;
    store->bodies[store->constraint][1] = bodyB;
    store->constraintRows[store->constraint] = 0;
    store->constraintSource[store->constraint] = source;
    return 1;
}

int32_t OlpConstraintAddRow(OlpRowBuilder* store, const OlpConstraintRow* row)
{
    uint32_t k = store->constraint;
    uint32_t index = store->rowBase + store->constraintRows[k];
    if (!Valid(row) || index >= store->rowCapacity) {
        // Only lack of room sets `full`; a row refused for its values leaves it as it was.
        store->full |= index >= store->rowCapacity ? 1 : 0;
        return 0;
    }
    float* j = store->jacobian[index];
    // Copies all four Jacobian arrays in one go, relying on their being adjacent. The fourth
    // floats are then replaced by indices, on padding rows too, whose own -1 words do not survive.
    std::memcpy(j, row->linearA, 16 * sizeof(float));
    // Indices are stored as float values, not bit patterns, so they are exact only up to 2^24.
    j[3] = static_cast<float>(store->bodies[k][0]);
    j[7] = static_cast<float>(k);
    j[11] = static_cast<float>(store->bodies[k][1]);
    j[15] = static_cast<float>(k);
    store->error[index] = row->error;
    store->bias[index] = row->bias;
    store->softness[0][index] = row->softness[0];
    store->softness[1][index] = row->softness[1];
    for (int b = 0; b < 4; ++b) {
        store->bounds[b][index] = row->bounds[b];
    }
    store->reduction[index] = row->reduction;
    store->tag[index] = row->tag;
    // Raised last, so a refused row leaves no hole: the next one takes its place.
    store->constraintRows[k] += 1;
    return 1;
}

void OlpConstraintClose(OlpRowBuilder* store)
{
    uint32_t k = store->constraint;
    if (store->constraintRows[k] == 0) {
        return;
    }
    // Five rows, for example, get three padding rows, making eight rows and two groups. The
    // padding row passes the value check, so only lack of room can stop this loop.
    while (store->constraintRows[k] % 4 != 0) {
        if (OlpConstraintAddRow(store, OlpConstraintPadRow()) == 0) {
            // No room for the padding: drop the whole constraint.
            store->constraintRows[k] = 0;
            return;
        }
    }
    store->rowCount += store->constraintRows[k];
    store->groupCount += store->constraintRows[k] / 4;
    store->constraintCount += 1;
}

// Follows from d . (vA + wA x rA) - d . (vB + wB x rB): moving the levers across the triple
// product gives A's angular part rA x d and B's d x rB.
void OlpConstraintJacobian(OlpConstraintRow* row, const V3d* direction, const V3d* leverA, const V3d* leverB,
                           const OlpDyn* bodyA, const OlpDyn* bodyB)
{
    V3d zero = {0, 0, 0};
    bool movesA = bodyA != nullptr, movesB = bodyB != nullptr;
    Store3(row->linearA, movesA ? *direction : zero);
    Store3(row->angularA, movesA ? Cross(*leverA, *direction) : zero);
    Store3(row->linearB, movesB ? -*direction : zero);
    Store3(row->angularB, movesB ? Cross(*direction, *leverB) : zero);
}

// A null object, the bare-part marker and a part number past the object's count all give null, so
// the side is treated as static.
OlpDyn* OlpContactSideDyn(void* object, uint32_t part)
{
    if (object == nullptr || part == kOlpBarePart) {
        return nullptr;
    }
    auto* obj = static_cast<OlpObj*>(object);
    return part < obj->partCount ? obj->parts[part].dyn : nullptr;
}

int32_t OlpConstraintBodyIndex(const OlpDyn* dyn)
{
    return dyn != nullptr ? static_cast<int32_t>(dyn->arrays->solverIndex[dyn->index]) : -1;
}

void OlpConstraintContactRows(OlpRowBuilder* store, const OlpContact* contact, float stepArgument)
{
    OlpDyn* dynA = OlpContactSideDyn(contact->objectA, contact->partA);
    OlpDyn* dynB = OlpContactSideDyn(contact->objectB, contact->partB);
    if (OlpConstraintOpen(store, OlpConstraintBodyIndex(dynA), OlpConstraintBodyIndex(dynB), contact) == 0) {
        return;
    }
    static const float kShare[4] = {1.0f, 0.5f, 1.0f / 3.0f, 0.25f};
    uint32_t count = contact->count < kOlpContactMaxPoints ? contact->count : kOlpContactMaxPoints;
    // The load is split evenly over all points, including those that make no rows. The count test
    // keeps the index from going below zero, and the table limits a contact to four points.
    float load = count > 0 ? contact->load * kShare[count - 1] : 0.0f;
    V3d n = contact->normal;
    V3d centreA = CentreOf(dynA), centreB = CentreOf(dynB);
    for (uint32_t i = 0; i < count; ++i) {
        const OlpContactPoint& point = contact->points[i];
        const OlpContactProperties* props = point.properties;
        // A missing block reads as no flags, so each later use of `props` sits behind a flag that
        // only a present block can set.
        uint32_t propFlags = props != nullptr ? props->flags : 0;
        if ((propFlags & kOlpPropNoRows) != 0) {
            continue;
        }
        V3d rA = point.position - centreA, rB = point.position - centreB;
        V3d vrel = point.targetVelocity + PointVelocity(dynA, rA) - PointVelocity(dynB, rB);

        OlpConstraintRow row{};
        OlpConstraintJacobian(&row, &n, &rA, &rB, dynA, dynB);
        // Only penetration counts as error; a gap is handled through the bias below.
        row.error = point.separation <= 0.0f ? point.separation : 0.0f;
        bool given = (propFlags & kOlpPropNormalValues) != 0;
        row.softness[0] = given ? props->normalSoftness[0] : 0.0f;
        row.softness[1] = given ? props->normalSoftness[1] : 0.0f;
        float bounce = given ? props->bounce : contact->bounce;
        row.reduction = given ? props->reduction : kOlpRowReduction;
        float approach = Dot(n, vrel);
        // With stepArgument 60 the threshold is -0.06: an approach of -0.05 gets no bounce, while
        // -2 with bounce 0.5 gets a target of 1.
        float restitution = approach < -0.001f * stepArgument ? -approach * bounce : 0.0f;
        // A point still apart may close its gap this step, no more: without
        // this the body would hover at the contact distance. When the gap
        // closes within the step the restitution target holds.
        bool reaches = -approach >= point.separation * stepArgument;
        // With a gap of 0.01 and stepArgument 60, the closing speed allowed is 0.6. An approach of
        // -0.3 does not reach, so the bias is -0.6; one of -2 does, and takes the restitution
        // target.
        row.bias = point.separation > 0.0f && !reaches ? -point.separation * stepArgument : restitution;
        // A lower bound of zero lets the row push the bodies apart but never pull them together.
        row.bounds[0] = row.bounds[2] = 0.0f;
        row.bounds[1] = row.bounds[3] = kOlpRowUnbounded;
        row.tag = OlpContactRowTag(i, 0);
        OlpConstraintAddRow(store, &row);

        if ((contact->flags & kOlpContactNoFriction) != 0) {
            continue;
        }
        V3d directions[2];
        // A given direction is used as it stands, without normalising; the second is perpendicular
        // to it and the normal.
        if ((propFlags & kOlpPropFrictionDirection) != 0) {
            directions[0] = props->frictionDirection;
            directions[1] = Cross(n, directions[0]);
        } else {
            V3d u = Cross(n, vrel);
            // Almost no sliding leaves no usable direction, so a fixed axis is crossed with the
            // normal instead: x, or y when the normal lies nearly along x and that product would
            // vanish.
            if (LengthSq(u) < 0.0001f) {
                u = std::fabs(n.x) >= 0.99f ? Cross(n, V3d{0, 1, 0}) : Cross(n, V3d{1, 0, 0});
            }
            u = Normalized(u);
            V3d nu = Cross(n, u);
            // nu points against the slip, so both directions lie at 45 degrees to the slip line
            // and share it equally. For n = z and slip along x, they are (0.707, 0.707, 0) and
            // (-0.707, 0.707, 0).
            directions[0] = (u - nu) * 0.70710677f;
            directions[1] = (u + nu) * 0.70710677f;
        }
        for (int f = 0; f < 2; ++f) {
            OlpConstraintRow friction{};
            OlpConstraintJacobian(&friction, &directions[f], &rA, &rB, dynA, dynB);
            // Dividing by the square root of two makes both rows at their limit combine to load
            // times slide: 10 x 0.5 gives 3.54 per row and 5 together.
            float bound = load * contact->slide * 0.70710677f;
            if ((propFlags & kOlpPropFrictionBounds) != 0) {
                bound = props->frictionBound[f];
                friction.softness[0] = props->frictionSoftness[f];
            }
            // Error and bias stay zero from the initialiser, so friction corrects no position
            // drift.
            friction.reduction = 0.0f;
            friction.bounds[0] = 0.0f;
            friction.bounds[1] = kOlpRowUnbounded;
            friction.bounds[2] = -bound;
            friction.bounds[3] = bound;
            friction.tag = OlpContactRowTag(i, 1 + f);
            OlpConstraintAddRow(store, &friction);
        }
    }
    OlpConstraintClose(store);
}

bool OlpConstraintSpring(float k, float c, float h, float s, float softness[2])
{
    float denominator = h * k + c;
    // Written as a negated test so that NaN is refused too; `softness` is then left untouched.
    if (!(denominator > 0.0f)) {
        return false;
    }
    float gamma = 1.0f / denominator;
    // Equals max(gamma, 0.1 s) - s, so the two cases meet without a jump. With h k = 1, c = 1 and
    // s = 0.1, gamma is 0.5 and the values are 0.4 and 0.5.
    softness[0] = gamma >= 0.1f * s ? gamma - s : -0.9f * s;
    softness[1] = gamma * h * k;
    return true;
}
