// The volume record, its descriptors and setters, parts and aggregates.
#include "physics/core/volume/aggregate.h"
#include "physics/core/volume/box.h"
#include "physics/core/volume/capsule.h"
#include "physics/core/volume/coefficients.h"
#include "physics/core/volume/cylinder.h"
#include "physics/core/volume/dispatch.h"
#include "physics/core/volume/nullvolume.h"
#include "physics/core/volume/part.h"
#include "physics/core/volume/plane.h"
#include "physics/core/volume/sphere.h"
#include "physics/core/volume/tests/volumetesting.h"
#include "physics/core/volume/typetable.h"
#include "physics/core/volume/volumecopy.h"

#include <cstring>

namespace {

// Exercises the volume record itself: what a fresh one holds, how its descriptor is found, what
// the setters accept, and how frames combine with the matrix passed to a query. Much of it turns
// on ownership. A child list is counted by reference, so each aggregate, clone or part copy that
// uses it adds one, and the creator must release its own. An aggregate answers bounds queries from
// its list, whose bounds have to be updated after the children have been placed.
class VolumeRecords : public VolumeTest
{
};

/// One volume of each built-in type of this library, made by its create function.
std::vector<OlpVolume*> CreateOneOfEach()
{
    V3d half = {1.0f, 2.0f, 3.0f};
    OlpAggChildren* list = OlpAggChildrenCreate(2);
    OlpVolume* aggregate = OlpAggregateCreate(list);
    // From here the aggregate alone keeps the list alive, so destroying the aggregate is enough
    // for the caller, who owns all the returned volumes.
    OlpAggChildrenRelease(list);
    return {OlpNullCreate(),
            OlpPlaneCreate(),
            OlpSphereCreate(1.0f),
            OlpCapsuleCreate(0.5f, 1.0f),
            OlpBoxCreate(&half),
            OlpCylinderCreate(1.0f, 2.0f),
            aggregate};
}

} // namespace

TEST_F(VolumeRecords, FreshVolumesHaveTheDefaults)
{
    // Matched by index with the vector from CreateOneOfEach, so a type added to one must go at the
    // same place in the other.
    const char* names[] = {"OlpNull", "OlpPlane",    "OlpSphere",   "OlpCapsule",
                           "OlpBox",  "OlpCylinder", "OlpAggregate"};
    std::vector<OlpVolume*> volumes = CreateOneOfEach();
    for (size_t i = 0; i < volumes.size(); ++i) {
        OlpVolume* volume = volumes[i];
        ASSERT_NE(volume, nullptr);
        EXPECT_TRUE(OlpVolumeIsValid(volume));
        EXPECT_EQ(volume->frame.flags & kMatrixFlagsAll, kMatrixFlagsAll);
        EXPECT_EQ(volume->bounce, 0.2f);
        EXPECT_EQ(volume->slide, 0.2f);
        EXPECT_EQ(volume->id, 0);
        EXPECT_EQ(volume->tag, 0);
        EXPECT_STREQ(OlpVolumeGetTypeName(volume), names[i]);
        // Looking the type id up again must give the very same descriptor, not an equal copy.
        EXPECT_EQ(OlpVolumeGetBuiltinDescriptor(volume->descriptor->typeId), volume->descriptor);
        OlpVolumeDestroy(volume);
    }
    OlpVolume* plane = OlpPlaneCreate();
    EXPECT_EQ(plane->margin, 0.0f);
    OlpVolumeDestroy(plane);
    EXPECT_STREQ(OlpVolumeGetTypeName(nullptr), "<null-pointer>");
    // Value-initialised, so its descriptor is null; the name query has to test for that as well as
    // for a null volume.
    alignas(16) OlpVolume bare{};
    EXPECT_STREQ(OlpVolumeGetTypeName(&bare), "<null-vtable>");
    // An id outside the table answers null.
    EXPECT_EQ(OlpVolumeGetBuiltinDescriptor(11), nullptr);
}

