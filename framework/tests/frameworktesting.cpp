/*
 * Resets the framework's process-wide state around each test and drives a whole application
 * through the shell's events. The shell's handler forwards to the application in Current(), while
 * error boxes, the clock and the exit are replaced by hooks that write into statics a test can
 * read or set. With the device double, the engine functions run over a driver that is reset at
 * engine initialisation. With the software device, Start must succeed before RunFrame does
 * anything, and Stop undoes Start before the base TearDown takes the hooks away.
 */
#include "framework/tests/frameworktesting.h"

#include <fstream>

#include "framework/animationfile.h"
#include "framework/cameramanager.h"
#include "framework/fpscounter.h"
#include "framework/framework.h"
#include "framework/inputmanager.h"
#include "graphics/core/engine.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/image.h"
#include "graphics/core/tests/devicedouble.h"
#include "graphics/shared/skel/win/shellcamera.h"
#include "graphics/shared/skel/win/shellengine.h"
#include "graphics/shared/skel/win/shellstate.h"
#include "graphics/toolkit2d/charset.h"
#include "platform/d3d9/d3d9control.h"
#include "platform/win32/debugout.h"

namespace {

// Outlives a single test, so FrameworkUseRealEngine, which the base TearDown calls, has to clear
// it.
void (*gOnStop)() = nullptr;

bool DoubleInit(const MemoryTable* table, uint32_t flags, uint32_t arenaSize)
{
    // The double is reset before its driver is installed, so an engine started again does not see
    // what an earlier start left in it.
    DeviceDoubleReset();
    EngineSetDeviceDriver(DeviceDoubleDriver());
    return EngineInit(table, flags, arenaSize);
}

bool DoubleStop()
{
    // Runs while the engine is still started, so a test can look at the state that EngineStop is
    // about to take down.
    if (gOnStop)
        gOnStop();
    return EngineStop();
}

// Static storage, because the shell is handed this table's address and not a temporary.
// Initialising and stopping go through the wrappers above; the other engine entries are the real
// functions.
const ShellEngine kDoubleEngine = {
    DoubleInit,
    EngineOpen,
    EngineStart,
    DoubleStop,
    EngineClose,
    EngineTerm,
    [] { return CharsetBufferOpen() != 0; },
    CharsetBufferClose,
    FileSystemManagerOpen,
    FileSystemManagerClose,
    [] {},
    EngineGetNumSubSystems,
    EngineGetSubSystemInfo,
    EngineGetCurrentSubSystem,
    EngineSetSubSystem,
    EngineGetNumVideoModes,
    EngineGetVideoModeInfo,
    EngineGetCurrentVideoMode,
    EngineSetVideoMode,
};

} // namespace

ShellEventResult AppEventHandler(ShellEvent event, void* param)
{
    // Looked up at each event, so a test can change or clear the application between events; with
    // none set the shell is told the event was not handled.
    CStandardApplication* application = FrameworkTest::Current();
    return application ? application->OnEvent(event, param) : ShellEventNotHandled;
}

void FrameworkUseDoubleEngine(void (*onStop)())
{
    gOnStop = onStop;
    ShellSetEngine(&kDoubleEngine);
}

void FrameworkUseRealEngine()
{
    gOnStop = nullptr;
    ShellSetEngine(nullptr);
}

