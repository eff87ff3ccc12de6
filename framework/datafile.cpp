/*
 * Puts the cause of a failed file read into words by trying the file again and naming the first
 * step that fails. DataFileProblem does that for one path; ImageFileProblem puts the image search
 * in front of it, and PictureReadFailure and ConfigCheckFileAttribute wrap the result in a full
 * message. The file system's last error is shared state, so it has to be read right after the call
 * that set it.
 */
#include "framework/datafile.h"

#include <cerrno>
#include <cstring>

#include "framework/configsection.h"
#include "graphics/core/error.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/image.h"
#include "graphics/shared/skel/win/shellpath.h"

std::string DataFileProblem(const char* fileName)
{
    if (!fileName || !*fileName)
        return "cannot be opened: the name is empty";
    char* path = ShellMakeNativePath(fileName);
    FileSlot* file = path ? FileSystemManagerFOpen(path, "rb") : nullptr;
    std::string problem;
    if (!file) {
        // Saved first, because the existence check below goes through the same file system and
        // could replace it.
        const int reason = int(FileSystemManagerGetLastError());
        // The file system refuses what is there but not a regular file
        // without a reason of the system's own.
        if (path && FileSystemManagerFileExists(path) && reason != EACCES && reason != EPERM)
            problem = "is not a regular file";
        else
            problem = std::string("cannot be opened: ") + std::strerror(reason != 0 ? reason : ENOENT);
    } else {
        // One byte tells an empty file from one with content; what the bytes mean is left to the
        // reader.
        char byte = 0;
        if (FileSystemManagerFRead(&byte, 1, 1, file) != 1)
            problem = "is empty";
        FileSystemManagerFClose(file);
    }
    ShellFreePath(path);
    return problem;
}

std::string ImageFileProblem(const char* name, const char* readerWhy)
{
    char file[1024];
    if (!ImageFindFile(name, file, sizeof file)) {
        // A search the system refused (too many open files) found nothing
        // because it could not look, not because there is nothing.
        if (const uint32_t reason = FileSystemManagerGetLastError())
            return std::string("(its file cannot be looked up: ") + std::strerror(int(reason)) +
                   ") cannot be read";
        return std::string("(no image file of that name) cannot be read: ") + readerWhy;
    }
    const std::string problem = DataFileProblem(file);
    return std::string("(file ") + file +
           ") cannot be read: " + (problem.empty() ? std::string(readerWhy) : file + (" " + problem));
}

std::string ShortageReason()
{
    ErrorRecord error;
    ErrorGet(&error);
    if (!ErrorIsShortage(&error))
        return "";
    return error.systemReason != 0 ? std::strerror(error.systemReason) : "out of memory";
}

std::string PictureReadFailure(const char* name)
{
    char file[1024];
    // A search that ended without an error means the picture is absent; a refused one goes on to
    // ImageFileProblem, which searches again and gives the reason.
    if (!ImageFindFile(name, file, sizeof file) && FileSystemManagerGetLastError() == 0)
        return std::string("Texture not found : '") + name + "'";
    // The reader's reason, recorded by the failed read this message is for.
    ErrorRecord error;
    const char* words = ErrorDescribe(ErrorGet(&error));
    return std::string("Texture '") + name + "' " + ImageFileProblem(name, words ? words : "it is damaged");
}

bool ConfigCheckFileAttribute(const char* key, const char* fileName)
{
    const std::string problem = DataFileProblem(fileName);
    if (problem.empty())
        return true;
    // The problem text starts with its verb to fit here: "is empty" gives "names a file that is
    // empty".
    ConfigRefuseValue(key, fileName, ("names a file that " + problem).c_str());
    return false;
}
