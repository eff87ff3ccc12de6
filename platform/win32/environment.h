#pragma once
// The OLAI_* environment variables that steer unattended runs are read
// strictly: a value that is set but wrong is refused with the variable's
// name, and the program ends with exit code 2 (as for a bad command line),
// instead of running on as if the variable were unset.

/// The value of the environment variable `name`, null when it is unset. A
/// variable set to nothing is refused (exit code 2): an empty value is a
/// mistake in the caller's script, not a request for the default.
const char* Win32EnvironmentText(const char* name);
/// The whole number (decimal digits, nothing else) in the environment
/// variable `name`, from `least` to `most`; `fallback` when unset.
/// Any other value prints "<name>=<value>: not a whole number from <least>
/// to <most>" on standard error and ends the program with exit code 2.
long Win32EnvironmentNumber(const char* name, long least, long most, long fallback);
/// Ends the program with exit code 2 after "<name>=<value>: <why>" on
/// standard error: the refusal of a value of another kind.
[[noreturn]] void Win32RefuseEnvironment(const char* name, const char* value, const char* why);
/// Prints "<name>: <error>" on standard error and remembers that an output
/// the variable asked for (a screenshot) could not be written: the run goes
/// on to its normal end, but Win32ExitStatus then reports the failure.
void Win32ReportFailedOutput(const char* name, const char* error);
/// Remembers that the run was stopped by an error it has already shown (an
/// application halted after its error box): Win32ExitStatus then reports the
/// failure, however the window was closed.
void Win32ReportFailedRun();
/// The exit status a program ends with: `status`, or 1 in place of 0 once an
/// output could not be written (a run that lost its output did not succeed),
/// once the run was reported failed, or when SIGINT or SIGTERM stopped the
/// run before the frame count of OLAI_EXIT_AFTER_FRAMES (said on standard
/// error: its screenshot, if any, shows the last frame presented, not the one
/// asked for).
int Win32ExitStatus(int status);
/// Notes SIGINT and SIGTERM as they arrive, then hands them to the action
/// installed before (SDL's turns them into a quit message). Called once SDL's
/// events are up; later calls do nothing.
void Win32WatchStopSignals();
