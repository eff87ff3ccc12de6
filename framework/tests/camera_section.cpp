// The "Camera" section read by a camera manager without an engine: error
// boxes for malformed elements, the bounded switch sequence, and NextCamera
// over sequences without fixed cameras.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/cameramanager.h"
#include "framework/configsection.h"
#include "framework/framework.h"
#include "framework/tests/frameworktesting.h"

namespace {

using Strings = std::vector<std::string>;
using CM = CCameraManager;

// The manager is driven by direct OnStart and OnEnd calls, in the order a parser would make them,
// so no XML text is involved. A fresh manager comes with each test, since gtest builds the fixture
// anew.
class CameraSection : public FrameworkTest
{
  protected:
    /// One element start with its attributes (name, value, ...).
    bool Start(const char* element, std::vector<const char*> attributes = {})
    {
        // A null pointer ends the attribute list. It is pushed onto the by-value copy, so callers
        // write just the name and value pairs.
        attributes.push_back(nullptr);
        return cameras_.OnStart(element, attributes.data());
    }
    // Opens a sequence, adds the modes in order and closes it. The results of the calls are
    // dropped, so a test has to check the count or the modes afterwards.
    void Sequence(std::initializer_list<const char*> modes)
    {
        Start("SwitchSequence");
        for (const char* mode : modes)
            Start("Mode", {"value", mode});
        cameras_.OnEnd("SwitchSequence");
    }

