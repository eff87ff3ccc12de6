// The entry point, the main window and the message loop.
#include "graphics/shared/skel/win/shellwin.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "graphics/shared/skel/win/devicechooser.h"
#include "graphics/shared/skel/win/shellevent.h"
#include "graphics/shared/skel/win/shellinput.h"
#include "graphics/shared/skel/win/shellstate.h"
#include "graphics/shared/skel/win/splitcommandline.h"
#include "platform/win32/commandline.h"
#include "platform/win32/cursor.h"
#include "platform/win32/dragdrop.h"
#include "platform/win32/runstatus.h"
#include "platform/win32/wholefile.h"

namespace {

// Runs a shell program from its first event to its exit code. RunShell sets up the window and
// engine, raises the command line's arguments as events, stays in RunLoop until the program quits,
// then takes everything down. Dispatched messages arrive in MainWindowProc, which raises shell
// events itself or passes input on to the keyboard and mouse translators. The loop and the window
// procedure cooperate through the active and engine-started flags: idle events, which drive the
// frames, are raised only while the engine is started.
void RaiseForArguments(ShellEvent event, char** argv, int32_t argc)
{
    for (int32_t i = 1; i < argc; ++i)
        ShellEventHandler(event, argv[i]);
}

void Resize(HWND window, int32_t width, int32_t height)
{
    ShellRect rect{0, 0, width, height};
    // The rectangle travels by pointer, so a handler can write another size into it; the test
    // below compares it with what was sent.
    ShellEventHandler(ShellEventResize, &rect);
    if (rect.width != width && rect.height != height) {
        // The application asked for another size: let go of the mouse, and
        // tell a maximised window that its place changed.
        ReleaseCapture();
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (GetWindowPlacement(window, &placement) && placement.showCmd == SW_SHOWMAXIMIZED)
            SendMessageA(window, WM_WINDOWPOSCHANGED, 0, 0);
    }
}

int RunLoop()
{
    ShellSettings* settings = ShellGetSettings();
    MSG message{};
    // Checked again after each message or idle event. Leaving through the quit flag answers 0,
    // leaving through WM_QUIT answers that message's wParam.
    while (!settings->quit) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            if (message.message == WM_QUIT)
                return int(message.wParam);
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else if (!ShellWindowActive()) {
            // Sleeps instead of spinning while inactive. The timer started on deactivation wakes
            // it, and WM_TIMER then raises the idle event.
            WaitMessage();
        } else if (ShellEngineStarted()) {
            ShellEventHandler(ShellEventIdle, nullptr);
        }
    }
    return 0;
}

// What the program is doing, for the message when memory runs out.
const char* gStep = "starting";

int RunShell(HINSTANCE instance, int showCommand)
{
    // A start that fails is a failure unless this run asks to end; what an
    // earlier run in the same process chose says nothing about this one.
    ShellClearStartExitCode();
    gStep = "starting";
    // An application that answers 0 or 1 here replaces the default, so ShellInitialize runs only
    // if the application calls it.
    if (ShellEventHandler(ShellEventInitialise, nullptr) == ShellEventFailed)
        return 1;
    if (!ShellRegisterWindowClass(instance))
        return 1;
    int32_t argc = 0;
    // Freed however the program ends, also when memory runs out in it.
    const std::unique_ptr<char*, decltype(&std::free)> arguments(SplitCommandLine(GetCommandLineA(), &argc),
                                                                 &std::free);
    char** argv = arguments.get();
    if (!argv) {
        UnregisterClassA(kShellWindowClass, instance);
        return 1;
    }
    // Raised before the window exists, so a handler can still change the size or title it is
    // created with. The answers are ignored: an argument nobody recognises does not stop the
    // start.
    RaiseForArguments(ShellEventEarlyArgument, argv, argc);
    ShellWindowInfo* info = ShellGetWindowInfo();
    info->window = ShellCreateWindow(instance);
    info->instance = instance;
    int exitCode = 0;
    if (!info->window) {
        UnregisterClassA(kShellWindowClass, instance);
        return 1;
    }
    if (ShellEventHandler(ShellEventStartEngine, info->window) == ShellEventFailed) {
        DestroyWindow(info->window);
        info->window = nullptr;
        ShellEventHandler(ShellEventTerminate, nullptr);
        UnregisterClassA(kShellWindowClass, instance);
        return ShellStartExitCode(); // an engine that did not start is a failure, unless asked for
    }
    ShellSetEngineStarted(true);
    // The default answer passes each argument on as ShellEventLoadFile, hence the wait until the
    // engine has started.
    RaiseForArguments(ShellEventArgument, argv, argc);
    const ShellSettings* settings = ShellGetSettings();
    ShellRect rect{0, 0, settings->width, settings->height};
    // WM_SIZE is ignored until the engine flag is set, so the first size is announced here, from
    // the settings.
    ShellEventHandler(ShellEventResize, &rect);
    ShowWindow(info->window, showCommand);
    UpdateWindow(info->window);
    // Client coordinates: a 640 by 480 window gives (320, 240).
    const float centre[2] = {float(settings->width) * 0.5f, float(settings->height) * 0.5f};
    ShellSetCursorPosition(centre);
    gStep = "running";
    exitCode = RunLoop();
    gStep = "stopping";
    // Cleared before the engine stops, so that messages arriving during the teardown raise no idle
    // or resize event.
    ShellSetEngineStarted(false);
    ShellEventHandler(ShellEventStopEngine, nullptr);
    DestroyWindow(info->window);
    info->window = nullptr;
    ShellEventHandler(ShellEventTerminate, nullptr);
    UnregisterClassA(kShellWindowClass, instance);
    return Win32ExitStatus(exitCode); // 1 when an output such as the screenshot was lost
}

} // namespace

