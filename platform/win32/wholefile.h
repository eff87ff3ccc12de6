#pragma once
// Whole files in and out, for every program and library that reads a file in
// one piece or writes one.
//
// A read refuses what is not a regular file (a folder, a device such as
// /dev/zero, a FIFO: none of them has an end to trust) and a file larger than
// the limit its format allows, before it allocates anything. An output is
// written into a temporary file beside the target and renamed over it only
// when every byte reached the disk, so a failed write (a full disk, a missing
// folder) leaves the old file or none, never a cut-off one. A symbolic link
// as the output is followed: its target is replaced and the link kept. A name
// too long to take the temporary's 8 more bytes gets a shorter temporary; a
// writable file in a folder that takes no new file is written in place. A
// program ended by SIGINT, SIGTERM, SIGHUP or SIGXFSZ (with their default
// action) removes the temporary files it was writing before it ends. Every failure
// fills `error` with "<path>: <what is wrong>", with the system's reason
// (strerror) where the system refused; errno is then that reason, or 0 for
// a refusal of the file's kind or size.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/// Reads the regular file `path` whole into `bytes` (replacing them); at most
/// `limit` bytes. False, with the reason in `error`, when it cannot be opened,
/// is not a regular file, is larger than `limit` or cannot be read (also when
/// memory runs out for its bytes: "cannot read: Cannot allocate memory").
bool WholeFileRead(const char* path, size_t limit, std::vector<uint8_t>* bytes, std::string* error);
/// The same into a string (the bytes unchanged, no newline conversion).
bool WholeFileRead(const char* path, size_t limit, std::string* text, std::string* error);

/// Writes `size` bytes as the whole file `path` through an OutputFile; false,
/// with the reason in `error`, when any of it failed (the target unchanged).
bool WholeFileWrite(const char* path, const void* data, size_t size, std::string* error);

/// An output being written: `file` is open for writing until
/// OutputFileFinish or OutputFileAbandon. The stream keeps the address of
/// this record: it stays where it is while open.
struct OutputFile
{
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::string target;    ///< the file written: the path, or the file its symbolic links lead to
    std::string temporary; ///< empty when the target is written in place (a device, a FIFO, a locked folder)
    std::FILE* file = nullptr;
    int descriptor = -1;
    int firstError = 0; ///< errno of the first write that failed, 0 while none did
};

/// Opens the temporary file beside `path` (a device or FIFO such as
/// /dev/stdout is opened in place). False, with the reason, when it cannot
/// be created or `path` names a folder.
bool OutputFileOpen(const char* path, OutputFile* output, std::string* error);
/// Flushes and closes the file and renames it into place; on any failure
/// (also a write that failed earlier) removes it and gives the reason.
bool OutputFileFinish(OutputFile* output, std::string* error);
/// Closes and removes the temporary file: the target stays as it was.
void OutputFileAbandon(OutputFile* output);
/// Removes the temporary file of every output still open, leaving each
/// target as it was: for a program that ends without finishing its outputs
/// (memory ran out while they were written).
void OutputFilesRemoveTemporaries();
