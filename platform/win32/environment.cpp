#include "platform/win32/environment.h"

#include "platform/win32/timing.h"
#include "platform/win32/win32.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

void Win32RefuseEnvironment(const char* name, const char* value, const char* why)
{
    std::fprintf(stderr, "%s=%s: %s\n", name, value, why);
    std::fflush(stderr);
    std::exit(2);
}

namespace {

bool gOutputFailed = false; // set once; the process ends failing

volatile std::sig_atomic_t gStopSignal = 0;
struct sigaction gPreviousInt
{
}, gPreviousTerm{};

void NoteStopSignal(int signal)
{
    gStopSignal = signal;
    const struct sigaction& previous = signal == SIGINT ? gPreviousInt : gPreviousTerm;
    if (previous.sa_handler == SIG_DFL) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    } else if (previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
}

} // namespace

void Win32WatchStopSignals()
{
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    struct sigaction action
    {
    };
    action.sa_handler = &NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // A signal the program was started with ignored (a background job's
    // SIGINT) stays ignored.
    for (auto [signal, previous] : {std::pair{SIGINT, &gPreviousInt}, std::pair{SIGTERM, &gPreviousTerm}})
        if (sigaction(signal, nullptr, previous) == 0 && previous->sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
}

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
    const char* name = gStopSignal == SIGINT ? "SIGINT" : "SIGTERM";
    if (gStopSignal != 0 && limit > 0 && frames < uint64_t(limit)) {
        // An unattended run that did not reach its frame: it did not succeed.
        std::fprintf(stderr, "stopped by %s after %llu of the %ld frames of OLAI_EXIT_AFTER_FRAMES\n", name,
                     frames, limit);
        return status == 0 ? 1 : status;
    }
    if (gStopSignal != 0 && limit == 0 && Win32EnvironmentText("OLAI_SCREENSHOT"))
        std::fprintf(stderr, "stopped by %s after %llu frames: OLAI_SCREENSHOT holds the last one\n", name,
                     frames);
    return status == 0 && gOutputFailed ? 1 : status;
}

const char* Win32EnvironmentText(const char* name)
{
    const char* text = std::getenv(name);
    if (text && !*text)
        Win32RefuseEnvironment(name, text, "empty: unset the variable or give it a value");
    return text;
}

long Win32EnvironmentNumber(const char* name, long least, long most, long fallback)
{
    const char* text = Win32EnvironmentText(name);
    if (!text)
        return fallback;
    bool digits = true;
    for (const char* c = text; *c; ++c)
        digits = digits && *c >= '0' && *c <= '9';
    errno = 0;
    const long value = digits ? std::strtol(text, nullptr, 10) : 0;
    if (!digits || errno == ERANGE || value < least || value > most) {
        const std::string why =
            "not a whole number from " + std::to_string(least) + " to " + std::to_string(most);
        Win32RefuseEnvironment(name, text, why.c_str());
    }
    return value;
}
