// Takes the graphics engine through init, plug-in attachment, open, start,
// stop, close and term on the recording device double, printing every step
// with its result and the device requests it sent. Exits non-zero when a
// step fails.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "graphics/core/engine.h"
#include "graphics/core/error.h"
#include "graphics/core/tests/devicedouble.h"
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_output.h"

namespace {

// The engine sets aside this block for the first plug-in: its size goes to EngineAttachPlugin, and
// the offset that comes back is how CounterOpen and Run both find it.
struct CounterModule
{
    int32_t opens;
};

// Stays at -1 until the plug-in is attached; Run takes a negative offset as a failed attachment.
int32_t gCounterOffset = -1;

// Stores 1 rather than counting up, so the mark does not depend on what the block held before. Run
// compares it with exactly 1 once EngineStart has succeeded.
void* CounterOpen(void* instance, int32_t offset, int32_t)
{
    static_cast<CounterModule*>(EngineGetModuleData(offset))->opens = 1;
    return instance;
}

void* CounterClose(void* instance, int32_t, int32_t)
{
    return instance;
}

const char* RequestName(int32_t request)
{
    switch (request) {
    case kDeviceRequestOpen:
        return "open";
    case kDeviceRequestClose:
        return "close";
    case kDeviceRequestStart:
        return "start";
    case kDeviceRequestStop:
        return "stop";
    case kDeviceRequestRegister:
        return "register";
    case kDeviceRequestEntryPoints:
        return "entry points";
    case kDeviceRequestAfterStart:
        return "after start";
    case kDeviceRequestBeforeStop:
        return "before stop";
    case kDeviceRequestNumSubSystems:
        return "number of subsystems";
    case kDeviceRequestSubSystemInfo:
        return "subsystem info";
    case kDeviceRequestNumVideoModes:
        return "number of video modes";
    case kDeviceRequestVideoModeInfo:
        return "video mode info";
    default:
        return "other";
    }
}

// Prints a step's result and the device requests it sent; false on failure.
bool Report(const char* step, bool ok)
{
    std::printf("%-28s %s", step, ok ? "ok" : "FAILED");
    // A reference to the double's own log, not a copy: clearing it below makes the next step list
    // just the requests sent since this one.
    std::vector<int32_t>& requests = DeviceDoubleGet().requests;
    if (!requests.empty()) {
        std::printf("   device requests:");
        for (int32_t request : requests) {
            std::printf(" %d (%s)", request, RequestName(request));
        }
    }
    std::printf("\n");
    requests.clear();
    return ok;
}

bool Run()
{
    DeviceDoubleReset();
    EngineSetDeviceDriver(DeviceDoubleDriver());
    std::printf("engine version 0x%X\n", EngineGetVersion());
    if (!Report("EngineInit", EngineInit(nullptr, 0, 0x400000))) {
        return false;
    }
    gCounterOffset = EngineAttachPlugin(sizeof(CounterModule), 0xFF01, CounterOpen, CounterClose);
    std::printf("%-28s offset %d\n", "EngineAttachPlugin 0xFF01", gCounterOffset);
    // A plug-in with no data and no callbacks must still get an offset of zero or more.
    int32_t second = EngineAttachPlugin(0, 0xFF02, nullptr, nullptr);
    std::printf("%-28s offset %d\n", "EngineAttachPlugin 0xFF02", second);
    // Nothing is open yet, so EngineTerm alone undoes the work so far.
    if (gCounterOffset < 0 || second < 0) {
        EngineTerm();
        return false;
    }
    // The address of a local int stands in for a window as the display id; it outlives the engine,
    // which is terminated before Run returns.
    int window = 0;
    EngineOpenParams params = {&window};
    if (!Report("EngineOpen", EngineOpen(&params))) {
        EngineTerm();
        return false;
    }
    SubSystemInfo info;
    // The info is uninitialised until the call fills it, so its name is read only when the call
    // for index 0 returns true.
    std::printf("%-28s %d, first \"%s\"\n", "subsystems", EngineGetNumSubSystems(),
                EngineGetSubSystemInfo(&info, 0) ? info.name : "?");
    std::printf("%-28s %d\n", "video modes", EngineGetNumVideoModes());
    // Drops whatever the queries above logged, so that EngineStart's line does not list their
    // requests.
    DeviceDoubleGet().requests.clear();
    if (!Report("EngineStart", EngineStart())) {
        // The engine is open by now, so it is closed before it is terminated.
        EngineClose();
        EngineTerm();
        return false;
    }
    bool moduleOpened = static_cast<CounterModule*>(EngineGetModuleData(gCounterOffset))->opens == 1;
    std::printf("%-28s %s\n", "plug-in module data", moduleOpened ? "opened" : "NOT opened");
    // Printed for the reader only; a pending error does not change the result.
    ErrorRecord error;
    ErrorGet(&error);
    std::printf("%-28s {%u, 0x%X}\n", "pending error", error.pluginId, error.code);
    bool ok = moduleOpened;
    // Report stands to the left of && so that every teardown step runs even after a failure: with
    // moduleOpened false, EngineStop is still called and ok stays false.
    ok = Report("EngineStop", EngineStop()) && ok;
    ok = Report("EngineClose", EngineClose()) && ok;
    ok = Report("EngineTerm", EngineTerm()) && ok;
    return ok;
}

int Main(int argc, char** argv)
{
    ToolCli::App app(
        "Takes the engine through its whole lifecycle (init, open, start, stop, close, term) on the "
        "recording device double, printing every step with its result and the device requests it sent.",
        "engine-lifecycle");
    int status = 0;
    if (!ToolCli::Parse(app, argc, argv, &status))
        return status;
    bool ok = Run();
    std::printf("engine lifecycle %s\n", ok ? "completed" : "FAILED");
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv)
{
    return ToolCli::Run("engine-lifecycle", Main, argc, argv);
}
