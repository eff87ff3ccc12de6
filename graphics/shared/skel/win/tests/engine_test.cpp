// The engine start sequence against a fake engine, the device choice and the
// camera sizing rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/shared/skel/win/devicechooser.h"
#include "graphics/shared/skel/win/shellcamera.h"
#include "graphics/shared/skel/win/shellengine.h"
#include "graphics/shared/skel/win/shellstate.h"
#include "graphics/shared/skel/win/shellwin.h"
#include "graphics/shared/skel/win/tests/shelltesting.h"
#include "platform/win32/commandline.h"
#include "platform/win32/debugout.h"

namespace {

// A fake engine: records its calls, fails the one it is told to fail.
struct FakeEngine
{
    // Every logged call in order. The two setters add their index, as in "setMode 1"; plain
    // queries leave no trace.
    std::vector<std::string> calls;
    // The name of the one call that answers false, compared with the name given to Call.
    std::string failing;
    int32_t subSystems = 1;
    int32_t currentSub = 0;
    int32_t currentMode = 0;
    // The position is the mode number: 0 is a windowed mode, 1 a full-screen one. Tests that add
    // or change modes count on these two.
    std::vector<VideoMode> modes{{640, 480, 32, 0, 60, 0}, {1024, 768, 32, kVideoModeExclusive, 60, 0}};
};

// The engine table's lambdas capture nothing, so they reach the fake's state through this one
// object. It lives as long as the program, which is why SetUp assigns a fresh one.
FakeEngine& Fake()
{
    static FakeEngine fake;
    return fake;
}

// Logs before it decides, so a failing step still appears in the list, followed by whatever the
// shell undoes.
bool Call(const char* name)
{
    Fake().calls.emplace_back(name);
    return Fake().failing != name;
}

// The entries are matched to the members of ShellEngine by position, so their order must follow
// that declaration.
const ShellEngine kFake = {
    [](const MemoryTable* table, uint32_t, uint32_t arena) {
        EXPECT_NE(table->allocate, nullptr) << "event 30 filled the table first";
        EXPECT_EQ(arena, 0x400000u);
        return Call("init");
    },
    [](const EngineOpenParams*) { return Call("open"); },
    [] { return Call("start"); },
    [] { return Call("stop"); },
    [] { return Call("close"); },
    [] { return Call("term"); },
    [] { return Call("printOpen"); },
    [] { Call("printClose"); },
    [](int32_t maximum) {
        EXPECT_EQ(maximum, -1);
        return Call("fsOpen");
    },
    [] { Call("fsClose"); },
    [] { Call("dictionaries"); },
    [] { return Fake().subSystems; },
    [](SubSystemInfo* info, int32_t index) {
        std::snprintf(info->name, sizeof info->name, "Device %d", index);
        return info;
    },
    [] { return Fake().currentSub; },
    [](int32_t index) {
        // The "set" prefix is what EngineCalls filters on; a step logged under a name starting
        // that way would vanish from the sequence checks.
        Fake().calls.push_back("setSub " + std::to_string(index));
        Fake().currentSub = index;
        return index < Fake().subSystems;
    },
    [] { return int32_t(Fake().modes.size()); },
    [](VideoMode* mode, int32_t index) -> VideoMode* {
        // Null marks an index outside the list, and the caller's mode is left untouched.
        if (index < 0 || index >= int32_t(Fake().modes.size()))
            return nullptr;
        *mode = Fake().modes[size_t(index)];
        return mode;
    },
    [] { return Fake().currentMode; },
    [](int32_t index) {
        Fake().calls.push_back("setMode " + std::to_string(index));
        Fake().currentMode = index;
        return index < int32_t(Fake().modes.size());
    },
};

// Runs each test with the fake engine installed and a command line of just "prog"; tests that need
// options call ShellTestReset again. TearDown removes the engine and the chooser, so later tests
// do not run into them.
class StartSequence : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Fake() = FakeEngine{};
        Recorder().Clear();
        ShellTestReset({"prog"});
        ShellSetEngine(&kFake);
        ShellInitialize();
    }
    void TearDown() override
    {
        ShellSetEngine(nullptr);
        ShellSetDeviceChooser(nullptr);
        ShellTerminate();
    }
    /// Engine calls, without the device queries.
    std::vector<std::string> EngineCalls() const
    {
        std::vector<std::string> out;
        // rfind with position 0 matches only at the start of the text: "setSub 0" and "setMode 0"
        // are dropped, while "start" and "stop" stay.
        for (const std::string& c : Fake().calls)
            if (c.rfind("set", 0) != 0)
                out.push_back(c);
        return out;
    }
};

