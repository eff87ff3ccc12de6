// The device chooser and the device selection.
#include "graphics/shared/skel/win/devicechooser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "graphics/shared/skel/win/shellengine.h"
#include "graphics/shared/skel/win/shellstate.h"
#include "graphics/shared/skel/win/splitcommandline.h"
#include "platform/win32/commandline.h"
#include "platform/win32/debugout.h"

namespace {

// Lets the user or the command line pick a device subsystem and video mode, then applies the
// choice to the engine, the shell settings and the window. DeviceSelectDialog gathers the
// subsystems, asks the installed chooser and sets what it answers. The default chooser reads the
// command line, then the environment, and checks both numbers against what the engine offers. Mode
// numbers belong to the selected subsystem, so it has to be selected before its modes are read or
// set. The exit code is shared state: 1 at the start of a selection, 0 for a requested exit, 2 for
// a refused value.
ShellDeviceChooser gChooser = ShellDefaultDeviceChooser;
int gStartExitCode = 1;

// A whole number 0 to 999999, nothing else.
bool ParseIndex(const char* text, int32_t* value)
{
    // Six digits at most keep the result well inside int32_t. Signs and spaces fail the digit
    // test, so "-1" and " 3" are refused while "007" gives 7. On failure *value is left alone.
    const size_t n = std::strlen(text);
    if (n == 0 || n > 6)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    *value = int32_t(std::strtol(text, nullptr, 10));
    return true;
}

bool ParseValue(const char* option, const char* text, bool allowExit, ShellDeviceRequest* request,
                int32_t* out)
{
    // Null means that the option was the last word on the line.
    if (!text) {
        request->error = std::string(option) + " needs a value";
        return false;
    }
    // Only the device option allows this word. *out keeps its earlier value, so the request is
    // recognised by its exit flag and not by a number.
    if (allowExit && std::strcmp(text, "exit") == 0) {
        request->exit = true;
        return true;
    }
    if (!ParseIndex(text, out)) {
        request->error = std::string(option) + " " + text + ": not a whole number from 0";
        return false;
    }
    return true;
}

void Refuse(const std::string& text)
{
    // Set before the message box, which blocks until the user closes it.
    gStartExitCode = 2;
    MessageBoxA(ShellGetWindowInfo()->window, text.c_str(), "Device Selection", MB_ICONERROR);
}

// A windowed mode draws at the window's size, not at the desktop's that
// the device reports for it: the listing shows the size the run will have.
VideoMode AsUsed(VideoMode mode)
{
    RECT client{};
    // When the client area cannot be read or is empty, the size reported by the device stays.
    if (!(mode.flags & kVideoModeExclusive) && GetClientRect(ShellGetWindowInfo()->window, &client) &&
        client.right > client.left && client.bottom > client.top) {
        mode.width = client.right - client.left;
        mode.height = client.bottom - client.top;
    }
    return mode;
}

// The modes of the selected subsystem that the listing shows: modes that
// differ only in what the text leaves out (a 10-bit and an 8-bit format both
// have depth 32) are one mode, by their first index, so -mode takes only
// what the user was shown. The current mode is always one of them.
std::vector<std::pair<int32_t, std::string>> ListedModes()
{
    const ShellEngine& e = *ShellGetEngine();
    const int32_t modes = e.numVideoModes();
    const int32_t current = e.currentVideoMode();
    std::vector<std::pair<int32_t, std::string>> listed;
    for (int32_t m = 0; m < modes; ++m) {
        VideoMode mode{};
        // A skipped mode leaves a gap in the numbers, because the entries keep the engine's own
        // index.
        if (!e.videoModeInfo(&mode, m))
            continue;
        const std::string text = ShellVideoModeText(AsUsed(mode));
        const bool repeated =
            std::any_of(listed.begin(), listed.end(),
                        [&](const std::pair<int32_t, std::string>& l) { return l.second == text; });
        // If modes 0 and 1 have the same text, only 0 is listed, unless 1 is the current mode:
        // then both are. Dropping the current one would make the default chooser refuse its own
        // default.
        if (m == current || !repeated)
            listed.emplace_back(m, text);
    }
    return listed;
}

// Reading a device's modes means selecting it, so the loop changes the engine's subsystem as it
// goes and the call after it puts the current one back.
void List(const ShellDeviceChoices* choices)
{
    const ShellEngine& e = *ShellGetEngine();
    for (int32_t s = 0; s < choices->count; ++s) {
        // The precision limits the read to the size of the array, so a name that fills it without
        // a terminator prints correctly.
        std::printf("device %d: %.*s%s\n", s, int(sizeof choices->subSystems[s].name),
                    choices->subSystems[s].name, s == choices->currentSubSystem ? " (current)" : "");
        // The device line is already printed, so a subsystem that cannot be selected shows up
        // without modes.
        if (!e.setSubSystem(s))
            continue;
        const int32_t current = e.currentVideoMode();
        for (const auto& [m, text] : ListedModes())
            std::printf("  mode %d: %s%s\n", m, text.c_str(), m == current ? " (current)" : "");
    }
    e.setSubSystem(choices->currentSubSystem);
    std::fflush(stdout);
}

} // namespace

