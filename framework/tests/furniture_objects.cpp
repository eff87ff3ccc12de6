// The interactive objects on their own, without a physics world: reading
// their elements and their messages, the laser's blink, the switch's toggle
// delay, the reach of teleporters and bumpers, the lift's motion and the
// jump helper's markers.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "framework/bumper.h"
#include "framework/jumphelper.h"
#include "framework/laserbeam.h"
#include "framework/lift.h"
#include "framework/switch.h"
#include "framework/teleporter.h"
#include "framework/tests/frameworktesting.h"

namespace {

/// An element's attribute list as the parser hands it over.
class AttributeList
{
  public:
    // Flattens the pairs into name, value, name, value and a closing null: {"p1x", "0"} becomes
    // "p1x", "0", null. The pointers lead into the strings of m_pairs, so the loop must bind by
    // reference and m_pairs must not change afterwards. The lists in these tests are built in
    // place and not copied, since a copy's pointers would still lead into the source's strings.
    AttributeList(std::initializer_list<std::pair<std::string, std::string>> pairs) : m_pairs(pairs)
    {
        for (const auto& [name, value] : m_pairs) {
            m_list.push_back(name.c_str());
            m_list.push_back(value.c_str());
        }
        m_list.push_back(nullptr);
    }
    const char** Get() { return m_list.data(); }

