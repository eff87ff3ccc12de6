/*
 * Advances a physics world by one step and lays out the working memory that the step uses. The
 * collision half gathers far-field pairs, turns them into contacts, partitions objects into
 * islands and adds contacts with the context's volumes; the solve half sizes and solves the
 * islands in batches, moves the parts and puts slow objects to sleep. The stages pass data on
 * through the pipeline's own lists and counts, so they depend on their order, and the rest flag
 * set by the partition decides which islands later stages skip. The pair list is scratch: volume
 * pairs and the continuous pass overwrite the far-field pairs. Lists are carved from one or two
 * blocks by running the same layout code twice, first to measure and then to place.
 */
#include "physics/core/pipeline/pipeline.h"

#include <cmath>
#include <initializer_list>

#include "physics/core/contact/contact.h"
#include "physics/core/context/context.h"
#include "physics/core/dyn/dyn.h"
#include "physics/core/farfield/farfield.h"
#include "physics/core/integrator/integrator.h"
#include "physics/core/joint/joint.h"
#include "physics/core/manager/activation.h"
#include "physics/core/manager/manager.h"
#include "physics/core/object/object.h"
#include "physics/core/pipeline/settling.h"
#include "physics/core/solver/cpu.h"
#include "physics/core/utils/memory.h"
#include "physics/core/utils/vec3.h"
#include "physics/core/volume/dispatch.h"

using namespace olp;

namespace {

/// Lays out or measures the lists: with a null base only the cursor moves.
struct Layout
{
    uint8_t* base;
    // Bytes handed out so far, counted from the base; at the end of a measuring run this is the
    // size to allocate.
    size_t used;

    // Both the start and the length are rounded to 16, so lists are 16-byte aligned when the base
    // is. With 20 bytes used, three uint32_t start at 32 and leave 48 used. A count of zero takes
    // no bytes, and its pointer then equals the next list's start.
    template <typename T> T* Take(size_t count)
    {
        size_t at = Round16(used);
        used = at + Round16(sizeof(T) * count);
        return base != nullptr ? reinterpret_cast<T*>(base + at) : nullptr;
    }
};

uint32_t Word(const OlpContextParams* params, OlpContextParam index)
{
    return params->words[index];
}

/// The working-memory groups that layout flag bits may move into the shared
/// block, by bit, and the phases of the step in which each lives: groups of
/// different phases are never alive together, so in the shared block each
/// phase's groups start again at its base. The narrow-phase workspace (bit
/// 3) stays in the own block whatever its bit: it holds the touch records,
/// which objects point at from one step to the next, and the triangle
/// volumes the contacts refer to until the solve. There are no separate
/// contact index lists (bit 5): the contacts are indexed in place.
constexpr uint32_t kGroupSizing = 0;     ///< stage 5
constexpr uint32_t kGroupPartition = 1;  ///< stage 3
constexpr uint32_t kGroupContinuous = 2; ///< stage 9
constexpr uint32_t kGroupSolver = 4;     ///< stage 7
constexpr uint32_t kGroupPoints = 6;     ///< stages 6 to 8: the contact-point blocks
// One row per phase. A row naming the same group twice holds a single group, and the layout loops
// skip the second entry so that it is not taken twice.
constexpr uint32_t kPhases[3][2] = {
    {kGroupSizing, kGroupSizing}, {kGroupPartition, kGroupContinuous}, {kGroupSolver, kGroupPoints}};

/// Lays one group out at the layout's cursor (or measures it).
void TakeGroup(OlpPipeline* p, uint32_t group, Layout* l, const OlpContextParams* params, bool solver)
{
    const uint32_t objects = Word(params, kOlpParamObjects);
    const uint32_t freeJoints = Word(params, kOlpParamFreeJoints);
    const uint32_t active = Word(params, kOlpParamActiveObjects);
    const uint32_t parts = Word(params, kOlpParamActiveParts);
    const uint32_t contacts = Word(params, kOlpParamContacts);
    // Slot 0 means "no slot", so the per-slot lists need one entry more than the number of usable
    // slots.
    const uint32_t continuous = Word(params, kOlpParamContinuous) + 1;
    // The cursor is derived from the rounded offset, so the layout calls that take a cursor start
    // at an aligned place, just as Take does.
    l->used = Round16(l->used);
    uint8_t* cursor = l->base != nullptr ? l->base + l->used : nullptr;
    switch (group) {
    case kGroupSizing:
        p->partGroups = l->Take<uint32_t>(parts);
        l->used = Round16(l->used);
        // The scratch can be laid out only in real memory, so a measuring run adds its size
        // instead. Size and layout must advance by the same amount, or the lists placed later
        // would run past the block.
        if (l->base == nullptr) {
            l->used += OlpGroupScratchSize(active, objects, freeJoints);
        } else {
            cursor = l->base + l->used;
            OlpGroupScratchLayout(&p->grouping, &cursor, active, objects, freeJoints);
            l->used = static_cast<size_t>(cursor - l->base);
        }
        break;
    case kGroupPartition:
        if (l->base == nullptr) {
            l->used += OlpPartitionSize(active, objects, freeJoints);
        } else {
            OlpPartitionLayout(&p->partition, &cursor, active, objects, freeJoints);
            l->used = static_cast<size_t>(cursor - l->base);
        }
        break;
    case kGroupContinuous:
        p->continuous.objects = l->Take<OlpObj*>(continuous);
        p->continuous.poses = l->Take<Matrix>(continuous);
        p->continuous.orientations = l->Take<Quaternion>(continuous);
        p->continuous.swept = l->Take<OlpBBox>(continuous);
        p->continuous.time = l->Take<float>(continuous);
        // Indexed by object id, not by slot, hence sized by all objects rather than by the
        // continuous capacity.
        p->continuous.slots = l->Take<uint16_t>(objects);
        break;
    case kGroupSolver:
        if (solver) {
            // The batch limit counts groups of four rows, as do the island sums, while the solver
            // arrays are sized in single rows.
            const uint32_t rows = 4 * Word(params, kOlpParamBatchRows);
            const uint32_t constraints = contacts + Word(params, kOlpParamJoints);
            // The solver pointer is set only when placing. A pipeline built without a context
            // takes no solver arrays and keeps the pointer null.
            if (l->base != nullptr) {
                OlpSolverWorkLayout(&p->solverRecord, cursor, rows, parts, constraints, active + 1);
                p->solver = &p->solverRecord;
            }
            l->used += OlpSolverWorkArraysSize(rows, parts, constraints, active + 1);
        }
        break;
    case kGroupPoints:
        p->impulses = l->Take<OlpContactImpulse>(contacts);
        p->warm = l->Take<OlpContactWarm>(contacts);
        break;
    default:
        break;
    }
}

bool Shared(uint32_t flags, uint32_t group)
{
    return ((flags >> group) & 1u) != 0;
}

/// The own block: the lists that live from step to step and every group
/// whose layout bit is clear (the narrow-phase workspace comes after).
void LayOutOwn(OlpPipeline* p, Layout* l, const OlpContextParams* params, bool solver)
{
    const uint32_t freeJoints = Word(params, kOlpParamFreeJoints);
    const uint32_t active = Word(params, kOlpParamActiveObjects);
    const uint32_t parts = Word(params, kOlpParamActiveParts);
    const uint32_t pairs = Word(params, kOlpParamPairs);
    const uint32_t contacts = Word(params, kOlpParamContacts);
    const uint32_t flags = Word(params, kOlpParamLayoutFlags);
    p->objects = l->Take<OlpObj*>(active);
    p->pairs = l->Take<OlpPair>(pairs);
    p->batchPairs = l->Take<OlpBatchPair>(pairs);
    p->joints = l->Take<OlpJoint*>(freeJoints);
    p->islands.objects = l->Take<OlpObj*>(active);
    p->islands.joints = l->Take<OlpJoint*>(freeJoints);
    p->islands.islands = l->Take<OlpIsland>(active);
    p->contacts = l->Take<OlpContact>(contacts);
    p->partRows = l->Take<uint32_t>(parts);
    l->used = Round16(l->used);
    if (l->base == nullptr) {
        l->used += OlpContactCacheSize(contacts);
    } else {
        uint8_t* cursor = l->base + l->used;
        OlpContactCacheInit(&p->cache, &cursor, contacts);
        l->used = static_cast<size_t>(cursor - l->base);
    }
    for (const auto& phase : kPhases) {
        for (uint32_t k = 0; k < 2; ++k) {
            // A group goes here when its layout bit is clear; LayOutShared makes the opposite
            // test, so each listed group lands in exactly one of the two blocks.
            if (!Shared(flags, phase[k]) && (k == 0 || phase[1] != phase[0])) {
                TakeGroup(p, phase[k], l, params, solver);
            }
        }
    }
    // The narrow-phase workspace is placed directly at this offset, so the offset has to be a
    // multiple of 16.
    l->used = Round16(l->used);
}

/// The shared block: each phase's groups from the base; its size is the
/// largest phase.
size_t LayOutShared(OlpPipeline* p, uint8_t* base, const OlpContextParams* params, bool solver)
{
    const uint32_t flags = Word(params, kOlpParamLayoutFlags);
    size_t largest = 0;
    for (const auto& phase : kPhases) {
        // Each phase starts with a fresh layout at the same base, so phases overlap while the
        // groups within a phase follow one another. Phases of 1000, 4000 and 3000 bytes need a
        // block of 4000.
        Layout l{base, 0};
        for (uint32_t k = 0; k < 2; ++k) {
            if (Shared(flags, phase[k]) && (k == 0 || phase[1] != phase[0])) {
                TakeGroup(p, phase[k], &l, params, solver);
            }
        }
        largest = l.used > largest ? l.used : largest;
    }
    return Round16(largest);
}

// Null for a pipeline without a context. The stages test this before they reach for the far field
// or the dynamics arrays.
OlpMgr* Manager(const OlpPipeline* p)
{
    return p->context != nullptr ? p->context->manager : nullptr;
}

// Set by the partition stage when nothing in the island is awake, and by the solve stage on an
// island it had to drop. Sizing, motion and sleep pass over such islands.
bool AtRest(const OlpIsland& island)
{
    return (island.flags & kOlpIslandAtRest) != 0;
}

/// The object at a present end that has a manager; null otherwise.
OlpObj* EndObject(void* object, uint32_t part)
{
    // The pointer is untyped, so the part number has to pass before it may be read as an object.
    if (object == nullptr || part >= 0xFFFF) {
        return nullptr;
    }
    auto* obj = static_cast<OlpObj*>(object);
    return obj->manager != nullptr ? obj : nullptr;
}

// An end without an object, or with an object that has no manager, counts as still.
bool Moving(void* object, uint32_t part)
{
    OlpObj* obj = EndObject(object, part);
    return obj != nullptr && OlpMgrIsObjectAwake(obj->manager, obj);
}

/// The far-field pairs as the narrow phase reads them.
void ToBatchPairs(OlpPipeline* p, const OlpPair* pairs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const OlpPair& pair = pairs[i];
        // A part-pair matrix applies only when an object is paired with itself. The selector test
        // keeps a volume pointer from being read as an object.
        const OlpBitMatrix* partPairs = pair.a == pair.b && pair.selectorA != kOlpPairVolume
                                            ? static_cast<OlpObj*>(pair.a)->partPairs
                                            : nullptr;
        p->batchPairs[i] = {pair.a, pair.selectorA, pair.b, pair.selectorB, partPairs};
    }
}

