// The camera manager on the software device: the section's cameras, the mode
// steps with their limits, the path's hand-over, the fixed cameras, the
// frame's switch requests, the overlays, the pick's queries and the world
// camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/cameramanager.h"
#include "framework/cameratarget.h"
#include "framework/character.h"
#include "framework/framelookat.h"
#include "framework/framework.h"
#include "framework/inputmanager.h"
#include "framework/testing/configbuilder.h"
#include "framework/tests/frameworktesting.h"
#include "graphics/core/camera.h"
#include "graphics/core/frame.h"
#include "graphics/core/matrix.h"
#include "graphics/core/raster.h"
#include "graphics/shared/skel/win/shellinput.h"

namespace {

using Strings = std::vector<std::string>;
using CM = CCameraManager;

/// A character stand-in: its own frame, and whether it is in the world.
class FakeTarget : public CCameraTarget
{
  public:
    FakeTarget() : frame(FrameCreate()) {}
    ~FakeTarget() override { FrameDestroy(frame); }
    Frame* GetCameraFrame() override { return frame; }
    bool IsInWorld() const override { return inWorld; }
    void SetInWorld(bool in) override { inWorld = in; }

    Frame* frame;
    bool inWorld = true;
};

class CameraModes : public SoftwareFrameworkTest
{
  protected:
    /// Starts with the window's mouse (so that tests move it with mouse
    /// events) and a "Camera" section filled by `camera`.
    void StartWith(void (*camera)(ConfigBuilder&), float scale = 1.0f)
    {
        ConfigBuilder config;
        config.Open("Config").Open("Input").Element("MouseMode", {{"Value", "1"}}).Close();
        config.Element("Scale", {{"value", std::to_string(scale)}}).Open("Worlds").Close();
        config.Open("Camera", {{"nearClip", "0.1"}, {"farClip", "500"}, {"fov", "45"}});
        if (camera)
            camera(config);
        ASSERT_TRUE(Start(config.Text()));
        ASSERT_NE(Cameras(), nullptr);
        ASSERT_NE(Cameras()->GetCamera(), nullptr);
    }
    static CCameraManager* Cameras() { return Framework().cameraManager; }
    static Matrix* CameraMatrix() { return FrameGetMatrix(Cameras()->GetCameraFrame()); }
    /// Button events and a move of (dx, dy) through the window's mouse.
    static void Button(ShellEvent event)
    {
        ShellMouseRecord record{};
        CInputManager::MouseHandler(event, &record);
    }
    static void Move(float dx, float dy)
    {
        ShellMouseRecord record{100.0f, 100.0f, dx, dy, 0, 0};
        CInputManager::MouseHandler(ShellEventMouseMove, &record);
    }
    static void MoveTo(float x, float y)
    {
        ShellMouseRecord record{x, y, 0.0f, 0.0f, 0, 0};
        CInputManager::MouseHandler(ShellEventMouseMove, &record);
    }
    static void Key(int32_t key, ShellEvent event = ShellEventKeyDown)
    {
        ShellKeyRecord record{0, key};
        CInputManager::KeyboardHandler(event, &record);
    }
};

void FixedCameras(ConfigBuilder& config)
{
    config.Open("SwitchSequence")
        .Element("Mode", {{"value", "Free"}})
        .Element("Mode", {{"value", "Fixed"}})
        .Close();
    config.Open("Fixed")
        .Element("Name", {{"value", "Gate"}})
        .Element("Position", {{"x", "0"}, {"y", "5"}, {"z", "0"}})
        .Element("Target", {{"x", "0"}, {"y", "5"}, {"z", "10"}})
        .Close();
    config.Open("Fixed")
        .Element("Position", {{"x", "3"}, {"y", "0"}, {"z", "0"}})
        .Element("Target", {{"x", "0"}, {"y", "0"}, {"z", "0"}})
        .Close();
}

TEST_F(CameraModes, StartUpGivesTheFirstCharacterAsTarget)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    EXPECT_EQ(Cameras()->GetTarget(), nullptr) << "no character, no target";
    Stop();

    CCharacter first, second;
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    EXPECT_EQ(Cameras()->GetTarget(), &first);
    Stop(); // the camera manager goes before the characters
}

TEST_F(CameraModes, ACharacterThatGoesIsNoLongerFollowed)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    auto followed = std::make_unique<CCharacter>();
    ASSERT_TRUE(followed->LoadClump("models/world.dff"));
    FakeTarget other;
    Cameras()->SetTarget(followed.get());
    Cameras()->SetMode(CM::kFollow);
    Cameras()->Update(0.02f);
    EXPECT_EQ(Cameras()->GetMode(), CM::kFollow);
    followed->Unload();
    followed.reset();
    EXPECT_EQ(Cameras()->GetTarget(), nullptr);
    Cameras()->Update(0.02f); // nothing left to follow: the free camera
    EXPECT_EQ(Cameras()->GetMode(), CM::kFree);

    // Another target stays when something else goes.
    Cameras()->SetTarget(&other);
    {
        CCharacter passing;
    }
    EXPECT_EQ(Cameras()->GetTarget(), &other);
}