TEST_F(VolumeRecords, DescriptorTableMatchesTheTypes)
{
    struct Row
    {
        uint32_t id;
        uint8_t flags, minDim, maxDim;
        uint16_t edges, faces, points;
    } rows[] = {
        {0, 0x00, 0, 0, 0, 0, 0},    {1, 0x00, 2, 2, 0, 1, 0}, {2, 0x00, 0, 0, 0, 0, 1},
        {3, 0x00, 0, 1, 1, 0, 2},    {5, 0x00, 0, 2, 3, 3, 4}, {6, 0x30, 0, 2, 99, 99, 99},
        {8, 0x01, 0, 2, 99, 99, 99}, {4, 0x42, 0, 2, 3, 1, 3}, {7, 0x10, 0, 2, 99, 99, 99},
    };
    for (const Row& row : rows) {
        const OlpVolumeDescriptor* d = OlpVolumeGetBuiltinDescriptor(row.id);
        // Stops the test here on a missing descriptor, since the lines below read through the
        // pointer.
        ASSERT_NE(d, nullptr) << row.id;
        EXPECT_EQ(d->typeId, row.id);
        EXPECT_EQ(d->flags, row.flags) << row.id;
        EXPECT_EQ(d->minFeatureDim, row.minDim) << row.id;
        EXPECT_EQ(d->maxFeatureDim, row.maxDim) << row.id;
        EXPECT_EQ(d->edgeAxisCount, row.edges) << row.id;
        EXPECT_EQ(d->faceAxisCount, row.faces) << row.id;
        EXPECT_EQ(d->maxFeaturePoints, row.points) << row.id;
        // Neither stream slot is filled in the nine descriptors, so code that uses them must test
        // for null first.
        EXPECT_EQ(d->streamWrite, nullptr);
        EXPECT_EQ(d->streamRead, nullptr);
    }
}

TEST_F(VolumeRecords, ValidityAndSetters)
{
    // The 16 spare bytes keep the shifted pointer used below inside the array.
    alignas(16) unsigned char storage[sizeof(OlpVolume) + 16];
    auto* volume = reinterpret_cast<OlpVolume*>(storage);
    OlpSphereInit(volume, 1.0f);
    EXPECT_TRUE(OlpVolumeIsValid(volume));
    // Written directly, because the setter would not let a negative margin through.
    volume->margin = -0.1f;
    EXPECT_FALSE(OlpVolumeIsValid(volume));
    // NaN compares false with everything, so a test for a margin below zero alone would accept it.
    volume->margin = NAN;
    EXPECT_FALSE(OlpVolumeIsValid(volume));
    // The setter clamps instead of refusing: -3 becomes 0, which also replaces the NaN left in the
    // field.
    OlpVolumeSetMargin(volume, -3.0f);
    EXPECT_EQ(volume->margin, 0.0f);
    OlpVolumeSetMargin(volume, NAN);
    EXPECT_EQ(volume->margin, 0.0f);
    EXPECT_FALSE(OlpVolumeIsValid(nullptr));
    // Eight bytes past a 16-byte boundary: a record there is invalid whatever it holds, which is
    // why volumes on the stack are declared with alignas(16).
    auto* misaligned = reinterpret_cast<OlpVolume*>(storage + 8);
    std::memcpy(static_cast<void*>(misaligned), volume, 8); // only the address matters
    EXPECT_FALSE(OlpVolumeIsValid(misaligned));

    OlpVolumeSetTag(volume, 7);
    EXPECT_EQ(volume->tag, 7);
    Matrix frame = Translation({1, 2, 3});
    OlpVolumeSetFrame(volume, &frame);
    ExpectNearV3(volume->frame.pos, {1, 2, 3});
    EXPECT_EQ(OlpVolumeGetTypeData(volume), volume->data);
}

