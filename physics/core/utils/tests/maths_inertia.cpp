// Principal axes of inertia tensors and polynomial roots.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "graphics/core/tests/mathstesting.h"
#include "physics/core/utils/inertia.h"
#include "physics/core/utils/maths.h"
#include "physics/core/utils/polyroots.h"

namespace {

class PhysicsInertia : public StartedEngineTest
{
};

/// A random rotation from a random unit quaternion.
Quaternion RandomRotation(std::mt19937& random)
{
    // Four independent normal samples favour no direction in four dimensions, so after the
    // division by the length the rotations are spread evenly. Uniform samples from a cube would
    // crowd towards its corners.
    std::normal_distribution<float> normal;
    Quaternion q = {normal(random), normal(random), normal(random), normal(random)};
    float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

} // namespace

TEST_F(PhysicsInertia, RandomTensorsAreRebuiltFromTheirPrincipalAxes)
{
    // The fixed seed repeats the same sequence on each run, so a failing tensor number can be
    // found again.
    std::mt19937 random(7);
    // The three moments are drawn independently and may break the triangle inequality, for example
    // (1, 1, 9). The loop therefore checks only the rebuilt tensor and the unit rotation, not the
    // validity of the record.
    std::uniform_real_distribution<float> moment(0.1f, 10.0f);
    for (int n = 0; n < 1000; ++n) {
        OlpInertia source = {{moment(random), moment(random), moment(random)}, RandomRotation(random)};
        float tensor[9];
        OlpMathInertiaToWorld(tensor, &source);
        OlpInertia principal;
        ASSERT_EQ(OlpMathDiagonalizeInertia(&principal, tensor), 1);
        // The tensors are compared, not the moments and rotations, because a decomposition is not
        // unique: the axes may come back in another order or with opposite signs and still
        // describe the same tensor.
        float rebuilt[9];
        OlpMathInertiaToWorld(rebuilt, &principal);
        // The tolerance follows the largest moment, so a largest moment of 8 allows an error of
        // 0.008 in each entry, including off-diagonal entries near zero.
        float scale = std::fmax(source.moments.x, std::fmax(source.moments.y, source.moments.z));
        for (int i = 0; i < 9; ++i) {
            ASSERT_NEAR(rebuilt[i], tensor[i], 1e-3f * scale) << "tensor " << n << " entry " << i;
        }
        EXPECT_TRUE(std::fabs(principal.rotation.x * principal.rotation.x +
                              principal.rotation.y * principal.rotation.y +
                              principal.rotation.z * principal.rotation.z +
                              principal.rotation.w * principal.rotation.w - 1.0f) < 1e-5f);
    }
}

TEST_F(PhysicsInertia, DiagonalTensorKeepsItsDiagonalAndTheIdentity)
{
    // Three different moments make a reordering of the axes visible, which equal ones would hide.
    const float tensor[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
    OlpInertia principal;
    ASSERT_EQ(OlpMathDiagonalizeInertia(&principal, tensor), 1);
    EXPECT_FLOAT_EQ(principal.moments.x, 2);
    EXPECT_FLOAT_EQ(principal.moments.y, 3);
    EXPECT_FLOAT_EQ(principal.moments.z, 4);
    // For a unit quaternion this bounds x, y and z as well: w = 0.9999 leaves them a combined
    // length of about 0.014. The opposite quaternion, w = -1, would fail although it is the same
    // rotation.
    EXPECT_NEAR(principal.rotation.w, 1.0f, 1e-4f);
    EXPECT_TRUE(OlpMathInertiaIsValid(&principal));
}

TEST_F(PhysicsInertia, JacobiOutOfSweepsReportsFailure)
{
    // All three off-diagonal pairs are non-zero, and clearing one pair disturbs the others, so a
    // limit of 1 runs out before they become small enough.
    float tensor[9] = {1, 0.9f, 0.7f, 0.9f, 2, 0.5f, 0.7f, 0.5f, 3};
    float vectors[9];
    EXPECT_EQ(OlpMathJacobiEigen(tensor, vectors, 1, 1e-6f), 0);
}

TEST(PhysicsJacobi, RotateTurnsTwoColumnsAndTwoRotationsDiagonaliseAPlane)
{
    // Columns 0 and 2 of a general matrix by (c, s) = (0.6, 0.8); column 1 stays.
    float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // In each row the first column becomes c a + s b and the second c b - s a. Row 0 holds a = 1
    // and b = 3: 0.6 + 2.4 = 3.0 and 1.8 - 0.8 = 1.0.
    OlpMathJacobiRotate(m, 0, 2, 0.6f, 0.8f);
    const float turned[9] = {3.0f, 2, 1.0f, 7.2f, 5, 0.4f, 11.4f, 8, -0.2f};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(m[i], turned[i], 1e-5f) << i;
    }

    // J^T A J with the Jacobi angle of the pair (1, 0) of [[2 1 0] [1 2 0]
    // [0 0 3]] (theta = 0: t = -1, c = -s = 1 / sqrt 2): the columns turned,
    // then the rows (the columns of the transpose); the pair's eigenvalues
    // 3 and 1 land on the diagonal, the third row and column untouched.
    const double c = 1.0 / std::sqrt(2.0);
    double a[9] = {2, 1, 0, 1, 2, 0, 0, 0, 3};
    auto transpose = [](double(&t)[9]) {
        std::swap(t[1], t[3]);
        std::swap(t[2], t[6]);
        std::swap(t[5], t[7]);
    };
    // Row 0 of the plane goes from (2, 1) to (2.1213, -0.7071), and row 1 from (1, 2) to (2.1213,
    // 0.7071). Turning the transpose the same way then gives 3 and 1 on the diagonal and cancels
    // the rest.
    OlpMathJacobiRotate(a, 1, 0, c, -c);
    transpose(a);
    OlpMathJacobiRotate(a, 1, 0, c, -c);
    transpose(a);
    const double diagonal[9] = {3, 0, 0, 0, 1, 0, 0, 0, 3};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(a[i], diagonal[i], 1e-12) << i;
    }
}

