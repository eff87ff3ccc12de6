// The spare places round a standing VIP: where a body fits on the free floor, the field holds
// a place, up to the walls' faces.
#include "ai/behaviours/spare_field.h"
#include "escort_test_host.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace Zelk {
namespace {

TEST(SpareFieldTest, ARowBesideAShelfHoldsAPlaceUpToTheShelfsEnd)
{
    // A warehouse aisle 1.19 m wide between shelves ending at kEnd, the VIP in it off the metre:
    // the cells nearest the east shelf lie 0.30 m from its face, inside a body's rest margin,
    // and move off it. A body's square 0.62 m wide, its east face a millimetre off the shelf,
    // clears the shelf on every row up to its end, the aisle's mouth included: each such row
    // holds a place there. The rows by the shelf's end were lost where the square touched the
    // face exactly and the shelf's corner counted as met, and a crowd of 32 left the mouth
    // empty and stood 0.7-2.1 m farther out.
    constexpr float kWestFace = 15.26f, kEastFace = 16.45f, kEnd = -15.82f;
    constexpr float kWidth = 0.6f, kRest = 0.5f * kWidth + 0.01f;
    const CVec3 vip(15.85f, 0.0f, -12.08f);
    EscortTest::StartWorld();
    EscortTest::Host().AddBox(CVec3(kWestFace - 0.82f, 0.0f, kEnd), CVec3(kWestFace, 3.0f, -4.31f));
    EscortTest::Host().AddBox(CVec3(kEastFace, 0.0f, kEnd), CVec3(kEastFace + 0.81f, 3.0f, -4.31f));
    CSpareField field;
    field.Start(vip, kWidth, kSpareFirst, 6.0f, kWidth, 1.0f);
    while (!field.Grow(10000)) {
    }
    for (float z = vip.z - kSpareFirst; z >= kEnd; z -= kSpareCell) {
        SCOPED_TRACE("row z = " + std::to_string(z));
        bool held = false;
        for (const CSparePlace& place : field.GetPlaces())
            held = held || (std::fabs(place.position.z - z) < 0.02f &&
                            std::fabs(place.position.x - (kEastFace - kRest)) < 0.02f);
        EXPECT_TRUE(held);
    }
    EscortTest::StopWorld();
}

TEST(SpareFieldTest, AVipThatPlugsAnAisleHasTwoSides)
{
    // A single-file aisle 0.86 m wide between two shelves 12 m long, off the metre; the VIP
    // stands in it 2.3 m from its south end. A body touching the VIP fits only north and south
    // of it: the floor north of the VIP lies on one side, the aisle south of it and the floor
    // beyond its south end on the other, though the walk round the shelves joins them. In open
    // floor, and beside a wall, the VIP has one side.
    constexpr float kWest = 3.37f, kEast = kWest + 0.86f, kSouth = -4.21f, kNorth = kSouth + 12.0f;
    const CVec3 vip(0.5f * (kWest + kEast), 0.0f, kSouth + 2.3f);
    const CVec3 north = vip + CVec3(0.0f, 0.0f, 4.0f), south = vip - CVec3(0.0f, 0.0f, 1.5f);
    const CVec3 beyond(kEast + 1.5f, 0.0f, kSouth - 1.0f); // round the corner past the south end
    const auto grown = [&](CSpareField& field) {
        field.Start(vip, 0.6f, kSpareFirst, 15.0f, 0.6f, 1.0f);
        while (!field.Grow(10000)) {
        }
    };
    EscortTest::StartWorld();
    EscortTest::Host().AddBox(CVec3(kWest - 1.0f, 0.0f, kSouth), CVec3(kWest, 3.0f, kNorth));
    EscortTest::Host().AddBox(CVec3(kEast, 0.0f, kSouth), CVec3(kEast + 1.0f, 3.0f, kNorth));
    CSpareField aisle;
    grown(aisle);
    EXPECT_GE(aisle.SideOf(north), 0);
    EXPECT_GE(aisle.SideOf(south), 0);
    EXPECT_NE(aisle.SideOf(south), aisle.SideOf(north));
    EXPECT_EQ(aisle.SideOf(beyond), aisle.SideOf(south));
    EscortTest::StopWorld();

    for (const bool wall : {false, true}) {
        SCOPED_TRACE(wall ? "beside a wall" : "open floor");
        EscortTest::StartWorld();
        if (wall)
            EscortTest::Host().AddBox(CVec3(kEast, 0.0f, kSouth), CVec3(kEast + 1.0f, 3.0f, kNorth));
        CSpareField field;
        grown(field);
        EXPECT_EQ(field.SideOf(south), field.SideOf(north));
        EXPECT_EQ(field.SideOf(beyond), field.SideOf(north));
        EscortTest::StopWorld();
    }
}

TEST(SpareFieldTest, ThePluggedAislesTwoSidesMeetRoundTheShelfAtTheLoopsLength)
{
    // The single-file aisle above, 0.86 m wide between shelves 1 m thick and 12 m long, off the
    // metre, the VIP in it 2.3 m from its south end. The walk out of the aisle's north end, round
    // either shelf and in again by the south end hugs the shelf's corners a half body off both
    // faces: its length, from the boxes alone, is what the field finds for the loop through its
    // two sides, give or take its cells. A field that reaches less than half way round finds no
    // loop; in open floor the VIP has one side.
    constexpr float kWest = 3.37f, kEast = kWest + 0.86f, kSouth = -4.21f, kNorth = kSouth + 12.0f;
    constexpr float kHalf = 0.3f;
    const CVec3 vip(0.5f * (kWest + kEast), 0.0f, kSouth + 2.3f);
    const CVec3 north = vip + CVec3(0.0f, 0.0f, 4.0f), south = vip - CVec3(0.0f, 0.0f, 1.5f);
    // Round the east shelf (the west one is its mirror): corners of the shelf grown by kHalf.
    const std::vector<CVec3> loop = {vip,
                                     CVec3(kEast - kHalf, 0.0f, kNorth + kHalf),
                                     CVec3(kEast + 1.0f + kHalf, 0.0f, kNorth + kHalf),
                                     CVec3(kEast + 1.0f + kHalf, 0.0f, kSouth - kHalf),
                                     CVec3(kEast - kHalf, 0.0f, kSouth - kHalf),
                                     vip};
    float length = 0.0f;
    for (size_t k = 1; k < loop.size(); ++k)
        length += std::sqrt((loop[k] - loop[k - 1]).SquaredLengthXZ());
    const auto grown = [&](CSpareField& field, float farthest) {
        field.Start(vip, 2.0f * kHalf, kSpareFirst, farthest, 2.0f * kHalf, 1.0f);
        while (!field.Grow(10000)) {
        }
    };
    EscortTest::StartWorld();
    EscortTest::Host().AddBox(CVec3(kWest - 1.0f, 0.0f, kSouth), CVec3(kWest, 3.0f, kNorth));
    EscortTest::Host().AddBox(CVec3(kEast, 0.0f, kSouth), CVec3(kEast + 1.0f, 3.0f, kNorth));
    CSpareField far, near;
    grown(far, 20.0f);
    const int32_t a = far.SideOf(north), b = far.SideOf(south);
    EXPECT_EQ(far.GetSideCount(), 2);
    EXPECT_TRUE(far.SidesMet());
    EXPECT_NEAR(far.LoopWalk(a, b), length, 0.02f * length + 0.3f);
    EXPECT_EQ(far.LoopWalk(b, a), far.LoopWalk(a, b));
    EXPECT_LT(far.LoopWalk(a, a), 0.0f);
    grown(near, 0.4f * length);
    EXPECT_FALSE(near.SidesMet());
    EXPECT_LT(near.LoopWalk(a, b), 0.0f);
    EscortTest::StopWorld();

    EscortTest::StartWorld();
    CSpareField open;
    grown(open, 6.0f);
    EXPECT_EQ(open.GetSideCount(), 1);
    EXPECT_TRUE(open.SidesMet());
    EscortTest::StopWorld();
}

TEST(SpareFieldTest, BodiesAtRestAcrossADeadEndShutItOff)
{
    // A dead-end aisle 1.8 m wide, off the metre, the VIP in it near its open south end. Three
    // bodies abreast across it north of the VIP shut the floor beyond them off from the rest;
    // with the middle one gone, the two left stand 1.2 m apart and a body passes between them.
    constexpr float kWest = 3.37f, kEast = kWest + 1.8f, kSouth = -4.21f, kNorth = kSouth + 9.0f;
    const CVec3 vip(0.5f * (kWest + kEast), 0.0f, kSouth + 2.0f);
    const CVec3 row(vip.x, 0.0f, kSouth + 5.0f);
    const CVec3 nearVip = vip + CVec3(0.0f, 0.0f, 1.3f), beyond = row + CVec3(0.0f, 0.0f, 2.0f);
    const CVec3 outside(kEast + 2.0f, 0.0f, kSouth - 1.5f);
    const std::vector<CVec3> abreast = {row - CVec3(0.6f, 0.0f, 0.0f), row, row + CVec3(0.6f, 0.0f, 0.0f)};
    const std::vector<CVec3> parted = {abreast[0], abreast[2]};
    EscortTest::StartWorld();
    EscortTest::Host().AddBox(CVec3(kWest - 1.0f, 0.0f, kSouth), CVec3(kWest, 3.0f, kNorth));
    EscortTest::Host().AddBox(CVec3(kEast, 0.0f, kSouth), CVec3(kEast + 1.0f, 3.0f, kNorth));
    EscortTest::Host().AddBox(CVec3(kWest - 1.0f, 0.0f, kNorth), CVec3(kEast + 1.0f, 3.0f, kNorth + 1.0f));
    CSpareField field;
    field.Start(vip, 0.6f, kSpareFirst, 15.0f, 0.6f, 1.0f);
    while (!field.Grow(10000)) {
    }
    field.SplitByBodies(abreast, 0.5f);
    EXPECT_GE(field.RegionOf(nearVip), 0);
    EXPECT_EQ(field.RegionOf(outside), field.RegionOf(nearVip));
    EXPECT_GE(field.RegionOf(beyond), 0);
    EXPECT_NE(field.RegionOf(beyond), field.RegionOf(nearVip));
    EXPECT_EQ(field.RegionOf(row), -1); // under a body
    field.SplitByBodies(parted, 0.5f);
    EXPECT_EQ(field.RegionOf(beyond), field.RegionOf(nearVip));
    EXPECT_GE(field.RegionOf(row), 0);
    EscortTest::StopWorld();
}

} // namespace
} // namespace Zelk
