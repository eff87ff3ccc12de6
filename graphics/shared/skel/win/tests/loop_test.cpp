// The entry point and the message loop, driven by scripted SDL input.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/core/engine.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/win32filesystem.h"
#include "graphics/shared/skel/win/shellcamera.h"
#include "graphics/shared/skel/win/shellinput.h"
#include "graphics/shared/skel/win/shellstate.h"
#include "graphics/shared/skel/win/shellwin.h"
#include "graphics/shared/skel/win/tests/shelltesting.h"
#include "platform/win32/commandline.h"
#include "platform/win32/cursor.h"
#include "platform/win32/debugout.h"
#include "platform/win32/dragdrop.h"
#include "platform/win32/inputscript.h"
#include "platform/win32/timing.h"
#include "testing/allocationlimit.h"

namespace {

using Codes = std::vector<ShellEvent>;

// The zeros fill the mouse fields, in the order x, y, button and wheel, which a key event does not
// use.
InputScriptEvent Key(uint64_t frame, InputScriptKind kind, SDL_Scancode key)
{
    return {frame, kind, key, 0, 0, 0, 0};
}

// Each test steers a complete run of ShellWinMain in two ways: a script whose events fall due at
// frame numbers, and a hook called with the index of each idle event, counted from 0. Afterwards
// it checks what the recorder collected. A run needs an end, so a test either scripts a plain
// Escape, posts a quit message, or makes the start fail.
class Loop : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Two arguments follow the program name; the one with a space checks that quoting survives
        // the trip through the command line.
        ShellTestReset({"prog", "a", "b c"});
        // Each frame "presents", so the frame clock and the script move on.
        Recorder().onIdle = [this](int idle) {
            // The frame is counted before the hook runs. A hook at idle 1 therefore acts when two
            // frames have been presented, but still ahead of the script events due at frame 2.
            Win32FramePresented();
            if (hook)
                hook(idle);
        };
    }

    /// Runs the program with the input script.
    int Run(std::vector<InputScriptEvent> script)
    {
        // The script has to be in place before the entry point is called, because ShellWinMain
        // returns only when the whole run is over.
        InputScriptPlay(std::move(script));
        return ShellWinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
    }

    /// The recorded events from the first of `event` on.
    std::vector<RecordedEvent> From(ShellEvent event) const
    {
        const auto& all = Recorder().events;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].event == event)
                return {all.begin() + long(i), all.end()};
        // An event that was not recorded gives an empty list, so callers assert the size before
        // they index.
        return {};
    }

    // The result keeps the order of recording, not the order of the list passed in, so tests can
    // check how different kinds of event interleave.
    std::vector<RecordedEvent> Only(std::initializer_list<ShellEvent> events) const
    {
        std::vector<RecordedEvent> out;
        for (const RecordedEvent& e : Recorder().events)
            for (ShellEvent wanted : events)
                if (e.event == wanted)
                    out.push_back(e);
        return out;
    }

    // Read through the fixture at each idle event, so a test may set it after SetUp. Tests that
    // replace onIdle bypass both the hook and the presenting of frames.
    std::function<void(int)> hook;
};