  private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::vector<const char*> m_list;
};

// A beam from (0, 1, 0) to (4, 1, 0), lit for 2 s and dark for 1 s; only the start time is left to
// the test.
AttributeList Beam(const char* startTime)
{
    return {{"p1x", "0"},  {"p1y", "1"},  {"p1z", "0"},    {"p2x", "4"},     {"p2y", "1"},
            {"p2z", "0"},  {"pw1x", "0"}, {"pw1y", "0"},   {"pw1z", "0"},    {"pw2x", "0"},
            {"pw2y", "0"}, {"pw2z", "0"}, {"timeOn", "2"}, {"timeOff", "1"}, {"startTime", startTime}};
}

// A platform that rises straight up from y = 0 to y = 4, the two heights the lift tests check
// against. It names no switch, so the lift moves by itself.
AttributeList Lift()
{
    return {{"p1x", "0"},  {"p1y", "0"},  {"p1z", "0"},  {"p2x", "0"},  {"p2y", "4"},  {"p2z", "0"},
            {"pw1x", "0"}, {"pw1y", "0"}, {"pw1z", "0"}, {"pw2x", "0"}, {"pw2y", "0"}, {"pw2z", "0"}};
}

using FurnitureObjects = FrameworkTest;

// The time by which a step overruns a phase is not carried into the next one. The beam lights at
// 1.25 s, so exactly 2 s have passed at 3.25 s and it is still lit; had the extra 0.25 s been
// carried over, it would be dark by then.
TEST_F(FurnitureObjects, LaserLightsAfterItsDarkTimeAndGoesDarkAfterItsLitTime)
{
    CLaserBeam beam;
    AttributeList attributes = Beam("0");
    ASSERT_TRUE(beam.OnStart("LaserBeam", attributes.Get()));
    // Quarter seconds add up exactly: lit once more than 1 s has passed,
    // dark once more than 2 s more have.
    const struct
    {
        float time;
        bool lit;
    } timeline[] = {{0.25f, false}, {1.0f, false}, {1.25f, true}, {3.25f, true},
                    {3.5f, false},  {4.5f, false}, {4.75f, true}};
    float time = 0.0f;
    for (const auto& moment : timeline) {
        // Time runs on from one row to the next, so the rows must stay in ascending order and in
        // multiples of 0.25 s.
        while (time < moment.time) {
            beam.Update(0.25f);
            time += 0.25f;
        }
        EXPECT_EQ(beam.IsLit(), moment.lit) << moment.time;
    }
    // The null list also shows that the element's name is checked before its attributes are read.
    // True here means "no error", not "taken".
    EXPECT_TRUE(beam.OnStart("Door", nullptr)) << "another element is not the beam's";
}

// Reading stops at the first attribute that is missing, so each failed OnStart shows one box even
// when several are absent. The lists below end at different points to pin down the order of
// reading.
TEST_F(FurnitureObjects, MissingAttributesNameThemselvesAndTheirSection)
{
    CLaserBeam beam;
    AttributeList noStart = {{"p1x", "0"}};
    EXPECT_FALSE(beam.OnStart("LaserBeam", noStart.Get()));
    CSwitch button;
    AttributeList noZ = {{"name", "a"}, {"px", "0"}, {"py", "0"}};
    EXPECT_FALSE(button.OnStart("Switch", noZ.Get()));
    AttributeList noNormal = {{"name", "a"}, {"px", "0"}, {"py", "0"}, {"pz", "0"}};
    EXPECT_FALSE(button.OnStart("Switch", noNormal.Get()));
    // Has px but neither name nor py; the box names 'name', so that one is read ahead of the
    // coordinates after px.
    AttributeList noName = {{"px", "0"}};
    EXPECT_FALSE(button.OnStart("Switch", noName.Get()));
    CLift lift;
    AttributeList noTop = {{"p1x", "0"}, {"p1y", "0"}, {"p1z", "0"}, {"p2x", "0"}};
    EXPECT_FALSE(lift.OnStart("Lift", noTop.Get()));
    const std::vector<std::string> expected = {
        "'p1y' attribute not found in 'LaserBeam' section.\nPlease update your XML file",
        "'pz' attribute not found in 'Switch' section.\nPlease update your XML file",
        "'nx' attribute not found in 'Switch' section.\nPlease update your XML file",
        "'name' attribute not found in 'Switch' section.\nPlease update your XML file",
        "'p2y' attribute not found in 'Lift' section.\nPlease update your XML file",
    };
    // Compares the whole list, so an extra box or a different order fails as well as a wrong text.
    EXPECT_EQ(Boxes(), expected);
}

TEST_F(FurnitureObjects, SwitchIgnoresASecondToggleWithinAQuarterSecond)
{
    CSwitch button;
    AttributeList attributes = {{"name", "LiftSwitch"},
                                {"px", "1"},
                                {"py", "2"},
                                {"pz", "3"},
                                {"nx", "0"},
                                {"ny", "0"},
                                {"nz", "1"},
                                {"stringOn", "start"},
                                {"stringOff", "stop"}};
    ASSERT_TRUE(button.OnStart("Switch", attributes.Get()));
    EXPECT_STREQ(button.GetName(), "LiftSwitch");
    // A new switch starts in state 1, which goes with stringOff; state 0 goes with stringOn.
    EXPECT_EQ(button.GetState(), 1);
    EXPECT_STREQ(button.GetActionText(), "stop");
    button.Toggle();
    EXPECT_EQ(button.GetState(), 1) << "no time has passed since the start";
    // The delay is counted in time handed to Update, not by a clock: 0.3 s is past the quarter
    // second, so the next toggle is accepted.
    button.Update(0.3f);
    button.Toggle();
    EXPECT_EQ(button.GetState(), 0);
    EXPECT_STREQ(button.GetActionText(), "start");
    button.Update(0.2f);
    button.Toggle();
    EXPECT_EQ(button.GetState(), 0) << "0.2 s after the last toggle";
    // The refused toggle did not restart the delay: 0.2 s + 0.1 s since the last accepted one make
    // 0.3 s, enough to switch again.
    button.Update(0.1f);
    button.Toggle();
    EXPECT_EQ(button.GetState(), 1);
    // A pick on the switch is within one unit of it.
    EXPECT_TRUE(button.IsNear({1.0f, 2.0f, 3.99f}));
    // Exactly one unit from z = 3 is already too far; the comparison is strict.
    EXPECT_FALSE(button.IsNear({1.0f, 2.0f, 4.0f}));
}

// Both are measured from their first point, (2, 0, 0), and both comparisons are strict. The
// teleporter reaches 1 unit, tried along x, and the bumper 2 units, tried along y.
TEST_F(FurnitureObjects, TeleportersAndBumpersReachBelowTheirDistance)
{
    CTeleporter teleporter;
    AttributeList points = {{"p1x", "2"}, {"p1y", "0"}, {"p1z", "0"},
                            {"p2x", "9"}, {"p2y", "0"}, {"p2z", "9"}};
    ASSERT_TRUE(teleporter.OnStart("Teleporter", points.Get()));
    EXPECT_FALSE(teleporter.Reaches({3.0f, 0.0f, 0.0f})) << "exactly 1.0 away stays";
    EXPECT_TRUE(teleporter.Reaches({2.99f, 0.0f, 0.0f}));
    CBumper bumper;
    ASSERT_TRUE(bumper.OnStart("Bumper", points.Get()));
    EXPECT_FALSE(bumper.Reaches({2.0f, 2.0f, 0.0f}));
    EXPECT_TRUE(bumper.Reaches({2.0f, 1.99f, 0.0f}));
    // The push is static, so it is the same for each bumper whatever its points are.
    EXPECT_FLOAT_EQ(CBumper::Push().x, -6.0f);
    EXPECT_FLOAT_EQ(CBumper::Push().y, 12.0f);
}

TEST_F(FurnitureObjects, TeleporterParticlesSpiralUpAndStartAgain)
{
    CTeleporter teleporter;
    AttributeList points = {{"p1x", "2"}, {"p1y", "1"}, {"p1z", "0"},
                            {"p2x", "9"}, {"p2y", "0"}, {"p2z", "9"}};
    ASSERT_TRUE(teleporter.OnStart("Teleporter", points.Get()));
    // A step of no time puts the particles at their starting places without moving them, so the
    // heights below are exact multiples of 0.04.
    teleporter.Update(0.0f);
    for (int32_t i = 0; i < CTeleporter::kParticles; ++i) {
        const V3d& p = teleporter.GetParticle(i);
        EXPECT_NEAR(p.y, 1.0f + 0.04f * float(i), 1e-5f) << i;
        // The spiral's axis stands on the entry point at x = 2, z = 0, hence the 2 taken from x
        // alone.
        EXPECT_NEAR(std::hypot(p.x - 2.0f, p.z), CTeleporter::kRadius, 1e-5f) << i;
    }
    // The highest one (1.96 up) passes the top in 0.1 s and starts again at the entry.
    teleporter.Update(0.125f);
    // The particle restarts exactly at the entry's height of 1; what it rose beyond the top is
    // dropped rather than added.
    EXPECT_FLOAT_EQ(teleporter.GetParticle(CTeleporter::kParticles - 1).y, 1.0f);
}

TEST_F(FurnitureObjects, LiftRisesWaitsAndComesBack)
{
    CLift lift;
    AttributeList attributes = Lift();
    ASSERT_TRUE(lift.OnStart("Lift", attributes.Get()));
    EXPECT_EQ(lift.GetSwitch(), nullptr) << "no switch named";
    V3d direction{};
    // Up at 2 units a second: 4 units take 2 s (20 steps of 0.1 s, one more for rounding).
    int32_t steps = 0;
    // The limit of 100 steps keeps a lift that never arrives from hanging the test; the state
    // check after the loop then fails instead.
    while (lift.GetState() == CLift::kMovingUp && steps < 100) {
        lift.GetMoveDirection(&direction);
        EXPECT_FLOAT_EQ(direction.y, 1.0f);
        lift.Update(0.1f);
        ++steps;
    }
    // 0.1f is not exactly a tenth, so the sum may reach the end one step early or late.
    EXPECT_NEAR(steps, 20, 1);
    EXPECT_EQ(lift.GetState(), CLift::kWaitingAtTop);
    EXPECT_FLOAT_EQ(lift.GetTravelled(), 4.0f);
    EXPECT_NEAR(lift.GetPosition().y, 4.0f, 1e-4f);
    lift.GetMoveDirection(&direction);
    EXPECT_FLOAT_EQ(direction.y, 0.0f);
    // Three seconds at the top.
    steps = 0;
    while (lift.GetState() == CLift::kWaitingAtTop && steps < 100) {
        lift.Update(0.1f);
        ++steps;
    }
    EXPECT_NEAR(steps, 30, 1);
    EXPECT_EQ(lift.GetState(), CLift::kMovingDown);
    lift.GetMoveDirection(&direction);
    EXPECT_FLOAT_EQ(direction.y, -1.0f);
    // The count goes on from the wait of about 30 steps, so the limit is 200 here; the way down
    // needs about 20 more.
    while (lift.GetState() == CLift::kMovingDown && steps < 200) {
        lift.Update(0.1f);
        ++steps;
    }
    EXPECT_EQ(lift.GetState(), CLift::kWaitingAtBottom);
    // The travelled distance is the height above the lower end, not the length of the whole ride:
    // it was 4 at the top and is back at 0 here.
    EXPECT_FLOAT_EQ(lift.GetTravelled(), 0.0f);
    EXPECT_NEAR(lift.GetPosition().y, 0.0f, 1e-4f);
}

// Frames of changing length, a long one among them: the platform never goes
// past its end points and waits exactly at them, ride after ride (it used to
// overshoot by up to a frame's move and carry the error into the next ride,
// drifting under the floor).
TEST_F(FurnitureObjects, LiftWaitsAtItsEndPointsWhateverTheFrameLengths)
{
    CLift lift;
    AttributeList attributes = Lift();
    ASSERT_TRUE(lift.OnStart("Lift", attributes.Get()));
    // At 2 units a second the 0.25 s frame moves half a unit and the 0.004 s one 0.008, so the
    // platform meets its end points in the middle of frames, at differing places from ride to
    // ride.
    const float frames[] = {0.004f, 0.033f, 0.25f, 0.016f, 0.007f, 0.031f, 0.13f};
    int32_t rides = 0, previous = lift.GetState();
    // Seven frames add up to 0.471 s, so 5000 updates cover about 336 s. If the lift stalls, the
    // loop still ends and the count of rides fails below.
    for (int32_t i = 0; i < 5000 && rides < 8; ++i) {
        lift.Update(frames[i % std::size(frames)]);
        const float y = lift.GetPosition().y;
        ASSERT_GE(y, 0.0f) << "update " << i;
        ASSERT_LE(y, 4.0f) << "update " << i;
        if (lift.GetState() == CLift::kWaitingAtBottom) {
            // Compared exactly and not within a tolerance, because even a tiny remainder at an end
            // point could build up over the rides.
            ASSERT_EQ(y, 0.0f) << "update " << i;
        } else if (lift.GetState() == CLift::kWaitingAtTop) {
            ASSERT_EQ(y, 4.0f) << "update " << i;
        }
        // Counts only the update that enters the wait at the bottom; the later updates of the same
        // wait find `previous` already equal.
        rides += lift.GetState() != previous && (lift.GetState() == CLift::kWaitingAtBottom) ? 1 : 0;
        previous = lift.GetState();
    }
    EXPECT_EQ(rides, 8);
}

// Each marker is two crossed quads of two triangles, 2 * 2 * 3 = 12 vertices, so the first point's
// marker fills v[0] to v[11] and the second's starts at v[12].
TEST_F(FurnitureObjects, JumpHelperMarkersStandUpFromTheirPoints)
{
    CJumpHelper helper;
    AttributeList points = {{"p1x", "0"}, {"p1y", "0"}, {"p1z", "0"},
                            {"p2x", "5"}, {"p2y", "1"}, {"p2z", "0"}};
    ASSERT_TRUE(helper.OnStart("JumpHelper", points.Get()));
    Im3DVertex v[CJumpHelper::kVertices];
    helper.BuildMarkers(v);
    // Base 0, direction y, sides x and z, length 1, half width 0.04: the
    // first quad spans x, the second z.
    const float expected[12][3] = {
        {0.04f, 0, 0}, {-0.04f, 0, 0}, {0.04f, 1, 0}, {-0.04f, 0, 0}, {-0.04f, 1, 0}, {0.04f, 1, 0},
        {0, 0, 0.04f}, {0, 0, -0.04f}, {0, 1, 0.04f}, {0, 0, -0.04f}, {0, 1, -0.04f}, {0, 1, 0.04f},
    };
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].z, expected[i][2]) << i;
        EXPECT_EQ(v[i].colour, CJumpHelper::kStartColour);
        // The second marker has the same shape moved by its point (5, 1, 0), so the expected table
        // serves for both: vertex 2 at (0.04, 1, 0) has its partner, vertex 14, at x = 5.04 and y
        // = 2.
        EXPECT_FLOAT_EQ(v[12 + i].x, expected[i][0] + 5.0f) << i;
        EXPECT_FLOAT_EQ(v[12 + i].y, expected[i][1] + 1.0f) << i;
        EXPECT_EQ(v[12 + i].colour, CJumpHelper::kEndColour);
    }
}

} // namespace