TEST_F(CameraModes, SectionPlacesTheFreeCameraAndNamesTheFixedOnes)
{
    ASSERT_NO_FATAL_FAILURE(StartWith([](ConfigBuilder& config) {
        FixedCameras(config);
        config.Open("Free")
            .Element("InitialPosition", {{"x", "1"}, {"y", "2"}, {"z", "3"}})
            .Element("InitialTarget", {{"x", "1"}, {"y", "2"}, {"z", "13"}})
            .Close();
    }));
    EXPECT_EQ(Boxes(), Strings{});
    const Matrix* m = CameraMatrix();
    EXPECT_EQ(m->pos.x, 1.0f);
    EXPECT_EQ(m->pos.y, 2.0f);
    EXPECT_EQ(m->pos.z, 3.0f);
    EXPECT_NEAR(m->at.z, 1.0f, 1e-6f);
    EXPECT_EQ(Cameras()->GetCamera()->farPlane, 500.0f);
    ASSERT_EQ(Cameras()->GetFixedCameraCount(), 2);
    EXPECT_STREQ(Cameras()->GetFixedCameraName(0), "Gate");
    EXPECT_STREQ(Cameras()->GetFixedCameraName(1), "Camera 1");
    EXPECT_NEAR(FrameGetMatrix(Cameras()->GetFixedCameraFrame(1))->at.x, -1.0f, 1e-6f);
}

TEST_F(CameraModes, StartsWhereTheEngineExpectsIt)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    char text[128];
    Cameras()->FormatDebugText(text, sizeof text);
    EXPECT_STREQ(text, "Free camera at 7.46 8.72 -2.64");
    EXPECT_NEAR(CameraMatrix()->at.z, -1.0f, 1e-6f) << "turned 180 degrees about y";
}

TEST_F(CameraModes, FixedCamerasAreSteppedByTabAndCopied)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(FixedCameras));
    Key(kShellKeyTab);
    Key(kShellKeyTab, ShellEventKeyUp);
    RunFrame(20);
    EXPECT_EQ(Cameras()->GetMode(), CM::kFixed) << "Tab tapped between two frames steps once";
    EXPECT_EQ(Cameras()->GetCurrentFixedCamera(), 1);
    EXPECT_NEAR(CameraMatrix()->pos.x, 3.0f, 1e-6f);
    EXPECT_NEAR(CameraMatrix()->at.x, -1.0f, 1e-6f);
    Key(kShellKeyTab);
    RunFrame(20);
    EXPECT_EQ(Cameras()->GetCurrentFixedCamera(), 0);
    EXPECT_NEAR(CameraMatrix()->pos.y, 5.0f, 1e-6f);
    Cameras()->PreviousFixedCamera();
    EXPECT_EQ(Cameras()->GetCurrentFixedCamera(), 1);

    Key('c'); // the sequence's next entry after Free is Fixed, which now exists
    RunFrame(20);
    EXPECT_EQ(Cameras()->GetMode(), CM::kFixed);
    Key('c');
    RunFrame(20);
    EXPECT_EQ(Cameras()->GetMode(), CM::kFree);

    Framework().paused = true;
    Key('c');
    RunFrame(20);
    EXPECT_EQ(Cameras()->GetMode(), CM::kFree) << "no switching while paused";
}

TEST_F(CameraModes, SeventeenthFixedCameraIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartWith([](ConfigBuilder& config) {
        for (int i = 0; i < 17; ++i) {
            config.Open("Fixed")
                .Element("Position", {{"x", std::to_string(i)}, {"y", "0"}, {"z", "0"}})
                .Element("Target", {{"x", "0"}, {"y", "0"}, {"z", "-1"}})
                .Close();
        }
    }));
    EXPECT_EQ(Boxes(), Strings{"Too much fixed cameras.\nPlease increase MAX_FIXED_CAMERAS value"});
    EXPECT_EQ(Cameras()->GetFixedCameraCount(), 16);
}