TEST_F(Loop, StartUpOrderThenEscapeEndsBeforeTheNextFrame)
{
    // Both events are due at the same frame, so the key-up is still waiting when the key-down ends
    // the loop.
    const int code = Run({Key(3, InputScriptKind::KeyDown, SDL_SCANCODE_ESCAPE),
                          Key(3, InputScriptKind::KeyUp, SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(code, 0) << "a quit by Escape ends with 0, not the key's code";
    // Both early arguments come before the engine starts. The later pass goes argument by
    // argument, with Argument and then LoadFile for one before the next begins. The resize comes
    // last, once the files were asked for.
    const Codes expectedStart = {ShellEventInitialise,  ShellEventEarlyArgument, ShellEventEarlyArgument,
                                 ShellEventStartEngine, ShellEventArgument,      ShellEventLoadFile,
                                 ShellEventArgument,    ShellEventLoadFile,      ShellEventResize};
    const Codes codes = Recorder().CodesWithoutFrames();
    // This has to be fatal: with fewer codes the iterator range in the next check would run past
    // the end.
    ASSERT_GE(codes.size(), expectedStart.size());
    EXPECT_EQ(Codes(codes.begin(), codes.begin() + long(expectedStart.size())), expectedStart);
    const auto& events = Recorder().events;
    // Index 0 is Initialise, so the two early arguments sit at 1 and 2. The unfiltered list can be
    // used because no frame runs before them.
    EXPECT_EQ(events[1].text, "a");
    EXPECT_EQ(events[2].text, "b c");
    // The end: Escape down goes to the keyboard, then 21; no frame after it.
    const auto tail = From(ShellEventQuit);
    // Quit, StopEngine and Terminate are the last three events, so an idle event after the quit
    // would make this four.
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(tail[1].event, ShellEventStopEngine);
    EXPECT_EQ(tail[2].event, ShellEventTerminate);
    const auto keys = Only({ShellEventKeyDown, ShellEventKeyUp});
    ASSERT_EQ(keys.size(), 1u) << "the key-up stays in the queue: the loop ended first";
    EXPECT_EQ(keys[0].key.scan, 0x01);
    EXPECT_EQ(keys[0].key.key, kShellKeyEscape);
    // Idle events 0, 1 and 2 ran; the Escape due at frame 3 was handled before a fourth.
    EXPECT_EQ(Recorder().Count(ShellEventIdle), 3);
    EXPECT_EQ(ShellGetWindow(), nullptr);
}

TEST_F(Loop, QuitMessageCodeIsTheExitCode)
{
    // The code given to PostQuitMessage travels in the WM_QUIT message and must come out of the
    // entry point unchanged.
    hook = [](int idle) {
        if (idle == 1)
            PostQuitMessage(7);
    };
    EXPECT_EQ(Run({}), 7);
    const auto tail = From(ShellEventStopEngine);
    // Here the tail is taken from StopEngine. The shutdown is the same as after Escape: the engine
    // stops, then the shell terminates.
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[1].event, ShellEventTerminate);
}

TEST_F(Loop, OnlyTheProgramPathRaisesNoArgumentEvents)
{
    // This second reset replaces the command line of SetUp by one without arguments.
    ShellTestReset({"prog"});
    // Quits at the first idle event, since there is no script to end the run.
    Recorder().onIdle = [](int) { PostQuitMessage(0); };
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(Recorder().Count(ShellEventEarlyArgument), 0);
    EXPECT_EQ(Recorder().Count(ShellEventArgument), 0);
}

TEST_F(Loop, FailedEngineStartDestroysTheWindowAndTerminates)
{
    // The recorder's answer decides the outcome: StartEngine fails, and other events get
    // NotHandled, which lets the shell go on as usual.
    Recorder().answer = [](ShellEvent e, void*) {
        return e == ShellEventStartEngine ? ShellEventFailed : ShellEventNotHandled;
    };
    // An engine that did not start is a failure of the program.
    EXPECT_EQ(Run({}), 1);
    // Terminate still balances Initialise, but StopEngine is absent because nothing was started.
    // The arguments are not walked a second time and no resize is sent.
    EXPECT_EQ(Recorder().CodesWithoutFrames(),
              (Codes{ShellEventInitialise, ShellEventEarlyArgument, ShellEventEarlyArgument,
                     ShellEventStartEngine, ShellEventTerminate}));
    EXPECT_EQ(ShellGetWindow(), nullptr);
    // The argument block was freed: the leak checker of the sanitiser build would say otherwise.
}

TEST_F(Loop, FailedInitialiseEndsAtOnce)
{
    Recorder().answer = [](ShellEvent e, void*) {
        return e == ShellEventInitialise ? ShellEventFailed : ShellEventNotHandled;
    };
    EXPECT_EQ(Run({}), 1) << "a program that could not start ends failing";
    // Codes keeps the frames in, so this proves that nothing at all followed, not even Terminate:
    // an Initialise that failed has nothing to be undone.
    EXPECT_EQ(Recorder().Codes(), Codes{ShellEventInitialise});
}

TEST_F(Loop, HeldKeyGivesOneDownAndOneUp)
{
    // Eleven scripted events should give nine recorded ones, as the two repeats at frames 2 and 3
    // are dropped. Right Ctrl goes down and up within one frame to show that neither half is lost.
    // The final Escape, pressed with Alt released, ends the run.
    const int code = Run({
        Key(1, InputScriptKind::KeyDown, SDL_SCANCODE_A),
        Key(2, InputScriptKind::KeyRepeat, SDL_SCANCODE_A),
        Key(3, InputScriptKind::KeyRepeat, SDL_SCANCODE_A),
        Key(4, InputScriptKind::KeyUp, SDL_SCANCODE_A),
        Key(5, InputScriptKind::KeyDown, SDL_SCANCODE_RCTRL),
        Key(5, InputScriptKind::KeyUp, SDL_SCANCODE_RCTRL),
        Key(6, InputScriptKind::KeyDown, SDL_SCANCODE_LALT),
        Key(6, InputScriptKind::KeyDown, SDL_SCANCODE_ESCAPE), // Alt+Escape is a system key: no quit
        Key(7, InputScriptKind::KeyUp, SDL_SCANCODE_ESCAPE),
        Key(7, InputScriptKind::KeyUp, SDL_SCANCODE_LALT),
        Key(9, InputScriptKind::KeyDown, SDL_SCANCODE_ESCAPE),
    });
    EXPECT_EQ(code, 0);
    const auto keys = Only({ShellEventKeyDown, ShellEventKeyUp});
    // Escape under Alt still reaches the keyboard handler as 0x01 and 0x80, down and up; only its
    // quitting is suppressed. Right Ctrl arrives as the extended code 0x9D.
    const struct
    {
        ShellEvent event;
        int32_t scan, key;
    } expected[] = {
        {ShellEventKeyDown, 0x1E, 'a'}, {ShellEventKeyUp, 0x1E, 'a'},    {ShellEventKeyDown, 0x9D, 0xAF},
        {ShellEventKeyUp, 0x9D, 0xAF},  {ShellEventKeyDown, 0x38, 0xB0}, {ShellEventKeyDown, 0x01, 0x80},
        {ShellEventKeyUp, 0x01, 0x80},  {ShellEventKeyUp, 0x38, 0xB0},   {ShellEventKeyDown, 0x01, 0x80},
    };
    // Fatal, so that the loop below cannot index expected out of bounds when too many events were
    // recorded.
    ASSERT_EQ(keys.size(), std::size(expected));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].event, expected[i].event) << i;
        EXPECT_EQ(keys[i].key.scan, expected[i].scan) << i;
        EXPECT_EQ(keys[i].key.key, expected[i].key) << i;
    }
    EXPECT_EQ(Recorder().Count(ShellEventQuit), 1) << "only the plain Escape quits";
}

