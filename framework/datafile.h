#pragma once
// Why a data file that the framework reads cannot serve: for the messages of
// the configuration reader and of the loaders of fonts, pictures and models,
// which otherwise could only say "not found" or "cannot load". Names go
// through the engine's file system (any letter case, '\' or '/'), which must
// be open.
#include <string>

/// What keeps `fileName` from being read: "cannot be opened: <the system's
/// reason>", "is not a regular file" or "is empty"; empty when the file opens
/// and holds bytes (a reader that still refuses it found them damaged).
std::string DataFileProblem(const char* fileName);

/// Why the picture `name` (looked up along the image search path, with the
/// extension found on disk or as given) cannot be read: "(no image file of
/// that name) cannot be read: <readerWhy>" when there is no such file, "(its
/// file cannot be looked up: <the system's reason>) cannot be read" when the
/// search was refused (too many open files), else
/// "(file <path>) cannot be read: <path> <DataFileProblem>", or the reader's
/// reason when the file opens and holds bytes (it is damaged).
std::string ImageFileProblem(const char* name, const char* readerWhy);
/// The engine's pending error (read and cleared) in words when it says the
/// system ran short while a file was read: "out of memory", or the system's
/// reason ("Too many open files"); empty otherwise, when the file is to blame.
std::string ShortageReason();
/// The message for a picture the framework cannot go without: "Texture not
/// found : '<name>'" when there is no such file, else "Texture '<name>'"
/// followed by ImageFileProblem (an empty, unreadable or special file; else
/// the engine's pending error, which this reads and clears, in words).
std::string PictureReadFailure(const char* name);

/// Checks a file named by attribute `key` of the element being read: when it
/// has a DataFileProblem, refuses the value ("... names a file that <problem>",
/// ConfigRefuseValue: the error box, which halts) and answers false.
bool ConfigCheckFileAttribute(const char* key, const char* fileName);