TEST_F(CameraModes, FreePitchStaysWithin89Degrees)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    Button(ShellEventLeftButtonDown);
    for (int i = 0; i < 10; ++i) {
        Move(0.0f, 100.0f); // 20 degrees a step
        Cameras()->Update(0.02f);
    }
    EXPECT_EQ(Cameras()->GetFreePitch(), 89.0f);
    EXPECT_NEAR(CameraMatrix()->pos.x, 7.46f, 1e-4f) << "turning keeps the position";
    for (int i = 0; i < 20; ++i) {
        Move(0.0f, -100.0f);
        Cameras()->Update(0.02f);
    }
    EXPECT_EQ(Cameras()->GetFreePitch(), -89.0f);

    // Zoom moves along the view; left CTRL makes the left button pan.
    Button(ShellEventLeftButtonUp);
    Button(ShellEventRightButtonDown);
    const V3d before = CameraMatrix()->pos;
    const V3d at = CameraMatrix()->at;
    Move(0.0f, -50.0f);
    Cameras()->Update(0.02f);
    const V3d after = CameraMatrix()->pos;
    EXPECT_NEAR(after.x - before.x, at.x * 5.0f, 1e-3f);
    EXPECT_NEAR(after.y - before.y, at.y * 5.0f, 1e-3f);
}

/// Degrees of the view above (+) or below (-) the horizon.
float Elevation(const Matrix& m)
{
    const float length = std::sqrt(m.at.x * m.at.x + m.at.y * m.at.y + m.at.z * m.at.z);
    return std::asin(m.at.y / length) * 57.29578f;
}

// The pitch limits hold for the view itself, whatever pose the free camera
// starts from: placed looking down at the level (as "config.xml" places
// it), level, looking up, or left looking down by the follow camera.
TEST_F(CameraModes, FreeTurnsStopShortOfStraightUpAndDownFromAnyPose)
{
    ASSERT_NO_FATAL_FAILURE(StartWith([](ConfigBuilder& config) {
        config.Element(
            "Follow", {{"minVAngle", "45"}, {"maxVAngle", "75"}, {"minDistance", "3"}, {"maxDistance", "6"}});
    }));
    FakeTarget target;
    const struct
    {
        const char* pose;
        V3d from, to; // a look-at pose; from == to: the follow camera's
        float startElevation;
    } cases[] = {
        {"looking down at the level", {0.0f, 25.0f, -20.0f}, {0.0f, 0.0f, 0.0f}, -51.34f},
        {"level", {7.0f, 2.0f, 3.0f}, {7.0f, 2.0f, 13.0f}, 0.0f},
        {"looking up", {0.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 5.196f}, 30.0f},
        {"left by the follow camera", {}, {}, -75.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pose);
        if (c.from.y == c.to.y && c.from.z == c.to.z) {
            Cameras()->SetTarget(&target);
            Cameras()->SetMode(CM::kFollow);
            Button(ShellEventLeftButtonDown);
            Move(0.0f, 200.0f); // to the steepest follow pitch
            Cameras()->Update(0.02f);
            Button(ShellEventLeftButtonUp);
            Cameras()->SetMode(CM::kFree);
        } else {
            FrameLookAt(Cameras()->GetCameraFrame(), &c.from, &c.to);
        }
        ASSERT_NEAR(Elevation(*CameraMatrix()), c.startElevation, 0.01f);
        const V3d place = CameraMatrix()->pos;
        Button(ShellEventLeftButtonDown);
        for (const float dy : {-100.0f, 100.0f}) { // down, then up, 200 degrees each way
            for (int i = 0; i < 10; ++i) {
                Move(0.0f, dy);
                Cameras()->Update(0.02f);
                EXPECT_GT(CameraMatrix()->up.y, 0.0f) << "never over the top";
            }
            const float limit = dy < 0.0f ? -89.0f : 89.0f;
            EXPECT_NEAR(Elevation(*CameraMatrix()), limit, 0.01f);
            EXPECT_NEAR(Cameras()->GetFreePitch(), limit, 0.01f);
        }
        // Back to level, and the level is in view again.
        Move(0.0f, -445.0f);
        Cameras()->Update(0.02f);
        Button(ShellEventLeftButtonUp);
        EXPECT_NEAR(Elevation(*CameraMatrix()), 0.0f, 0.01f);
        EXPECT_NEAR(CameraMatrix()->pos.x, place.x, 1e-3f) << "turning keeps the position";
        EXPECT_NEAR(CameraMatrix()->pos.y, place.y, 1e-3f);
    }
    Cameras()->SetTarget(nullptr);
}