TEST_F(Loop, MouseMovesButtonsAndWheel)
{
    // The two numbers after the scancode are the client position. Movement is not scripted: the
    // shell has to derive it from successive positions.
    InputScriptEvent move1{2, InputScriptKind::MouseMove, SDL_SCANCODE_UNKNOWN, 10, 20, 0, 0};
    InputScriptEvent move2{3, InputScriptKind::MouseMove, SDL_SCANCODE_UNKNOWN, 15, 12, 0, 0};
    // Button events carry no position of their own here, so the 15 expected for the press below
    // must come from the last move.
    InputScriptEvent down{4, InputScriptKind::ButtonDown, SDL_SCANCODE_UNKNOWN, 0, 0, SDL_BUTTON_LEFT, 0};
    InputScriptEvent up{4, InputScriptKind::ButtonUp, SDL_SCANCODE_UNKNOWN, 0, 0, SDL_BUTTON_LEFT, 0};
    InputScriptEvent rdown{5, InputScriptKind::ButtonDown, SDL_SCANCODE_UNKNOWN, 0, 0, SDL_BUTTON_RIGHT, 0};
    InputScriptEvent rup{5, InputScriptKind::ButtonUp, SDL_SCANCODE_UNKNOWN, 0, 0, SDL_BUTTON_RIGHT, 0};
    // The script counts wheel notches, and one notch is 120 in the message: -1 becomes -120 and 2
    // becomes +240.
    InputScriptEvent back{6, InputScriptKind::Wheel, SDL_SCANCODE_UNKNOWN, 0, 0, 0, -1};
    InputScriptEvent forward{6, InputScriptKind::Wheel, SDL_SCANCODE_UNKNOWN, 0, 0, 0, 2};
    // Due at frame 4 like the left button. It is placed ahead of the press in the list given to
    // Run, so Shift is already held when the button goes down.
    InputScriptEvent shift{4, InputScriptKind::KeyDown, SDL_SCANCODE_LSHIFT, 0, 0, 0, 0};
    hook = [](int idle) {
        if (idle == 0) {
            EXPECT_EQ(GetCapture(), nullptr);
        }
        // The last scripted events fall due at frame 6, so quitting at idle 8 leaves time for them
        // to arrive.
        if (idle == 8)
            PostQuitMessage(0);
    };
    // The cursor starts at the client centre (a silent move); the first
    // scripted move therefore already carries movement from there.
    Run({move1, move2, shift, down, up, rdown, rup, back, forward});
    const auto mouse = Only({ShellEventMouseMove, ShellEventLeftButtonDown, ShellEventLeftButtonUp,
                             ShellEventRightButtonDown, ShellEventRightButtonUp, ShellEventMouseWheel});
    // Two moves, four button events and two wheel events. The Shift key goes to the keyboard and
    // is not counted.
    ASSERT_EQ(mouse.size(), 8u);
    const ShellSettings* settings = ShellGetSettings();
    EXPECT_EQ(mouse[0].event, ShellEventMouseMove);
    EXPECT_EQ(mouse[0].mouse.x, 10.0f);
    // The halving is done in whole numbers, as for the centre the cursor was put at, so an odd
    // width does not leave half a pixel of difference.
    EXPECT_EQ(mouse[0].mouse.dx, 10.0f - float(settings->width / 2));
    // From (10, 20) to (15, 12) is +5 across and -8 down; y grows downwards.
    EXPECT_EQ(mouse[1].mouse.dx, 5.0f);
    EXPECT_EQ(mouse[1].mouse.dy, -8.0f);
    EXPECT_EQ(mouse[2].event, ShellEventLeftButtonDown);
    EXPECT_EQ(mouse[2].mouse.x, 15.0f);
    EXPECT_EQ(mouse[2].mouse.shift, 1) << "Shift held";
    EXPECT_EQ(mouse[2].mouse.control, 0);
    EXPECT_EQ(mouse[3].event, ShellEventLeftButtonUp);
    EXPECT_EQ(mouse[4].event, ShellEventRightButtonDown);
    EXPECT_EQ(mouse[5].event, ShellEventRightButtonUp);
    EXPECT_EQ(mouse[6].event, ShellEventMouseWheel);
    // The wheel event reports direction only, 0 for back and 1 for forward, so two notches forward
    // still give 1.
    EXPECT_EQ(mouse[6].value, 0) << "wheel -120";
    EXPECT_EQ(mouse[7].value, 1) << "wheel +240";
}