TEST_F(VolumeRecords, BounceAndSlideReachOnlyTheLeavesOfNestedAggregates)
{
    OlpAggChildren* inner = OlpAggChildrenCreate(2);
    OlpSphereInit(OlpAggChildrenGetChild(inner, 0), 1.0f);
    OlpSphereInit(OlpAggChildrenGetChild(inner, 1), 1.0f);
    OlpAggChildren* outer = OlpAggChildrenCreate(2);
    OlpAggregateInit(OlpAggChildrenGetChild(outer, 0), inner);
    // The nested aggregate, stored as a child in the outer list, now holds the only reference to
    // the inner one.
    OlpAggChildrenRelease(inner);
    V3d half = {1, 1, 1};
    OlpBoxInit(OlpAggChildrenGetChild(outer, 1), &half);
    OlpVolume* aggregate = OlpAggregateCreate(outer);
    OlpAggChildrenRelease(outer);

    OlpVolumeSetSlide(aggregate, 0.7f);
    OlpVolumeSetBounce(aggregate, 0.9f);
    // The setters pass through an aggregate to its children and leave the aggregate's own values
    // at the default 0.2; the nested aggregate below behaves the same way.
    EXPECT_EQ(aggregate->slide, 0.2f);
    EXPECT_EQ(aggregate->bounce, 0.2f);
    EXPECT_EQ(OlpAggChildrenGetChild(outer, 0)->slide, 0.2f);
    EXPECT_EQ(OlpAggChildrenGetChild(outer, 1)->slide, 0.7f);
    EXPECT_EQ(OlpAggChildrenGetChild(inner, 0)->slide, 0.7f);
    EXPECT_EQ(OlpAggChildrenGetChild(inner, 1)->bounce, 0.9f);
    // Both list pointers were read above after their release, which works only while this
    // aggregate holds the outer list and its first child holds the inner one. Neither may be used
    // after this call.
    OlpVolumeDestroy(aggregate);
}

TEST_F(VolumeRecords, ClonesShareTheChildListByReference)
{
    OlpAggChildren* list = OlpAggChildrenCreate(3);
    EXPECT_EQ(list->flags, kOlpAggBoundsStale);
    // Children start as null volumes, so a slot that is never filled is still a volume with a
    // descriptor.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(OlpAggChildrenGetChild(list, i)->descriptor->typeId, kOlpTypeNull);
    }
    OlpVolume* aggregate = OlpAggregateCreate(list);
    EXPECT_EQ(list->refCount, 2u);
    OlpSphere sphere;
    OlpBBox box;
    // Nothing has updated the list's bounds and its children are all null, so the queries answer
    // null instead of an empty shape.
    EXPECT_EQ(OlpVolumeGetBoundingSphere(aggregate, nullptr, &sphere), nullptr);
    EXPECT_EQ(OlpVolumeGetBBox(aggregate, nullptr, 1, &box), nullptr);

    // Setting the list it already holds must leave the count at 2: neither an extra reference nor
    // a release that could free the list in use.
    OlpAggregateSetChildren(aggregate, list);
    EXPECT_EQ(list->refCount, 2u);
    OlpVolume* clone = OlpVolumeClone(aggregate);
    ASSERT_NE(clone, nullptr);
    // The clone adds a reference rather than copying the children, so a change to a child shows in
    // both aggregates.
    EXPECT_EQ(list->refCount, 3u);
    OlpVolumeDestroy(clone);
    EXPECT_EQ(list->refCount, 2u);
    OlpAggChildrenRelease(list);
    EXPECT_EQ(list->refCount, 1u);
    OlpVolumeDestroy(aggregate);
}

TEST(VolumeRecordsMemory, CloneAnswersNullWhenTheMemoryRefusesAndNothingLeaks)
{
    CountingMemory::Reset();
    ASSERT_TRUE(EngineTestStart(CountingMemory::Table()));
    // Taken after the engine has started, so what the engine itself holds is part of the baseline
    // and the final comparison covers only this test's allocations.
    int64_t before = CountingMemory::live;
    OlpVolume* sphere = OlpSphereCreate(1.0f);
    ASSERT_NE(sphere, nullptr);
    CountingMemory::failAfter = 0;
    EXPECT_EQ(OlpVolumeClone(sphere), nullptr);
    EXPECT_EQ(OlpSphereCreate(1.0f), nullptr);
    EXPECT_EQ(OlpAggChildrenCreate(4), nullptr);
    CountingMemory::failAfter = 1; // the list record, not its children
    // The list record is allocated and then its children are refused, so the record must be given
    // back; the live count at the end would show it otherwise.
    EXPECT_EQ(OlpAggChildrenCreate(4), nullptr);
    CountingMemory::failAfter = -1;
    // Memory is available again, so this null comes from the count: the limit itself is already
    // too many.
    EXPECT_EQ(OlpAggChildrenCreate(kOlpAggMaxChildren), nullptr);
    OlpVolumeDestroy(sphere);
    EXPECT_EQ(CountingMemory::live, before);
    EngineTestShutdown();
    CountingMemory::Reset();
}