// A long right drag away leaves the free camera within reach of the level
// (twice the radius of the level's box from its centre), however far the
// drag goes; drags back in move the whole way. A camera placed further out
// may come in but goes no further.
TEST_F(CameraModes, FreeZoomStaysWithinReachOfTheLevel)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    const BBox level = {{30.0f, 4.0f, 10.0f}, {-10.0f, -4.0f, -10.0f}}; // centre (10, 0, 0)
    const V3d centre = {10.0f, 0.0f, 0.0f};
    const float reach = 2.0f * std::sqrt(20.0f * 20.0f + 4.0f * 4.0f + 10.0f * 10.0f);
    Cameras()->SetLevelBox(level);
    const auto fromCentre = [&] {
        const V3d p = CameraMatrix()->pos;
        return std::sqrt((p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y) +
                         (p.z - centre.z) * (p.z - centre.z));
    };
    const V3d start = {0.0f, 10.0f, -15.0f}, look = {10.0f, 0.0f, 0.0f};
    FrameLookAt(Cameras()->GetCameraFrame(), &start, &look);
    Button(ShellEventRightButtonDown);
    for (int i = 0; i < 40; ++i) { // 1,600 pixels away
        Move(0.0f, 40.0f);
        Cameras()->Update(0.02f);
        EXPECT_LE(fromCentre(), reach + 1e-3f) << "drag " << i;
    }
    EXPECT_NEAR(fromCentre(), reach, 1e-2f) << "it went as far as the reach";
    Move(0.0f, -100.0f); // 10 m back in
    Cameras()->Update(0.02f);
    EXPECT_NEAR(fromCentre(), reach - 10.0f, 1e-2f);

    const V3d far = {10.0f, 0.0f, -200.0f};
    FrameLookAt(Cameras()->GetCameraFrame(), &far, &look);
    Move(0.0f, 100.0f); // away
    Cameras()->Update(0.02f);
    EXPECT_NEAR(fromCentre(), 200.0f, 1e-2f) << "no further out";
    Move(0.0f, -100.0f); // in
    Cameras()->Update(0.02f);
    EXPECT_NEAR(fromCentre(), 190.0f, 1e-2f);
    Button(ShellEventRightButtonUp);
    // Panning sideways (left CTRL) keeps within the reach as well.
    const V3d edge = {10.0f, 0.0f, -reach + 1.0f};
    FrameLookAt(Cameras()->GetCameraFrame(), &edge, &look);
    Key(kShellKeyLeftControl);
    Button(ShellEventLeftButtonDown);
    for (int i = 0; i < 10; ++i) {
        Move(100.0f, 0.0f);
        Cameras()->Update(0.02f);
    }
    Button(ShellEventLeftButtonUp);
    Key(kShellKeyLeftControl, ShellEventKeyUp);
    EXPECT_LE(fromCentre(), reach + 1e-3f);
    EXPECT_GT(std::abs(CameraMatrix()->pos.x - 10.0f), 1.0f) << "it did pan";
}

TEST_F(CameraModes, FollowAndFpsKeepTheirPitchLimits)
{
    ASSERT_NO_FATAL_FAILURE(StartWith([](ConfigBuilder& config) {
        config.Element(
            "Follow",
            {{"minVAngle", "-10"}, {"maxVAngle", "60"}, {"minDistance", "2"}, {"maxDistance", "20"}});
    }));
    FakeTarget target;
    Cameras()->SetTarget(&target);
    Cameras()->SetMode(CM::kFollow);
    Button(ShellEventLeftButtonDown);
    Move(30.0f, 100.0f);
    Cameras()->Update(0.02f);
    EXPECT_EQ(Cameras()->GetFollowPitch(), 60.0f);
    EXPECT_EQ(Cameras()->GetFollowYaw(), -30.0f);
    Move(0.0f, -500.0f);
    Cameras()->Update(0.02f);
    EXPECT_EQ(Cameras()->GetFollowPitch(), -10.0f);
    Button(ShellEventLeftButtonUp);
    Button(ShellEventRightButtonDown);
    Move(0.0f, 1000.0f);
    Cameras()->Update(0.02f);
    EXPECT_EQ(Cameras()->GetFollowDistance(), 20.0f);
    Button(ShellEventRightButtonUp);
    // The camera sits the follow distance behind the target and the scale
    // above it, along its own axes.
    const Matrix* m = CameraMatrix();
    EXPECT_NEAR(std::sqrt(m->pos.x * m->pos.x + m->pos.y * m->pos.y + m->pos.z * m->pos.z), std::sqrt(401.0f),
                1e-3f);

    Cameras()->SetMode(CM::kFps);
    Cameras()->Update(0.02f); // entering: the view axes are reset
    EXPECT_FALSE(target.inWorld) << "seen from its eyes, the target leaves the world";
    EXPECT_NEAR(CameraMatrix()->at.z, -1.0f, 1e-5f);
    EXPECT_NEAR(CameraMatrix()->pos.y, 1.6f, 1e-5f);
    for (int i = 0; i < 5; ++i) {
        MoveTo(320.0f, 280.0f); // first person measures from the raster's centre
        Cameras()->Update(0.02f);
    }
    EXPECT_EQ(Cameras()->GetFpsPitch(), 80.0f);
    MoveTo(320.0f, -160.0f);
    Cameras()->Update(0.02f);
    EXPECT_EQ(Cameras()->GetFpsPitch(), -80.0f);

    Cameras()->SetMode(CM::kFree);
    Cameras()->Update(0.02f);
    EXPECT_TRUE(target.inWorld) << "the other modes put it back";
}

