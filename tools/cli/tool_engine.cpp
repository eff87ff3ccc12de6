// The engine start-up and shut-down every data tool shares.
#include "tools/cli/tool_engine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "graphics/core/engine.h"
#include "graphics/core/error.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/raster.h"
#include "graphics/core/tests/devicedouble.h"
#include "graphics/core/tests/enginetesting.h"
#include "graphics/core/win32filesystem.h"

bool ToolEngineStart(bool (*attach)())
{
    DeviceDoubleReset();
    EngineSetDeviceDriver(DeviceDoubleDriver());
    static int window;
    static EngineOpenParams params = {&window};
    return EngineInit(nullptr, 0, 0x400000) && (attach == nullptr || attach()) && EngineOpen(&params) &&
           EngineStart() && ToolFilesOpen();
}

void ToolShowRaster(Raster* raster)
{
    ErrorRecord error{};
    if (!RasterShowRaster(raster, nullptr, 0) && ErrorGet(&error)->code == kErrorOutOfMemory)
        throw std::bad_alloc();
}

bool ToolFilesOpen()
{
    if (!FileSystemManagerOpen(0)) {
        return false;
    }
    FileSystem* files = Win32FileSystemCreate(8, "", "files");
    if (files == nullptr || !FileSystemManagerRegister(files)) {
        return false;
    }
    FileSystemManagerSetDefault(files);
    return true;
}

void ToolEngineStop()
{
    FileSystemManagerClose();
    ToolEngineShutdown();
}

// The engine tests' shutdown serves any driver: the device double's refusals
// it clears are unused elsewhere.
void ToolEngineShutdown()
{
    EngineTestShutdown();
}

namespace {

int FailWith(const char* tool, const std::string& what, const ErrorRecord& error)
{
    if (error.pluginId == 0 && error.code == kErrorNone) // `what` is the whole reason
        std::fprintf(stderr, "%s: %s\n", tool, what.c_str());
    else if (error.systemReason != 0)
        std::fprintf(stderr, "%s: %s: %s\n", tool, what.c_str(), std::strerror(error.systemReason));
    else if (const char* words = ErrorDescribe(&error))
        std::fprintf(stderr, "%s: %s: %s\n", tool, what.c_str(), words);
    else
        std::fprintf(stderr, "%s: %s (error %u:0x%x)\n", tool, what.c_str(), error.pluginId, error.code);
    return 1;
}

/// Why `path` cannot serve as an input: "cannot open: <the system's reason>",
/// "not a regular file" or "empty file"; empty when it is a regular file
/// holding bytes (a reader that refuses it found them damaged).
std::string InputProblem(const std::string& path)
{
    // Without blocking: a FIFO with no writer must not hold the message up.
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string why;
    struct stat status
    {
    };
    if (file < 0)
        why = std::string("cannot open: ") + std::strerror(errno);
    else if (fstat(file, &status) != 0)
        why = std::string("cannot read: ") + std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        why = "not a regular file";
    else if (status.st_size == 0)
        why = "empty file";
    if (file >= 0)
        close(file);
    return why;
}

} // namespace

int ToolEngineFail(const char* tool, const std::string& what)
{
    ErrorRecord error;
    ErrorGet(&error);
    return FailWith(tool, what, error);
}

int ToolEngineFailReading(const char* tool, const std::string& path)
{
    ErrorRecord error;
    ErrorGet(&error);
    // Memory that ran out says nothing about the file.
    if (error.pluginId == 0 && error.code == kErrorOutOfMemory)
        return FailWith(tool, path, error);
    const std::string why = InputProblem(path);
    if (why.empty())
        return FailWith(tool, path + ": damaged", error);
    std::fprintf(stderr, "%s: %s: %s\n", tool, path.c_str(), why.c_str());
    return 1;
}
