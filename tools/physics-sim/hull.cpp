/*
 * Makes point clouds for the hull builder and either reports on one hull or saves the clouds as
 * seed files. RunHull takes a cloud from RandomCloud, builds its hull, prints the counts and then
 * wraps the hull in a convex volume to get its mass properties. WriteHullCorpus puts together
 * regular, degenerate and random clouds and stores each through WritePoints. RandomCloud also
 * supplies the hull in the distance table.
 */
#include "tools/physics-sim/hull.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "physics/core/volume/convex.h"
#include "physics/core/volume/dispatch.h"
#include "physics/qhull/qhullbuild.h"
#include "tools/common/toolfiles.h"

// The same count and seed give the same points with a given standard library. The braced list
// draws x, y and z in that order, so reordering the draws would change every cloud.
std::vector<V3d> RandomCloud(uint32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<V3d> points(count);
    for (V3d& p : points) {
        p = {2.0f * unit(random), unit(random), 1.5f * unit(random)};
    }
    return points;
}

int RunHull(uint32_t count)
{
    std::vector<V3d> points = RandomCloud(count, 1);
    OlpConvexHull* hull = OlpQHullBuildHull(count, points.data(), nullptr, OlpQHullDiscard());
    if (hull == nullptr) {
        std::printf("hull of %u points: none (too few or flat)\n", count);
        return 1;
    }
    // The last two numbers should agree for a closed hull. Euler's formula gives n + k - edges =
    // 2, and each edge is two half-edges, so 2(n + k) = m + 4. A cube with square faces has 2(8 +
    // 6) = 28 and 24 + 4 = 28.
    std::printf("hull of %u points: %u vertices, %u faces, %u half-edges, %s (2(n + k) = %u, m + 4 = %u)\n",
                count, hull->vertexCount, hull->faceCount, hull->edgeCount,
                OlpConvexHullIsValid(hull) ? "valid" : "INVALID", 2u * (hull->vertexCount + hull->faceCount),
                hull->edgeCount + 4u);
    OlpVolume* convex = OlpConvexCreate(hull);
    // The volume is still used below, so the hull may be released only after OlpConvexCreate has
    // taken it.
    OlpConvexHullRelease(hull);
    OlpMassProperties mass;
    V3d centre;
    float volume = OlpVolumeGetMassProperties(convex, &mass, &centre);
    std::printf(
        "volume %.6g, centre (%.4g, %.4g, %.4g), inertia per unit mass (%.6g, %.6g, %.6g), thickness %.4g\n",
        volume, centre.x, centre.y, centre.z, mass.moments.x, mass.moments.y, mass.moments.z,
        convex->descriptor->getCoreThickness(convex));
    OlpVolumeDestroy(convex);
    return 0;
}

namespace {

// Stores 12 bytes per point with no header: x, y and z as 32-bit floats, lowest byte first.
// Shifting the bits out makes the order the same on any host; 1.0f becomes 00 00 80 3F.
bool WritePoints(const std::string& path, const std::vector<V3d>& points, std::string* error)
{
    std::vector<unsigned char> file;
    for (const V3d& p : points) {
        for (float value : {p.x, p.y, p.z}) {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            const unsigned char bytes[4] = {
                static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
            file.insert(file.end(), bytes, bytes + 4);
        }
    }
    return ToolWriteFile(path, file.data(), file.size(), error);
}

} // namespace

int WriteHullCorpus(const std::string& folder)
{
    std::vector<V3d> cube;
    // Bits 0, 1 and 2 of i choose the signs of x, y and z, so i = 5 gives (1, -1, 1).
    for (int i = 0; i < 8; ++i) {
        cube.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
    }
    std::vector<V3d> flat = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.3f, 0.6f, 0}};
    std::vector<V3d> collinear = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {-1, -1, -1}};
    std::vector<V3d> sphere;
    // Points on a unit sphere along a spiral, in 64 equal steps of height. z runs from 1 - 1/64 =
    // 0.984375 down to -0.984375, so r is never zero and no point sits on a pole.
    for (int i = 0; i < 64; ++i) {
        float z = 1.0f - (2.0f * static_cast<float>(i) + 1.0f) / 64.0f;
        float r = std::sqrt(1.0f - z * z);
        float angle = 2.3999632f * static_cast<float>(i);
        sphere.push_back({r * std::cos(angle), r * std::sin(angle), z});
    }
    // Sixteen points, with each cube corner present twice.
    std::vector<V3d> duplicates = cube;
    duplicates.insert(duplicates.end(), cube.begin(), cube.end());
    // The eight corners stay finite; the three added points put NaN, plus infinity and minus
    // infinity in x, y and z respectively.
    std::vector<V3d> nonFinite = cube;
    nonFinite.push_back({NAN, 0, 0});
    nonFinite.push_back({0, INFINITY, 0});
    nonFinite.push_back({0, 0, -INFINITY});
    const struct
    {
        const char* name;
        std::vector<V3d> points;
    } seeds[] = {
        {"cube.bin", cube},
        {"flat.bin", flat},
        {"collinear.bin", collinear},
        {"sphere.bin", sphere},
        {"random-50.bin", RandomCloud(50, 2)},
        {"random-300.bin", RandomCloud(300, 3)},
        {"duplicates.bin", duplicates},
        {"non-finite.bin", nonFinite},
    };
    // Stops at the first file that cannot be written; seeds written before it remain in the
    // folder.
    for (const auto& seed : seeds) {
        std::string path = folder + "/" + seed.name;
        std::string error;
        if (!WritePoints(path, seed.points, &error)) {
            std::fprintf(stderr, "physics-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %s (%zu points)\n", path.c_str(), seed.points.size());
    }
    return 0;
}