/// The world query of a wall across z = -depth behind the origin, from the
/// floor to `height` (facing +z): the fraction of the segment where it meets
/// the wall.
struct WallBehind
{
    static inline float depth = 0.0f, height = 0.0f;
    static bool Test(const V3d* from, const V3d* to, float* fraction, V3d* normal, CSceneObject** object)
    {
        if (object)
            *object = nullptr;
        if ((from->z + depth) * (to->z + depth) >= 0.0f)
            return false;
        const float t = (from->z + depth) / (from->z - to->z);
        const float y = from->y + t * (to->y - from->y);
        if (y < 0.0f || y > height)
            return false;
        *fraction = t;
        *normal = {0.0f, 0.0f, 1.0f};
        return true;
    }
};

/// A follow camera from 30 to 75 degrees down and 2 to 20 m away: room to look
/// down more steeply past what stands behind or above the target.
void SteepFollow(ConfigBuilder& config)
{
    config.Element("Follow",
                   {{"minVAngle", "30"}, {"maxVAngle", "75"}, {"minDistance", "2"}, {"maxDistance", "20"}});
}

// A wall behind the followed target: the camera looks down more steeply (in
// steps of 5 degrees, up to the steepest follow angle) until its line of
// sight from the target's chest clears the wall; behind a wall too tall for
// that, it comes in along the line to stay in front of the wall. The pitch
// the user chose is kept.
TEST_F(CameraModes, FollowCameraKeepsTheTargetInViewByAWall)
{
    StartWith(SteepFollow);
    FakeTarget target;
    Cameras()->SetTarget(&target);
    Cameras()->SetMode(CM::kFollow);
    const CameraPickQueries queries = {&WallBehind::Test, nullptr};
    CCameraManager::SetPickQueries(&queries);
    const auto pitchShown = [] { return std::asin(-CameraMatrix()->at.y) * 180.0f / 3.14159265f; };
    const V3d chest = {0.0f, 1.0f, 0.0f};

    struct Case
    {
        float depth, height, pitch;
    };
    // Pitch 40 and distance 10 (the start pose): the wall 1 m behind and 3 m
    // high blocks the line up to 60 degrees; 2 m behind, up to 40.
    for (const Case& c : {Case{1.0f, 3.0f, 65.0f}, Case{2.0f, 3.0f, 45.0f}, Case{1.0f, 0.5f, 40.0f}}) {
        WallBehind::depth = c.depth;
        WallBehind::height = c.height;
        Cameras()->Update(0.02f);
        EXPECT_NEAR(pitchShown(), c.pitch, 1e-3f) << c.depth << " " << c.height;
        const V3d& camera = CameraMatrix()->pos;
        EXPECT_NEAR(std::hypot(camera.y, camera.z), std::sqrt(101.0f), 1e-3f) << "the follow distance";
        float fraction = 0.0f;
        V3d normal{};
        EXPECT_FALSE(WallBehind::Test(&chest, &camera, &fraction, &normal, nullptr)) << "a clear view";
        EXPECT_EQ(Cameras()->GetFollowPitch(), 40.0f);
    }

    // A wall 0.3 m behind and 10 m high: at 75 degrees the camera stands in
    // front of it on the line from the chest. The line meets the wall at a
    // grazing angle (its cosine with the wall's normal under 0.25), so the
    // camera keeps 2.5 near clips / 0.25 = 1 along the line from the wall.
    WallBehind::depth = 0.3f;
    WallBehind::height = 10.0f;
    Cameras()->Update(0.02f);
    CCameraManager::SetPickQueries(nullptr);
    EXPECT_NEAR(pitchShown(), 75.0f, 1e-3f);
    const float steep = 75.0f * 3.14159265f / 180.0f;
    const V3d line = {0.0f, 10.0f * std::sin(steep) + std::cos(steep) - 1.0f,
                      -10.0f * std::cos(steep) + std::sin(steep)};
    const float across = -line.z / std::hypot(line.y, line.z);
    ASSERT_LT(across, 0.25f);
    const V3d camera = CameraMatrix()->pos;
    EXPECT_NEAR(camera.z, -0.3f + across * 1.0f, 1e-3f);
    EXPECT_NEAR(camera.x, 0.0f, 1e-5f);
    EXPECT_NEAR((camera.y - 1.0f) * line.z - camera.z * line.y, 0.0f, 1e-3f) << "on the line of sight";
}

