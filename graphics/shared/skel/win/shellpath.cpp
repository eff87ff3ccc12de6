// Native paths and image search paths.
#include "graphics/shared/skel/win/shellpath.h"

#include <cerrno>
#include <cstring>

#include "graphics/core/error.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/image.h"
#include "graphics/core/memory.h"

namespace {

// Rewrites paths with forward slashes and derives from a model file's path the folders searched
// for its textures. ShellMakeNativePath hands out memory from the engine's allocator, which the
// caller owns and returns through ShellFreePath; the search path is built as a std::string
// instead.
constexpr uint32_t kPathHint = kMemoryHintScratch;

} // namespace

char* ShellMakeNativePath(const char* path)
{
    if (!path)
        return nullptr;
    const size_t length = std::strlen(path);
    auto* copy = static_cast<char*>(MemoryAllocate(length + 1, kPathHint));
    if (!copy) {
        // Both records, so that the file this path was for is not taken for
        // absent: the engine's error and the file systems' reason.
        ErrorRaise(0, kErrorOutOfMemory);
        FileSystemManagerSetLastError(ENOMEM);
        return nullptr;
    }
    // Runs up to and including length, so the terminating zero is copied too.
    for (size_t i = 0; i <= length; ++i)
        copy[i] = path[i] == '\\' ? '/' : path[i];
    return copy;
}

void ShellFreePath(char* path)
{
    MemoryFree(path);
}

char ShellGetPathSeparator()
{
    return '/';
}

std::string ShellImagePathForFile(const char* path)
{
    if (!path || !*path)
        return "";
    std::string name(path);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot inside a folder name does not count: "a.b/ship" has its dot at 1 and its slash at 3,
    // so the whole name is kept.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string result = (hasExtension ? name.substr(0, dot) : name) + "/;";
    if (slash != std::string::npos)
        result += name.substr(0, slash + 1);
    return result + "textures/";
}

void ShellSetImagePathForFile(const char* path)
{
    ImageSetPath(ShellImagePathForFile(path).c_str());
}