// Copies the far field's margin and exclusion matrix into the batch, so a change to either reaches
// the next pass. It must run before a contact or impact pass and needs a manager.
void PrepareBatch(OlpPipeline* p)
{
    OlpMgr* mgr = Manager(p);
    p->batch.contactDistance = mgr->farfield->margin;
    p->batch.groupExclusion = mgr->farfield->exclusion;
}

// Rebuilds the batch pairs from index 0 and writes at most `room` contacts at `out`. The result is
// the number of contacts, which callers add to their own count.
uint32_t ContactPass(OlpPipeline* p, uint32_t pairCount, OlpContact* out, uint32_t room)
{
    ToBatchPairs(p, p->pairs, pairCount);
    return OlpBatchContactPass(&p->batch, p->batchPairs, pairCount, OlpBatchObjectBox, Manager(p)->farfield,
                               out, room);
}

/// True when the boxes are apart by no more than `margin` on every axis.
bool Near(const OlpBBox& a, const OlpBBox& b, float margin)
{
    // Per axis both differences must be within the margin; where the boxes overlap, both are
    // negative or zero. With a spanning 0 to 1 and b 1.5 to 2 the gap is 0.5, so a margin of 0.6
    // passes and 0.4 fails.
    return margin >= a.min.x - b.max.x && margin >= b.min.x - a.max.x && margin >= a.min.y - b.max.y &&
           margin >= b.min.y - a.max.y && margin >= a.min.z - b.max.z && margin >= b.min.z - a.max.z;
}

float PartTravel(const OlpDynArrays* arrays, const OlpDyn* dyn, float radius, float step)
{
    const OlpDynMotion& v = arrays->velocity[dyn->index];
    return ((Length(dyn->centre) + radius) * Length(v.angular) + Length(v.linear)) * step;
}

// The radius is measured from the volume's origin, not from its sphere's centre, so it holds for
// any rotation: a sphere of radius 1 centred 2 away gives 3. A part without a volume or a sphere
// gives 0 and is treated as a point.
float BoundingRadius(const OlpVolume* volume)
{
    OlpSphere sphere{};
    if (volume == nullptr || OlpVolumeGetBoundingSphere(volume, nullptr, &sphere) == nullptr) {
        return 0.0f;
    }
    return sphere.radius + Length(sphere.centre);
}

