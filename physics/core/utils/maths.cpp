/*
 * Provides stateless vector, matrix and triangle helpers, the largest being an eigenvalue search
 * for symmetric 3 x 3 matrices. That search copies its input to double, repeatedly applies plane
 * rotations to the matrix and to the accumulated eigenvectors, and converts both back to float at
 * the end. Degenerate vectors and triangles get fixed fallback results instead of a division by
 * zero.
 */
#include "physics/core/utils/maths.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "physics/core/utils/vec3.h"

using namespace olp;

float OlpVecNormalize(V3d* out, const V3d* v)
{
    float lengthSq = LengthSq(*v);
    // A NaN length fails the comparison and takes the fallback too. Callers can recognise the
    // fallback by the tiny return value, since it is the squared length.
    if (!(lengthSq > kOlpFloatMin)) {
        *out = {0.0f, 0.0f, 1.0f};
        return lengthSq;
    }
    float length = std::sqrt(lengthSq);
    *out = *v * (1.0f / length);
    return length;
}

// Dropping the smallest component keeps the result well away from zero for a non-zero v: (1, 2, 3)
// gives (0, -3, 2), whose dot product with v is -6 + 6 = 0.
V3d* OlpMathPerpendicular(V3d* out, const V3d* v)
{
    V3d a = Abs(*v);
    V3d in = *v;
    if (a.x <= a.y && a.x <= a.z) {
        *out = {0.0f, -in.z, in.y};
    } else if (a.y <= a.z) {
        *out = {in.z, 0.0f, -in.x};
    } else {
        *out = {-in.y, in.x, 0.0f};
    }
    return out;
}

int32_t OlpMathLargestAxis(const V3d* v)
{
    V3d a = Abs(*v);
    if (a.x > a.y && a.x > a.z) {
        return 0;
    }
    return a.y > a.z ? 1 : 2;
}

namespace {

template <typename Real> void RotateColumns(Real m[9], int32_t p, int32_t q, Real c, Real s)
{
    for (int k = 0; k < 3; ++k) {
        // Both old values are read first because each new column needs them.
        Real vp = m[k * 3 + p];
        Real vq = m[k * 3 + q];
        m[k * 3 + p] = c * vp + s * vq;
        m[k * 3 + q] = c * vq - s * vp;
    }
}

void Transpose(double m[9])
{
    std::swap(m[1], m[3]);
    std::swap(m[2], m[6]);
    std::swap(m[5], m[7]);
}

// Reads the upper triangle only, so the matrix must be symmetric.
double OffDiagonalSq(const double m[9])
{
    return m[1] * m[1] + m[2] * m[2] + m[5] * m[5];
}

} // namespace

float* OlpVec4Scale(float out[4], const float v[4], float s)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = v[i] * s;
    }
    return out;
}

void OlpMathJacobiRotate(float matrix[9], int32_t p, int32_t q, float c, float s)
{
    RotateColumns(matrix, p, q, c, s);
}

void OlpMathJacobiRotate(double matrix[9], int32_t p, int32_t q, double c, double s)
{
    RotateColumns(matrix, p, q, c, s);
}

int32_t OlpMathJacobiEigen(float matrix[9], float vectors[9], int32_t sweeps, float tolerance)
{
    // Single precision cannot bring the off-diagonal of a tensor of moments
    // near 10 below 1e-6; the rotations run in double.
    double a[9];
    double v[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        a[i] = matrix[i];
    }
    static const int32_t kPairs[3][2] = {{1, 0}, {2, 0}, {2, 1}};
    double limit = static_cast<double>(tolerance) * tolerance;
    bool converged = true;
    while (OffDiagonalSq(a) > limit) {
        if (sweeps <= 0) {
            converged = false;
            break;
        }
        for (const auto& pair : kPairs) {
            int32_t p = pair[0];
            int32_t q = pair[1];
            double apq = a[p * 3 + q];
            double c = 1.0;
            double s = 0.0;
            if (apq != 0.0) {
                double theta = (a[p * 3 + p] - a[q * 3 + q]) * (0.5 / apq);
                double root = std::sqrt(theta * theta + 1.0);
                // t is the smaller root of t^2 + 2 theta t - 1 = 0, the tangent that makes a[p][q]
                // zero. Diagonal entries 3 and 1 with apq = 1 give theta = 1, t = 0.414, c = 0.924
                // and s = 0.383. Choosing the form by the sign of theta avoids subtracting nearly
                // equal numbers.
                double t = theta > 0.0 ? 1.0 / (theta + root) : -1.0 / (root - theta);
                c = 1.0 / std::sqrt(t * t + 1.0);
                s = t * c;
            }
            // V J, then J^T A J: the rows of A J turned as the columns of its transpose.
            OlpMathJacobiRotate(v, p, q, c, s);
            OlpMathJacobiRotate(a, p, q, c, s);
            Transpose(a);
            OlpMathJacobiRotate(a, p, q, c, s);
            Transpose(a);
        }
        --sweeps;
    }
    // The outputs are written even without convergence, and then hold the state after the last
    // sweep.
    for (int i = 0; i < 9; ++i) {
        matrix[i] = static_cast<float>(a[i]);
        vectors[i] = static_cast<float>(v[i]);
    }
    // Converging on the very last sweep leaves 0 sweeps, which is raised to 1 because 0 means
    // failure.
    return converged ? std::max(sweeps, 1) : 0;
}

bool OlpMathMatrixIsValid(const Matrix* matrix)
{
    float tolerances[3];
    if (!MatrixQueryTolerances(tolerances)) {
        tolerances[0] = tolerances[1] = 1e-6f;
    }
    return MatrixNormalError(matrix) <= tolerances[0] && MatrixOrthogonalError(matrix) <= tolerances[1];
}

float OlpMathTriangleIncircle(OlpSphere* out, const V3d* a, const V3d* b, const V3d* c)
{
    float la = Length(*b - *c);
    float lb = Length(*c - *a);
    float lc = Length(*a - *b);
    float perimeter = la + lb + lc;
    if (!(perimeter > 0.0f)) {
        out->centre = *a;
        out->radius = 0.0f;
        return 0.0f;
    }
    // Each corner is weighted by the length of the opposite side. For the triangle (0, 0), (3, 0),
    // (0, 4) the weights 5, 4, 3 give the centre (1, 1), and area 6 over half perimeter 6 gives
    // radius 1. out must not overlap the corners, which are read again for the area.
    out->centre = (*a * la + *b * lb + *c * lc) * (1.0f / perimeter);
    float area = 0.5f * Length(Cross(*b - *a, *c - *a));
    out->radius = area / (0.5f * perimeter);
    return std::max({la, lb, lc});
}
