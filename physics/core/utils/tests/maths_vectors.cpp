// Vector helpers, boxes, spheres, incircles and aligned memory.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/core/tests/mathstesting.h"
#include "physics/core/utils/bbox.h"
#include "physics/core/utils/boundingsphere.h"
#include "physics/core/utils/maths.h"
#include "physics/core/utils/memory.h"
#include "physics/core/utils/vec3.h"

using namespace olp;

namespace {

void ExpectNear(V3d actual, V3d expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

OlpBBox Box(V3d min, V3d max)
{
    // Value initialisation zeroes the whole record before the two corners are set.
    OlpBBox box{};
    box.min = min;
    box.max = max;
    return box;
}

} // namespace

TEST(PhysicsVectors, NormalizeAndPerpendicular)
{
    V3d out;
    V3d zero = {0.0f, 0.0f, 0.0f};
    // A zero vector reports length 0 but still yields a unit direction, +z, so the output is
    // usable without a check.
    EXPECT_EQ(OlpVecNormalize(&out, &zero), 0.0f);
    ExpectNear(out, {0.0f, 0.0f, 1.0f});
    V3d v = {3.0f, 0.0f, 4.0f};
    EXPECT_FLOAT_EQ(OlpVecNormalize(&out, &v), 5.0f);
    ExpectNear(out, {0.6f, 0.0f, 0.8f});

    const V3d cases[] = {{1, 2, 3}, {-5, 0.1f, 2}, {0, 0, 1}, {7, -7, 0.5f}, {0, 0, 0}};
    for (const V3d& c : cases) {
        V3d perpendicular;
        OlpMathPerpendicular(&perpendicular, &c);
        // Against zero this comparison leaves practically no slack, so the products in the dot
        // product have to cancel exactly.
        EXPECT_FLOAT_EQ(Dot(perpendicular, c), 0.0f);
        // A zero result would pass the dot product check for any input, so the result must be
        // non-zero exactly when the input is.
        EXPECT_EQ(LengthSq(perpendicular) > 0.0f, LengthSq(c) > 0.0f);
    }
}

TEST(PhysicsVectors, Vec4ScaleScalesAllFourFloatsInPlaceToo)
{
    const float v[4] = {1.0f, -2.0f, 3.0f, 4.0f};
    float out[4];
    EXPECT_EQ(OlpVec4Scale(out, v, -0.5f), out);
    // Scaling by -0.5 and by 4 is exact in binary floating point, which allows exact comparison
    // here and below.
    const float half[4] = {-0.5f, 1.0f, -1.5f, -2.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], half[i]) << i;
    }
    // Source and destination are the same array.
    OlpVec4Scale(out, out, 4.0f);
    const float twice[4] = {-2.0f, 4.0f, -6.0f, -8.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], twice[i]) << i;
    }
}