using Calls = std::vector<std::string>;

TEST_F(StartSequence, EachFailureUndoesExactlyTheEngineStepsBeforeIt)
{
    // Image readers and file systems are the application's here, so that the
    // fake engine's steps are all that runs.
    Recorder().answer = [](ShellEvent e, void*) {
        return (e == ShellEventRegisterImageReaders) ? ShellEventHandled : ShellEventNotHandled;
    };
    // A failing step is not itself undone: when "start" fails, "close" and "term" follow but
    // "stop" does not. A failure of "fsOpen" is the exception and leaves the engine as it stands.
    const struct
    {
        const char* failing;
        Calls calls;
    } cases[] = {
        {"init", {"init"}},
        {"open", {"init", "open", "term"}},
        {"start", {"init", "open", "start", "close", "term"}},
        {"printOpen", {"init", "open", "start", "printOpen", "stop", "close", "term"}},
        {"fsOpen", {"init", "open", "start", "printOpen", "fsOpen"}}, // nothing undone
    };
    for (const auto& c : cases) {
        // A fresh fake for each row, or the calls of the row before would remain in the log.
        Fake() = FakeEngine{};
        Fake().failing = c.failing;
        EXPECT_FALSE(ShellStartEngine(nullptr)) << c.failing;
        EXPECT_EQ(EngineCalls(), c.calls) << "failing " << c.failing;
    }
}

TEST_F(StartSequence, FailedEventsStopTheStart)
{
    // The undo depends on how far the start had come. Without a memory table not even "init" runs;
    // the plugin events fall between "init" and "open", so only "term" follows; the device is
    // selected after "open" but before "start", so "close" and "term" follow.
    const struct
    {
        ShellEvent failing;
        Calls calls;
    } cases[] = {
        {ShellEventMemoryFunctions, {}},
        {ShellEventAttachPlugins, {"init", "term"}},
        {ShellEventPluginsAttached, {"init", "term"}},
        {ShellEventSelectDevice, {"init", "open", "close", "term"}},
    };
    for (const auto& c : cases) {
        Fake() = FakeEngine{};
        // Copied into a local so that the lambda holds the value itself and not a reference to the
        // row.
        const ShellEvent failing = c.failing;
        Recorder().answer = [failing](ShellEvent e, void*) {
            return e == failing ? ShellEventFailed : ShellEventNotHandled;
        };
        EXPECT_FALSE(ShellStartEngine(nullptr)) << ShellEventName(failing);
        EXPECT_EQ(EngineCalls(), c.calls) << ShellEventName(failing);
    }
}

TEST_F(StartSequence, EventsInOrderAndTheDialogWhenNobodyChooses)
{
    Recorder().answer = [](ShellEvent e, void*) {
        return (e == ShellEventRegisterImageReaders) ? ShellEventHandled : ShellEventNotHandled;
    };
    Fake().failing = "fsOpen"; // stop before the real file systems
    ShellStartEngine(nullptr);
    EXPECT_EQ(Recorder().Codes(),
              (std::vector<ShellEvent>{ShellEventMemoryFunctions, ShellEventEngineInitialised,
                                       ShellEventAttachPlugins, ShellEventPluginsAttached,
                                       ShellEventSelectDevice, ShellEventRegisterImageReaders}));
    // Nobody answered the device event, so its default ran the selection, which sets the current
    // mode, 0 in a fresh fake.
    EXPECT_NE(std::find(Fake().calls.begin(), Fake().calls.end(), "setMode 0"), Fake().calls.end())
        << "the device selection ran";
}

// Stopping runs the whole sequence even though this test started nothing. Note the order: printing
// closes before the file systems although it also opened before them, and the dictionaries call
// comes between the two.
TEST_F(StartSequence, StopUndoesEverythingInReverse)
{
    ShellStopEngine();
    EXPECT_EQ(EngineCalls(), (Calls{"printClose", "dictionaries", "fsClose", "stop", "close", "term"}));
}

// At namespace scope because the chooser lambda captures nothing and needs somewhere to leave the
// count it saw.
int32_t gOffered = 0;

// The list of choices is cut at 16 entries, so index 15 is the last one a chooser may read or
// pick, here out of 20 subsystems.
TEST_F(StartSequence, TwentySubsystemsAreOfferedAsSixteen)
{
    Fake().subSystems = 20;
    ShellSetDeviceChooser([](const ShellDeviceChoices* choices, int32_t* sub, int32_t* mode) {
        gOffered = choices->count;
        EXPECT_STREQ(choices->subSystems[15].name, "Device 15");
        *sub = 15;
        *mode = 0;
        // A nonzero answer accepts the choice written to the two outputs; 0, as in the next test,
        // ends the selection.
        return int32_t(1);
    });
    EXPECT_TRUE(DeviceSelectDialog());
    EXPECT_EQ(gOffered, 16);
    EXPECT_EQ(Fake().currentSub, 15);
}

