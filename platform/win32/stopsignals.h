#pragma once
// SIGINT and SIGTERM, noted for the run's exit status (runstatus.h).

/// Notes SIGINT and SIGTERM as they arrive, then hands them to the action
/// installed before (SDL's turns them into a quit message). Called once SDL's
/// events are up; later calls do nothing.
void Win32WatchStopSignals();
/// The stop signal that arrived (SIGINT or SIGTERM), 0 while none has.
int Win32StopSignal();