// The "always" flag decides first, and without the "fast" flag the speed is not looked at.
// Otherwise one fast part is enough to make the whole object fast.
bool IsFast(const OlpPipeline* p, const OlpDynArrays* arrays, const OlpObj* object)
{
    if ((object->flags & kOlpObjFlagContinuousAlways) != 0) {
        return true;
    }
    if ((object->flags & kOlpObjFlagContinuousFast) == 0) {
        return false;
    }
    for (uint32_t i = 0; i < object->partCount; ++i) {
        const OlpObjPart& part = object->parts[i];
        if (part.dyn == nullptr || part.volume == nullptr) {
            continue;
        }
        // A part that moves less than half its thinnest width in a step
        // cannot pass anything: the step's overlap still has its centre on
        // the near side, and the contact pass pushes it back out.
        float r = BoundingRadius(part.volume);
        float t = PartTravel(arrays, part.dyn, r, p->timeStep);
        // This equals the margin plus half the core thickness: margin 0.01 and thickness 0.08 give
        // 0.05.
        float half =
            0.5f * (2.0f * part.volume->margin + part.volume->descriptor->getCoreThickness(part.volume));
        // The travel must also exceed a fraction of the part's radius. With half 0.05, r 2 and
        // fraction 0.05, a travel of 0.08 passes the first test but not the second, which asks for
        // more than 0.1, so the part is not fast.
        if (half < t && r * p->fastFraction < t) {
            return true;
        }
    }
    return false;
}

// The type's hook is optional. The bounds are refreshed either way, and after the hook has run.
void WriteBack(OlpObj* object)
{
    if (object->type != nullptr && object->type->writeBack != nullptr) {
        object->type->writeBack(object);
    }
    OlpObjUpdateBounds(object);
}

/// Steps 1-2 of the motion stage: fast objects take slots and save poses.
void TakeFastObjects(OlpPipeline* p, OlpDynArrays* arrays)
{
    OlpPipelineContinuous& cc = p->continuous;
    // Zero marks an object as not taken. Without this clearing, slots of an earlier step, or other
    // data when these lists lie in the shared block, would be read as slots.
    for (uint32_t i = 0; i < p->partition.nodeCapacity; ++i) {
        cc.slots[i] = 0;
    }
    cc.objectCount = 0;
    // Slots are handed out from 1, because 0 means that an object has none.
    cc.slotCount = 1;
    for (uint32_t n = 0; n < p->islands.count; ++n) {
        const OlpIsland& island = p->islands.islands[n];
        if (AtRest(island)) {
            continue;
        }
        for (uint32_t o = 0; o < island.objectCount; ++o) {
            OlpObj* object = island.objects[o];
            // An object without parts has nothing to sweep, and an id beyond the node capacity has
            // no entry in the slot table.
            if (object->partCount == 0 || object->id >= p->partition.nodeCapacity ||
                !IsFast(p, arrays, object)) {
                continue;
            }
            uint32_t slot = OlpPipelineContinuousSlot(&cc, object->partCount, p->continuousCapacity);
            // When the slots run out the object is left out of the continuous pass and keeps the
            // plain full-step move.
            if (slot == 0) {
                continue;
            }
            cc.slots[object->id] = static_cast<uint16_t>(slot);
            cc.objects[cc.objectCount++] = object;
            // One time per object, kept at its first slot. It starts at the full step, so an
            // object for which no earlier impact is recorded moves all the way.
            cc.time[slot] = p->timeStep;
            // These poses must be saved before the parts are integrated, because the sweep needs
            // the start of the step and the rewind restores it.
            for (uint32_t k = 0; k < object->partCount; ++k) {
                const OlpDyn* dyn = object->parts[k].dyn;
                if (dyn != nullptr) {
                    cc.poses[slot + k] = arrays->pose[dyn->index];
                    cc.orientations[slot + k] = arrays->orientation[dyn->index];
                }
            }
        }
    }
}

/// Step 5: swept boxes, poses put back to the start of the step.
void SweepAndRewind(OlpPipeline* p, OlpDynArrays* arrays)
{
    OlpPipelineContinuous& cc = p->continuous;
    for (uint32_t i = 0; i < cc.objectCount; ++i) {
        OlpObj* object = cc.objects[i];
        uint32_t slot = cc.slots[object->id];
        OlpBBox merged{};
        bool first = true;
        for (uint32_t k = 0; k < object->partCount; ++k) {
            const OlpDyn* dyn = object->parts[k].dyn;
            if (dyn == nullptr) {
                continue;
            }
            // The radius reaches from the pose's position over the whole part in any orientation,
            // so the box can ignore rotation. A move from x = 0 to x = 2 with radius 0.5 gives
            // -0.5 to 2.5 on that axis.
            float r = BoundingRadius(object->parts[k].volume) + Length(dyn->centre);
            V3d from = cc.poses[slot + k].pos;
            V3d to = arrays->pose[dyn->index].pos;
            OlpBBox box;
            box.max = {std::fmax(from.x, to.x) + r, std::fmax(from.y, to.y) + r, std::fmax(from.z, to.z) + r};
            box.min = {std::fmin(from.x, to.x) - r, std::fmin(from.y, to.y) - r, std::fmin(from.z, to.z) - r};
            box.maxPad = box.minPad = 0.0f;
            if (first) {
                merged = box;
                first = false;
            } else {
                OlpBBoxMerge(&merged, &merged, &box);
            }
            // The pose goes back only after the box has been built, since the box needs the end
            // position that this line overwrites.
            arrays->pose[dyn->index] = cc.poses[slot + k];
            arrays->orientation[dyn->index] = cc.orientations[slot + k];
        }
        cc.swept[slot] = merged;
        // Only the hook is called here, not WriteBack: the bounds must become the swept box, not
        // the box of the rewound pose.
        if (object->type != nullptr && object->type->writeBack != nullptr) {
            object->type->writeBack(object);
        }
        // With the swept box as its bounds, the object is paired with whatever lies along its
        // path. If no part has dynamics there is no box, and the bounds stay as they were.
        if (!first) {
            OlpMgrUpdateObjectBounds(object->manager, object, &merged);
        }
    }
}

/// Steps 6-7: impact times, then each taken object moves up to its impact.
void ImpactAndMove(OlpPipeline* p, OlpDynArrays* arrays)
{
    OlpPipelineContinuous& cc = p->continuous;
    OlpMgr* mgr = Manager(p);
    // This overwrites the pair list from the start; contacts were already made from the earlier
    // pairs, which are no longer needed.
    uint32_t count =
        OlpMgrCollectPairs(mgr, cc.objects, cc.objectCount, p->pairs, p->pairCapacity, kOlpPairClassAll);
    // The count has to be stored before the volume pairs are collected, because those are appended
    // behind it.
    p->pairCount = count;
    OlpPipelineCollectVolumePairs(p, cc.objects, cc.objectCount);
    ToBatchPairs(p, p->pairs, p->pairCount);
    PrepareBatch(p);
    OlpBatchTimeOfImpactPass(&p->batch, p->batchPairs, p->pairCount, cc.slots, cc.swept, cc.time,
                             cc.slotCount, p->timeStep, OlpBatchObjectBox, mgr->farfield);
    for (uint32_t i = 0; i < cc.objectCount; ++i) {
        OlpObj* object = cc.objects[i];
        // All parts of an object use the one time kept at its first slot, so they advance by the
        // same part of the step from their rewound poses.
        float time = cc.time[cc.slots[object->id]];
        for (uint32_t k = 0; k < object->partCount; ++k) {
            if (object->parts[k].dyn != nullptr) {
                OlpIntegrateBody(arrays, object->parts[k].dyn->index, time);
            }
        }
        // Replaces the swept bounds with those of the final pose.
        WriteBack(object);
    }
}

