// Engine start and stop.
#include "graphics/shared/skel/win/shellengine.h"

#include <cstdio>
#include <cstring>

#include "graphics/core/error.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/image.h"
#include "graphics/core/memory.h"
#include "graphics/core/resources.h"
#include "graphics/core/texture.h"
#include "graphics/core/win32filesystem.h"
#include "graphics/d3d9/d3d9device.h"
#include "graphics/shared/skel/win/devicechooser.h"
#include "graphics/shared/skel/win/shellevent.h"
#include "graphics/toolkit2d/bmp.h"
#include "graphics/toolkit2d/charset.h"
#include "graphics/toolkit2d/png.h"

namespace {

bool InitWithDriver(const MemoryTable* table, uint32_t flags, uint32_t arenaSize)
{
    EngineSetDeviceDriver(D3D9DriverGet());
    return EngineInit(table, flags, arenaSize);
}

// Why the last start failed, where the shell knows it.
char gStartFailure[160];

// The engine's memory refusals when the start began (MemoryGetRefusals).
uint64_t gRefusalsAtStart = 0;

// A step of the start that failed for want of memory (or of another
// resource of the system) is named so, unless a reason was kept already. The
// engine keeps no error before it starts: a refusal of its memory since the
// start began tells then.
void NameShortage(const char* step)
{
    ErrorRecord error{};
    const bool shortage = ErrorIsShortage(ErrorGet(&error));
    if (gStartFailure[0] != '\0') {
        return;
    }
    if (shortage) {
        std::snprintf(gStartFailure, sizeof gStartFailure, "%s while %s",
                      error.systemReason != 0 ? std::strerror(error.systemReason) : ErrorDescribe(&error),
                      step);
    } else if (MemoryGetRefusals() != gRefusalsAtStart) {
        std::snprintf(gStartFailure, sizeof gStartFailure, "out of memory while %s", step);
    }
}

// The engine goes on without its resources arena, but nothing it instances
// would be kept: a start without it fails, naming the memory that ran out.
// A device that could not get its buffers is named as a shortage too.
bool StartWithArena()
{
    if (!EngineStart()) {
        NameShortage("starting the device");
        return false;
    }
    if (ResourcesGetArenaSize() == 0) {
        std::snprintf(gStartFailure, sizeof gStartFailure, "out of memory for the resources arena (%u bytes)",
                      unsigned(kShellArenaSize));
        EngineStop();
        return false;
    }
    return true;
}

TexDictionary* DestroyDictionary(TexDictionary* dictionary, void*)
{
    TexDictionaryDestroy(dictionary);
    return dictionary; // go on with the next one
}

void DestroyAllDictionaries()
{
    // The dictionaries live in the texture module, which exists only while started.
    if (EngineGetState() == kEngineStateStarted)
        TexDictionaryForAllDictionaries(DestroyDictionary, nullptr);
}

bool OpenPrintBuffer()
{
    return CharsetBufferOpen() != 0;
}

bool OpenFileSystems(int32_t maximum)
{
    return FileSystemManagerOpen(maximum);
}

const ShellEngine kRealEngine = {
    InitWithDriver,
    EngineOpen,
    StartWithArena,
    EngineStop,
    EngineClose,
    EngineTerm,
    OpenPrintBuffer,
    CharsetBufferClose,
    OpenFileSystems,
    FileSystemManagerClose,
    DestroyAllDictionaries,
    EngineGetNumSubSystems,
    EngineGetSubSystemInfo,
    EngineGetCurrentSubSystem,
    EngineSetSubSystem,
    EngineGetNumVideoModes,
    EngineGetVideoModeInfo,
    EngineGetCurrentVideoMode,
    EngineSetVideoMode,
};

const ShellEngine* gEngine = &kRealEngine;

// The start sequence asks the platform, then the application; 0 fails.
ShellEventResult Ask(ShellEvent event, void* param)
{
    const ShellEventResult result = PlatformEventHandler(event, param);
    return result != ShellEventNotHandled ? result : AppEventHandler(event, param);
}

MemoryTable gMemoryTable;

} // namespace

const ShellEngine* ShellGetEngine()
{
    return gEngine;
}

void ShellSetEngine(const ShellEngine* engine)
{
    gEngine = engine ? engine : &kRealEngine;
}

bool ShellStartEngine(HWND window)
{
    const ShellEngine& e = *gEngine;
    ShellClearStartExitCode();
    gStartFailure[0] = '\0';
    gRefusalsAtStart = MemoryGetRefusals();
    gMemoryTable = {};
    if (Ask(ShellEventMemoryFunctions, &gMemoryTable) == ShellEventFailed)
        return false;
    if (!e.init(&gMemoryTable, 0, kShellArenaSize)) {
        NameShortage("initialising the engine");
        return false;
    }
    Ask(ShellEventEngineInitialised, nullptr);
    if (Ask(ShellEventAttachPlugins, nullptr) == ShellEventFailed ||
        Ask(ShellEventPluginsAttached, nullptr) == ShellEventFailed) {
        e.term(); // an initialised engine left behind would refuse the next start
        return false;
    }
    static EngineOpenParams params;
    params.displayId = window;
    if (!e.open(&params)) {
        NameShortage("opening the device");
        e.term();
        return false;
    }
    ShellEventResult chosen = Ask(ShellEventSelectDevice, window);
    if (chosen == ShellEventNotHandled)
        chosen = DeviceSelectDialog() ? ShellEventHandled : ShellEventFailed;
    if (chosen == ShellEventFailed || !e.start()) {
        e.close();
        e.term();
        return false;
    }
    if (Ask(ShellEventRegisterImageReaders, nullptr) == ShellEventNotHandled)
        ShellRegisterImageReaders();
    if (!e.printBufferOpen()) {
        NameShortage("opening the print buffer");
        e.stop();
        e.close();
        e.term();
        return false;
    }
    if (!e.fileSystemsOpen(-1))
        return false;
    return ShellRegisterFileSystems();
}

void ShellStopEngine()
{
    const ShellEngine& e = *gEngine;
    e.printBufferClose();
    e.destroyDictionaries();
    e.fileSystemsClose();
    e.stop();
    e.close();
    e.term();
}

bool ShellRegisterImageReaders()
{
    return ImageRegisterFileFormat("bmp", BmpRead, nullptr) &&
           ImageRegisterFileFormat("png", PngRead, nullptr);
}

bool ShellRegisterFileSystems()
{
    if (Win32FileSystemRegisterDefault())
        return true;
    if (const uint32_t reason = FileSystemManagerGetLastError())
        std::snprintf(gStartFailure, sizeof gStartFailure, "the working folder cannot be used: %s",
                      std::strerror(int(reason)));
    NameShortage("registering the file systems");
    return false;
}

const char* ShellStartFailure()
{
    return gStartFailure;
}
