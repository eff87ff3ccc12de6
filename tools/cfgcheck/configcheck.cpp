/*
 * Loads one configuration through a real framework application and collects what happens as text.
 * ConfigCheck starts the engine, points gOut at the caller's string, diverts message boxes to
 * WriteBox and lets CheckApplication log the callbacks; it then deletes what the sections created,
 * because the engine and the framework globals live on into the next call. gOut is shared by all
 * the callbacks, so only one check can run at a time.
 */
#include "tools/cfgcheck/configcheck.h"

#include <cstdlib>

#include "framework/cameramanager.h"
#include "framework/dynamicmodels.h"
#include "framework/framework.h"
#include "framework/hud.h"
#include "framework/physicsworld.h"
#include "framework/standardapplication.h"
#include "graphics/core/engine.h"
#include "graphics/core/filesystem.h"
#include "graphics/d3d9/d3d9device.h"
#include "graphics/shared/skel/win/shellengine.h"
#include "graphics/toolkit2d/charset.h"
#include "platform/win32/debugout.h"
#include "platform/win32/win32.h"

namespace {

// A global because WriteBox is a plain function and gets no context argument; ConfigCheck sets it
// before anything can write to it.
std::string* gOut = nullptr;

/// A game that only writes down what its section receives.
class CheckApplication : public CStandardApplication, public CConfigObserver
{
  public:
    CheckApplication(const char* path, CConfigSection* game) : CStandardApplication(path), m_game(game)
    {
        // One object is both application and observer, so dispatch lines and game lines share a
        // transcript in the order of the calls.
        SetConfigObserver(this);
    }

    bool OnXmlStartElement(const char* element, const char** attributes) override
    {
        *gOut += std::string("game start ") + element + "\n";
        // Without a game reader the answer is true, so the section's elements are logged and none
        // is refused here.
        return !m_game || m_game->OnStart(element, attributes);
    }
    bool OnXmlEndElement(const char* element) override
    {
        *gOut += std::string("game end ") + element + "\n";
        return !m_game || m_game->OnEnd(element);
    }
    bool OnInitialize() override { return true; }
    bool OnUpdate(float) override { return true; }
    void OnRender() override {}
    bool OnTerminate() override { return true; }
    const char* GetTitle() override { return "cfgcheck"; }

    // The flags below are set whatever the answer, so a refused 'Worlds' or 'Camera' still counts
    // as present in the file.
    void OnDispatched(const char* element, bool answer) override
    {
        *gOut += std::string("element ") + element + (answer ? "\n" : " (refused)\n");
        if (std::string(element) == "Worlds")
            sawWorlds = true;
        if (std::string(element) == "Camera")
            sawCamera = true;
    }
    void OnSectionOpened(const char* element) override { *gOut += std::string("open ") + element + "\n"; }
    void OnSectionClosed(const char* element) override { *gOut += std::string("close ") + element + "\n"; }

    bool sawWorlds = false;
    bool sawCamera = false;

  private:
    CConfigSection* m_game;
};

// Answers as if the user had pressed OK, so loading goes on without waiting for anyone.
int WriteBox(HWND, const char* text, const char* caption, UINT)
{
    *gOut += std::string("box [") + caption + "]: " + text + "\n";
    return IDOK;
}

} // namespace

bool StartHeadlessEngine()
{
    // The static keeps the first result, so a failed start is not tried again: later calls answer
    // false at once.
    static const bool started = [] {
        // Must come before the window is created. The last argument 0 keeps a video driver already
        // set in the environment.
        if (!std::getenv("DISPLAY"))
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        static HWND window = Win32WindowCreate("cfgcheck", 64, 64);
        if (!window)
            return false;
        EngineSetDeviceDriver(D3D9DriverGet());
        // EngineOpen receives the address of this struct; being static, it outlives the lambda.
        static EngineOpenParams params = {window};
        return EngineInit(nullptr, 0, 0x400000) && CStandardApplication::AttachPlugins() &&
               EngineOpen(&params) && EngineStart() && ShellRegisterImageReaders() &&
               FileSystemManagerOpen(-1) && ShellRegisterFileSystems();
    }();
    return started;
}

// The shell's events never reach this program: it runs no shell.
ShellEventResult AppEventHandler(ShellEvent, void*)
{
    return ShellEventNotHandled;
}

int ConfigCheck(const char* path, std::string* out, CConfigSection* game)
{
    gOut = out;
    if (!StartHeadlessEngine()) {
        *out += "the engine does not start\n";
        return 1;
    }
    const Win32MessageBoxSink previous = Win32SetMessageBoxSink(WriteBox);
    // The flag is global and may still be set from an earlier check, which would then decide this
    // one's status.
    Framework().halt = false;
    CheckApplication application(path, game);
    application.LoadConfiguration();
    if (Charset* charset = application.GetCharset())
        CharsetDestroy(charset);
    // The sections' objects are only read here, never run.
    FrameworkGlobals& globals = Framework();
    // Read before the physics world is deleted below; a null one counts as no world loaded.
    const bool worldLoaded = globals.physicsWorld && globals.physicsWorld->GetWorldCount() > 0;
    CDynamicModels::Destroy();
    delete globals.physicsWorld; // empties the global
    delete globals.cameraManager;
    // Unlike the physics world, these two globals are cleared by hand, so the next check does not
    // meet dangling pointers.
    globals.cameraManager = nullptr;
    delete globals.hud;
    globals.hud = nullptr;
    // The worlds' dictionaries, which the engine keeps until it stops: the
    // engine runs on here, so each file's go with it.
    ShellGetEngine()->destroyDictionaries();
    Win32SetMessageBoxSink(previous);
    const bool halted = Framework().halt;
    // The demo refuses a configuration that loads no world (its scene would
    // be empty); the framework alone draws without one.
    if (!halted && !worldLoaded)
        *out += application.sawWorlds
                    ? "error: no world is loaded: the 'Worlds' section has no 'World' element\n"
                    : "error: no 'Worlds' section: no world is loaded\n";
    // After a halt neither message is added, since the error box already explains the failure. A
    // missing camera is only a warning and leaves the status at 0.
    if (!halted && !application.sawCamera)
        *out += "warning: no 'Camera' section: there is no main camera and frames draw nothing\n";
    gOut = nullptr;
    return halted || !worldLoaded ? 1 : 0;
}