/// The dynamics row of a contact end's part; kNoRow when the end is not an
/// active part.
constexpr uint32_t kNoRow = 0xFFFFFFFFu;

// Combines the checks for an active end, a part number in range, a part with dynamics and a row
// below `rows`, so callers need to test for kNoRow only.
uint32_t EndRow(const void* object, uint32_t part, uint32_t rows)
{
    if (!OlpPartitionActiveEnd(object, part)) {
        return kNoRow;
    }
    const auto* obj = static_cast<const OlpObj*>(object);
    const OlpDyn* dyn = part < obj->partCount ? obj->parts[part].dyn : nullptr;
    return dyn != nullptr && dyn->index < rows ? dyn->index : kNoRow;
}

// Adds or subtracts the contact's row groups at both ends. The amount comes from the contact's
// present points, so a contact must be subtracted before its points change.
void CountContact(uint32_t* groups, const OlpContact* c, uint32_t rows, int32_t sign)
{
    const uint32_t g = OlpContactRowGroups(c);
    for (uint32_t row : {EndRow(c->objectA, c->partA, rows), EndRow(c->objectB, c->partB, rows)}) {
        if (row != kNoRow) {
            groups[row] = sign > 0 ? groups[row] + g : groups[row] - g;
        }
    }
}

/// A part whose row groups exceed the island block keeps, of the contacts
/// that touch it, the first (block) cut to their deepest point; the later
/// ones are emptied.
void LimitPartContacts(OlpPipeline* p, const OlpIsland& island, uint32_t rows)
{
    uint32_t* groups = p->partGroups;
    // The counters hold values from earlier islands, so the rows of this island's parts are zeroed
    // before anything is added.
    for (uint32_t o = 0; o < island.objectCount; ++o) {
        const OlpObj* object = island.objects[o];
        for (uint32_t k = 0; k < object->partCount; ++k) {
            const OlpDyn* dyn = object->parts[k].dyn;
            if (dyn != nullptr && dyn->index < rows) {
                groups[dyn->index] = 0;
            }
        }
    }
    auto jointGroups = [&](const OlpJoint* joint) {
        // Rounds up to whole groups of four: a joint with five rows takes two groups.
        uint32_t g = (OlpConstraintJointRowCount(joint) + 3) / 4;
        for (const OlpJointEnd& end : joint->ends) {
            uint32_t row = EndRow(end.pointer, end.part, rows);
            if (row != kNoRow) {
                groups[row] += g;
            }
        }
    };
    for (uint32_t j = 0; j < island.jointCount; ++j) {
        jointGroups(island.joints[j]);
    }
    // An object's own joints are not in the island's joint list, yet their rows load the same
    // parts.
    for (uint32_t o = 0; o < island.objectCount; ++o) {
        for (uint32_t j = 0; j < island.objects[o]->jointCount; ++j) {
            jointGroups(island.objects[o]->joints[j]);
        }
    }
    for (const OlpContact* c = island.firstContact; c != nullptr; c = c->listLink) {
        CountContact(groups, c, rows, 1);
    }
    const uint32_t limit = p->islandBlockRows;
    for (const OlpContact* c = island.firstContact; c != nullptr; c = c->listLink) {
        for (uint32_t row : {EndRow(c->objectA, c->partA, rows), EndRow(c->objectB, c->partB, rows)}) {
            if (row == kNoRow || groups[row] <= limit) {
                continue;
            }
            // With a limit of 4 and six contacts on the part, the first four in the chain are cut
            // to one point and the last two are emptied. Emptied contacts stay in the chain with a
            // count of 0 and are skipped by later rounds.
            uint32_t kept = 0;
            for (OlpContact* t = island.firstContact; t != nullptr; t = t->listLink) {
                if (t->count == 0 || (EndRow(t->objectA, t->partA, rows) != row &&
                                      EndRow(t->objectB, t->partB, rows) != row)) {
                    continue;
                }
                // Taken off with the old point count and added back with the new one, so the
                // counters of both ends stay right, including that of the other part.
                CountContact(groups, t, rows, -1);
                if (kept++ < limit) {
                    OlpContactReduceToDeepest(t);
                    CountContact(groups, t, rows, 1);
                } else {
                    t->count = 0;
                }
            }
        }
    }
}

} // namespace

// Reserves `parts` consecutive slots and returns the first, or 0 when they do not fit, which
// leaves the count unchanged. With capacity 8 and a count of 1, five parts get slot 1 and the
// count becomes 6; four more would need slot 9 and get 0, while three get slot 6.
uint32_t OlpPipelineContinuousSlot(OlpPipelineContinuous* continuous, uint32_t parts, uint32_t capacity)
{
    if (parts == 0 || (parts - 1u) + continuous->slotCount > capacity) {
        return 0;
    }
    uint32_t slot = continuous->slotCount;
    continuous->slotCount += parts;
    return slot;
}

// Any CPU mode other than zero selects the SSE solver, and zero selects the scalar one.
int32_t OlpCpuGetSolverMode()
{
    OlpCpuDetect();
    return OlpCpuGetMode() != 0 ? kOlpSolverModeSse : kOlpSolverModeScalar;
}