void FrameworkTest::SetUp()
{
    Boxes().clear();
    Now() = 0;
    Current() = nullptr;
    Framework() = FrameworkGlobals{};
    Win32SetMessageBoxSink([](HWND, const char* text, const char*, UINT) {
        Boxes().emplace_back(text);
        return IDOK;
    });
    // The lambda reads Now() at each call, so a test moves time just by assigning to it.
    FrameworkSetClock([] { return Now(); });
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The suite and test names together keep tests apart, as in
    // "FpsCounter.FramesFeedTheMeasuredTime". The folder is emptied here and not in TearDown, so a
    // test's files stay on disk after it ends.
    folder_ = std::filesystem::path(OLAI_TEST_OUTPUT_DIR) /
              (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
}

void FrameworkTest::TearDown()
{
    Current() = nullptr;
    RecordingApplication::EngineMemory() = nullptr;
    // The input manager and the frame counter are singletons; without this, frame times recorded
    // by one test would still be in the next one's history.
    CInputManager::DestroyInstance();
    CFpsCounter::Destroy();
    Win32SetMessageBoxSink(nullptr);
    FrameworkSetClock(nullptr);
    FrameworkSetExit(nullptr);
    FrameworkSetPluginAttaches(nullptr, 0);
    FrameworkUseRealEngine();
}

std::string FrameworkTest::WriteFile(const std::string& name, const std::string& text)
{
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::vector<std::string>& FrameworkTest::Boxes()
{
    static std::vector<std::string> boxes;
    return boxes;
}

uint32_t& FrameworkTest::Now()
{
    static uint32_t now = 0;
    return now;
}

CStandardApplication*& FrameworkTest::Current()
{
    static CStandardApplication* current = nullptr;
    return current;
}

void SoftwareFrameworkTest::TearDown()
{
    // Has to come first: the base TearDown clears Current(), the clock and the exit hook, and
    // events raised while the shell stops would then no longer reach app_.
    Stop();
    FrameworkTest::TearDown();
}

::testing::AssertionResult SoftwareFrameworkTest::Start(const std::string& config)
{
    path_ = WriteFile("config.xml", config);
    // The application is rebuilt in place, so each Start begins with empty records under the same
    // address. The path comes from the member path_, whose characters outlive this call.
    app_.~RecordingApplication();
    new (&app_) RecordingApplication(path_.c_str());
    Current() = &app_;
    started_ = false;
    refusedFrames_ = false;
    // The last argument 0 keeps a video driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    FrameworkUseRealEngine();
    // Static, so that the lambda needs no capture and can still write to it after Start has
    // returned; the assignment below clears the code of an earlier start.
    static int exitCode = 0;
    exitCode = 0;
    FrameworkSetExit([](int code) { exitCode = code; });
    window_ = Win32WindowCreate("framework test", 640, 480);
    if (!window_)
        return ::testing::AssertionFailure() << "the test's window cannot be made";
    if (app_.OnEvent(ShellEventInitialise, nullptr) != ShellEventHandled)
        return ::testing::AssertionFailure() << "the shell does not initialise" << BoxesText();
    app_.SetHWND(window_);
    // The event's result alone is not enough: the caught exit returns to its caller, so a nonzero
    // code also counts as a failed start.
    if (app_.OnEvent(ShellEventStartEngine, window_) != ShellEventHandled || exitCode != 0)
        return ::testing::AssertionFailure()
               << "the engine did not start (exit code " << exitCode << ")" << BoxesText();
    started_ = true;
    return ::testing::AssertionSuccess();
}

std::string SoftwareFrameworkTest::BoxesText()
{
    std::string text;
    for (const std::string& box : Boxes())
        text += "\n  error box: " + box;
    return text;
}

void SoftwareFrameworkTest::Stop()
{
    started_ = false;
    // The window marks whether there is something to undo. It is set even when a later step of
    // Start failed, so that case is cleaned up too, and a second Stop does nothing.
    if (!window_)
        return;
    app_.OnEvent(ShellEventStopEngine, nullptr);
    ShellTerminate();
    Win32WindowDestroy(window_);
    window_ = nullptr;
    D3D9ResetAdapters();
    // The animation table lives as long as the process and never takes a
    // freed slot again; a program that starts many applications empties it.
    ResetAnimationRegistry();
}

void SoftwareFrameworkTest::RunFrame(uint32_t ms)
{
    if (!started_ || Framework().halt) {
        if (!refusedFrames_)
            ADD_FAILURE() << (started_ ? "the application halted, so no frame runs"
                                       : "the application did not start")
                          << BoxesText();
        // Lets a test that runs many frames in a loop report the reason once; Start clears it.
        refusedFrames_ = true;
        return;
    }
    // The clock moves before the event, so this frame already measures the new `ms`.
    Now() += ms;
    app_.OnEvent(ShellEventIdle, nullptr);
}

std::vector<uint32_t> SoftwareFrameworkTest::CameraPixels(int32_t* width, int32_t* height)
{
    std::vector<uint32_t> pixels;
    const CCameraManager* cameras = Framework().cameraManager;
    Image* image = cameras ? ShellCameraToImage(cameras->GetCamera()) : nullptr;
    // Without an image the result is empty and the width and height are left untouched.
    if (!image)
        return pixels;
    *width = image->width;
    *height = image->height;
    for (int32_t y = 0; y < image->height; ++y) {
        // Rows are found by the stride, which need not equal 4 * width.
        const uint8_t* row = image->pixels + y * image->stride;
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t* p = row + 4 * x;
            // The bytes lie as red, green, blue, alpha: 0x11, 0x22, 0x33, 0xFF become 0xFF112233.
            pixels.push_back(uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    ImageDestroy(image);
    return pixels;
}
