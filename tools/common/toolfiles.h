#pragma once
// Whole-file reading and writing for the command-line tools: the platform's
// whole-file functions (platform/win32/wholefile.h) with the tools' string
// paths. A read has a size limit and refuses what is not a regular file; a
// write goes through a temporary file renamed into place. Failures give
// "<path>: <what is wrong>" in `error`, with the system's reason.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Reads the whole regular file, at most `limit` bytes, into `bytes`
/// (replacing them); false with the reason when it cannot.
bool ToolReadFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error);
/// The same into a string (the bytes unchanged, no newline conversion).
bool ToolReadText(const std::string& path, size_t limit, std::string* text, std::string* error);
/// Makes the folder and the folders above it that are missing; false with
/// "<path>: cannot make the folder: <the system's reason>" when it cannot.
bool ToolMakeFolder(const std::string& path, std::string* error);
/// Writes `size` bytes as the whole file, complete or not at all; false with
/// the reason (when `error` is given) when it cannot.
bool ToolWriteFile(const std::string& path, const void* data, size_t size, std::string* error = nullptr);

/// One file of a set written together.
struct ToolFile
{
    std::string path;
    std::vector<uint8_t> bytes;
};
/// Writes every file of the set or none: each goes to its temporary file
/// first, and only when all of them were written are they renamed into
/// place. False with the first reason when any could not be written (every
/// target then as it was).
bool ToolWriteFiles(const std::vector<ToolFile>& files, std::string* error);