// The structure is cleared without looking at it, so a pipeline that still holds blocks must go
// through OlpPipelineDeinit first. On failure the result is null and the pipeline is left empty.
// Lengths and linear limits follow `scale`, angular limits do not.
OlpPipeline* OlpPipelineInit(OlpPipeline* pipeline, OlpContext* context, const OlpContextParams* params,
                             float scale)
{
    *pipeline = {};
    const size_t narrow = OlpBatchAreaSize(params);
    if (narrow == 0) {
        return nullptr;
    }
    // Measure both blocks, then take them; a block that cannot be had
    // leaves nothing taken.
    const bool solver = context != nullptr;
    // The measuring run leaves null list pointers in the pipeline; the placing run below fills
    // them in.
    Layout measure{nullptr, 0};
    LayOutOwn(pipeline, &measure, params, solver);
    const size_t own = measure.used + narrow;
    const size_t shared = LayOutShared(pipeline, nullptr, params, solver);
    auto* block = static_cast<uint8_t*>(OlpAlignedAlloc(own, 16, kOlpMemoryHint));
    // The shared block is requested only when some group uses it, so a null pointer here is a
    // failure only if its size is not zero.
    uint8_t* sharedBlock = block != nullptr && shared > 0
                               ? static_cast<uint8_t*>(OlpAlignedAlloc(shared, 16, kOlpMemoryHint))
                               : nullptr;
    if (block == nullptr || (shared > 0 && sharedBlock == nullptr)) {
        OlpAlignedFree(block);
        *pipeline = {};
        return nullptr;
    }
    // Clearing comes before placement, so whatever the layout and init calls write into the blocks
    // is kept.
    OlpMemFill(block, 0, own);
    if (sharedBlock != nullptr) {
        OlpMemFill(sharedBlock, 0, shared);
    }
    // The same parameters and solver flag as in the measuring run give the same offsets. That is
    // why the narrow-phase workspace can start at the measured end of the lists.
    Layout place{block, 0};
    LayOutOwn(pipeline, &place, params, solver);
    LayOutShared(pipeline, sharedBlock, params, solver);
    OlpBatchAreaInit(&pipeline->batch, block + measure.used, params);
    pipeline->block = block;
    pipeline->ownSize = own;
    pipeline->shared = sharedBlock;
    pipeline->sharedSize = shared;

    pipeline->context = context;
    pipeline->maxPosIterations = 100;
    pipeline->maxVelIterations = 300;
    // Linear limits are multiplied by the scale: at scale 100 the rest speed becomes 10, while the
    // angular limits below stay the same.
    pipeline->restLinearVelocity = 0.1f * scale;
    pipeline->restAngularVelocity = 0.6f;
    pipeline->restLinearAcceleration = 2.0f * scale;
    pipeline->restAngularAcceleration = 10000.0f;
    pipeline->fastFraction = 0.05f;
    pipeline->continuousCapacity = Word(params, kOlpParamContinuous);
    pipeline->batchRows = Word(params, kOlpParamBatchRows);
    pipeline->islandBlockRows = Word(params, kOlpParamIslandRows);
    if (pipeline->islandBlockRows > pipeline->batchRows) {
        pipeline->islandBlockRows = pipeline->batchRows; // an island must fit one batch
    }
    pipeline->mode = OlpCpuGetSolverMode();
    pipeline->posTolerance = 1e-5f;
    pipeline->velTolerance = 1e-5f;
    pipeline->options = 1;
    pipeline->layoutFlags = Word(params, kOlpParamLayoutFlags);
    pipeline->objectCapacity = Word(params, kOlpParamActiveObjects);
    pipeline->pairCapacity = Word(params, kOlpParamPairs);
    pipeline->contactCapacity = Word(params, kOlpParamContacts);
    pipeline->jointCapacity = Word(params, kOlpParamFreeJoints);
    pipeline->partRowCapacity = Word(params, kOlpParamActiveParts);
    pipeline->islands.capacity = Word(params, kOlpParamActiveObjects);
    pipeline->islands.jointCapacity = pipeline->jointCapacity;
    pipeline->batch.scale = scale;
    pipeline->cache.pointTolerance = 0.05f * scale;
    // The kernels must match the mode handed to the solver, so they are picked after the mode is
    // set.
    pipeline->kernels = OlpSolverKernelsForMode(pipeline->mode);
    pipeline->commonKernel = OlpSolveCommon;
    return pipeline;
}

// Allocates the structure and, through the init, its blocks; release the result with
// OlpPipelineDestroy. If the init fails it has already given back its blocks, so only the
// structure is freed here.
OlpPipeline* OlpPipelineCreate(OlpContext* context, const OlpContextParams* params, float scale)
{
    auto* pipeline = static_cast<OlpPipeline*>(OlpAlignedAlloc(sizeof(OlpPipeline), 16, kOlpMemoryHint));
    if (pipeline == nullptr) {
        return nullptr;
    }
    if (OlpPipelineInit(pipeline, context, params, scale) == nullptr) {
        OlpAlignedFree(pipeline);
        return nullptr;
    }
    return pipeline;
}

// Frees the blocks but not the structure itself. The list pointers are not reset, so the pipeline
// must be initialised again before a stage is run on it.
int32_t OlpPipelineDeinit(OlpPipeline* pipeline)
{
    OlpAlignedFree(pipeline->block);
    OlpAlignedFree(pipeline->shared);
    pipeline->solver = nullptr;
    pipeline->block = nullptr;
    pipeline->shared = nullptr;
    return 1;
}

int32_t OlpPipelineDestroy(OlpPipeline* pipeline)
{
    if (pipeline != nullptr) {
        OlpPipelineDeinit(pipeline);
        OlpAlignedFree(pipeline);
    }
    return 1;
}

// Needed when stages are called one at a time; the combined calls set the step themselves.
void OlpPipelineSetTimeStep(OlpPipeline* pipeline, float step)
{
    pipeline->timeStep = step;
}

void OlpPipelineSetGravity(OlpPipeline* pipeline, const float gravity[3])
{
    pipeline->gravity = {gravity[0], gravity[1], gravity[2]};
}

// Read when the solve stage fills its settings, so a change counts from the next solve on.
void OlpPipelineSetMaxVelIterations(OlpPipeline* pipeline, uint32_t limit)
{
    pipeline->maxVelIterations = limit;
}

void OlpPipelineSetMaxPosIterations(OlpPipeline* pipeline, uint32_t limit)
{
    pipeline->maxPosIterations = limit;
}

OlpPipeline* OlpPipelineSetPosTolerance(OlpPipeline* pipeline, float tolerance)
{
    pipeline->posTolerance = tolerance;
    return pipeline;
}

OlpPipeline* OlpPipelineSetVelTolerance(OlpPipeline* pipeline, float tolerance)
{
    pipeline->velTolerance = tolerance;
    return pipeline;
}

// Changes bit 0 alone and keeps the rest: switching off turns 5 into 4, switching on turns 4 into
// 5.
OlpPipeline* OlpPipelineSetOption(OlpPipeline* pipeline, int32_t on)
{
    pipeline->options = on != 0 ? pipeline->options | 1u : pipeline->options & ~1u;
    return pipeline;
}

OlpPipeline* OlpPipelineSetRestLinearVelocity(OlpPipeline* pipeline, float value)
{
    pipeline->restLinearVelocity = value;
    return pipeline;
}

OlpPipeline* OlpPipelineSetRestLinearAcceleration(OlpPipeline* pipeline, float value)
{
    pipeline->restLinearAcceleration = value;
    return pipeline;
}

OlpPipeline* OlpPipelineSetRestAngularVelocity(OlpPipeline* pipeline, float value)
{
    pipeline->restAngularVelocity = value;
    return pipeline;
}

OlpPipeline* OlpPipelineSetRestAngularAcceleration(OlpPipeline* pipeline, float value)
{
    pipeline->restAngularAcceleration = value;
    return pipeline;
}

// Held to the batch limit as in the init: 500 with a batch limit of 256 gives 256. The same value
// limits the row groups of a single part.
OlpPipeline* OlpPipelineSetIslandBlockRows(OlpPipeline* pipeline, uint32_t rows)
{
    pipeline->islandBlockRows = rows < pipeline->batchRows ? rows : pipeline->batchRows;
    return pipeline;
}