TEST_F(Loop, FirstMoveIsSilentWithoutAStartPosition)
{
    // Moves before the window is active are ignored; after ShellSetCursorPosition
    // the pointer position is forgotten, so the next move sends nothing.
    InputScriptEvent move{2, InputScriptKind::MouseMove, SDL_SCANCODE_UNKNOWN, 30, 40, 0, 0};
    InputScriptEvent move2{3, InputScriptKind::MouseMove, SDL_SCANCODE_UNKNOWN, 31, 42, 0, 0};
    hook = [](int idle) {
        if (idle == 1) {
            // Clearing the flag directly leaves the stored coordinates alone. The move to (30, 40)
            // then has no known position to be measured from and only sets one.
            ShellWindowInfo* info = ShellGetWindowInfo();
            info->pointerKnown = 0; // as after ShellSetCursorPosition, without the warp's own move
        }
        if (idle == 5)
            PostQuitMessage(0);
    };
    Run({move, move2});
    const auto moves = Only({ShellEventMouseMove});
    // The move to (31, 42) is the one reported, with movement 1 and 2 measured from (30, 40). Had
    // the first not been silent there would be two.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].mouse.dx, 1.0f);
    EXPECT_EQ(moves[0].mouse.dy, 2.0f);
}

TEST_F(Loop, InactiveWindowRunsOneFramePerTimerTick)
{
    // Captured by reference in the hook below; both locals outlive Run, which calls the hook.
    std::vector<uint32_t> inactiveFrames;
    bool inactive = false;
    hook = [&](int idle) {
        if (idle == 2) {
            // The focus loss is only queued here, so the loop learns of it after this frame. Times
            // are collected from idle 3 on.
            PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
            inactive = true;
        } else if (inactive && idle > 2) {
            inactiveFrames.push_back(timeGetTime());
            // Five stamps, idle 3 to 7, give four intervals to compare. Clearing the flag also
            // lets the last branch be reached, as it is tested only while no times are being
            // collected.
            if (inactiveFrames.size() == 5) {
                PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
                inactive = false;
            }
        } else if (idle == 12) {
            PostQuitMessage(0);
        }
    };
    Run({});
    ASSERT_EQ(inactiveFrames.size(), 5u);
    for (size_t i = 1; i < inactiveFrames.size(); ++i)
        EXPECT_EQ(inactiveFrames[i] - inactiveFrames[i - 1], 20u) << "one frame per 20 ms tick";
    const auto activations = Only({ShellEventActivate});
    // One activation when the window is shown, one loss, one regain.
    ASSERT_EQ(activations.size(), 3u);
    EXPECT_EQ(activations[0].value, 1);
    EXPECT_EQ(activations[1].value, 0);
    EXPECT_EQ(activations[2].value, 1);
    // Active again: frames back to back, 1 ms apart on this clock.
    const auto frames = Only({ShellEventIdle});
    // The hook quits at idle 12, so there are well over two frames and the index is in range.
    EXPECT_EQ(frames.back().time - frames[frames.size() - 2].time, 1u);
}

