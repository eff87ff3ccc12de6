// The application object: its answers to the shell's events, the error box
// and halt flag, start-up and teardown on the real engine (device double),
// and the frame driver with the test's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "framework/directinputmouse.h"
#include "framework/engineerror.h"
#include "framework/font.h"
#include "framework/framework.h"
#include "framework/inputmanager.h"
#include "framework/light.h"
#include "framework/testing/configbuilder.h"
#include "framework/tests/frameworktesting.h"
#include "graphics/core/engine.h"
#include "graphics/scene/light.h"
#include "graphics/shared/skel/win/shellengine.h"
#include "graphics/shared/skel/win/shellstate.h"
#include "platform/dinput8/dinput8.h"
#include "platform/win32/debugout.h"
#include "platform/win32/messagequeue.h"

namespace {

// Allocations counted while `gCounting` is set (the frame driver must make none).
std::atomic<bool> gCounting{false};
// Atomic, like the flag, because the replaced operators below serve the whole program and may be
// called from any thread.
std::atomic<int> gAllocations{0};

} // namespace

// The replacements pair malloc with free by construction; GCC cannot see
// through the inlined calls to tell.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    if (gCounting)
        ++gAllocations;
    // A request for 0 bytes must still yield a non-null pointer, while malloc(0) may return null;
    // hence the 1. The standard array forms call this operator, so arrays are counted too.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

// Counts like the throwing form but reports failure by returning null.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    if (gCounting)
        ++gAllocations;
    return std::malloc(size ? size : 1);
}

// Must be free, since both forms of new above take their blocks from malloc.
void operator delete(void* block) noexcept
{
    std::free(block);
}

// The sized form the compiler may choose instead. It has to be replaced as well, so that every
// block goes back the same way; free does not need the size.
void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

namespace {

using Calls = std::vector<std::string>;

// Holds one application per test. Tests of plain answers send events straight to app_, while those
// needing a running engine call Start() first.
class AppEvents : public FrameworkTest
{
  protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // Each test has its own fixture object, so the pointer is set anew every time.
        Current() = &app_;
    }
    void TearDown() override
    {
        // A test that sent the stop event itself has left the state at 0, and this is skipped.
        // After a failed assertion the engine may still run and is stopped here, while app_ still
        // exists.
        if (EngineGetState() != 0)
            ShellStopEngine();
        FrameworkTest::TearDown();
    }

    /// Events 16, 13 as the shell sends them, on the device double.
    void Start(const std::string& config)
    {
        // The application is given only c_str(), so the string is a member. It is declared before
        // app_ and therefore destroyed after it.
        path_ = WriteFile("config.xml", config);
        // Rebuilt in place to take the new path: the address stays the same, so the pointer set in
        // SetUp() remains valid.
        app_.~RecordingApplication();
        new (&app_) RecordingApplication(path_.c_str());
        FrameworkUseDoubleEngine(nullptr);
        // A fatal assertion leaves only this function, not the test, so callers wrap Start() in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(app_.OnEvent(ShellEventInitialise, nullptr), ShellEventHandled);
        ASSERT_EQ(app_.OnEvent(ShellEventStartEngine, nullptr), ShellEventHandled);
    }

    std::string path_;
    RecordingApplication app_{"config.xml"};
};

TEST_F(AppEvents, Answers)
{
    const struct
    {
        ShellEvent event;
        ShellEventResult answer;
    } cases[] = {
        {ShellEventPluginsAttached, ShellEventHandled},
        {ShellEventArgument, ShellEventNotHandled},
        {ShellEventLoadFile, ShellEventNotHandled},
        {ShellEventEarlyArgument, ShellEventNotHandled},
        {ShellEventMemoryFunctions, ShellEventNotHandled},
        {ShellEventResize, ShellEventHandled},
        {ShellEventQuit, ShellEventNotHandled},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app_.OnEvent(c.event, nullptr), c.answer) << ShellEventName(c.event);

    // The parameter is a number carried in a pointer: 1 activates, and null, which is 0,
    // deactivates.
    EXPECT_EQ(app_.OnEvent(ShellEventActivate, reinterpret_cast<void*>(intptr_t(1))), ShellEventHandled);
    EXPECT_TRUE(Framework().active);
    app_.OnEvent(ShellEventActivate, nullptr);
    EXPECT_FALSE(Framework().active);
}

TEST_F(AppEvents, OpenEngineSetsTheWindowDefaults)
{
    ASSERT_EQ(app_.OnEvent(ShellEventInitialise, nullptr), ShellEventHandled);
    EXPECT_EQ(ShellGetSettings()->width, 640);
    EXPECT_EQ(ShellGetSettings()->height, 480);
    EXPECT_STREQ(ShellGetSettings()->applicationName, "Recording");
    // The engine was never started here, so the test ends the shell itself.
    ShellTerminate();
}

