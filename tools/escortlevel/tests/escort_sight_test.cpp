// The sight across a level's boxes and its area's edges, sector by sector, against the
// plain test of every box on the line: the same answer for lines in every direction, from eyes
// beside walls, at box corners and inside boxes, on levels off the metre.
#include "tools/escortlevel/escort_graphs.h"
#include "tools/escortlevel/escort_sight.h"
#include <gtest/gtest.h>
#include <random>

namespace Zelk {
namespace {

// A level of `count` boxes of 0.1-6 m, some long and thin, scattered over 60 m from an
// origin off the metre.
CEscortLevel Scattered(uint32_t seed, int count)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(-30.0f, 30.0f), size(0.1f, 6.0f), thin(0.1f, 0.4f);
    CEscortLevel level;
    level.minX = -30.37f;
    level.minZ = -29.91f;
    level.maxX = 30.13f;
    level.maxZ = 30.29f;
    for (int i = 0; i < count; ++i) {
        const float x = at(rng) + 0.37f, z = at(rng) - 0.21f;
        const bool wall = i % 3 == 0;
        const float w = wall && i % 2 == 0 ? 20.0f * thin(rng) * 5.0f : size(rng);
        const float d = wall && i % 2 == 1 ? 20.0f * thin(rng) * 5.0f : wall ? thin(rng) : size(rng);
        level.boxMin.emplace_back(x, 0.0f, z);
        level.boxMax.emplace_back(x + w, 3.0f, z + d);
    }
    return level;
}

TEST(EscortSightTest, SeesWhatNoBoxStandsOn)
{
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        const CEscortLevel level = Scattered(seed, seed == 4u ? 256 : 40);
        CEscortSight sight(level);
        // The plain test takes the area's edges as the boxes they stand for: some eyes and
        // targets lie past them.
        CEscortLevel walled = level;
        EscortLevelEdgeBoxes(level, walled.boxMin, walled.boxMax);
        std::mt19937 rng(seed * 7u);
        std::uniform_real_distribution<float> at(-30.0f, 30.0f); // within the area
        std::vector<CVec3> eyes;
        for (int i = 0; i < 40; ++i)
            eyes.emplace_back(at(rng), kEscortBodyMiddle, at(rng));
        // Eyes on a box's corner and face, where a line along the face only grazes it.
        eyes.push_back(level.boxMin[0]);
        eyes.emplace_back(level.boxMin[1].x, kEscortBodyMiddle,
                          0.5f * (level.boxMin[1].z + level.boxMax[1].z));
        int seen = 0, hidden = 0;
        for (const CVec3& eye : eyes) {
            sight.LookFrom(eye);
            std::vector<CVec3> targets;
            for (int j = 0; j < 300; ++j)
                targets.emplace_back(at(rng), kEscortBodyMiddle, at(rng));
            // Lines along the axes and through other boxes' corners.
            targets.push_back(eye + CVec3(10.0f, 0.0f, 0.0f));
            targets.push_back(eye + CVec3(0.0f, 0.0f, -10.0f));
            for (size_t b = 0; b < level.boxMin.size(); b += 5)
                targets.push_back(level.boxMax[b]);
            for (const CVec3& p : targets) {
                const bool expected = EscortLevelBlockingBox(walled, eye, p, 0.0f) < 0;
                ASSERT_EQ(sight.Sees(p), expected) << "seed " << seed << ": from (" << eye.x << ", " << eye.z
                                                   << ") to (" << p.x << ", " << p.z << ")";
                (expected ? seen : hidden)++;
            }
        }
        // The levels hide some lines and leave others clear (few on the densest, of 256 boxes,
        // now that no line runs clear past the area's edge).
        EXPECT_GT(seen, 25);
        EXPECT_GT(hidden, 100);
    }
}

} // namespace
} // namespace Zelk