TEST_F(Loop, ResizeRaisesEventZeroOnlyForARealSize)
{
    hook = [](int idle) {
        // A width of 0 alone makes the size unusable, although the height is 300. No resize event
        // may follow, nor from the minimising a frame later.
        if (idle == 1)
            PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 0, 300);
        if (idle == 2)
            PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
        if (idle == 3)
            PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 320, 200);
        if (idle == 5)
            PostQuitMessage(0);
    };
    Run({});
    const auto resizes = Only({ShellEventResize});
    // Fatal because the checks below read index 1. One event too many would mean that an empty
    // size got through.
    ASSERT_EQ(resizes.size(), 2u) << "the start-up one and the 320 x 200 one";
    EXPECT_EQ(resizes[1].rect.width, 320);
    EXPECT_EQ(resizes[1].rect.height, 200);
    EXPECT_EQ(resizes[1].rect.x, 0);
}

TEST_F(Loop, SizingRunsAFrameAndResizesTheWindow)
{
    hook = [](int idle) {
        if (idle == 1)
            PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 200, 150);
        if (idle == 3)
            PostQuitMessage(0);
    };
    Run({});
    const auto resizes = Only({ShellEventResize});
    // The number of resize events during sizing is left open; what counts is that the last one has
    // the final size, 200 by 150.
    ASSERT_GE(resizes.size(), 2u);
    EXPECT_EQ(resizes.back().rect.width, 200);
    EXPECT_EQ(resizes.back().rect.height, 150);
}