TEST_F(AppEvents, PluginAttachesRunInOrderUntilOneFails)
{
    // Static because the attach functions are lambdas without captures and can reach only static
    // variables. It is cleared since it would outlive a repeated run of the test.
    static std::vector<std::string> attached;
    attached.clear();
    static const FrameworkPluginAttach failing[] = {
        {"first",
         [] {
             attached.emplace_back("first");
             return true;
         }},
        {"second",
         [] {
             attached.emplace_back("second");
             return false;
         }},
        {"third",
         [] {
             attached.emplace_back("third");
             return true;
         }},
    };
    FrameworkSetPluginAttaches(failing, 3);
    EXPECT_EQ(app_.OnEvent(ShellEventAttachPlugins, nullptr), ShellEventFailed);
    // "third" is absent because the second attach returned false. This must be checked before the
    // next event, which adds "first" again.
    EXPECT_EQ(attached, (Calls{"first", "second"}));
    // With a count of 1 only the succeeding entry is used, so the same table now attaches.
    FrameworkSetPluginAttaches(failing, 1);
    EXPECT_EQ(app_.OnEvent(ShellEventAttachPlugins, nullptr), ShellEventHandled);
}

TEST_F(AppEvents, ErrorBoxHaltsTheFrames)
{
    // One normal frame first, to show that update and render do run before the error stops them.
    app_.OnEvent(ShellEventIdle, nullptr);
    ASSERT_EQ(app_.calls, (Calls{"OnUpdate", "OnRender"}));
    ReportEngineError("broken");
    EXPECT_EQ(Boxes(), Calls{"broken"});
    app_.calls.clear();
    // A halted idle sleeps until a message comes: one is waiting.
    PostMessageA(nullptr, WM_NULL, 0, 0);
    // The halted application still answers that it handled the event, but no update or render is
    // recorded.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(app_.OnEvent(ShellEventIdle, nullptr), ShellEventHandled);
    EXPECT_TRUE(app_.calls.empty());
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_NULL) << "the waiting message stays for the loop";
    // Empties the queue, checking that the error did not ask the message loop to quit.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        EXPECT_NE(message.message, WM_QUIT) << "with a user the window stays until closed";
}

TEST_F(AppEvents, ErrorBoxEndsAnUnattendedRunFailing)
{
    // Nobody can close the window, and no frame would count towards the limit.
    setenv("OLAI_EXIT_AFTER_FRAMES", "5", 1);
    ReportEngineError("broken");
    app_.OnEvent(ShellEventIdle, nullptr);
    // Removed before the checks, so that a failing assertion cannot leave the limit set for later
    // tests in the process.
    unsetenv("OLAI_EXIT_AFTER_FRAMES");
    EXPECT_TRUE(app_.calls.empty());
    MSG message{};
    // Skips other messages and stops at WM_QUIT or when the queue is empty; the assertion below
    // tells the two apart.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) && message.message != WM_QUIT) {
    }
    ASSERT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, WPARAM(1)) << "an error is not a success";
}

TEST_F(AppEvents, ErrorBoxCaptionAndIcon)
{
    // Static because the sink is a lambda without captures; it stores what it is given for the
    // checks after the call.
    static std::string caption;
    static UINT type = 0;
    Win32SetMessageBoxSink([](HWND owner, const char*, const char* boxCaption, UINT boxType) {
        EXPECT_EQ(owner, nullptr);
        caption = boxCaption;
        type = boxType;
        return IDOK;
    });
    ReportEngineError("text");
    EXPECT_EQ(caption, "Ombrelight AI Game Engine error handler");
    EXPECT_EQ(type, 0x10u);
}

// An engine that did not start is a failure: the program ends with 1.
TEST_F(AppEvents, FailedEngineStartExitsFailing)
{
    // The replaced exit stores the code instead of ending the test program. The initial -1 would
    // show that it was never called.
    static int exitCode = -1;
    FrameworkSetExit([](int code) { exitCode = code; });
    FrameworkUseDoubleEngine(nullptr);
    // Refusing to attach is what makes the engine start fail here.
    static const FrameworkPluginAttach refusing[] = {{"refusing", [] { return false; }}};
    FrameworkSetPluginAttaches(refusing, 1);
    app_.OnEvent(ShellEventStartEngine, nullptr);
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(app_.calls.empty()) << "the game is not initialised";
    EXPECT_EQ(EngineGetState(), 0);
}

