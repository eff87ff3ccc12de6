/*
 * Remembers the latest SIGINT or SIGTERM in a single flag and passes each one on to the action
 * installed before, so the run can still tell which signal stopped it.
 */
#include "platform/win32/stopsignals.h"

#include <csignal>
#include <utility>

namespace {

volatile std::sig_atomic_t gStopSignal = 0;
struct sigaction gPreviousInt
{
}, gPreviousTerm{};

void NoteStopSignal(int signal)
{
    gStopSignal = signal;
    const struct sigaction& previous = signal == SIGINT ? gPreviousInt : gPreviousTerm;
    // The signal is blocked while its handler runs, so the raised one is delivered on return and
    // then ends the process by the default action.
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

int Win32StopSignal()
{
    return gStopSignal;
}
