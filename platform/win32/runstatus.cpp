/*
 * Turns the way a run ended into an exit status. Both report functions set one shared flag that is
 * never cleared, and Win32ExitStatus reads it last, after checking for a stop signal. Reports made
 * after that call have no effect on its answer.
 */
#include "platform/win32/runstatus.h"

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "platform/win32/environment.h"
#include "platform/win32/stopsignals.h"
#include "platform/win32/timing.h"
#include "platform/win32/win32.h"

namespace {

bool gOutputFailed = false; // set once; the process ends failing

} // namespace

void Win32ReportFailedOutput(const char* name, const char* error)
{
    std::fprintf(stderr, "%s: %s\n", name, error);
    std::fflush(stderr);
    gOutputFailed = true;
}

void Win32ReportFailedRun()
{
    gOutputFailed = true;
}

int Win32ExitStatus(int status)
{
    const long limit = Win32ExitAfterFrames();
    const unsigned long long frames = Win32FrameCount();
    const int stop = Win32StopSignal();
    const char* name = stop == SIGINT ? "SIGINT" : "SIGTERM";
    // With a limit of 600 and a stop at frame 200, status 0 becomes 1 while 3 stays 3; from frame
    // 600 on the stop changes nothing.
    if (stop != 0 && limit > 0 && frames < uint64_t(limit)) {
        // An unattended run that did not reach its frame: it did not succeed.
        std::fprintf(stderr, "stopped by %s after %llu of the %ld frames of OLAI_EXIT_AFTER_FRAMES\n", name,
                     frames, limit);
        return status == 0 ? 1 : status;
    }
    if (stop != 0 && limit == 0 && Win32EnvironmentText("OLAI_SCREENSHOT"))
        std::fprintf(stderr, "stopped by %s after %llu frames: OLAI_SCREENSHOT holds the last one\n", name,
                     frames);
    return status == 0 && gOutputFailed ? 1 : status;
}
