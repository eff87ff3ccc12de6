// Whether a body passes beside a standing VIP, on the boxes round it: only where the walls
// leave no room on either hand is the way past the VIP plugged. Whether two bodies close a
// way between walls.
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

TEST(EscortFloorTest, TwoBodiesCloseAWayOnlyWhereTheyLeaveNoLane)
{
    // A wall along x, 0.5 m thick, with a door 2 m wide from x0 to x0 + 2 (off the whole
    // metre); a lane is a body width and a margin.
    constexpr float kLane = 0.7f;
    const float x0 = 23.31f, z0 = 3.2f;
    const auto wallWithDoor = [&](float width) {
        return std::vector<CBox>{{CVec3(x0 - 8.0f, 0.0f, z0), CVec3(x0, 3.0f, z0 + 0.5f)},
                                 {CVec3(x0 + width, 0.0f, z0), CVec3(x0 + width + 8.0f, 3.0f, z0 + 0.5f)}};
    };
    const std::vector<CBox> door = wallWithDoor(2.0f);
    const CVec3 at(x0, 0.0f, z0);
    const struct
    {
        const char* what;
        std::vector<CBox> boxes;
        CVec3 a, b;
        bool closes;
    } cases[] = {
        // 0.37 m, 0.17 m and 0.28 m left between jambs and bodies.
        {"at a slant in the door", door, at + CVec3(0.69f, 0.0f, 0.62f), at + CVec3(1.46f, 0.0f, 0.38f),
         true},
        {"abreast in the door", door, at + CVec3(0.65f, 0.0f, 0.25f), at + CVec3(1.35f, 0.0f, 0.25f), true},
        {"one in the door, one just past its mouth", door, at + CVec3(1.19f, 0.0f, 0.3f),
         at + CVec3(0.69f, 0.0f, 0.9f), true},
        {"one in the door, one out on the floor", door, at + CVec3(1.0f, 0.0f, 0.25f),
         at + CVec3(1.0f, 0.0f, -1.5f), false},
        // 0.55 m by each jamb, 0.9 m between them.
        {"abreast in a door 3.2 m wide", wallWithDoor(3.2f), at + CVec3(0.85f, 0.0f, 0.25f),
         at + CVec3(2.35f, 0.0f, 0.25f), false},
        {"abreast before a wall",
         {{at + CVec3(-8.0f, 0.0f, 0.0f), at + CVec3(8.0f, 3.0f, 0.5f)}},
         at + CVec3(0.5f, 0.0f, -0.4f),
         at + CVec3(1.2f, 0.0f, -0.4f),
         false},
        // Where the walls go on, escorts line up: an aisle, not a door.
        {"abreast across an aisle 2.4 m wide", Shelves(x0, 2.4f, z0 - 10.0f, z0 + 10.0f),
         CVec3(x0 - 0.4f, 0.0f, z0), CVec3(x0 + 0.4f, 0.0f, z0 + 0.1f), false},
        {"abreast in a gap 2.4 m wide through a wall 0.9 m thick", Shelves(x0, 2.4f, z0, z0 + 0.9f),
         CVec3(x0 - 0.4f, 0.0f, z0 + 0.45f), CVec3(x0 + 0.4f, 0.0f, z0 + 0.55f), true},
    };
    EscortTest::StartWorld();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const CBox& box : c.boxes)
            EscortTest::Host().AddBox(box.min, box.max);
        EXPECT_EQ(BodiesCloseWay(c.a, c.b, kHalf, kLane), c.closes);
        EXPECT_EQ(BodiesCloseWay(c.b, c.a, kHalf, kLane), c.closes);
        EscortTest::Host().ClearBoxes();
    }
    EscortTest::StopWorld();
}

} // namespace
} // namespace Zelk