TEST_F(StartSequence, ExitEndsTheSelection)
{
    ShellSetDeviceChooser([](const ShellDeviceChoices*, int32_t*, int32_t*) { return int32_t(0); });
    EXPECT_FALSE(DeviceSelectDialog());
    // The chooser is asked before the engine is touched, so leaving it changes neither subsystem
    // nor mode.
    EXPECT_TRUE(Fake().calls.empty()) << "nothing set";
    Fake().subSystems = 0;
    ShellSetDeviceChooser(nullptr);
    EXPECT_FALSE(DeviceSelectDialog()) << "no subsystem at all";
}

TEST_F(StartSequence, FullScreenModeSetsTheSizeAndTheFlag)
{
    // Mode 1 of the fake is the 1024 x 768 one with the exclusive flag; that flag is what turns
    // fullScreen on.
    ShellTestReset({"prog", "-mode", "1"});
    EXPECT_TRUE(DeviceSelectDialog());
    EXPECT_EQ(ShellGetSettings()->width, 1024);
    EXPECT_EQ(ShellGetSettings()->height, 768);
    EXPECT_EQ(ShellGetWindowInfo()->fullScreen, 1);
    // The window information is shared by all tests and would otherwise still say full screen in
    // the next one.
    ShellGetWindowInfo()->fullScreen = 0;
}

TEST_F(StartSequence, ChooserListsDevicesAndModes)
{
    ShellTestReset({"prog", "-list-devices"});
    // With a second device the listing has to switch subsystems to read its modes, which is what
    // the check on currentSub at the end is about.
    Fake().subSystems = 2;
    // The same size and depth in another format reads the same: listed once.
    Fake().modes.push_back({1024, 768, 32, kVideoModeExclusive, 75, 0x0500});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DeviceSelectDialog()) << "listing ends the program";
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("device 0: Device 0 (current)"), std::string::npos) << out;
    EXPECT_NE(out.find("device 1: Device 1"), std::string::npos) << out;
    EXPECT_NE(out.find("mode 1: 1024 x 768 x 32 (Fullscreen)"), std::string::npos) << out;
    // Two blanks stand before "(current)": the text of a windowed mode already ends in one, where
    // a full-screen mode goes on with "(Fullscreen)".
    EXPECT_NE(out.find("mode 0: 640 x 480 x 32  (current)"), std::string::npos) << out;
    EXPECT_EQ(out.find("mode 2:"), std::string::npos) << out;
    Fake().modes.pop_back();
    EXPECT_EQ(Fake().currentSub, 0) << "the current subsystem is set back";
}