/// A raised platform right above the origin (x and z within +-3, y 2 to
/// 2.2), the wall of WallBehind when its height is above 0, and an upright
/// body of radius 0.5 and 2 high standing at the origin.
struct PlatformAbove
{
    static bool Test(const V3d* from, const V3d* to, float* fraction, V3d* normal, CSceneObject** object)
    {
        float wall = 2.0f;
        V3d wallNormal{};
        if (WallBehind::height > 0.0f && !WallBehind::Test(from, to, &wall, &wallNormal, object))
            wall = 2.0f;
        // The segment against the box, slab by slab.
        const float lo[3] = {-3.0f, 2.0f, -3.0f}, hi[3] = {3.0f, 2.2f, 3.0f};
        const float a[3] = {from->x, from->y, from->z}, b[3] = {to->x, to->y, to->z};
        float enter = 0.0f, leave = 1.0f;
        int axis = -1;
        for (int k = 0; k < 3; ++k) {
            const float d = b[k] - a[k];
            if (d == 0.0f) {
                if (a[k] < lo[k] || a[k] > hi[k])
                    enter = 2.0f;
                continue;
            }
            float t0 = (lo[k] - a[k]) / d, t1 = (hi[k] - a[k]) / d;
            if (t0 > t1)
                std::swap(t0, t1);
            if (t0 > enter) {
                enter = t0;
                axis = k;
            }
            leave = std::min(leave, t1);
        }
        const float platform = enter <= leave && axis >= 0 ? enter : 2.0f;
        if (std::min(wall, platform) > 1.0f)
            return false;
        *fraction = std::min(wall, platform);
        if (wall < platform) {
            *normal = wallNormal;
        } else {
            const float side = (axis == 0   ? b[0] - a[0]
                                : axis == 1 ? b[1] - a[1]
                                            : b[2] - a[2]) > 0.0f
                                   ? -1.0f
                                   : 1.0f;
            *normal = {axis == 0 ? side : 0.0f, axis == 1 ? side : 0.0f, axis == 2 ? side : 0.0f};
        }
        return true;
    }
    static bool InBody(const V3d* p) { return std::hypot(p->x, p->z) < 0.5f && p->y < 2.0f; }
};

// Under a raised platform every steeper pitch is blocked: the follow camera
// looks along more flatly, under the platform, rather than coming in along a
// steep line into the target's body; with a wall behind as well, it comes in
// along the line that keeps it furthest out, still out of the body.
TEST_F(CameraModes, FollowCameraUnderAPlatformStaysOutOfTheTarget)
{
    StartWith(SteepFollow);
    FakeTarget target;
    Cameras()->SetTarget(&target);
    Cameras()->SetMode(CM::kFollow);
    const CameraPickQueries queries = {&PlatformAbove::Test, &PlatformAbove::InBody};
    CCameraManager::SetPickQueries(&queries);
    const V3d chest = {0.0f, 1.0f, 0.0f};
    struct Case
    {
        const char* name;
        float wallHeight; // 0: no wall
        bool atDistance;  // a clear view from the follow distance, else in front of the wall
    };
    for (const Case& c :
         {Case{"the platform alone", 0.0f, true}, Case{"a 10 m wall 1.5 m behind as well", 10.0f, false}}) {
        SCOPED_TRACE(c.name);
        WallBehind::depth = 1.5f;
        WallBehind::height = c.wallHeight;
        Cameras()->Update(0.02f);
        const V3d camera = CameraMatrix()->pos;
        float fraction = 0.0f;
        V3d normal{};
        EXPECT_FALSE(PlatformAbove::InBody(&camera))
            << "camera at " << camera.x << " " << camera.y << " " << camera.z;
        EXPECT_FALSE(std::fabs(camera.x) < 3.0f && std::fabs(camera.z) < 3.0f && camera.y > 2.0f)
            << "not in or over the platform";
        if (c.atDistance) {
            EXPECT_FALSE(PlatformAbove::Test(&chest, &camera, &fraction, &normal, nullptr)) << "a clear view";
            EXPECT_NEAR(std::hypot(camera.y, camera.z), std::sqrt(101.0f), 1e-3f) << "the follow distance";
        } else {
            EXPECT_GT(camera.z, -WallBehind::depth) << "in front of the wall";
        }
        EXPECT_EQ(Cameras()->GetFollowPitch(), 40.0f);
    }
    WallBehind::height = 0.0f;
    CCameraManager::SetPickQueries(nullptr);
}

TEST_F(CameraModes, PathHandsOverAtNineTenthsAndAgainAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    ASSERT_TRUE(Cameras()->HasSpline()) << "models/spindrel/spline.ols of the sample data";
    FakeTarget target;
    Cameras()->SetTarget(&target);
    Cameras()->SetMode(CM::kPath);
    int steps = 0;
    while (Cameras()->GetMode() == CM::kPath && steps < 1000) {
        Cameras()->Update(0.25f); // t grows by 0.125 a step
        ++steps;
    }
    EXPECT_EQ(steps, 8);
    EXPECT_GE(Cameras()->GetPathParameter(), 0.9f);
    EXPECT_EQ(Cameras()->GetMode(), CM::kFps);
    EXPECT_EQ(Cameras()->GetPreviousMode(), CM::kPath);

    Cameras()->SetMode(CM::kPath);
    Cameras()->Update(0.25f);
    EXPECT_EQ(Cameras()->GetMode(), CM::kFps) << "the flight plays once";
}