OlpPipeline* OlpPipelineSetCommonKernel(OlpPipeline* pipeline, OlpPipelineCommonKernel kernel)
{
    pipeline->commonKernel = kernel;
    return pipeline;
}

OlpPipeline* OlpPipelineFarfieldStage(OlpPipeline* pipeline)
{
    OlpMgr* mgr = Manager(pipeline);
    if (mgr == nullptr) {
        return pipeline;
    }
    // Each row gives an array, its capacity and a count that starts at 0. The manager works on
    // this structure, and the counts are copied back afterwards.
    OlpMgrStepLists lists{pipeline->objects, pipeline->objectCapacity, 0,
                          pipeline->pairs,   pipeline->pairCapacity,   0,
                          pipeline->joints,  pipeline->jointCapacity,  0};
    OlpMgrUpdateFarfield(mgr, &lists);
    pipeline->objectCount = lists.objectCount;
    pipeline->pairCount = lists.pairCount;
    pipeline->jointCount = lists.jointCount;
    return pipeline;
}

OlpPipeline* OlpPipelinePairStage(OlpPipeline* pipeline)
{
    if (Manager(pipeline) == nullptr) {
        return pipeline;
    }
    // Self pairs go behind the far-field pairs. Once the list is full, the remaining objects get
    // none in this step.
    for (uint32_t i = 0; i < pipeline->objectCount && pipeline->pairCount < pipeline->pairCapacity; ++i) {
        OlpObj* object = pipeline->objects[i];
        if (object->partCount > 1 && (object->flags & kOlpObjFlagSelfPairs) != 0) {
            pipeline->pairs[pipeline->pairCount++] = {object, kOlpPairWholeObject, object,
                                                      kOlpPairWholeObject, 0};
        }
    }
    // Objects still point at last step's touch records. The pointers must be cleared before the
    // records are reused, or an object would be left pointing at a record that no longer belongs
    // to it.
    for (uint32_t i = 0; i < pipeline->batch.touchCount; ++i) {
        if (pipeline->batch.touches[i].object != nullptr) {
            pipeline->batch.touches[i].object->touches = nullptr;
        }
    }
    pipeline->batch.touchCount = 0;
    PrepareBatch(pipeline);
    // Contacts are written from the start of the list, replacing those of the previous step.
    pipeline->contactCount =
        ContactPass(pipeline, pipeline->pairCount, pipeline->contacts, pipeline->contactCapacity);
    return pipeline;
}

OlpPipeline* OlpPipelinePartitionStage(OlpPipeline* pipeline)
{
    // Reset before the manager test, so that without a manager the later stages find no islands
    // instead of stale ones.
    pipeline->islands.count = 0;
    if (Manager(pipeline) == nullptr) {
        return pipeline;
    }
    OlpPartitionIslands(&pipeline->islands, &pipeline->partition, pipeline->objects, pipeline->objectCount,
                        pipeline->joints, pipeline->jointCount, pipeline->contacts, pipeline->contactCount);
    for (uint32_t n = 0; n < pipeline->islands.count; ++n) {
        OlpIsland& island = pipeline->islands.islands[n];
        // One awake object keeps the whole island moving. The ends of contacts and joints are
        // searched too, because an awake object there may be an inactive one that is not in the
        // island's object list.
        bool moving = false;
        for (uint32_t o = 0; o < island.objectCount && !moving; ++o) {
            moving = OlpMgrIsObjectAwake(island.objects[o]->manager, island.objects[o]);
        }
        for (const OlpContact* c = island.firstContact; c != nullptr && !moving; c = c->listLink) {
            moving = Moving(c->objectA, c->partA) || Moving(c->objectB, c->partB);
        }
        for (uint32_t j = 0; j < island.jointCount && !moving; ++j) {
            const OlpJoint* joint = island.joints[j];
            moving = Moving(joint->ends[0].pointer, joint->ends[0].part) ||
                     Moving(joint->ends[1].pointer, joint->ends[1].part);
        }
        // Assigned rather than combined, so a rest flag left from the previous step does not
        // survive.
        island.flags = moving ? 0u : kOlpIslandAtRest;
    }
    return pipeline;
}

// Tests each volume of the context against each given object and appends the near ones to the pair
// list. It does not reset the list, so the caller sets the pair count first. The result counts
// only the pairs added here, and a full list ends the search early.
uint32_t OlpPipelineCollectVolumePairs(OlpPipeline* pipeline, OlpObj* const* objects, uint32_t count)
{
    OlpContext* context = pipeline->context;
    OlpMgr* mgr = Manager(pipeline);
    if (mgr == nullptr) {
        return 0;
    }
    const OlpFarfield* farfield = mgr->farfield;
    uint32_t added = 0;
    for (uint32_t v = 0; v < context->used; ++v) {
        OlpVolume* volume = context->volumes[v];
        OlpBBox volumeBox;
        // Empty places in the context's volume array, and volumes that yield no box, are skipped.
        if (volume == nullptr || OlpVolumeGetBBox(volume, nullptr, 0, &volumeBox) == nullptr) {
            continue;
        }
        for (uint32_t o = 0; o < count; ++o) {
            if (pipeline->pairCount >= pipeline->pairCapacity) {
                return added;
            }
            OlpObj* object = objects[o];
            const OlpBitMatrix* exclusion = farfield->exclusion;
            // The object's group picks the row and the volume's tag the column: with 32 columns,
            // group 2 and tag 5 test bit 69. An object whose id is beyond the manager's capacity
            // has no group entry and is not excluded.
            if (exclusion != nullptr && object->id < mgr->objectCapacity &&
                OlpBitMatrixGetBit(exclusion,
                                   volume->tag + farfield->groups[object->id] * exclusion->columns)) {
                continue;
            }
            OlpBBox objectBox;
            if (OlpMgrGetFarfieldBox(mgr, object, &objectBox) == nullptr ||
                !Near(objectBox, volumeBox, farfield->margin)) {
                continue;
            }
            // The volume comes first, marked by its selector, which is how ToBatchPairs tells it
            // from an object.
            pipeline->pairs[pipeline->pairCount++] = {volume, kOlpPairVolume, object, kOlpPairWholeObject, 0};
            ++added;
        }
    }
    return added;
}

OlpPipeline* OlpPipelineExtraStage(OlpPipeline* pipeline)
{
    if (Manager(pipeline) == nullptr || pipeline->context->used == 0) {
        return pipeline;
    }
    PrepareBatch(pipeline);
    // Runs after the partition because it needs the rest flags and the island chains. A volume is
    // not an object, so its contacts cannot connect two islands and the partition still holds.
    for (uint32_t n = 0; n < pipeline->islands.count && pipeline->contactCount < pipeline->contactCapacity;
         ++n) {
        OlpIsland& island = pipeline->islands.islands[n];
        if (AtRest(island)) {
            continue;
        }
        // The pair list is reused for each island; earlier contacts are unaffected, since new ones
        // go behind them.
        pipeline->pairCount = 0;
        if (OlpPipelineCollectVolumePairs(pipeline, island.objects, island.objectCount) == 0) {
            continue;
        }
        OlpContact* first = pipeline->contacts + pipeline->contactCount;
        uint32_t made = ContactPass(pipeline, pipeline->pairCount, first,
                                    pipeline->contactCapacity - pipeline->contactCount);
        // Each new contact is put at the head of the chain, so three new ones end up as third,
        // second, first, followed by the older contacts.
        for (uint32_t i = 0; i < made; ++i) {
            first[i].listLink = island.firstContact;
            island.firstContact = &first[i];
        }
        pipeline->contactCount += made;
    }
    return pipeline;
}

