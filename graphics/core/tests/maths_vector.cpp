/*
 * Checks the vector lengths, normalising, point and vector transforms, square-root lookups and
 * bounding box against known results. Tests on the shared fixture get a freshly started engine
 * with no pending error, so an error they read comes from their own calls. One test instead begins
 * without an engine and starts it half way, to compare the same calculations before and after. The
 * transform functions can be swapped at run time, so the test that installs its own puts the
 * defaults back before it ends.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/core/bbox.h"
#include "graphics/core/engine.h"
#include "graphics/core/matrix.h"
#include "graphics/core/tests/mathstesting.h"
#include "graphics/core/vector.h"

namespace {

using VectorTest = StartedEngineTest;

// Copies the bytes instead of casting the pointer, which would break the aliasing rules. For
// example 0x3F800000 gives 1.0f and 0x40000000 gives 2.0f.
float FromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Every table entry is exact: for the floats whose bits are 0x3F800000 +
// k * 0x1000 and 0x40000000 + k * 0x1000, scaled by powers of four, the
// lookups give the single-precision root of the entry's float.
TEST_F(VectorTest, TableRootsAreExactAtTheTablePoints)
{
    // The two bases cover [1, 2) and [2, 4), one even and one odd exponent. 2048 steps of 0x1000
    // make 2^23, so k runs through the whole mantissa without carrying into the exponent.
    for (uint32_t base : {0x3F800000u, 0x40000000u}) {
        for (uint32_t k = 0; k < 2048; ++k) {
            float f = FromBits(base + k * 0x1000u);
            float root = std::sqrt(f);
            float inverse = 1.0f / std::sqrt(f);
            for (int n : {-20, -3, 0, 1, 5, 20}) {
                // Scaling by 2^(2n) leaves the mantissa and the parity of the exponent alone, so
                // the root scales by exactly 2^n. With f = 1 and n = 5, x is 1024, the root 32 and
                // the inverse root 1/32.
                float x = std::ldexp(f, 2 * n);
                ASSERT_EQ(VectorSqrt(x), std::ldexp(root, n)) << "x=" << x;
                ASSERT_EQ(VectorInvSqrt(x), std::ldexp(inverse, -n)) << "x=" << x;
            }
        }
    }
}

// Without the engine (a program that uses the maths alone, as the physics
// engine may) the roots, transforms and products give the very bits they
// give with it.
TEST(VectorWithoutEngine, RootsAndTransformsMatchTheStartedEngine)
{
    // The first half of the test means nothing if an engine is already running, so a leftover one
    // stops it here.
    ASSERT_EQ(EngineGetState(), kEngineStateNone);
    std::vector<float> inputs;
    for (uint32_t k = 0; k < 4096; ++k) {
        for (uint32_t exponent : {0x3F800000u, 0x40000000u, 0x1F800000u, 0x5F000000u}) {
            // The low 11 bits of k fill the gap below each 0x800 step, so most inputs lie between
            // the table points: k = 3 gives the offset 0x1803. The largest offset is 0x7FFFFF,
            // which still leaves the exponent untouched.
            inputs.push_back(FromBits(exponent + k * 0x800u + (k & 0x7FFu)));
        }
    }
    const Matrix m = {{0, 1, 0}, 0, {-1, 0, 0}, 0, {0, 0, 2}, 0, {1, 2, 3}, 0};
    const V3d points[2] = {{1, 2, 3}, {-4, 0.5f, 7}};
    // Both halves run this one lambda, so a difference can come only from the engine's state.
    // `moved` needs room for three results: two points, then one vector.
    auto compute = [&](std::vector<float>* roots, V3d* moved, Matrix* product) {
        for (float x : inputs) {
            roots->push_back(VectorSqrt(x));
            roots->push_back(VectorInvSqrt(x));
        }
        V3dTransformPoints(moved, points, 2, &m);
        V3dTransformVector(moved + 2, points, &m);
        MatrixMultiply(product, &m, &m);
    };
    std::vector<float> alone;
    V3d movedAlone[3];
    Matrix productAlone;
    compute(&alone, movedAlone, &productAlone);
    EXPECT_EQ(MatrixCreate(), nullptr) << "matrices come from the engine's free list";
    ASSERT_TRUE(EngineTestStart());
    std::vector<float> started;
    V3d movedStarted[3];
    Matrix productStarted;
    compute(&started, movedStarted, &productStarted);
    EngineTestShutdown();
    // Comparing bytes is stricter than comparing floats: it also tells 0 from -0.
    EXPECT_EQ(std::memcmp(alone.data(), started.data(), alone.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(movedAlone, movedStarted, sizeof movedAlone), 0);
    EXPECT_EQ(std::memcmp(&productAlone, &productStarted, sizeof productAlone), 0);
    EXPECT_EQ(movedAlone[0].x, -1.0f); // 1 * (0) + 2 * (-1) + 0 + 1
    // The product's position is m's own position (1, 2, 3) taken through m as a point: 1 * 0 + 2 *
    // (-1) + 3 * 0 + 1 = -1.
    EXPECT_EQ(productAlone.pos.x, -1.0f);
}

// Drawing the exponent evenly, not the value, gives small and large magnitudes equal weight
// between 2^-30 and 2^30. The fixed seed repeats the same inputs on each run.
TEST_F(VectorTest, TableRootsKeepTwelveSignificantBits)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> exponent(-30.0, 30.0);
    const double limit = std::ldexp(1.0, -12);
    for (int i = 0; i < 100000; ++i) {
        float x = float(std::pow(2.0, exponent(random)));
        double exact = std::sqrt(double(x));
        ASSERT_LE(std::fabs(VectorSqrt(x) - exact) / exact, limit) << "x=" << x;
        // A perfect inverse root times the exact root is 1, so the distance from 1 is the relative
        // error.
        ASSERT_LE(std::fabs(VectorInvSqrt(x) * exact - 1.0), limit) << "x=" << x;
    }
}

// The inverse root of zero is expected to be zero, not infinity. The other inputs are powers of
// four, whose roots are exact floats, so the test can ask for equality.
TEST_F(VectorTest, SpecialValues)
{
    struct Case
    {
        float x, root, inverseRoot;
    } cases[] = {{0.0f, 0.0f, 0.0f},
                 {1.0f, 1.0f, 1.0f},
                 {4.0f, 2.0f, 0.5f},
                 {0.25f, 0.5f, 2.0f},
                 {16.0f, 4.0f, 0.25f}};
    for (const Case& c : cases) {
        EXPECT_EQ(VectorSqrt(c.x), c.root) << c.x;
        EXPECT_EQ(VectorInvSqrt(c.x), c.inverseRoot) << c.x;
    }
}

// V3dNormalize returns the length, while V3dNormalizeFast returns the factor it scales by: 5 and
// 0.2 for (3, 4, 0). The tolerances grow with the expected value so that the 1e-3 vector is tested
// as strictly as the others.
TEST_F(VectorTest, NormalizeAndLength)
{
    struct Case
    {
        V3d in;
        float length;
    } cases[] = {{{3, 4, 0}, 5}, {{0, 0, -2}, 2}, {{1, 1, 1}, std::sqrt(3.0f)}, {{1e-3f, 0, 0}, 1e-3f}};
    for (const Case& c : cases) {
        V3d out;
        float length = V3dNormalize(&out, &c.in);
        EXPECT_NEAR(length, c.length, c.length * 1e-3f);
        EXPECT_NEAR(V3dLength(&c.in), c.length, c.length * 1e-3f);
        EXPECT_NEAR(std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z), 1.0f, 1e-3f);
        // Unit length alone would also accept the opposite direction; a positive dot product rules
        // that out.
        EXPECT_GT(out.x * c.in.x + out.y * c.in.y + out.z * c.in.z, 0.0f);
        V3d fast;
        float factor = V3dNormalizeFast(&fast, &c.in);
        EXPECT_NEAR(factor, 1.0f / c.length, 1e-3f / c.length);
    }
    EXPECT_EQ(TakeError(), kNoError);
    V2d in2 = {0, -3}, out2;
    EXPECT_NEAR(V2dNormalize(&out2, &in2), 3.0f, 1e-3f);
    EXPECT_NEAR(out2.y, -1.0f, 1e-3f);
    EXPECT_NEAR(V2dLength(&in2), 3.0f, 1e-3f);
}

TEST_F(VectorTest, ZeroVectorNormalizeRecordsErrorButFastDoesNot)
{
    V3d zero = {0, 0, 0};
    V3d out = {9, 9, 9};
    EXPECT_EQ(V3dNormalizeFast(&out, &zero), 0.0f);
    EXPECT_EQ(TakeError(), kNoError);
    // Filled again so that the zeros checked below must have been written by V3dNormalize and not
    // left by the fast call.
    out = {9, 9, 9};
    EXPECT_EQ(V3dNormalize(&out, &zero), 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(TakeError(), (ErrorRecord{1, kErrorZeroLengthVector}));
    V2d zero2 = {0, 0}, out2;
    EXPECT_EQ(V2dNormalize(&out2, &zero2), 0.0f);
    EXPECT_EQ(TakeError(), (ErrorRecord{1, kErrorZeroLengthVector}));
}

// Counts the calls that reach CountingPoint, which then forwards to the default so that results
// stay the same.
int gCustomCalls = 0;
V3d* CountingPoint(V3d* out, const V3d* in, const Matrix* m)
{
    ++gCustomCalls;
    return V3dTransformPointDefault(out, in, m);
}

TEST_F(VectorTest, TransformsFollowTheRowVectorFormulaAndAreReplaceable)
{
    Matrix m{};
    m.right = {0, 1, 0};
    m.up = {-2, 0, 0};
    m.at = {0, 0, 3};
    m.pos = {10, 20, 30};
    V3d points[2] = {{1, 2, 3}, {-1, 0, 1}};
    V3d out[2];
    V3dTransformPoints(out, points, 2, &m);
    // Row-vector sum for x: 1 * 0 + 2 * (-2) + 3 * 0 = -4, then the position adds 10.
    EXPECT_EQ(out[0].x, -4.0f + 10);
    EXPECT_EQ(out[0].y, 1.0f + 20);
    EXPECT_EQ(out[0].z, 9.0f + 30);
    // A vector takes the three rows but not the position: (-1, 0, 1) becomes (0, -1, 3).
    V3dTransformVector(&out[1], &points[1], &m);
    EXPECT_EQ(out[1].x, 0.0f);
    EXPECT_EQ(out[1].y, -1.0f);
    EXPECT_EQ(out[1].z, 3.0f);
    // In place.
    V3dTransformPoint(&points[0], &points[0], &m);
    EXPECT_EQ(points[0].x, 6.0f);
    EXPECT_EQ(points[0].z, 39.0f);

    gCustomCalls = 0;
    EXPECT_EQ(VectorSetTransformFunctions(CountingPoint, nullptr, nullptr, nullptr), 1);
    V3dTransformPoint(&out[0], &points[1], &m);
    EXPECT_EQ(gCustomCalls, 1);
    // A null argument selects the default for its slot, so four nulls undo the replacement, as the
    // getter confirms below.
    EXPECT_EQ(VectorSetTransformFunctions(nullptr, nullptr, nullptr, nullptr), 1);
    V3dTransformOneFunc point, vector;
    V3dTransformManyFunc many, vectors;
    VectorGetTransformFunctions(&point, &many, &vector, &vectors);
    EXPECT_EQ(point, V3dTransformPointDefault);
    EXPECT_EQ(many, V3dTransformPointsDefault);
    EXPECT_EQ(vector, V3dTransformVectorDefault);
    EXPECT_EQ(vectors, V3dTransformVectorsDefault);
    V3dTransformPoint(&out[0], &points[1], &m);
    // The count stays at 1, so the call above no longer went through CountingPoint.
    EXPECT_EQ(gCustomCalls, 1);
}

TEST(BBoxTest, CalculateAddAndContain)
{
    V3d points[] = {{1, 2, 3}, {-1, 5, 0}, {0, 0, 4}};
    BBox box;
    BBoxCalculate(&box, points, 3);
    EXPECT_EQ(box.inf.x, -1.0f);
    EXPECT_EQ(box.inf.y, 0.0f);
    EXPECT_EQ(box.inf.z, 0.0f);
    EXPECT_EQ(box.sup.x, 1.0f);
    EXPECT_EQ(box.sup.y, 5.0f);
    EXPECT_EQ(box.sup.z, 4.0f);
    // Points on a face or corner count as inside: (1, 5, 4) is the upper corner itself.
    struct Case
    {
        V3d point;
        int32_t inside;
    } cases[] = {{{0, 1, 1}, 1},     {{1, 5, 4}, 1},      {{-1, 0, 0}, 1},     {{1, 2.5f, 2}, 1},
                 {{1.01f, 1, 1}, 0}, {{0, -0.01f, 1}, 0}, {{0, 1, 4.001f}, 0}, {{-2, 6, 5}, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(BBoxContainsPoint(&box, &c.point), c.inside)
            << c.point.x << " " << c.point.y << " " << c.point.z;
    }
    V3d far = {-3, 9, 2};
    BBoxAddPoint(&box, &far);
    EXPECT_EQ(box.inf.x, -3.0f);
    EXPECT_EQ(box.sup.y, 9.0f);
    // Initialising drops the old extent and shrinks the box to one point, so sup.x falls from 1 to
    // -3, where adding a point could only have widened the box.
    BBoxInitialize(&box, &far);
    EXPECT_EQ(box.sup.x, -3.0f);
    EXPECT_EQ(box.inf.y, 9.0f);
}

} // namespace