std::string ShellVideoModeText(const VideoMode& mode)
{
    char text[96];
    // A full-screen mode reads "1920 x 1080 x 32 (Fullscreen)"; a windowed one ends in the space
    // before the empty last part. The widest result, three ten-digit numbers with the suffix,
    // takes 49 characters and fits the buffer.
    std::snprintf(text, sizeof text, "%lu x %lu x %lu %s", static_cast<unsigned long>(uint32_t(mode.width)),
                  static_cast<unsigned long>(uint32_t(mode.height)),
                  static_cast<unsigned long>(uint32_t(mode.depth)),
                  (mode.flags & kVideoModeExclusive) ? "(Fullscreen)" : "");
    return text;
}

int32_t ShellDeviceOptionWords(const char* word)
{
    if (std::strcmp(word, "-list-devices") == 0)
        return 1;
    // The || binds more tightly than ?:, so either option name answers 2.
    return std::strcmp(word, "-device") == 0 || std::strcmp(word, "-mode") == 0 ? 2 : 0;
}

bool ShellParseDeviceRequest(const char* commandLine, const char* envDevice, const char* envMode,
                             ShellDeviceRequest* request)
{
    *request = ShellDeviceRequest{};
    int32_t argc = 0;
    char** argv = SplitCommandLine(commandLine, &argc);
    if (!argv) {
        request->error = "out of memory";
        return false;
    }
    bool ok = true, deviceGiven = false, modeGiven = false;
    // Starts at 1 because word 0 is the program. Words that are not device options are passed
    // over, a repeated option overrides the earlier one, and the first bad value ends the loop.
    for (int32_t i = 1; ok && i < argc; ++i) {
        if (std::strcmp(argv[i], "-list-devices") == 0) {
            request->list = true;
        } else if (std::strcmp(argv[i], "-device") == 0) {
            // Relies on a null entry after the last word for a missing value. The next word is
            // taken whatever it is: in "-device -mode 3" the value is "-mode", which is refused.
            ok = ParseValue("-device", argv[i + 1], true, request, &request->subSystem);
            deviceGiven = true;
            ++i;
        } else if (std::strcmp(argv[i], "-mode") == 0) {
            ok = ParseValue("-mode", argv[i + 1], false, request, &request->mode);
            modeGiven = true;
            ++i;
        }
    }
    std::free(argv);
    // A variable set to nothing is refused as any other value that is not a number.
    if (ok && !deviceGiven && envDevice)
        ok = ParseValue("OLAI_DEVICE", envDevice, true, request, &request->subSystem);
    if (ok && !modeGiven && envMode)
        ok = ParseValue("OLAI_VIDEO_MODE", envMode, false, request, &request->mode);
    return ok;
}

void ShellSetDeviceChooser(ShellDeviceChooser chooser)
{
    // Null is replaced here, so gChooser can be called without a test.
    gChooser = chooser ? chooser : ShellDefaultDeviceChooser;
}