TEST_F(PhysicsInertia, ValidityOfInertiaRecords)
{
    // The second row sits on the limit, 1 + 1 = 2, so equality is still valid. The fourth
    // satisfies the triangle inequality and is refused for its zero moment; the fifth has a
    // rotation 2% too long.
    struct Case
    {
        V3d moments;
        Quaternion rotation;
        bool valid;
    } cases[] = {
        {{1, 1, 1}, {0, 0, 0, 1}, true},
        {{1, 1, 2}, {0, 0, 0, 1}, true},
        {{1, 1, 2.5f}, {0, 0, 0, 1}, false}, // breaks the triangle inequality
        {{0, 1, 1}, {0, 0, 0, 1}, false},
        {{1, 1, 1}, {0, 0, 0, 1.02f}, false},
        {{1, 1, 1}, {0, 0, 0.7071068f, 0.7071068f}, true},
    };
    for (const Case& c : cases) {
        OlpInertia inertia = {c.moments, c.rotation};
        EXPECT_EQ(OlpMathInertiaIsValid(&inertia), c.valid);
    }
}

TEST(PhysicsPolynomials, RootsInAnInterval)
{
    // Coefficients run from the constant term upwards: {-6, 11, -6, 1} is x^3 - 6x^2 + 11x - 6.
    // The expected roots are ascending, a double root is listed once, and both ends of the
    // interval belong to it.
    struct Case
    {
        const char* name;
        int32_t degree;
        float coefficients[5];
        float low, high;
        std::vector<float> roots;
    } cases[] = {
        // (x-0.2)(x-0.5)(x-0.9)(x-2)
        {"four roots, three inside", 4, {0.18f, -1.55f, 3.93f, -3.6f, 1.0f}, 0.0f, 1.0f, {0.2f, 0.5f, 0.9f}},
        {"double root", 2, {0.25f, -1.0f, 1.0f}, 0.0f, 1.0f, {0.5f}},
        {"leading zeros", 4, {-1.0f, 2.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, {0.5f}},
        {"constant", 2, {1.0f, 0.0f, 0.0f}, -10.0f, 10.0f, {}},
        {"no real root", 2, {1.0f, 0.0f, 1.0f}, -10.0f, 10.0f, {}},
        {"root at an end", 2, {0.0f, -1.0f, 1.0f}, 0.0f, 1.0f, {0.0f, 1.0f}},
        {"cubic", 3, {-6.0f, 11.0f, -6.0f, 1.0f}, 0.0f, 10.0f, {1.0f, 2.0f, 3.0f}},
    };
    for (const Case& c : cases) {
        float roots[8];
        int32_t count = OlpMathPolyRoots(roots, c.low, c.high, c.degree, c.coefficients);
        // A fatal assertion, because the loop below indexes the expected roots by count and would
        // read past their end if there were more.
        ASSERT_EQ(count, static_cast<int32_t>(c.roots.size())) << c.name;
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_NEAR(roots[i], c.roots[i], 1e-6f) << c.name;
        }
    }
}