TEST_F(VolumeRecords, PartsCopyAndReplaceTheirVolumes)
{
    OlpAggChildren* list = OlpAggChildrenCreate(1);
    OlpSphereInit(OlpAggChildrenGetChild(list, 0), 1.0f);
    alignas(16) OlpVolume sourceVolume;
    OlpAggregateInit(&sourceVolume, list);
    alignas(16) OlpVolume targetVolume;
    OlpNullInit(&targetVolume);

    OlpPart source;
    OlpPartInit(&source, &sourceVolume);
    EXPECT_EQ(source.mass, 1.0f);
    EXPECT_EQ(source.scalarInertia, 1.0f);
    EXPECT_EQ(source.damping[0], 0.01f);
    EXPECT_EQ(source.rotation.w, 1.0f);
    source.mass = 5.0f;
    source.flags = kOlpPartFullInertia;
    OlpPart target;
    OlpPartInit(&target, &targetVolume);
    // The copy goes into the volume the target already points to. The pointer stays, while the
    // record behind it turns from null to aggregate along with the source's mass and flags.
    OlpPartCopy(&target, &source);
    EXPECT_EQ(target.volume, &targetVolume);
    EXPECT_EQ(targetVolume.descriptor->typeId, kOlpTypeAggregate);
    EXPECT_EQ(target.mass, 5.0f);
    EXPECT_EQ(target.flags, kOlpPartFullInertia);
    // One reference each for the creator, sourceVolume and targetVolume.
    EXPECT_EQ(list->refCount, 3u);

    alignas(16) OlpVolume box;
    V3d half = {1, 1, 1};
    OlpBoxInit(&box, &half);
    // Overwriting the target's aggregate with a box has to release the old contents first, so the
    // count falls from 3 to 2.
    OlpPartSetVolume(&target, &box);
    EXPECT_EQ(list->refCount, 2u);
    EXPECT_EQ(targetVolume.descriptor->typeId, kOlpTypeBox);
    OlpPartDeinit(&source);
    OlpAggChildrenRelease(list);
}

TEST_F(VolumeRecords, FramesComposeWithTheExtraMatrix)
{
    alignas(16) OlpVolume sphere;
    OlpSphereInit(&sphere, 1.0f);
    Matrix frame = Translation({1, 0, 0});
    OlpVolumeSetFrame(&sphere, &frame);
    Matrix matrix = Translation({0, 2, 0});
    OlpSphere bounds;
    ASSERT_NE(OlpVolumeGetBoundingSphere(&sphere, &matrix, &bounds), nullptr);
    // The volume's frame gives x = 1 and the extra matrix y = 2; with radius 1 the box below runs
    // from (0, 1, -1) to (2, 3, 1).
    ExpectNearV3(bounds.centre, {1, 2, 0});
    OlpBBox box;
    ASSERT_NE(OlpVolumeGetBBox(&sphere, &matrix, 1, &box), nullptr);
    ExpectNearV3(box.min, {0, 1, -1});
    ExpectNearV3(box.max, {2, 3, 1});
    // The identity flag skips the volume's own frame.
    sphere.frame.flags |= kMatrixFlagIdentity;
    // The frame still stores x = 1, but the flag wins over the stored position. Code that writes a
    // frame by hand must therefore keep its flags in step.
    OlpVolumeGetBoundingSphere(&sphere, &matrix, &bounds);
    ExpectNearV3(bounds.centre, {0, 2, 0});
}