// Counts row groups per active end: a contact of three groups counts six between two active
// objects, but three against an inactive one. The sum is compared with the island's block limit.
uint32_t OlpIslandRowGroups(const OlpIsland* island)
{
    uint32_t groups = 0;
    for (const OlpContact* c = island->firstContact; c != nullptr; c = c->listLink) {
        uint32_t g = OlpContactRowGroups(c);
        groups += OlpPartitionActiveEnd(c->objectA, c->partA) ? g : 0;
        groups += OlpPartitionActiveEnd(c->objectB, c->partB) ? g : 0;
    }
    auto jointGroups = [](const OlpJoint* joint, uint32_t factor) {
        uint32_t g = (OlpConstraintJointRowCount(joint) + 3) / 4;
        uint32_t sum = 0;
        for (const OlpJointEnd& end : joint->ends) {
            sum += OlpPartitionActiveEnd(end.pointer, end.part) ? g : 0;
        }
        return sum * factor;
    };
    for (uint32_t j = 0; j < island->jointCount; ++j) {
        groups += jointGroups(island->joints[j], 1);
    }
    // Both ends of an object's own joint are counted without a test: five rows make two groups,
    // counted twice as four.
    for (uint32_t o = 0; o < island->objectCount; ++o) {
        const OlpObj* object = island->objects[o];
        for (uint32_t j = 0; j < object->jointCount; ++j) {
            groups += 2 * ((OlpConstraintJointRowCount(object->joints[j]) + 3) / 4);
        }
    }
    return groups;
}

// The smallest separation is the deepest, so -0.02 wins over 0.01, and on a tie the earlier point
// stays. Contacts with no point or one point are left alone.
void OlpContactReduceToDeepest(OlpContact* contact)
{
    if (contact->count < 2) {
        return;
    }
    uint32_t deepest = 0;
    for (uint32_t i = 1; i < contact->count; ++i) {
        if (contact->points[i].separation < contact->points[deepest].separation) {
            deepest = i;
        }
    }
    contact->points[0] = contact->points[deepest];
    contact->count = 1;
}

OlpPipeline* OlpPipelineRowSizingStage(OlpPipeline* pipeline)
{
    OlpMgr* mgr = Manager(pipeline);
    // The count is read again on each turn because a split adds islands to the array, and those
    // must be sized as well.
    for (uint32_t n = 0; n < pipeline->islands.count && mgr != nullptr; ++n) {
        OlpIsland& island = pipeline->islands.islands[n];
        if (AtRest(island)) {
            continue;
        }
        // Parts are limited first, since cutting contacts changes the total that decides whether
        // the island has to be split.
        LimitPartContacts(pipeline, island, mgr->dyn.capacity);
        uint32_t groups = OlpIslandRowGroups(&island);
        if (groups > pipeline->islandBlockRows && OlpIslandSplit(pipeline, n) > 1) {
            // The islands it became after this one are sized in their turn.
            groups = OlpIslandRowGroups(&island);
        }
        // An island that is still too large is recorded at the limit: 300 groups with a limit of
        // 256 become 256. As that limit does not exceed the batch limit, a sized island fits into
        // one batch.
        island.rowGroups = groups < pipeline->islandBlockRows ? groups : pipeline->islandBlockRows;
        island.blockSums[0] = island.rowGroups;
        island.blockSums[1] = 0;
    }
    return pipeline;
}

OlpPipeline* OlpPipelineSolveStage(OlpPipeline* pipeline)
{
    OlpMgr* mgr = Manager(pipeline);
    // Cleared before the early return, so a step with nothing to solve reports zeros and moves no
    // parts.
    pipeline->partRowCount = 0;
    pipeline->statistic[0] = pipeline->statistic[1] = 0;
    pipeline->droppedIslands = 0;
    if (mgr == nullptr || pipeline->islands.count == 0) {
        return pipeline;
    }
    OlpSolverSettings settings{};
    settings.step = pipeline->timeStep;
    settings.gravity = pipeline->gravity;
    settings.mode = pipeline->mode;
    settings.positionTolerance = pipeline->posTolerance;
    settings.velocityTolerance = pipeline->velTolerance;
    settings.positionIterations = pipeline->maxPosIterations;
    settings.velocityIterations = pipeline->maxVelIterations;
    settings.diagonalTerm = pipeline->diagonalTerm;
    settings.options = pipeline->options;
    OlpSolverWork* work = pipeline->solver;
    bool whole = true;
    uint32_t first = 0;
    const uint32_t count = pipeline->islands.count;
    OlpIsland* islands = pipeline->islands.islands;
    // Packs neighbouring islands into a batch until the next would exceed the limit. With a limit
    // of 100 and islands of 40, 50 and 30, the first batch takes 90 and the third island opens a
    // second batch.
    while (first < count) {
        uint32_t rows = 0;
        uint32_t end = first;
        while (end < count) {
            // Islands at rest cost no rows, so they ride along in any batch without ending it.
            uint32_t own = AtRest(islands[end]) ? 0 : islands[end].rowGroups;
            if (rows + own > pipeline->batchRows) {
                break;
            }
            rows += own;
            ++end;
        }
        if (end == first) {
            // Only an island over the batch limit stops here: it alone stays
            // unsolved, and its parts do not move this step.
            islands[first].flags |= kOlpIslandAtRest;
            ++pipeline->droppedIslands;
            whole = false;
            ++first;
            continue;
        }
        // Every batch reuses the same solver work, and its part rows go behind those of the
        // batches before it. The motion stage later integrates exactly this list.
        uint32_t used = OlpSolverStageSequence(work, &mgr->dyn, islands + first, end - first, &settings,
                                               &pipeline->kernels, pipeline->contacts, pipeline->impulses,
                                               pipeline->warm, pipeline->partRows + pipeline->partRowCount);
        pipeline->partRowCount += used;
        // Must be read before the next batch reuses the work. Each pass keeps its largest block
        // count over all batches, not a sum.
        for (uint32_t pass = 0; pass < 2; ++pass) {
            for (uint32_t b = 0; b < work->blockCount; ++b) {
                uint32_t moves = work->blockIterations[pass][b];
                pipeline->statistic[pass] =
                    moves > pipeline->statistic[pass] ? moves : pipeline->statistic[pass];
            }
        }
        first = end;
    }
    // Comes after the last batch because it looks at all islands and their impulses together.
    OlpContactsMarkUnheldSlips(&pipeline->islands, pipeline->contacts, pipeline->impulses, &mgr->dyn,
                               pipeline->restLinearAcceleration, pipeline->timeStep);
    // Null reports that at least one island was dropped; the others have still been solved.
    return whole ? pipeline : nullptr;
}

