// The property run's walks over free floor: a spot where a body's square (as the host
// stops it) meets a box is no free floor, though a body pressed beside it has a walk.
#include "tools/escort-run/escort_walk_field.h"
#include "tools/escortlevel/escort_level.h"
#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace Zelk;

namespace {

// A 10 m room with one box whose corner lies at (6.0, 4.0); the field runs from (2.03, 2.07),
// off the metre, so that its spots fall off the box's edges.
constexpr char kCornerLevel[] = "size 0 0 10 10\n"
                                "box 6 -1 8 4\n"
                                "route 2.03 2.07\n"
                                "route 2.03 2.07\n"
                                "escort 1 1\n";

} // namespace

TEST(EscortWalkFieldTest, ASpotWhoseSquareMeetsABoxCornerIsNoFreeFloor)
{
    CEscortLevel level;
    std::string error;
    ASSERT_TRUE(EscortLevelParse(kCornerLevel, sizeof kCornerLevel - 1, level, error)) << error;
    const CEscortReach reach(level, kEscortBodyRadius);
    const CVec3 from(2.03f, 0.0f, 2.07f);
    const CEscortWalkField walks(reach, from, 8.0f, 0.1f);
    struct Case
    {
        float x, z;
        bool stands; // the body's square (0.3 m each way) misses the box
    } const cases[] = {
        {5.73f, 4.27f, false}, // 0.38 m from the corner, but the square's corner is in the box
        {5.63f, 4.27f, true},  // 0.37 m off the box's side
        {5.73f, 4.37f, true},  // 0.37 m off the box's end
        {5.83f, 2.07f, false}, // against the box's side
        {5.33f, 2.07f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z));
        const CVec3 p(c.x, 0.0f, c.z);
        EXPECT_EQ(std::isfinite(walks.OnSpot(p)), c.stands);
        EXPECT_EQ(reach.RegionOf(p) >= 0, c.stands);
    }
    // A body pressed into the corner stands off the grid: its walk goes through a spot beside it.
    EXPECT_FLOAT_EQ(walks.At(CVec3(5.73f, 0.0f, 4.27f)), walks.OnSpot(CVec3(5.63f, 0.0f, 4.27f)) + 0.1f);
    // The walk to a free spot is no shorter than the straight line to it.
    const CVec3 free(5.63f, 0.0f, 4.27f);
    EXPECT_GE(walks.OnSpot(free) + 1e-3f, std::sqrt((free - from).SquaredLengthXZ()));
}