TEST_F(AppEvents, StartUpMakesDefaultLightsAndTeardownStopsTheEngineLast)
{
    ConfigBuilder config;
    config.Open("Config").Open("Worlds").Close();
    // "Input" and "Config" are left open; Text() closes them in its copy.
    config.Open("Input").Element("MouseMode", {{"Value", "1"}}); // the window's mouse: no pointer texture
    ASSERT_NO_FATAL_FAILURE(Start(config.Text()));
    EXPECT_EQ(app_.calls, Calls{"OnInitialize"});
    EXPECT_TRUE(Boxes().empty());
    ASSERT_NE(app_.GetCharset(), nullptr);
    ASSERT_NE(app_.GetDefaultLight(0), nullptr);
    ASSERT_NE(app_.GetDefaultLight(1), nullptr);
    EXPECT_EQ(LightGetType(app_.GetDefaultLight(0)->GetLight()), kLightAmbient);
    EXPECT_EQ(LightGetType(app_.GetDefaultLight(1)->GetLight()), kLightDirectional);
    EXPECT_EQ(app_.GetDefaultLight(0)->GetLight()->colour.red, 0.45f);
    EXPECT_EQ(app_.GetDefaultLight(1)->GetLight()->colour.alpha, 1.0f);
    ASSERT_NE(Framework().font, nullptr);

    // Everything of the framework is gone before the engine stops.
    static RecordingApplication* app;
    // The callback below has no captures, so it reaches the application through this static
    // pointer.
    app = &app_;
    static bool checked;
    // The callback sets it. Without this flag the expectations inside would be passed over
    // unnoticed if the callback never ran.
    checked = false;
    // Replaces the null callback given in Start(). It runs during the stop event, when the
    // framework's objects must already be gone but the application can still be asked.
    FrameworkUseDoubleEngine([] {
        checked = true;
        EXPECT_EQ(app->GetDefaultLight(0), nullptr);
        EXPECT_EQ(app->GetDefaultLight(1), nullptr);
        EXPECT_EQ(app->GetCharset(), nullptr);
        EXPECT_EQ(Framework().font, nullptr);
        // As the last recorded call, OnTerminate shows that the game was ended before the engine.
        EXPECT_EQ(app->calls.back(), "OnTerminate");
    });
    EXPECT_EQ(app_.OnEvent(ShellEventStopEngine, nullptr), ShellEventHandled);
    EXPECT_TRUE(checked);
    EXPECT_EQ(EngineGetState(), 0);
}

TEST_F(AppEvents, SecondWorldsIsRefused)
{
    ConfigBuilder config;
    // The first section is empty, and the second asks for scale 2, so any reading of the refused
    // one would show in GetScale().
    config.Open("Config").Open("Worlds").Close().Open("Worlds").Element("Scale", {{"value", "2"}});
    ASSERT_NO_FATAL_FAILURE(Start(config.Text()));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes()[0], "Only one 'Worlds' section is allowed.\nPlease update your XML file");
    EXPECT_EQ(app_.GetScale(), 1.0f) << "the refused section is passed over whole";
    app_.OnEvent(ShellEventStopEngine, nullptr);
}

TEST_F(AppEvents, FrameSteps)
{
    // Each row is measured from the clock of the row before, so the rows cannot be reordered or
    // run alone. For example 5549 - 5516 = 33 ms, under the cap, gives 0.033 for both values.
    const struct
    {
        uint32_t now;
        float step;
        float elapsed;
    } frames[] = {
        {5000, 0.0f, 0.0f},                 // the first frame measures from itself
        {5016, 0.016f, 0.016f},             //
        {5516, 0.0333f, 0.5f},              // a stall: capped for the game, whole for the counter
        {5549, 0.033f, 0.033f},             //
        {0xFFFFFFF0u, 0.0333f, 4294962.0f}, // the clock jumps far ahead...
        {0x10, 0.032f, 0.032f},             // ...and wraps: 32 ms
    };
    for (const auto& f : frames) {
        Now() = f.now;
        app_.OnEvent(ShellEventIdle, nullptr);
        EXPECT_FLOAT_EQ(app_.GetLastStep(), f.step) << f.now;
        EXPECT_FLOAT_EQ(app_.steps.back(), f.step) << f.now;
        // The tolerance grows with the value: about 4.3 s for the far jump, whose exact length is
        // 4294961.731 s, and none for the first frame, which must be exactly 0.
        EXPECT_NEAR(app_.GetLastElapsed(), f.elapsed, f.elapsed * 1e-6f) << f.now;
    }

    app_.SetFixedStep(true, 0.02f);
    // 900 ms pass on the clock, yet the game gets the fixed 0.02 s. The elapsed time still reports
    // the real 0.9 s.
    Now() += 900;
    app_.Update();
    EXPECT_EQ(app_.steps.back(), 0.02f);
    EXPECT_FLOAT_EQ(app_.GetLastElapsed(), 0.9f);
}