TEST_F(CameraModes, WithoutSplinePathFallsBackToFree)
{
    // A data root with the target picture and the font but no spline.
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::create_directories(folder_ / "models" / "textures");
    std::filesystem::copy(home / "models" / "textures", folder_ / "models" / "textures");
    std::filesystem::copy(home / "fonts", folder_ / "fonts");
    std::filesystem::current_path(folder_); // the engine's files are found from here
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    std::filesystem::current_path(home);
    EXPECT_FALSE(Cameras()->HasSpline());
    Cameras()->SetMode(CM::kPath);
    Cameras()->Update(0.02f);
    EXPECT_EQ(Cameras()->GetMode(), CM::kFree);
    EXPECT_EQ(Cameras()->GetPreviousMode(), CM::kPath);
}

TEST_F(CameraModes, MissingTargetPictureIsReported)
{
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(folder_); // no pictures, no fonts
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    std::filesystem::current_path(home);
    EXPECT_EQ(Boxes(),
              (Strings{"Texture not found : 'TARGET.BMP'",
                       "Unable to load font DID16: FONTS/DID16.MET cannot be opened: No such file or "
                       "directory\nPlease update your assets"}));
    EXPECT_TRUE(Framework().halt);
}

TEST_F(CameraModes, OverlaysShowTheTargetSpriteAndTheFixedName)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(FixedCameras));
    FakeTarget target;
    Cameras()->SetTarget(&target);
    Cameras()->SetMode(CM::kFps);
    RunFrame(20);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> pixels = CameraPixels(&w, &h);
    ASSERT_EQ(w, 640);
    // The 2 x 2 sprite of "TARGET.BMP" (red) at the raster's centre, on the background.
    EXPECT_EQ(pixels[240 * w + 320] & 0xFFFFFF, 0xFF2828u);
    EXPECT_EQ(pixels[240 * w + 324] & 0xFFFFFF, 0x58586Eu);
    const Im2DVertex* sprite = Cameras()->GetTargetSprite();
    EXPECT_EQ(sprite[0].x, 319.0f);
    EXPECT_EQ(sprite[1].y, 241.0f);
    EXPECT_FLOAT_EQ(sprite[0].recipW, 0.1f) << "near clip - 0.1 is 0, which draws nothing";

    Framework().debugLevel = 0;
    Cameras()->SetMode(CM::kFixed);
    RunFrame(20);
    pixels = CameraPixels(&w, &h);
    EXPECT_EQ(pixels[240 * w + 320] & 0xFFFFFF, 0x58586Eu) << "no sprite in the fixed camera";
    // "Gate" is printed at (0.025, 0.82), y upwards: some text pixels differ
    // from the background there.
    int text = 0;
    for (int y = int(0.18f * h) - 20; y < int(0.18f * h) + 20; ++y)
        for (int x = 0; x < 80; ++x)
            text += (pixels[y * w + x] & 0xFFFFFF) != 0x58586Eu;
    EXPECT_GT(text, 10);
}

// A long right drag moves the free camera tens of metres in one frame: it
// stops short of the floor in its way instead of passing through it.
TEST_F(CameraModes, FreeZoomStopsBeforeTheFloor)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    const CameraPickQueries floor = {
        [](const V3d* from, const V3d* to, float* fraction, V3d* hitNormal, CSceneObject**) {
            if (from->y < 0.0f || to->y >= 0.0f)
                return false;
            *fraction = from->y / (from->y - to->y);
            *hitNormal = {0.0f, 1.0f, 0.0f};
            return true;
        },
        nullptr,
    };
    CCameraManager::SetPickQueries(&floor);
    Button(ShellEventLeftButtonDown);
    for (int i = 0; i < 10; ++i) {
        Move(0.0f, -100.0f); // as steep down as the limit allows
        Cameras()->Update(0.02f);
    }
    Button(ShellEventLeftButtonUp);
    const float height = CameraMatrix()->pos.y;
    ASSERT_GT(height, 1.0f);
    ASSERT_LT(CameraMatrix()->at.y, -0.9f) << "looking down";
    Button(ShellEventRightButtonDown);
    for (int i = 0; i < 3; ++i) {
        Move(0.0f, -400.0f); // 40 m along the view a frame
        Cameras()->Update(0.02f);
        EXPECT_GT(CameraMatrix()->pos.y, 0.25f) << "drag " << i;
    }
    EXPECT_LT(CameraMatrix()->pos.y, 0.35f) << "it came down to the floor";
    // Away from the floor it moves the whole drag.
    Move(0.0f, 50.0f);
    Cameras()->Update(0.02f);
    CCameraManager::SetPickQueries(nullptr);
    EXPECT_GT(CameraMatrix()->pos.y, 4.0f);
}