int32_t ShellDefaultDeviceChooser(const ShellDeviceChoices* choices, int32_t* subSystem, int32_t* mode)
{
    ShellDeviceRequest request;
    if (!ShellParseDeviceRequest(GetCommandLineA(), std::getenv("OLAI_DEVICE"),
                                 std::getenv("OLAI_VIDEO_MODE"), &request)) {
        Refuse(request.error);
        return 0;
    }
    // The listing comes before the exit test, so a line that asks for both still prints the
    // devices.
    if (request.list) {
        List(choices);
        gStartExitCode = 0;
        return 0;
    }
    if (request.exit) {
        gStartExitCode = 0;
        return 0;
    }
    const ShellEngine& e = *ShellGetEngine();
    *subSystem = request.subSystem >= 0 ? request.subSystem : choices->currentSubSystem;
    // Only the upper bound needs a test, as parsed numbers have no sign. With two devices,
    // "-device 2" is refused and the message names 0 to 1.
    if (*subSystem >= choices->count) {
        Refuse("-device " + std::to_string(*subSystem) + ": there are devices 0 to " +
               std::to_string(choices->count - 1));
        return 0;
    }
    // The modes are those of the chosen subsystem: select it to read them.
    if (!e.setSubSystem(*subSystem))
        return 0;
    *mode = request.mode >= 0 ? request.mode : e.currentVideoMode();
    // The mode is looked up in the listing rather than compared with a count, so an index left out
    // as a repeat is refused too.
    const std::vector<std::pair<int32_t, std::string>> listed = ListedModes();
    const bool known =
        std::any_of(listed.begin(), listed.end(),
                    [&](const std::pair<int32_t, std::string>& l) { return l.first == *mode; });
    if (!known) {
        const int32_t last = listed.empty() ? -1 : listed.back().first;
        Refuse("-mode " + std::to_string(*mode) + ": device " + std::to_string(*subSystem) +
               " has modes 0 to " + std::to_string(last) + " (-list-devices lists them)");
        return 0;
    }
    return 1;
}

int ShellStartExitCode()
{
    return gStartExitCode;
}

void ShellClearStartExitCode()
{
    gStartExitCode = 1;
}

bool DeviceSelectDialog()
{
    // Clears the result of an earlier selection, so that the failures below which set no code of
    // their own end with 1.
    ShellClearStartExitCode();
    const ShellEngine& e = *ShellGetEngine();
    ShellDeviceChoices choices{};
    const int32_t available = e.numSubSystems();
    if (available <= 0)
        return false;
    // The array has room for kShellMaxSubSystems entries: of 20 reported subsystems the first 16
    // are offered.
    choices.count = available > kShellMaxSubSystems ? kShellMaxSubSystems : available;
    // A subsystem whose description fails keeps a blank entry. Leaving it out would shift the
    // later ones away from the indices that the engine expects.
    for (int32_t i = 0; i < choices.count; ++i)
        if (!e.subSystemInfo(&choices.subSystems[i], i))
            choices.subSystems[i] = SubSystemInfo{};
    choices.currentSubSystem = e.currentSubSystem();
    // The current subsystem may lie beyond the offered range, in which case the first one stands
    // in as the default.
    if (choices.currentSubSystem < 0 || choices.currentSubSystem >= choices.count)
        choices.currentSubSystem = 0;
    int32_t subSystem = choices.currentSubSystem, mode = 0;
    if (!gChooser(&choices, &subSystem, &mode))
        return false;
    // The order matters, since the mode index is one of the chosen subsystem's. The chooser may
    // have selected other subsystems meanwhile, so it is set again here.
    if (!e.setSubSystem(subSystem) || !e.setVideoMode(mode))
        return false;
    VideoMode info{};
    if (!e.videoModeInfo(&info, mode))
        return false;
    ShellSettings* settings = ShellGetSettings();
    HWND window = ShellGetWindowInfo()->window;
    if (info.flags & kVideoModeExclusive) {
        settings->width = info.width;
        settings->height = info.height;
        ShellGetWindowInfo()->fullScreen = 1;
        SetWindowLongA(window, GWL_STYLE, LONG(WS_POPUP));
        // Windows applies a changed frame style only after a SetWindowPos with SWP_FRAMECHANGED.
        // The other flags keep the size, position and stacking order as they are.
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    } else {
        RECT client{};
        // If the call fails, the settings keep the size they had.
        if (GetClientRect(window, &client)) {
            settings->width = client.right - client.left;
            settings->height = client.bottom - client.top;
        }
    }
    return true;
}
