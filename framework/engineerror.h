#pragma once
// How the framework reports a failure (docs/errors.md): the application stops
// starting or stops running. ReportEngineError shows the text in the
// framework's error box and sets the halt flag (Framework().halt): the window
// keeps answering events, but no further frame is updated or drawn. Without
// a display the box's text goes to standard error (platform/win32/debugout.h).
//
// A header of its own, so that a file which only reports an error depends on
// this one rather than on the application object and everything it includes.

/// "Ombrelight AI Game Engine error handler": caption of every framework error box.
constexpr const char* kFrameworkErrorCaption = "Ombrelight AI Game Engine error handler";

/// Sets the halt flag and shows `text` in the framework's error box
/// (caption kFrameworkErrorCaption, MB_ICONERROR).
void ReportEngineError(const char* text);
