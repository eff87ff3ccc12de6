// The spare places round a standing VIP: where a body fits on the free floor, the field holds
// a place, up to the walls' faces.
#include "ai/behaviours/spare_field.h"
#include "escort_test_host.h"
#include <cmath>
#include <gtest/gtest.h>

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
    field.Start(vip, kWidth, kSpareFirst, 6.0f, 1.0f);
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

} // namespace
} // namespace Zelk
