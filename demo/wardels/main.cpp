// wardels: the demo. Run in the data root (the build's data folder), it
// reads "config.xml", loads the level and the AI data and lets the user
// steer the VIP while the escorts cover its ways of access.
//
// Without a display it runs headless on SDL's offscreen driver; then
// OLAI_EXIT_AFTER_FRAMES ends it after that many frames, OLAI_SCREENSHOT
// keeps the last frame as a PNG and OLAI_FRAME_MS steps the clocks by that
// many milliseconds a frame.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "demo/wardelapplication.h"
#include "graphics/shared/skel/win/devicechooser.h"
#include "graphics/shared/skel/win/shellwin.h"
#include "platform/win32/commandline.h"

namespace {

constexpr char kUsage[] =
    "The escort demo: steer the VIP while the escorts cover its ways of access. Run it in the data root, "
    "which holds config.xml.\n"
    "Usage: wardels [-h|--help] [-device n|exit] [-mode m] [-list-devices]\n"
    "The device choice may also be given by the environment variables OLAI_DEVICE and OLAI_VIDEO_MODE.\n";

} // namespace

ShellEventResult AppEventHandler(ShellEvent event, void* parameter)
{
    return CWardelApplication::GetApplication()->OnEvent(event, parameter);
}

int main(int argc, char** argv)
{
    // No options of its own but --help: the shell's device choice reads (and
    // checks) its own, and anything else is refused as the tools refuse it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            // A usage that standard output could not take is a failed run.
            if (std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0)
                return 0;
            std::fprintf(stderr, "standard output: %s\n", std::strerror(errno));
            return 1;
        }
        if (const int32_t words = ShellDeviceOptionWords(argv[i]); words > 0) {
            i += words - 1;
            continue;
        }
        std::fprintf(stderr,
                     "wardels: \"%s\" is not an option of the demo\nRun with --help for more information.\n",
                     argv[i]);
        return 2;
    }
    Win32SetCommandLine(argc, argv);
    return ShellWinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
}