// The windowed mode is reported at the desktop's size, but the run draws in
// its window: the listing shows the window's size for it.
TEST_F(StartSequence, ListingShowsTheWindowedModeAtTheWindowsSize)
{
    ShellTestReset({"prog", "-list-devices"});
    Fake().modes[0] = {1280, 1024, 32, 0, 60, 0x0500}; // the desktop
    // The window the shell opens before the engine starts.
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The class has to exist before a window of it can be created.
    ASSERT_NE(ShellRegisterWindowClass(instance), 0);
    HWND window = ShellCreateWindow(instance);
    ASSERT_NE(window, nullptr);
    ShellGetWindowInfo()->window = window;
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    // Guards the test itself: if the client area were as wide as the desktop mode, the listing
    // would look the same whichever size it took.
    ASSERT_NE(client.right, 1280);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DeviceSelectDialog());
    const std::string out = testing::internal::GetCapturedStdout();
    // Cleared before the window is destroyed, so that the shared state never holds a dead handle.
    ShellGetWindowInfo()->window = nullptr;
    DestroyWindow(window);
    // Comes after DestroyWindow because Windows refuses to unregister a class that still has a
    // window.
    UnregisterClassA(kShellWindowClass, instance);
    EXPECT_NE(out.find("mode 0: " + std::to_string(client.right) + " x " + std::to_string(client.bottom) +
                       " x 32  (current)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("1280 x 1024"), std::string::npos) << out;
    EXPECT_NE(out.find("mode 1: 1024 x 768 x 32 (Fullscreen)\n"), std::string::npos) << out;
}

TEST(DeviceRequest, BadValuesAreRefusedWithAMessage)
{
    // Besides text that is no number, a negative one and one with trailing characters, 99999999 is
    // refused too, with the same wording, so the accepted range has an upper end. A value from the
    // environment is named by its variable in the message, one from the command line by its
    // option.
    const struct
    {
        const char* line;
        const char* envDevice;
        const char* error;
    } cases[] = {
        {"p -device abc", nullptr, "-device abc: not a whole number from 0"},
        {"p -device -1", nullptr, "-device -1: not a whole number from 0"},
        {"p -mode 1e3", nullptr, "-mode 1e3: not a whole number from 0"},
        {"p -mode", nullptr, "-mode needs a value"},
        {"p -device 99999999", nullptr, "-device 99999999: not a whole number from 0"},
        {"p", "two", "OLAI_DEVICE two: not a whole number from 0"},
        {"p", "", "OLAI_DEVICE : not a whole number from 0"},
    };
    for (const auto& c : cases) {
        ShellDeviceRequest request;
        EXPECT_FALSE(ShellParseDeviceRequest(c.line, c.envDevice, nullptr, &request)) << c.line;
        EXPECT_EQ(request.error, c.error) << c.line;
    }
    // A variable set to nothing is a value that is no number, not an unset one.
    ShellDeviceRequest empty;
    // The second parameter carries the device variable, the third the mode variable; null means
    // unset.
    EXPECT_FALSE(ShellParseDeviceRequest("p", nullptr, "", &empty));
    EXPECT_EQ(empty.error, "OLAI_VIDEO_MODE : not a whole number from 0");
    ShellDeviceRequest request;
    // The options 2 and 3 beat the 7 and 9 from the environment. The same request is then parsed
    // into again, so each parse must replace what the one before it left.
    ASSERT_TRUE(ShellParseDeviceRequest("p -device 2 -mode 3", "7", "9", &request));
    EXPECT_EQ(request.subSystem, 2) << "the command line wins over the environment";
    EXPECT_EQ(request.mode, 3);
    ASSERT_TRUE(ShellParseDeviceRequest("p", "1", "4", &request));
    EXPECT_EQ(request.subSystem, 1);
    EXPECT_EQ(request.mode, 4);
    ASSERT_TRUE(ShellParseDeviceRequest("p -device exit", nullptr, nullptr, &request));
    EXPECT_TRUE(request.exit);
}

TEST_F(StartSequence, OutOfRangeChoicesAreRefusedWithAMessage)
{
    // Static because the sink lambda captures nothing; it is cleared before each selection so that
    // an old message cannot satisfy a check.
    static std::string message;
    Win32SetMessageBoxSink([](HWND, const char* text, const char* caption, UINT) {
        message = std::string(caption) + ": " + text;
        return IDOK;
    });
    // The loop text only picks the case: "3" asks for device 3 where there is one subsystem, and
    // "1" asks for mode 5 where there are modes 0 and 1.
    for (const char* arg : {"3", "1"}) {
        ShellTestReset({"prog", arg[0] == '3' ? "-device" : "-mode", arg[0] == '3' ? "3" : "5"});
        message.clear();
        EXPECT_FALSE(DeviceSelectDialog());
        EXPECT_NE(message.find("Device Selection: -"), std::string::npos) << message;
        EXPECT_EQ(ShellStartExitCode(), 2) << "a refused choice ends the program failing";
    }
    // A mode the listing leaves out (it reads as an earlier one) is refused:
    // -mode takes what -list-devices shows.
    Fake().modes.push_back({1024, 768, 32, kVideoModeExclusive, 75, 0x0500});
    // With the added mode there are three, so this is 2, and the expected message offers modes 0
    // to 1.
    const int32_t repeated = int32_t(Fake().modes.size()) - 1;
    ShellTestReset({"prog", "-mode", std::to_string(repeated).c_str()});
    message.clear();
    EXPECT_FALSE(DeviceSelectDialog());
    EXPECT_EQ(message, "Device Selection: -mode " + std::to_string(repeated) + ": device 0 has modes 0 to " +
                           std::to_string(repeated - 1) + " (-list-devices lists them)");
    ShellTestReset({"prog", "-mode", "0"});
    EXPECT_TRUE(DeviceSelectDialog()) << "a listed mode is taken";
    Fake().modes.pop_back();
    // Ending on request is no failure; the listing is such a request.
    ShellTestReset({"prog", "-device", "exit"});
    EXPECT_FALSE(DeviceSelectDialog());
    EXPECT_EQ(ShellStartExitCode(), 0);
    // Takes the sink out again, so that message boxes of later tests do not end up in this test's
    // string.
    Win32SetMessageBoxSink(nullptr);
    EXPECT_EQ(ShellVideoModeText({800, 600, 16, 0, 0, 0}), "800 x 600 x 16 ");
}

} // namespace
