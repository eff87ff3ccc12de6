#pragma once
// How a run ends: an output it could not write or an error it showed turns a
// clean exit into a failing one, and so does a stop signal before the frame
// count an unattended run asked for.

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