OlpPipeline* OlpPipelineCollideStage(OlpPipeline* pipeline)
{
    OlpMgr* mgr = Manager(pipeline);
    if (mgr == nullptr || pipeline->islands.count == 0) {
        return pipeline;
    }
    OlpDynArrays* arrays = &mgr->dyn;
    // Has to come before the integration, as it saves the poses at the start of the step.
    TakeFastObjects(pipeline, arrays);
    // Only the parts the solve handled move: islands at rest keep their state.
    OlpIntegrateParts(arrays, pipeline->partRows, pipeline->partRowCount, pipeline->timeStep);
    for (uint32_t n = 0; n < pipeline->islands.count; ++n) {
        const OlpIsland& island = pipeline->islands.islands[n];
        if (AtRest(island)) {
            continue;
        }
        for (uint32_t o = 0; o < island.objectCount; ++o) {
            WriteBack(island.objects[o]);
        }
    }
    // By now the slower objects stand at their final poses, so the fast ones are rewound and swept
    // against where the others end up.
    if (pipeline->continuous.objectCount > 0) {
        SweepAndRewind(pipeline, arrays);
        ImpactAndMove(pipeline, arrays);
    }
    return pipeline;
}

OlpPipeline* OlpPipelineSleepStage(OlpPipeline* pipeline)
{
    OlpMgr* mgr = Manager(pipeline);
    if (mgr == nullptr) {
        return pipeline;
    }
    // Limits are squared once so that the tests below can compare squared lengths without square
    // roots.
    const float v2 = pipeline->restLinearVelocity * pipeline->restLinearVelocity;
    const float w2 = pipeline->restAngularVelocity * pipeline->restAngularVelocity;
    const float a2 = pipeline->restLinearAcceleration * pipeline->restLinearAcceleration;
    const float alpha2 = pipeline->restAngularAcceleration * pipeline->restAngularAcceleration;
    // A part the position pass still pushed out of an overlap this step is
    // not at rest, however slowly it moves: its correction is a move over
    // the step, held against the rest speed times the step. Without this a
    // hull that lands and stops in one step falls asleep sunk in the ground.
    const float h2 = pipeline->timeStep * pipeline->timeStep;
    const OlpDynArrays* arrays = &mgr->dyn;
    for (uint32_t n = 0; n < pipeline->islands.count; ++n) {
        const OlpIsland& island = pipeline->islands.islands[n];
        if (AtRest(island)) {
            continue;
        }
        // Bodies on a contact whose friction has not held yet are not tested.
        const bool settling = OlpIslandSettling(&island);
        for (uint32_t o = 0; o < island.objectCount; ++o) {
            OlpObj* object = island.objects[o];
            // An object without the rest flag stays awake whatever its speed. An object that may
            // rest and has no parts has nothing that could keep it awake.
            bool moving = (object->flags & kOlpObjFlagMayRest) == 0 || (settling && object->partCount > 0);
            for (uint32_t k = 0; k < object->partCount && !moving; ++k) {
                const OlpDyn* dyn = object->parts[k].dyn;
                if (dyn == nullptr) {
                    continue;
                }
                const OlpDynMotion& v = arrays->velocity[dyn->index];
                const OlpDynMotion& a = arrays->acceleration[dyn->index];
                const OlpDynMotion& c = arrays->correction[dyn->index];
                // For a rest speed of 0.1 and a step of 0.02 the largest correction allowed is
                // 0.002. The negated form matters: a NaN fails every comparison, so such a part
                // counts as moving.
                moving =
                    !(LengthSq(v.linear) <= v2 && LengthSq(v.angular) <= w2 && LengthSq(a.linear) <= a2 &&
                      LengthSq(a.angular) <= alpha2 && LengthSq(c.linear) <= v2 * h2);
            }
            // Set per object, not per island. If one object stays awake, the next partition still
            // treats the island it belongs to as moving.
            OlpMgrSetObjectAwake(mgr, object, moving ? 1 : 0);
        }
    }
    return pipeline;
}

// The partition needs the finished contacts, and the volume contacts need the finished islands, so
// this order is fixed.
OlpPipeline* OlpPipelineCollisionStages(OlpPipeline* pipeline, float step)
{
    pipeline->timeStep = step;
    OlpPipelineFarfieldStage(pipeline);
    OlpPipelinePairStage(pipeline);
    OlpPipelinePartitionStage(pipeline);
    OlpPipelineExtraStage(pipeline);
    return pipeline;
}

OlpPipeline* OlpPipelineSolveStages(OlpPipeline* pipeline, float step)
{
    pipeline->timeStep = step;
    OlpPipelineRowSizingStage(pipeline);
    // Follows the sizing, which may cut or empty contacts. The warm values may also share memory
    // with the sizing scratch, so an earlier lookup could be overwritten.
    OlpContactCacheLookup(&pipeline->cache, &pipeline->islands, pipeline->contacts, pipeline->warm);
    OlpPipelineSolveStage(pipeline);
    // The impulses must be stored before the motion stage, whose continuous lists may occupy the
    // same shared memory.
    OlpContactCacheStore(&pipeline->cache, &pipeline->islands, pipeline->contacts, pipeline->impulses,
                         pipeline->warm);
    OlpPipelineCollideStage(pipeline);
    OlpPipelineSleepStage(pipeline);
    return pipeline;
}

// The solve stage's null result is not passed on here; a caller who wants to know about unsolved
// islands reads the dropped-island count.
OlpPipeline* OlpPipelineStep(OlpPipeline* pipeline, float step)
{
    OlpPipelineCollisionStages(pipeline, step);
    return OlpPipelineSolveStages(pipeline, step);
}

// Only the object and pair counts are reset; contacts, joints and islands keep theirs. Together
// with OlpPipelineAddPairs it lets a caller supply the pairs for the pair stage.
void OlpPipelineClearLists(OlpPipeline* pipeline)
{
    pipeline->objectCount = 0;
    pipeline->pairCount = 0;
}

// Appends until the list is full and returns how many fitted: with room for 10, 8 held and 5
// given, the result is 2.
uint32_t OlpPipelineAddPairs(OlpPipeline* pipeline, const OlpPair* pairs, uint32_t count)
{
    uint32_t added = 0;
    while (added < count && pipeline->pairCount < pipeline->pairCapacity) {
        pipeline->pairs[pipeline->pairCount++] = pairs[added++];
    }
    return added;
}

// The largest iteration count of any block in the first solver pass of the latest solve stage.
uint32_t OlpPipelineGetStatisticMaxA(const OlpPipeline* pipeline)
{
    return pipeline->statistic[0];
}

// The same maximum for the second pass.
uint32_t OlpPipelineGetStatisticMaxB(const OlpPipeline* pipeline)
{
    return pipeline->statistic[1];
}