    // The scale 2 multiplies the follow distances: a configured maximum of 3 becomes 6 in
    // FollowStartsInsideItsLimits. Angles and clip planes are not scaled.
    CCameraManager cameras_{2.0f};
};

TEST_F(CameraSection, MalformedElementsShowTheirMessage)
{
    const struct
    {
        const char* element;
        std::vector<const char*> attributes;
        const char* box; // null: refused without a message
    } cases[] = {
        {"Camera",
         {"nearClip", "1", "farClip", "9"},
         "'fov' attribute not found in 'Camera' section.\nPlease update your XML file"},
        {"Camera",
         {"farClip", "9"},
         "'nearClip' attribute not found in 'Camera' section.\nPlease update your XML file"},
        {"Follow",
         {"minVAngle", "0", "maxVAngle", "1", "minDistance", "1"},
         "'maxDistance' attribute not found in 'Follow' section.\nPlease update your XML file"},
        {"CameraMode",
         {"mode", "Sideways"},
         "Unrecognized camera mode.\nPlease fix the 'CameraMode' section in your XML file"},
        {"CameraMode", {"value", "Free"}, nullptr},
        {"CameraMode", {}, nullptr},
    };
    for (const auto& c : cases) {
        // The cases share one manager and one list of boxes, so a message left by the previous
        // case would be counted again here.
        Boxes().clear();
        std::vector<const char*> attributes = c.attributes;
        attributes.push_back(nullptr);
        EXPECT_FALSE(cameras_.OnStart(c.element, attributes.data())) << c.element;
        // The whole list is compared, not just its last entry. A null box therefore demands that
        // nothing was shown, as for a CameraMode without the attribute "mode".
        EXPECT_EQ(Boxes(), c.box ? Strings{c.box} : Strings{}) << c.element;
    }
    EXPECT_EQ(cameras_.GetMode(), CM::kFree) << "a refused mode changes nothing";
}

TEST_F(CameraSection, ValuesAreReadAndDistancesScaled)
{
    EXPECT_TRUE(Start("Camera", {"nearClip", "0.5", "farClip", "800", "fov", "60"}));
    EXPECT_TRUE(
        Start("Follow", {"minVAngle", "-10", "maxVAngle", "70", "minDistance", "2", "maxDistance", "30"}));
    EXPECT_TRUE(Start("CameraMode", {"mode", "Path"}));
    // An element the manager does not know is accepted without a box, so it does not make the
    // reading fail.
    EXPECT_TRUE(Start("Unknown"));
    EXPECT_EQ(cameras_.GetNearClip(), 0.5f);
    EXPECT_EQ(cameras_.GetFarClip(), 800.0f);
    EXPECT_EQ(cameras_.GetFieldOfView(), 60.0f);
    EXPECT_EQ(cameras_.GetMode(), CM::kPath);
    // The limits 2 and 30 become 4 and 60 once scaled, and the start distance 20 lies between
    // them, so it is kept. The pitch 40 likewise lies between -10 and 70.
    EXPECT_EQ(cameras_.GetFollowDistance(), 20.0f) << "10 x the scale 2";
    EXPECT_EQ(cameras_.GetFollowPitch(), 40.0f);
    EXPECT_TRUE(Boxes().empty());
}

// Clip planes and fields of view that leave nothing to draw are refused with
// the element, the attribute and the value; the camera keeps its values.
TEST_F(CameraSection, ClipsAndFieldOfViewThatDrawNothingAreRefused)
{
    const struct
    {
        std::vector<const char*> attributes;
        const char* box;
    } cases[] = {
        {{"nearClip", "0", "farClip", "9", "fov", "60"},
         "attribute 'nearClip' value '0' is not a distance above 0"},
        {{"nearClip", "nan", "farClip", "9", "fov", "60"},
         nullptr}, // the reader's own message, then the default
        {{"nearClip", "10", "farClip", "9", "fov", "60"},
         "attribute 'farClip' value '9' is not beyond the near clip"},
        {{"nearClip", "1", "farClip", "1", "fov", "60"},
         "attribute 'farClip' value '1' is not beyond the near clip"},
        {{"nearClip", "1", "farClip", "9", "fov", "0"},
         "attribute 'fov' value '0' is not an angle from 1 to 179 degrees"},
        {{"nearClip", "1", "farClip", "9", "fov", "180"},
         "attribute 'fov' value '180' is not an angle from 1 to 179 degrees"},
        // Above 0 and below a half turn, yet no view: a denormal and a near half turn.
        {{"nearClip", "1", "farClip", "9", "fov", "1e-45"},
         "attribute 'fov' value '1e-45' is not an angle from 1 to 179 degrees"},
        {{"nearClip", "1", "farClip", "9", "fov", "179.5"},
         "attribute 'fov' value '179.5' is not an angle from 1 to 179 degrees"},
    };
    ConfigSetReadingPlace("config.xml", "Camera");
    // Taken before the refusals, to prove that an element is applied as a whole or not at all.
    // With nearClip 10 and farClip 9 the near clip is good by itself, yet it must not be stored.
    const float nearClip = cameras_.GetNearClip(), farClip = cameras_.GetFarClip(),
                fov = cameras_.GetFieldOfView();
    for (const auto& c : cases) {
        Boxes().clear();
        // A refusal sets halt. Without this reset the check below would pass on the flag left by
        // the case before.
        Framework().halt = false;
        Start("Camera", c.attributes);
        // A fatal check, because back() on an empty list of boxes would be undefined.
        ASSERT_FALSE(Boxes().empty()) << c.attributes[1];
        if (c.box) {
            EXPECT_EQ(Boxes().back(), std::string("config.xml: element 'Camera' ") + c.box +
                                          ".\nPlease update your XML file");
        }
        EXPECT_TRUE(Framework().halt);
        EXPECT_EQ(cameras_.GetNearClip(), nearClip) << c.attributes[1];
        EXPECT_EQ(cameras_.GetFarClip(), farClip) << c.attributes[3];
        EXPECT_EQ(cameras_.GetFieldOfView(), fov) << c.attributes[5];
    }
    // The range's ends are taken.
    for (const char* angle : {"1", "179"}) {
        Boxes().clear();
        Framework().halt = false;
        EXPECT_TRUE(Start("Camera", {"nearClip", "1", "farClip", "9", "fov", angle})) << angle;
        EXPECT_EQ(cameras_.GetFieldOfView(), std::stof(angle));
        // The message reads the front box, which is evaluated only when the check fails, and then
        // there is a box to read.
        EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    }
    // The reading place is set through a free function and not on the manager, so it is taken back
    // here before other tests show messages.
    ConfigSetReadingPlace(nullptr, nullptr);
}

// The follow camera's start (pitch 40, distance 10 x the scale 2) is brought
// inside the configured limits.
TEST_F(CameraSection, FollowStartsInsideItsLimits)
{
    // The pitch 40 is below 45 and is raised to it; the distance 20 is beyond 3 x 2 and drops to
    // 6.
    EXPECT_TRUE(
        Start("Follow", {"minVAngle", "45", "maxVAngle", "70", "minDistance", "1", "maxDistance", "3"}));
    EXPECT_EQ(cameras_.GetFollowPitch(), 45.0f);
    EXPECT_EQ(cameras_.GetFollowDistance(), 6.0f);
    // The second element works on the values the first one left. The distance 6 rises to 4 x 2 =
    // 8; had it started again from 20, the upper limit 9 x 2 would have given 18.
    EXPECT_TRUE(
        Start("Follow", {"minVAngle", "0", "maxVAngle", "30", "minDistance", "4", "maxDistance", "9"}));
    EXPECT_EQ(cameras_.GetFollowPitch(), 30.0f);
    EXPECT_EQ(cameras_.GetFollowDistance(), 8.0f);
}

TEST_F(CameraSection, SwitchSequenceHoldsEightModes)
{
    Sequence({"Path", "Fixed"});
    ASSERT_EQ(cameras_.GetSequenceCount(), 2);
    EXPECT_EQ(cameras_.GetSequenceEntry(0), CM::kPath);
    EXPECT_EQ(cameras_.GetSequenceEntry(1), CM::kFixed);

    // Starting a sequence empties the previous one. If the two modes above stayed, the seventh of
    // these eight would already be refused.
    Start("SwitchSequence");
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(Start("Mode", {"value", "Free"}));
    EXPECT_FALSE(Start("Mode", {"value", "FPS"}));
    EXPECT_EQ(Boxes(), Strings{"Too much camera modes.\nPlease increase MAX_CAMERA_MODES value"});
    EXPECT_EQ(cameras_.GetSequenceCount(), 8);

    // Three refusals follow but one box: a wrong or absent attribute is refused silently, while
    // the unknown mode "Orbit" is reported.
    Boxes().clear();
    EXPECT_FALSE(Start("Mode", {"name", "Free"})) << "the first attribute must be \"value\"";
    EXPECT_FALSE(Start("Mode"));
    EXPECT_FALSE(Start("Mode", {"value", "Orbit"}));
    EXPECT_EQ(Boxes(),
              Strings{"Unrecognized camera mode.\nPlease fix the 'SwitchSequence' section in your XML file"});
}

TEST_F(CameraSection, EmptySwitchSequenceIsReportedAtItsEnd)
{
    Start("SwitchSequence");
    // Emptiness can be known only when the element closes, so the end call is the one that fails
    // and shows the box.
    EXPECT_FALSE(cameras_.OnEnd("SwitchSequence"));
    EXPECT_EQ(
        Boxes(),
        Strings{"Empty camera switch sequence.\nPlease fix the 'SwitchSequence' section in your XML file"});
    cameras_.NextCamera();
    EXPECT_EQ(cameras_.GetMode(), CM::kFree) << "an empty sequence has no entry to switch to";
}

TEST_F(CameraSection, NextCameraSkipsFixedWithoutFixedCameras)
{
    const struct
    {
        // Stepping starts from entry 0, so the first call looks at entry 1. In Follow, FPS, Free,
        // Fixed it gives FPS, then Free, then passes over Fixed and wraps to Follow, then FPS
        // again.
        std::initializer_list<const char*> sequence;
        std::vector<int32_t> modes; // after each NextCamera
    } cases[] = {
        {{"Fixed", "Free"}, {CM::kFree, CM::kFree}},
        {{"Fixed", "Fixed", "Fixed"}, {CM::kFree, CM::kFree}}, // one pass, then Free
        {{"Follow", "FPS", "Free", "Fixed"}, {CM::kFps, CM::kFree, CM::kFollow, CM::kFps}},
        {{"Path", "Fixed", "Follow"}, {CM::kFollow, CM::kPath, CM::kFollow}},
    };
    for (const auto& c : cases) {
        // Destroying and rebuilding in place gives each case a new mode and sequence position. The
        // two lines belong together: the fixture destroys whatever manager stands here at its end,
        // so one must always be alive.
        cameras_.~CCameraManager();
        new (&cameras_) CCameraManager(1.0f);
        Sequence(c.sequence);
        std::vector<int32_t> modes;
        for (size_t i = 0; i < c.modes.size(); ++i) {
            cameras_.NextCamera();
            modes.push_back(cameras_.GetMode());
        }
        EXPECT_EQ(modes, c.modes) << *c.sequence.begin();
    }
}

TEST_F(CameraSection, FixedModeWithoutFixedCamerasFallsBackToFree)
{
    cameras_.SetMode(CM::kFixed);
    // The mode is checked after an update with no fixed camera to show. The previous mode kFixed
    // proves that the request was taken before the manager fell back.
    cameras_.Update(0.02f);
    EXPECT_EQ(cameras_.GetMode(), CM::kFree);
    EXPECT_EQ(cameras_.GetPreviousMode(), CM::kFixed);
    cameras_.NextFixedCamera();
    EXPECT_EQ(cameras_.GetMode(), CM::kFree) << "no fixed camera to step to";
}

TEST_F(CameraSection, ModesWithoutTargetOrSplineFallBackToFree)
{
    for (const int32_t mode : {CM::kFollow, CM::kFps, CM::kPath}) {
        cameras_.SetMode(mode);
        cameras_.Update(0.02f);
        EXPECT_EQ(cameras_.GetMode(), CM::kFree) << mode;
        EXPECT_EQ(cameras_.GetPreviousMode(), mode);
        // The previous mode follows from update to update: after a second one in Free it reads
        // Free too, not the last mode that differed.
        cameras_.Update(0.02f);
        EXPECT_EQ(cameras_.GetPreviousMode(), CM::kFree);
    }
}

} // namespace