TEST_F(AppEvents, PausedFramesSkipTheGamesUpdate)
{
    Framework().paused = true;
    app_.OnEvent(ShellEventIdle, nullptr);
    app_.OnEvent(ShellEventIdle, nullptr);
    // Rendering goes on during the pause; only the update is left out.
    EXPECT_EQ(app_.calls, (Calls{"OnRender", "OnRender"}));
    Framework().paused = false;
    app_.OnEvent(ShellEventIdle, nullptr);
    EXPECT_EQ(app_.calls.back(), "OnRender");
    // The two paused frames filled indices 0 and 1, so the resumed frame's update is at 2 and its
    // render comes after it.
    EXPECT_EQ(app_.calls[2], "OnUpdate");
}

TEST_F(AppEvents, FramesAllocateNothing)
{
    app_.OnEvent(ShellEventIdle, nullptr); // the recorder's lists grow here
    // Keeps the recorder's own growth out of the count: even at two calls a frame, 50 frames add
    // 100 entries, well below 256.
    app_.calls.reserve(256);
    app_.steps.reserve(256);
    gAllocations = 0;
    gCounting = true;
    for (int i = 0; i < 50; ++i) {
        Now() += 16;
        app_.Update();
    }
    // Switched off before the expectation, whose own machinery may allocate.
    gCounting = false;
    EXPECT_EQ(gAllocations, 0);
}

TEST_F(AppEvents, DirectInputMouseMovesTheClampedPointer)
{
    ASSERT_NO_FATAL_FAILURE(Start("<Config/>"));
    // The picture is there, but this device takes no texture of its size.
    EXPECT_EQ(Boxes(), Calls{"Texture 'POINTER.BMP' (file MODELS/TEXTURES/POINTER.BMP) cannot be read: "
                             "unsupported image size"});
    CInputManager* input = CInputManager::Instance();
    ASSERT_NE(input->GetDirectInputMouse(), nullptr);
    ASSERT_TRUE(input->GetDirectInputMouse()->HasDevice());
    input->SetCameraState(true, CInputManager::kCameraFree, 640, 480);
    float x = 0, y = 0;
    // The pointer moves two pixels per unit of motion and is clamped to 640 by 480: 10 and 20 give
    // 20 and 40, then 20 + 2000 stops at 640 and 40 - 2000 at 0. In the last row the doubled
    // values no longer fit 32 bits, but the result must still land on the edges.
    const struct
    {
        int32_t dx, dy;
        float x, y;
    } moves[] = {
        {10, 20, 20, 40}, {1000, -1000, 640, 0}, {-5000, 5000, 0, 480}, {INT32_MAX, INT32_MIN, 640, 0}};
    for (const auto& m : moves) {
        // Motion is only queued here; the pointer changes when Update() reads the device.
        DInput8FeedMotion(m.dx, m.dy);
        input->Update(0.02f);
        input->GetPointerPosition(&x, &y);
        EXPECT_EQ(x, m.x) << m.dx;
        EXPECT_EQ(y, m.y) << m.dy;
    }

    DInput8FeedButton(0, true);
    DInput8FeedMotion(-3, 0);
    input->Update(0.02f);
    EXPECT_TRUE(input->IsLeftButtonHeld());
    // Set to 1 so that the expected zero shows the value was really written.
    float dx = 1, dy = 1;
    input->TakeMouseDelta(&dx, &dy);
    EXPECT_EQ(dx, 0.0f) << "the press clears the frame's motion";

    // Lost input: the update reacquires and the next one reads again.
    DInput8FeedFocusLost();
    DInput8FeedMotion(-100, 0);
    input->Update(0.02f);
    input->GetPointerPosition(&x, &y);
    EXPECT_EQ(x, 640.0f) << "nothing read while lost";
    DInput8FeedMotion(-100, 0);
    input->Update(0.02f);
    input->GetPointerPosition(&x, &y);
    // 640 - 2 * 100 = 440: only the motion fed after the loss counts, and the earlier -100 is not
    // made up for.
    EXPECT_EQ(x, 440.0f);

    input->SetCameraState(true, CInputManager::kCameraFps, 640, 480);
    input->Update(0.02f);
    input->GetPointerPosition(&x, &y);
    // In this mode an update puts the pointer at the centre of the window, 640 / 2 and 480 / 2.
    EXPECT_EQ(x, 320.0f);
    EXPECT_EQ(y, 240.0f);

    input->SetDirectInputActive(false);
    // Switching off gives up the device but keeps the mouse object, which is why it can still be
    // asked here and gets a device again below.
    EXPECT_FALSE(input->GetDirectInputMouse()->HasDevice());
    input->SetDirectInputActive(true);
    EXPECT_TRUE(input->GetDirectInputMouse()->HasDevice());
    app_.OnEvent(ShellEventStopEngine, nullptr);
}

} // namespace