int ShellWinMain(HINSTANCE instance, HINSTANCE, const char*, int showCommand)
{
    // Memory that runs out anywhere in the program ends it here with one
    // line: the state it was in cannot be trusted to shut down in order.
    try {
        return RunShell(instance, showCommand);
    } catch (const std::bad_alloc&) {
        OutputFilesRemoveTemporaries();
        // A fixed buffer, since the heap has just run out. The longest text, with "starting" or
        // "stopping", takes 29 characters.
        char text[64];
        std::snprintf(text, sizeof text, "Out of memory while %s.", gStep);
        ShellReportError(text);
        return 1;
    }
}

ATOM ShellRegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSA windowClass{};
    windowClass.style = CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kShellWindowClass;
    return RegisterClassA(&windowClass);
}

HWND ShellCreateWindow(HINSTANCE instance)
{
    const ShellSettings* settings = ShellGetSettings();
    RECT rect{0, 0, settings->width, settings->height};
    // The settings give the client size; this grows the rectangle outwards by the frame. With 8
    // pixels on each side, 0 to 640 becomes -8 to 648, and the window is created 656 wide.
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, 0, 0);
    return CreateWindowExA(0, kShellWindowClass, settings->applicationName, WS_OVERLAPPEDWINDOW,
                           CW_USEDEFAULT, CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top,
                           nullptr, nullptr, instance, nullptr);
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        DragAcceptFiles(window, 1);
        return 0;
    case WM_DESTROY:
    // WM_CLOSE does not reach DefWindowProcA, so the window survives it: only the loop ends, and
    // RunShell destroys the window after the engine has stopped.
    case WM_CLOSE:
        ClipCursor(nullptr);
        PostQuitMessage(0);
        return 0;
    case WM_SIZE: {
        const int32_t width = LOWORD(uintptr_t(lParam)), height = HIWORD(uintptr_t(lParam));
        // Minimising reports 0 by 0, which must not reach the application as a size.
        if (ShellEngineStarted() && width > 0 && height > 0)
            Resize(window, width, height);
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != 0) {
            KillTimer(window, 1);
            // Set before the event, so a handler that calls ShellSetCursorPosition is not turned
            // away as inactive.
            ShellSetWindowActive(true);
            ShellEventHandler(ShellEventActivate, reinterpret_cast<void*>(intptr_t(1)));
        } else {
            // Every 20 ms, at most 50 idle events a second while in the background.
            SetTimer(window, 1, 20, nullptr);
            ShellSetWindowActive(false);
            ShellEventHandler(ShellEventActivate, reinterpret_cast<void*>(intptr_t(0)));
        }
        return 0;
    case WM_TIMER:
        if (ShellEngineStarted())
            ShellEventHandler(ShellEventIdle, nullptr);
        return 0;
    case WM_SIZING: {
        // Windows runs its own message loop while a border is dragged, so RunLoop gets no turn and
        // the frame has to come from here.
        if (ShellEngineStarted())
            ShellEventHandler(ShellEventIdle, nullptr);
        const RECT* proposed = reinterpret_cast<const RECT*>(lParam);
        if (proposed)
            SetWindowPos(window, nullptr, 0, 0, proposed->right - proposed->left,
                         proposed->bottom - proposed->top, SWP_NOMOVE);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        ShellKeyboardMessage(message, wParam, lParam);
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
        ShellMouseMessage(window, message, wParam, lParam);
        return 0;
    case WM_DROPFILES:
        ShellDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND ShellGetWindow()
{
    return ShellGetWindowInfo()->window;
}

HINSTANCE ShellGetInstance()
{
    return ShellGetWindowInfo()->instance;
}

void ShellSetWindowTitle(const char* text)
{
    SetWindowTextA(ShellGetWindow(), text);
}

void ShellSetTopmost(bool topmost)
{
    HWND window = ShellGetWindow();
    RECT rect{};
    if (!GetWindowRect(window, &rect))
        return;
    // Without the no-move and no-size flags the call sets everything, so the present rectangle is
    // passed back and only the stacking order changes.
    SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, 0);
}

void ShellShowCursor(bool show)
{
    // Windows keeps a display count, not a switch: two hides need two shows before the cursor is
    // back.
    ShowCursor(show ? 1 : 0);
}

void ShellSetCursorPosition(const float point[2])
{
    if (!ShellWindowActive())
        return;
    ShellWindowInfo* info = ShellGetWindowInfo();
    // Forgets the last position, so the jump made here is not reported as a mouse movement.
    info->pointerKnown = 0;
    POINT screen{LONG(point[0]), LONG(point[1])};
    if (ClientToScreen(info->window, &screen))
        SetCursorPos(screen.x, screen.y);
}
