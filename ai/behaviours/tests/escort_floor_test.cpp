// Whether a body passes beside a standing VIP, on the boxes round it: only where the walls
// leave no room on either hand is the way past the VIP plugged.
#include "ai/behaviours/escort_floor.h"
#include "escort_test_host.h"
#include <gtest/gtest.h>
#include <vector>

namespace Zelk {
namespace {

// A body 0.6 m wide keeps 0.75 m from the VIP's middle (two half widths and a margin).
constexpr float kRadius = 0.75f;
constexpr float kHalf = 0.3f;

struct CBox
{
    CVec3 min, max;
};

// Two shelves along z, `gap` apart across x round x0, from z0 to z1.
std::vector<CBox> Shelves(float x0, float gap, float z0, float z1)
{
    return {{CVec3(x0 - 0.5f * gap - 2.3f, 0.0f, z0), CVec3(x0 - 0.5f * gap, 3.0f, z1)},
            {CVec3(x0 + 0.5f * gap, 0.0f, z0), CVec3(x0 + 0.5f * gap + 2.3f, 3.0f, z1)}};
}

TEST(EscortFloorTest, ABodyPassesBesideAVipUnlessWallsCloseBothHands)
{
    // Off the whole metre; a body 0.8 m north of the VIP going 3 m south of it, or one 0.8 m
    // west of it going east.
    const CVec3 vip(3.37f, 1.0f, -2.41f);
    const CVec3 north = vip + CVec3(0.0f, 0.0f, 0.8f), south = vip + CVec3(0.0f, 0.0f, -3.0f);
    const CVec3 west = vip + CVec3(-0.8f, 0.0f, 0.0f), east = vip + CVec3(3.0f, 0.0f, 0.0f);
    // The VIP 0.43 m inside the mouth of an aisle 0.91 m wide running south, or 0.43 m before it.
    const std::vector<CBox> inMouth = Shelves(vip.x, 0.91f, vip.z - 20.0f, vip.z + 0.43f);
    const std::vector<CBox> beforeMouth = Shelves(vip.x, 0.91f, vip.z - 20.0f, vip.z - 0.43f);
    const struct
    {
        const char* what;
        std::vector<CBox> boxes;
        CVec3 from, to;
        bool passes;
    } cases[] = {
        {"open floor", {}, north, south, true},
        {"an aisle 0.91 m wide", Shelves(vip.x, 0.91f, vip.z - 20.0f, vip.z + 20.0f), north, south, false},
        {"an aisle 2.3 m wide", Shelves(vip.x, 2.3f, vip.z - 20.0f, vip.z + 20.0f), north, south, true},
        {"a pillar east of the VIP",
         {{vip + CVec3(0.4f, -1.0f, -0.2f), vip + CVec3(0.8f, 2.0f, 0.2f)}},
         north,
         south,
         true},
        {"into the aisle from just inside its mouth", inMouth, north, south, false},
        {"into the aisle from before its mouth", beforeMouth, north, south, false},
        {"across the floor before the aisle's mouth", beforeMouth, west, east, true},
    };
    EscortTest::StartWorld();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const CBox& box : c.boxes)
            EscortTest::Host().AddBox(box.min, box.max);
        EXPECT_EQ(BodyPassesBeside(vip, c.from, c.to, kRadius, kHalf), c.passes);
        // Either way along the same floor.
        EXPECT_EQ(BodyPassesBeside(vip, c.to, c.from, kRadius, kHalf), c.passes);
        EscortTest::Host().ClearBoxes();
    }
    EscortTest::StopWorld();
}

} // namespace
} // namespace Zelk