TEST_F(Loop, DroppedAbsolutePathsLoadThroughUncdAndTheDefaultComesBack)
{
    ASSERT_TRUE(FileSystemManagerOpen(-1));
    char cwd[PATH_MAX];
    // One byte is held back from getcwd so that the slash appended next still fits together with
    // the terminating zero.
    ASSERT_NE(getcwd(cwd, sizeof cwd - 1), nullptr);
    std::strcat(cwd, "/");
    FileSystem* unc = Win32FileSystemCreate(20, cwd, "unc");
    // Registration is tried only if the file system was created, and it must succeed before it can
    // become the default that the drops have to restore.
    ASSERT_TRUE(unc && FileSystemManagerRegister(unc));
    FileSystemManagerSetDefault(unc);
    // Imitates what SDL sends for one drop: an event per file, then one that closes the batch.
    auto drop = [](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            SDL_Event e{};
            e.type = SDL_DROPFILE;
            // SDL's rule is that the receiver frees the name with SDL_free, so it must come from
            // SDL's allocator and not be the literal itself.
            e.drop.file = SDL_strdup(name);
            e.drop.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(Win32WindowGetSdl(ShellGetWindow())));
            SDL_PushEvent(&e);
        }
        SDL_Event done{};
        done.type = SDL_DROPCOMPLETE;
        SDL_PushEvent(&done);
    };
    hook = [&](int idle) {
        // The relative path in the middle is expected to be skipped without ending the batch, so
        // both neighbours still load.
        if (idle == 1)
            drop({"/tmp/first.dff", "relative/skipped.dff", "/tmp/second.dff"});
        if (idle == 2)
            drop({"/tmp/third.dff"}); // a second drop reuses "uncd"
        if (idle == 4)
            PostQuitMessage(0);
    };
    Run({});
    const auto loads = Only({ShellEventLoadFile});
    // Events 2 for the arguments come first.
    ASSERT_EQ(loads.size(), 5u);
    EXPECT_EQ(loads[2].text, "/tmp/second.dff") << "last file first";
    EXPECT_EQ(loads[3].text, "/tmp/first.dff");
    EXPECT_EQ(loads[4].text, "/tmp/third.dff");
    for (size_t i = 2; i < loads.size(); ++i)
        EXPECT_EQ(loads[i].value, 1) << "loaded with \"uncd\" as the default";
    // While the dropped files load, the default is "uncd"; afterwards it has to be the file system
    // set above again, or later relative names would be looked up elsewhere.
    EXPECT_EQ(FileSystemManagerGetDefault(), unc);
    EXPECT_TRUE(FileSystemManagerIsRegistered("uncd"));
    EXPECT_EQ(Win32DropsOpen(), 0) << "every drop finished";
    // The manager was opened by this test, so it is closed here for the tests that follow.
    FileSystemManagerClose();
}