TEST_F(VolumeRecords, AggregateOfTwoSpheres)
{
    OlpAggChildren* list = OlpAggChildrenCreate(2);
    for (uint32_t i = 0; i < 2; ++i) {
        OlpVolume* child = OlpSphereInit(OlpAggChildrenGetChild(list, i), 1.0f);
        Matrix frame = Translation({i == 0 ? -2.0f : 2.0f, 0, 0});
        OlpVolumeSetFrame(child, &frame);
    }
    // Has to follow the frame changes above, since the bounds are built from the placed children.
    // It replaces the stale flag with the two valid ones.
    OlpAggChildrenUpdateBounds(list);
    EXPECT_EQ(list->flags, kOlpAggBoxValid | kOlpAggSphereValid);
    OlpVolume* aggregate = OlpAggregateCreate(list);
    OlpAggChildrenRelease(list);

    OlpBBox box;
    ASSERT_NE(OlpVolumeGetBBox(aggregate, nullptr, 1, &box), nullptr);
    ExpectNearV3(box.min, {-3, -1, -1});
    ExpectNearV3(box.max, {3, 1, 1});
    // Thickness is taken from the children: 2 is one sphere's diameter, although the whole
    // aggregate is 6 wide.
    EXPECT_FLOAT_EQ(aggregate->descriptor->getCoreThickness(aggregate), 2.0f);
    V3d direction = {1, 0, 0};
    V3d support;
    ASSERT_NE(OlpVolumeGetSupportPoint(aggregate, nullptr, &direction, &support), nullptr);
    ExpectNearV3(support, {3, 0, 0});
    OlpSphere sphere;
    ASSERT_NE(OlpVolumeGetBoundingSphere(aggregate, nullptr, &sphere), nullptr);
    ExpectNearV3(sphere.centre, {0, 0, 0});
    EXPECT_FLOAT_EQ(sphere.radius, 3.0f);
    float min, max;
    ASSERT_EQ(OlpVolumeGetProjection(aggregate, nullptr, &direction, &min, &max), 1);
    EXPECT_FLOAT_EQ(min, -3.0f);
    EXPECT_FLOAT_EQ(max, 3.0f);
    OlpLineResult result;
    V3d a = {-10, 0, 0}, b = {10, 0, 0};
    // The segment runs through both spheres, yet an aggregate answers 0: its children are not
    // tried. The result still names the aggregate.
    EXPECT_EQ(OlpVolumeLineIntersect(aggregate, nullptr, &a, &b, &result), 0);
    EXPECT_EQ(result.volume, aggregate);
    OlpVolumeDestroy(aggregate);
}

TEST_F(VolumeRecords, AggregateRulesForTiesEmptyChildrenAndNoBounds)
{
    // Children left null: no box and no sphere (both flags cleared, not just
    // the stale one), and no positive thickness, so the large default.
    OlpAggChildren* empty = OlpAggChildrenCreate(2);
    OlpAggChildrenUpdateBounds(empty);
    EXPECT_EQ(empty->flags, 0u);
    OlpVolume* nothing = OlpAggregateCreate(empty);
    OlpAggChildrenRelease(empty);
    OlpBBox box;
    OlpSphere sphere;
    EXPECT_EQ(OlpVolumeGetBBox(nothing, nullptr, 1, &box), nullptr);
    EXPECT_EQ(OlpVolumeGetBoundingSphere(nothing, nullptr, &sphere), nullptr);
    EXPECT_EQ(nothing->descriptor->getCoreThickness(nothing), 1e10f);
    OlpVolumeDestroy(nothing);

    // Three children: a null one first, then two unit spheres side by side
    // across x at z = -2 and z = +2.
    OlpAggChildren* list = OlpAggChildrenCreate(3);
    // Starts at 1 so that child 0 stays null and is the first one each query meets.
    for (uint32_t i = 1; i < 3; ++i) {
        OlpVolume* child = OlpSphereInit(OlpAggChildrenGetChild(list, i), 1.0f);
        Matrix frame = Translation({0, 0, i == 1 ? -2.0f : 2.0f});
        OlpVolumeSetFrame(child, &frame);
    }
    OlpAggChildrenUpdateBounds(list);
    OlpVolume* aggregate = OlpAggregateCreate(list);
    OlpAggChildrenRelease(list);
    // The null child's zero thickness is not a thickness: the spheres' 2 is.
    EXPECT_FLOAT_EQ(aggregate->descriptor->getCoreThickness(aggregate), 2.0f);
    ASSERT_NE(OlpVolumeGetBBox(aggregate, nullptr, 1, &box), nullptr);
    ExpectNearV3(box.min, {-1, -1, -3});
    ExpectNearV3(box.max, {1, 1, 3});
    // Along x both spheres reach 1: the tie goes to the earlier child.
    for (const V3d direction : {V3d{1, 0, 0}, V3d{0, -1, 0}}) {
        V3d support;
        ASSERT_NE(OlpVolumeGetSupportPoint(aggregate, nullptr, &direction, &support), nullptr);
        // Both directions have z = 0, so the expected points are (1, 0, -2) and (0, -1, -2), on
        // the first sphere. A later child may replace the best one only by reaching strictly
        // further.
        ExpectNearV3(support, {direction.x, direction.y, direction.z - 2.0f});
    }
    OlpVolumeDestroy(aggregate);
}
