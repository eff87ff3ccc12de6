// Standard output of the tools: a result printed there is checked as a file
// written is. stdio keeps only a flag when a write fails, so Parse makes
// standard output a stream that also keeps the system's reason of the first
// write that failed; a tool ends with Finish, which flushes it and turns a
// lost output into a failure. A closed pipe still ends the program by SIGPIPE.
#pragma once

namespace ToolCli {

/// Makes `stdout` keep the reason of its first failed write (Parse does this
/// first; later calls do nothing). Line-buffered on a terminal, as before.
void WatchOutput();
/// The status a tool ends with: flushes standard output and, when any of it
/// could not be written, prints "standard output: <the system's reason>" on
/// standard error and answers 1 in place of 0 (a failing status stays).
int Finish(int status);

} // namespace ToolCli