TEST_F(Loop, EscapeWithoutAKeyboardHandlerStillQuits)
{
    // No input handler is attached, so the quit cannot depend on the keyboard handler having seen
    // the key.
    Recorder().attachHandlers = false;
    Run({Key(2, InputScriptKind::KeyDown, SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(Recorder().Count(ShellEventQuit), 1);
    EXPECT_EQ(Recorder().Count(ShellEventKeyDown), 0);
    // A low count shows that Escape at frame 2 ended the run, rather than the recorder's guard
    // against endless loops.
    EXPECT_LT(Recorder().Count(ShellEventIdle), 10);
}

TEST(InputDevices, WithoutHandlersEveryInputEventAnswersNotHandled)
{
    // The device table is shared by the whole program, so handlers of earlier tests must be
    // removed first.
    ShellResetInputDevices();
    ShellKeyRecord key{0x1E, 'a'};
    ShellMouseRecord mouse{};
    EXPECT_EQ(ShellSendKeyboardEvent(ShellEventKeyDown, &key), ShellEventNotHandled);
    EXPECT_EQ(ShellSendMouseEvent(ShellEventMouseMove, &mouse), ShellEventNotHandled);
    // A null record is fine as long as no handler is attached to read it.
    EXPECT_EQ(ShellSendPadEvent(ShellEventPadButtonDown, nullptr), ShellEventNotHandled);
    // 3 and -1 lie on either side of the valid device numbers; the refusal is the return value 0.
    EXPECT_EQ(ShellAttachInputDevice(3, nullptr), 0);
    EXPECT_EQ(ShellAttachInputDevice(-1, nullptr), 0);
    EXPECT_EQ(ShellAttachInputDevice(ShellDevicePad, [](ShellEvent, void*) { return ShellEventHandled; }), 1);
    // Once a handler is attached, its own answer is what the sender gets back.
    EXPECT_EQ(ShellSendPadEvent(ShellEventPadButtonDown, nullptr), ShellEventHandled);
    EXPECT_EQ(ShellGetInputDevices()[ShellDevicePad].enabled, 1);
    ShellResetInputDevices();
    // Resetting removes the handlers but keeps each entry's type, here checked for the mouse.
    EXPECT_EQ(ShellGetInputDevices()[ShellDeviceMouse].type, ShellDeviceMouse);
}

TEST(InputDevices, ReportErrorReleasesKeysThroughTheKeyboard)
{
    ShellResetInputDevices();
    Recorder().Clear();
    ShellReportError("quiet"); // no keyboard: only the text
    EXPECT_TRUE(Recorder().events.empty());
    // The record is copied, because the pointer is only good for the length of the call. The
    // lambda captures nothing and reaches the recorder through its global accessor.
    ShellAttachInputDevice(ShellDeviceKeyboard, [](ShellEvent e, void* p) {
        RecordedEvent r{e, {}};
        r.key = *static_cast<ShellKeyRecord*>(p);
        Recorder().events.push_back(r);
        return ShellEventHandled;
    });
    testing::internal::CaptureStderr();
    ShellReportWarning("careful");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: careful\n");
    // The report sends an up and then a down, both carrying 0xFF rather than a real key.
    ASSERT_EQ(Recorder().Codes(), (std::vector<ShellEvent>{ShellEventKeyUp, ShellEventKeyDown}));
    EXPECT_EQ(Recorder().events[0].key.scan, 0xFF);
    EXPECT_EQ(Recorder().events[1].key.key, 0xFF);
    // Without this the recording handler would stay attached for the next test.
    ShellResetInputDevices();
}

} // namespace

namespace {

TEST_F(Loop, TheShellStartsAndStopsTheEngine)
{
    // Makes the recorder carry out the engine's start and stop for real instead of just noting the
    // events.
    Recorder().startEngine = true;
    int32_t stateDuringFrames = -1;
    hook = [&](int idle) {
        // Overwritten at each frame, so the last frame's state is checked. The initial -1 would
        // remain if no frame ran.
        stateDuringFrames = int32_t(EngineGetState());
        if (idle == 2)
            PostQuitMessage(0);
    };
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(stateDuringFrames, int32_t(kEngineStateStarted));
    EXPECT_EQ(EngineGetState(), kEngineStateNone) << "stopped, closed and terminated";
    // Compared with a recorded-only start, six further events appear between StartEngine and the
    // first Argument. Arguments are therefore handled only when the engine is completely up.
    EXPECT_EQ(
        Recorder().CodesWithoutFrames(),
        (Codes{ShellEventInitialise, ShellEventEarlyArgument, ShellEventEarlyArgument, ShellEventStartEngine,
               ShellEventMemoryFunctions, ShellEventEngineInitialised, ShellEventAttachPlugins,
               ShellEventPluginsAttached, ShellEventSelectDevice, ShellEventRegisterImageReaders,
               ShellEventArgument, ShellEventLoadFile, ShellEventArgument, ShellEventLoadFile,
               ShellEventResize, ShellEventStopEngine, ShellEventTerminate}));
}

TEST_F(Loop, ExitInTheDeviceChoiceEndsBeforeTheWindowShows)
{
    Recorder().startEngine = true;
    // The device is named on the command line, so the choice is made without a dialog.
    ShellTestReset({"prog", "-device", "exit"});
    // Set after the reset, which prepares the recorder afresh.
    Recorder().startEngine = true;
    Recorder().onIdle = [](int) { PostQuitMessage(0); };
    // Leaving by choice counts as success, so the code is 0, unlike a start that fails.
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(Recorder().Count(ShellEventActivate), 0) << "never shown, so never activated";
    EXPECT_EQ(Recorder().Count(ShellEventIdle), 0);
    // The engine was opened but not started, so it is closed by another way than the StopEngine
    // event.
    EXPECT_EQ(Recorder().Count(ShellEventStopEngine), 0);
    EXPECT_EQ(Recorder().events.back().event, ShellEventTerminate);
    EXPECT_EQ(EngineGetState(), kEngineStateNone) << "closed and terminated";
}

// An engine that did not start is a failure, unless the user asked to end.
TEST_F(Loop, AnEngineThatDoesNotStartEndsFailing)
{
    // Answers each message box with OK, so a reported error does not wait for a user.
    Win32SetMessageBoxSink([](HWND, const char*, const char*, UINT) { return IDOK; });
    for (const char* device : {"ten", "7"}) {
        ShellTestReset({"prog", "-device", device});
        Recorder().startEngine = true;
        // The code is 2 here, where a StartEngine event that is simply answered with Failed gives
        // 1.
        EXPECT_EQ(Run({}), 2) << device;
        EXPECT_EQ(Recorder().Count(ShellEventIdle), 0) << device;
    }
    // The sink outlasts the fixture's reset, so it is taken away by hand.
    Win32SetMessageBoxSink(nullptr);
}

} // namespace

namespace {

// A frame that memory is short for cannot be kept for the screenshot the run
// was asked for: presenting it fails, and the run ends there with the
// shell's one line, not in frames drawn for ever (the recorder's guard would
// end a loop that runs on with 99).
TEST_F(Loop, AFrameMemoryIsShortForEndsTheRun)
{
    const std::string shot = ::testing::TempDir() + "loop_test_shot.png";
    setenv("OLAI_SCREENSHOT", shot.c_str(), 1);
    Recorder().startEngine = true;
    Camera* camera = nullptr;
    hook = [&](int) {
        // The camera is made before the limit takes hold, so that the shortage strikes the
        // presenting and not the creation.
        if (!camera)
            camera = ShellCameraCreate(64, 48, false);
        // The copy of the frame for the screenshot is larger than this.
        AllocationLimit limit(4096);
        // The raster has 64 x 48 = 3072 pixels. Even at three bytes each that is 9216 bytes, more
        // than the 4096 allowed.
        ShellCameraShowRaster(camera);
    };
    ::testing::internal::CaptureStderr();
    const int status = Run({});
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Removed before the checks, since the variable belongs to the process and would ask later
    // runs for a screenshot too.
    unsetenv("OLAI_SCREENSHOT");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Recorder().Count(ShellEventIdle), 1) << "ended at the frame that could not be presented";
    EXPECT_NE(said.find("Error: Out of memory while running."), std::string::npos) << said;
    EXPECT_NE(access(shot.c_str(), F_OK), 0) << "no picture written";
    // The run ended where memory ran out: what it would have stopped on its
    // way out is stopped here, for the tests after this one.
    ShellCameraDestroy(camera);
    // The steps below follow the order of a normal end: engine, window, then Terminate. The camera
    // goes first, while the engine it was made under still runs.
    ShellSetEngineStarted(false);
    ShellEventHandler(ShellEventStopEngine, nullptr);
    ShellWindowInfo* info = ShellGetWindowInfo();
    DestroyWindow(info->window);
    // Cleared only after DestroyWindow has used the handle, so nothing later finds a window that
    // is gone.
    info->window = nullptr;
    ShellEventHandler(ShellEventTerminate, nullptr);
    // Windows refuses to unregister a class that still has windows, so this comes after the window
    // is destroyed. If the class stayed, the next run could not register the same name.
    UnregisterClassA(kShellWindowClass, GetModuleHandleA(nullptr));
    EXPECT_EQ(EngineGetState(), kEngineStateNone);
}

} // namespace