TEST(PhysicsVectors, LargestAxisBreaksTiesTowardsTheLaterAxis)
{
    // Magnitudes are compared, so -3 beats 1. Among equals the higher index wins: (2, 2, 1) gives
    // 1, and (1, 1, 1) gives 2.
    struct Case
    {
        V3d v;
        int32_t axis;
    } cases[] = {{{3, 1, 1}, 0}, {{1, -3, 1}, 1}, {{1, 1, -3}, 2},
                 {{2, 2, 1}, 1}, {{2, 1, 2}, 2},  {{1, 1, 1}, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(OlpMathLargestAxis(&c.v), c.axis);
    }
}

TEST(PhysicsBoxes, ValidityOverlapAndContainment)
{
    // The minimum may exceed the maximum a little: 0.9 on x is accepted and 1.1 is refused, so the
    // limit lies between them.
    OlpBBox inverted = Box({0.9f, 0, 0}, {0, 1, 1});
    EXPECT_TRUE(OlpBBoxIsValid(&inverted));
    inverted.min.x = 1.1f;
    EXPECT_FALSE(OlpBBoxIsValid(&inverted));

    OlpBBox a = Box({0, 0, 0}, {1, 1, 1});
    // Shares only the plane x = 1 with a, which counts as overlap; the next box leaves a gap of
    // 0.01, which does not.
    OlpBBox touching = Box({1, 0, 0}, {2, 1, 1});
    OlpBBox apart = Box({1.01f, 0, 0}, {2, 1, 1});
    EXPECT_TRUE(OlpBBoxOverlap(&a, &a));
    EXPECT_TRUE(OlpBBoxOverlap(&a, &touching));
    EXPECT_FALSE(OlpBBoxOverlap(&a, &apart));
    EXPECT_TRUE(OlpBBoxContains(&a, &a));
    EXPECT_FALSE(OlpBBoxContains(&a, &touching));

    OlpBBox merged;
    OlpBBoxMerge(&merged, &a, &apart);
    ExpectNear(merged.min, {0, 0, 0});
    ExpectNear(merged.max, {2, 1, 1});
    OlpBBox common;
    OlpBBoxIntersect(&common, &merged, &touching);
    ExpectNear(common.min, touching.min);
    ExpectNear(common.max, touching.max);

    OlpBBox grown;
    // The half extent first gains 0.5 and is then doubled about the centre: (0.5 + 0.5) * 2 = 2,
    // so 0.5 - 2 = -1.5 and 0.5 + 2 = 2.5. Doubling first would give a half extent of 1.5.
    OlpBBoxGrow(&grown, &a, 0.5f, 2.0f);
    ExpectNear(grown.min, {-1.5f, -1.5f, -1.5f});
    ExpectNear(grown.max, {2.5f, 2.5f, 2.5f});

    V3d p = {0, 0, 0};
    // The segment runs downwards in y, so the ends have to be sorted on each axis before the
    // radius is added: y spans -1 to 0 and becomes -1.25 to 0.25.
    V3d q = {2, -1, 0};
    OlpBBox segment;
    OlpBBoxFromSegment(&segment, &p, &q, 0.25f);
    ExpectNear(segment.min, {-0.25f, -1.25f, -0.25f});
    ExpectNear(segment.max, {2.25f, 0.25f, 0.25f});
    V3d far = {5, 5, -5};
    // The point is added without the segment's radius, so the maximum x is 5 and not 5.25. Sides
    // already beyond the point stay.
    OlpBBoxAddPoint(&segment, &far);
    ExpectNear(segment.max, {5, 5, 0.25f});
    ExpectNear(segment.min, {-0.25f, -1.25f, -5});
}

TEST(PhysicsBoxes, TransformAndInverseTransform)
{
    // 90 degrees about z, then moved by (10, 0, 0).
    Matrix m{};
    m.right = {0, 1, 0};
    m.up = {-1, 0, 0};
    m.at = {0, 0, 1};
    m.pos = {10, 0, 0};
    OlpBBox local = Box({-1, -2, -3}, {1, 2, 3});
    OlpBBox world;
    // World x is 10 minus local y, so -2 to 2 becomes 8 to 12; world y is local x, and z is
    // unchanged.
    OlpBBoxTransform(&world, &local, &m);
    ExpectNear(world.min, {8, -1, -3});
    ExpectNear(world.max, {12, 1, 3});
    OlpBBox back;
    // The round trip gives back the same box only because a quarter turn maps axes onto axes. At
    // other angles each transform encloses a turned box and the result grows.
    OlpBBoxInverseTransform(&back, &world, &m);
    ExpectNear(back.min, local.min);
    ExpectNear(back.max, local.max);
}

TEST(PhysicsSpheres, MergeGrowAndFromBox)
{
    OlpSphere a = {{0, 0, 0}, 1};
    OlpSphere inside = {{0.5f, 0, 0}, 0.25f};
    OlpSphere apart = {{4, 0, 0}, 1};
    OlpSphere out;
    // The small sphere reaches 0.5 + 0.25 = 0.75 from the centre of a, so a already covers it;
    // both argument orders must notice this.
    OlpSphereMerge(&out, &a, &inside);
    EXPECT_EQ(out.radius, 1.0f);
    OlpSphereMerge(&out, &inside, &a);
    EXPECT_EQ(out.radius, 1.0f);
    // Along x the pair spans -1 to 5, which gives centre 2 and radius 3.
    OlpSphereMerge(&out, &a, &apart);
    ExpectNear(out.centre, {2, 0, 0});
    EXPECT_FLOAT_EQ(out.radius, 3.0f);

    V3d p = {3, 0, 0};
    // The new sphere spans from the far side of a, x = -1, to the point at 3: centre 1, radius 2.
    OlpSphereAddPoint(&out, &a, &p);
    ExpectNear(out.centre, {1, 0, 0});
    EXPECT_FLOAT_EQ(out.radius, 2.0f);

    OlpBBox box = Box({0, 0, 0}, {2, 2, 1});
    // The radius is half the diagonal: the square root of 1 + 1 + 0.25 is 1.5.
    OlpSphereFromBBox(&out, &box);
    ExpectNear(out.centre, {1, 1, 0.5f});
    EXPECT_FLOAT_EQ(out.radius, 1.5f);
}

TEST(PhysicsVectors, TriangleIncircle)
{
    V3d a = {0, 0, 0};
    V3d b = {4, 0, 0};
    V3d c = {0, 3, 0};
    OlpSphere circle;
    // For this 3-4-5 triangle the inradius is the area over half the perimeter, 6 / 6 = 1. The
    // returned 5 equals the longest side.
    EXPECT_FLOAT_EQ(OlpMathTriangleIncircle(&circle, &a, &b, &c), 5.0f);
    ExpectNear(circle.centre, {1, 1, 0});
    EXPECT_FLOAT_EQ(circle.radius, 1.0f);
    // Three equal corners have no perimeter to divide by; the answer is zero and not a NaN.
    EXPECT_EQ(OlpMathTriangleIncircle(&circle, &a, &a, &a), 0.0f);
    EXPECT_EQ(circle.radius, 0.0f);
}

class PhysicsMemory : public StartedEngineTest
{
};

TEST_F(PhysicsMemory, AlignedBlocksKeepTheirOffset)
{
    for (size_t size : {1u, 15u, 16u, 96u, 1000u}) {
        void* block = OlpAlignedAlloc(size, 16, kOlpMemoryHint);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        // The byte in front of the block holds a value from 1 to 16 and never 0, since the block
        // has to leave room for this byte.
        uint8_t offset = static_cast<uint8_t*>(block)[-1];
        EXPECT_GE(offset, 1);
        EXPECT_LE(offset, 16);
        // Writes the full requested size, so the block must really reach that far behind its
        // aligned start.
        OlpMemFill(block, 0xAB, size);
        EXPECT_EQ(static_cast<uint8_t*>(block)[size - 1], 0xAB);
        OlpAlignedFree(block);
    }
    OlpAlignedFree(nullptr);
}

/// A memory table that hands out 16-aligned blocks and remembers the last.
struct AlignedRecorder
{
    static inline void* raw = nullptr;
    static void* Allocate(size_t size, uint32_t)
    {
        // The standard function expects a size that is a multiple of the alignment, so the size is
        // rounded up, for example from 40 to 48.
        raw = std::aligned_alloc(16, (size + 15) / 16 * 16);
        return raw;
    }
    static void Free(void* block) { std::free(block); }
    static void* Reallocate(void* block, size_t size, uint32_t) { return std::realloc(block, size); }
    static void* AllocateZeroed(size_t count, size_t size, uint32_t) { return std::calloc(count, size); }
};

TEST(PhysicsMemoryLifecycle, AnAlignedRawBlockMovesByTheWholeAlignment)
{
    static const MemoryTable table = {AlignedRecorder::Allocate, AlignedRecorder::Free,
                                      AlignedRecorder::Reallocate, AlignedRecorder::AllocateZeroed};
    // This case starts the engine with its own table and shuts it down itself, so it does not use
    // the fixture.
    ASSERT_TRUE(EngineTestStart(&table));
    void* block = OlpAlignedAlloc(40, 16, kOlpMemoryHint);
    // The raw block is already aligned, but using it unmoved would leave no byte in front for the
    // offset, so it moves by a full 16.
    EXPECT_EQ(block, static_cast<uint8_t*>(AlignedRecorder::raw) + 16);
    OlpAlignedFree(block);
    EngineTestShutdown();
}

TEST_F(PhysicsMemory, MatrixValidityUsesTheEngineTolerances)
{
    Matrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    EXPECT_TRUE(OlpMathMatrixIsValid(&m));
    m.up = {0, 1.5f, 0};
    EXPECT_FALSE(OlpMathMatrixIsValid(&m));
    // The length is only about 1.04, but up now has a dot product of 0.3 with right, so the axes
    // are no longer perpendicular.
    m.up = {0.3f, 1, 0};
    EXPECT_FALSE(OlpMathMatrixIsValid(&m));
}
