// main() of a tool built on the application shell: the tool's command line is
// checked as every tool's is (CLI11: "--help", unknown options, values), apart
// from the shell's own device options, which the shell's device choice reads
// and checks itself (-device n|exit, -mode m, -list-devices); then the shell
// runs the program on the whole command line.
#pragma once

#include <vector>

#include "graphics/shared/skel/win/devicechooser.h"
#include "graphics/shared/skel/win/shellwin.h"
#include "platform/win32/commandline.h"
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_output.h"

namespace ToolCli {

/// Parses argv with `app` (the shell's device options left out) and, when
/// the tool should run, runs the shell; answers the exit status (Finish's).
inline int ShellMain(App& app, int argc, char** argv)
{
    app.footer("Device choice (read by the shell): -device n|exit, -mode m, -list-devices; "
               "or the environment variables OLAI_DEVICE and OLAI_VIDEO_MODE.");
    std::vector<char*> own{argv[0]};
    for (int i = 1; i < argc; ++i) {
        // A value of the device choice is skipped too: the choice checks it (and its absence).
        if (const int32_t words = ShellDeviceOptionWords(argv[i]); words > 0) {
            i += words - 1;
            continue;
        }
        own.push_back(argv[i]);
    }
    int status = 0;
    if (!Parse(app, int(own.size()), own.data(), &status))
        return Finish(status); // a usage lost on standard output fails too
    Win32SetCommandLine(argc, argv);
    return Finish(ShellWinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL));
}

} // namespace ToolCli