TEST_F(CameraModes, PickGoesThroughTheWorldQueries)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    V3d point{}, normal{};
    EXPECT_FALSE(Cameras()->PickUnderPointer(&point, &normal, nullptr)) << "no queries: nothing is hit";
    static CSceneObject** objectSeen = nullptr;
    static V3d start{}, end{};
    const CameraPickQueries queries = {
        [](const V3d* from, const V3d* to, float* fraction, V3d* hitNormal, CSceneObject** object) {
            start = *from;
            end = *to;
            objectSeen = object;
            *fraction = 0.25f;
            *hitNormal = {0.0f, 1.0f, 0.0f};
            return true;
        },
        nullptr,
    };
    CCameraManager::SetPickQueries(&queries);
    // The pointer at the raster's centre: the ray runs along the view from
    // the near to the far clip plane.
    ShellMouseRecord record{320.0f, 240.0f, 0.0f, 0.0f, 0, 0};
    CInputManager::MouseHandler(ShellEventMouseMove, &record);
    CSceneObject* object = nullptr;
    const bool hit = Cameras()->PickUnderPointer(&point, &normal, &object);
    CCameraManager::SetPickQueries(nullptr);
    ASSERT_TRUE(hit);
    EXPECT_EQ(objectSeen, &object);
    const Matrix* m = CameraMatrix();
    EXPECT_NEAR(end.x - start.x, m->at.x * (500.0f - 0.1f), 0.05f);
    EXPECT_NEAR(end.z - start.z, m->at.z * (500.0f - 0.1f), 0.05f);
    EXPECT_NEAR(point.x, start.x + 0.25f * (end.x - start.x), 1e-3f);
    EXPECT_NEAR(point.z, start.z + 0.25f * (end.z - start.z), 1e-3f);
    EXPECT_EQ(normal.y, 1.0f);
}

TEST_F(CameraModes, ResizeRebuildsTheRasterAndSprites)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    ShellRect rect{0, 0, 800, 600};
    app_.OnEvent(ShellEventResize, &rect);
    const Camera* camera = Cameras()->GetCamera();
    EXPECT_EQ(camera->frameBuffer->width, 800);
    EXPECT_EQ(camera->frameBuffer->height, 600);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 1.0f);
    EXPECT_FLOAT_EQ(camera->viewWindow.y, 0.75f);
    EXPECT_EQ(Cameras()->GetTargetSprite()[0].x, 399.0f);
    EXPECT_EQ(Cameras()->GetTargetSprite()[0].y, 299.0f);
    EXPECT_EQ(Cameras()->GetOverlayQuad()[1].x, 800.0f);
    // Wider than 4:3, then taller: the whole 4:3 view (1 x 0.75), with room
    // beside it or above and below; never cut at top and bottom.
    for (const ShellRect& other : {ShellRect{0, 0, 900, 600}, ShellRect{0, 0, 600, 900}}) {
        rect = other;
        app_.OnEvent(ShellEventResize, &rect);
        EXPECT_GE(camera->viewWindow.x, 1.0f) << rect.width << " x " << rect.height;
        EXPECT_GE(camera->viewWindow.y, 0.75f - 1e-6f) << rect.width << " x " << rect.height;
        EXPECT_NEAR(camera->viewWindow.x / camera->viewWindow.y, float(rect.width) / float(rect.height),
                    1e-5f)
            << "pixels stay square";
    }
    rect = {0, 0, 800, 600};
    app_.OnEvent(ShellEventResize, &rect);
    // The input measures first-person moves from the new centre.
    Cameras()->SetMode(CM::kFps);
    MoveTo(400.0f, 300.0f);
    float dx = 1.0f, dy = 1.0f;
    CInputManager::Instance()->TakeMouseDelta(&dx, &dy);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);
}

TEST_F(CameraModes, FirstPersonRecentresTheWindowsCursor)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    FakeTarget target;
    Cameras()->SetTarget(&target);
    Framework().active = true;
    Cameras()->SetMode(CM::kFps);
    Cameras()->Update(0.02f);
    EXPECT_TRUE(CInputManager::Instance()->WasCursorRecentred());
}

TEST_F(CameraModes, WorldCameraSharesTheMainCamerasFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(nullptr));
    Cameras()->SetMode(CM::kFollow);
    CCameraManager* world = CCameraManager::CreateWorldCamera(*Cameras());
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetCameraFrame(), Cameras()->GetCameraFrame());
    EXPECT_EQ(world->GetMode(), CM::kFollow);
    EXPECT_EQ(world->GetFollowDistance(), Cameras()->GetFollowDistance());
    EXPECT_EQ(world->GetFixedCameraCount(), 0);
    delete world; // the main camera keeps its frame and rasters
    EXPECT_NE(Cameras()->GetCameraFrame(), nullptr);
    RunFrame(20);
}

} // namespace
