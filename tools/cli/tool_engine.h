#pragma once
// The engine as the data tools run it: on the device double (no window, no
// pictures), with the tool's plug-ins, and a default file system over the
// current directory so that names in data resolve as in the demo.

#include <string>

struct Raster;

/// Starts the engine on the device double: initialises it, runs `attach`
/// (the tool's plug-in attach calls; may be null) before opening, opens,
/// starts and opens the files (ToolFilesOpen). False on the first failure,
/// with the engine's error recorded.
bool ToolEngineStart(bool (*attach)());
/// Opens the file system manager and makes a file system over the current
/// directory the default; false on failure. For tools that start the engine
/// on another driver.
bool ToolFilesOpen();
/// Closes the files and stops, closes and ends the engine.
void ToolEngineStop();
/// Takes the engine down from whatever state it is in: stops it when
/// started, closes it when open, ends it when initialised.
void ToolEngineShutdown();
/// Shows the raster (RasterShowRaster); throws std::bad_alloc when the frame
/// could not be presented for want of memory (the copy kept for
/// OLAI_SCREENSHOT): a frame loop that waits for the quit the frame count
/// posts would otherwise draw into the same shortage for ever.
void ToolShowRaster(Raster* raster);
/// Prints "<tool>: <what>: <why>" to standard error, the engine's recorded
/// error in words: the system's reason where the system refused, else what
/// the code means, else "(error <plug-in>:0x<code>)"; with nothing recorded
/// "<tool>: <what>" alone. Returns 1, the tools' failure status.
int ToolEngineFail(const char* tool, const std::string& what);
/// For an input file that an engine reader refused: when the file itself is
/// the trouble, prints "<tool>: <path>: <why>" (the system's reason it cannot
/// be opened, not a regular file, empty), else "<tool>: <path>: damaged" with
/// the engine's error as ToolEngineFail does; when the engine ran out of
/// memory, "<tool>: <path>: out of memory" (nothing said against the file).
/// Returns 1.
int ToolEngineFailReading(const char* tool, const std::string& path);
