// Reading "config.xml": expat delivers element starts and ends; the
// application object dispatches top-level elements and hands everything
// inside an open section to that section's receiver.
#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "framework/bumper.h"
#include "framework/cameramanager.h"
#include "framework/characterprofile.h"
#include "framework/door.h"
#include "framework/dynamicmodels.h"
#include "framework/engineerror.h"
#include "framework/framework.h"
#include "framework/hud.h"
#include "framework/inputmanager.h"
#include "framework/jumphelper.h"
#include "framework/laserbeam.h"
#include "framework/lift.h"
#include "framework/light.h"
#include "framework/physicsworld.h"
#include "framework/standardapplication.h"
#include "framework/switch.h"
#include "framework/teleporter.h"
#include "graphics/core/arena.h"
#include "graphics/core/error.h"
#include "graphics/core/resources.h"
#include "graphics/shared/skel/win/shellinput.h"
#include "graphics/shared/skel/win/shellstate.h"
#include "graphics/toolkit2d/charset.h"
#include "platform/win32/debugout.h"
#include "platform/win32/wholefile.h"

namespace {

/// expat is handed the file in blocks of this many bytes.
constexpr size_t kBlockSize = 1024;
/// The largest resource arena a configuration may ask for (256 MiB).
constexpr uint32_t kMaxArenaSize = 256u << 20;
/// The smallest "Scale": below it a level of a kilometre is under a metre.
constexpr float kSmallestScale = 0.001f;
/// The largest configuration read: a level's is some ten kilobytes.
constexpr size_t kMaxConfigBytes = 1u << 20;
/// The deepest nesting of elements: the sections go four deep.
constexpr uint32_t kMaxElementDepth = 64;
/// The longest attribute value: file names and texts are kept in fields of
/// 256 bytes, with the terminator.
constexpr size_t kMaxValueLength = 255;

/// One reading of the file: the parser, where it is, and the elements open.
struct Reading
{
    CStandardApplication* application;
    XML_Parser parser;
    const char* file;
    uint32_t depth;
    /// Memory ran out in a handler: expat (C) cannot pass the exception on,
    /// so the reading stops and LoadConfiguration throws it again.
    bool outOfMemory = false;
};

/// "<file>: line L, column C: <what>" in the error box (which halts).
void ReportAtParser(const Reading& reading, const std::string& what)
{
    char text[768];
    std::snprintf(text, sizeof text, "%s: line %lu, column %lu: %s\nPlease update your XML file",
                  reading.file, static_cast<unsigned long>(XML_GetCurrentLineNumber(reading.parser)),
                  static_cast<unsigned long>(XML_GetCurrentColumnNumber(reading.parser) + 1), what.c_str());
    ReportEngineError(text);
}

/// Stops the reading at a limit of this reader, after its message.
void RefuseAtParser(Reading* reading, const std::string& what)
{
    ReportAtParser(*reading, what);
    XML_StopParser(reading->parser, XML_FALSE);
}

void StartElement(Reading* reading, const XML_Char* name, const XML_Char** attributes)
{
    if (++reading->depth > kMaxElementDepth) {
        RefuseAtParser(reading, "elements are nested deeper than " + std::to_string(kMaxElementDepth));
        return;
    }
    for (const XML_Char** pair = attributes; pair[0]; pair += 2) {
        if (std::strlen(pair[1]) > kMaxValueLength) {
            RefuseAtParser(reading, std::string("element '") + name + "' attribute '" + pair[0] +
                                        "' holds a value longer than " + std::to_string(kMaxValueLength) +
                                        " bytes");
            return;
        }
    }
    // An element that its reader refused without a word of its own is named
    // here: a dropped element would otherwise leave its value at a default.
    // Once an error box has stopped the start, the elements passed over after
    // it (a table found full, say) add no box each.
    const bool halted = Framework().halt;
    if (!reading->application->StartElement(name, attributes) && !halted && !Framework().halt)
        ReportAtParser(*reading, std::string("element '") + name +
                                     "' is refused: it cannot be used as written (check the names and the "
                                     "order of its attributes: they are read by position)");
}

void XMLCALL StartHandler(void* user, const XML_Char* name, const XML_Char** attributes)
{
    auto* reading = static_cast<Reading*>(user);
    try {
        StartElement(reading, name, attributes);
    } catch (const std::bad_alloc&) {
        reading->outOfMemory = true;
        XML_StopParser(reading->parser, XML_FALSE);
    }
}

void XMLCALL EndHandler(void* user, const XML_Char* name)
{
    auto* reading = static_cast<Reading*>(user);
    --reading->depth;
    try {
        reading->application->EndElement(name);
    } catch (const std::bad_alloc&) {
        reading->outOfMemory = true;
        XML_StopParser(reading->parser, XML_FALSE);
    }
}

} // namespace

// The top-level elements and their readers; any other name is passed over.
// "Worlds" makes the physics world, whose section also reads
// "PhysicsGlobalSettings", "CollisionTriangle" and "CollisionPlane"; the
// interactive objects, single elements, are added to that world, and
// "Physics" (dynamic models), "Light", "Camera" and "Character" need it too.
// "GraphicsGlobalSettings" reads the arena size; "Hud", "Input" and
// "Application" (the game's elements) open receivers of their own. "Audio"
// is swallowed with everything inside it.
const CStandardApplication::TopLevelElement CStandardApplication::kTopLevelElements[] = {
    {"GraphicsGlobalSettings", &CStandardApplication::OpenGraphicsSettings},
    {"Worlds", &CStandardApplication::OpenWorlds},
    {"Debug", &CStandardApplication::ReadDebug},
    {"Scale", &CStandardApplication::ReadScale},
    {"JumpHelper", &CStandardApplication::ReadFurniture<CJumpHelper, &CPhysicsWorld::AddJumpHelper>},
    {"Switch", &CStandardApplication::ReadFurniture<CSwitch, &CPhysicsWorld::AddSwitch>},
    {"LaserBeam", &CStandardApplication::ReadFurniture<CLaserBeam, &CPhysicsWorld::AddLaserBeam>},
    {"Teleporter", &CStandardApplication::ReadFurniture<CTeleporter, &CPhysicsWorld::AddTeleporter>},
    {"Lift", &CStandardApplication::ReadFurniture<CLift, &CPhysicsWorld::AddLift>},
    {"Bumper", &CStandardApplication::ReadFurniture<CBumper, &CPhysicsWorld::AddBumper>},
    {"Door", &CStandardApplication::ReadFurniture<CDoor, &CPhysicsWorld::AddDoor>},
    {"Hud", &CStandardApplication::OpenHud},
    {"Input", &CStandardApplication::OpenInput},
    {"Physics", &CStandardApplication::OpenDynamicModels},
    {"Light", &CStandardApplication::OpenLight},
    {"Camera", &CStandardApplication::OpenCamera},
    {"Character", &CStandardApplication::OpenCharacter},
    {"Audio", &CStandardApplication::OpenIgnoredSection},
    {"Application", &CStandardApplication::OpenApplication},
};

void CStandardApplication::LoadConfiguration()
{
    std::string bytes, why;
    if (!WholeFileRead(m_configFile, kMaxConfigBytes, &bytes, &why)) {
        const std::string text =
            errno == ENOENT
                ? "Configuration file not found\n config.xml should be added in root directory\n(" + why + ")"
                : why + "\nPlease check your configuration file";
        ReportEngineError(text.c_str());
        return;
    }
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        ReportEngineError("No memory to read the configuration file");
        return;
    }
    Reading reading{this, parser, m_configFile, 0};
    XML_SetUserData(parser, &reading);
    XML_SetElementHandler(parser, StartHandler, EndHandler);
    m_depth = 0;
    m_singlesRead = {};
    m_worldsRefused = false;
    ConfigSetReadingPlace(m_configFile, nullptr);
    // Blocks of 1024 bytes; a shorter one (possibly empty) is the last.
    for (size_t at = 0;; at += kBlockSize) {
        const size_t size = std::min(kBlockSize, bytes.size() - at);
        const bool last = size < kBlockSize;
        if (XML_Parse(parser, bytes.data() + at, int(size), last) == XML_STATUS_ERROR) {
            // A fault of the file stops the reading, named with its place;
            // a stop of this reader's own has said why already.
            if (XML_GetErrorCode(parser) != XML_ERROR_ABORTED)
                ReportAtParser(reading, XML_ErrorString(XML_GetErrorCode(parser)));
            break;
        }
        if (last)
            break;
    }
    XML_ParserFree(parser);
    ConfigSetReadingPlace(nullptr, nullptr);
    // A file cut short leaves sections open: close them without their ends.
    delete m_lastLight;
    m_lastLight = nullptr;
    m_receiver = nullptr;
    m_sectionDepth = 0;
    m_graphicsSettingsDepth = 0;
    m_sectionIsApplication = false;
    if (reading.outOfMemory)
        throw std::bad_alloc();
}

bool CStandardApplication::StartElement(const char* element, const char** attributes)
{
    ++m_depth;
    ConfigSetReadingPlace(m_configFile, element);
    if (m_graphicsSettingsDepth != 0) {
        if (std::strcmp(element, "RessourceArena") != 0)
            return !ConfigRefuseLetterCase(element, "RessourceArena", "GraphicsGlobalSettings");
        if (!ReadOnce(&m_singlesRead.arena, element))
            return false;
        int32_t size = int32_t(m_arenaSize);
        if (!ReadIntAttribute("size", AttributePair(attributes, 0), &size)) {
            ConfigReportMissingAttribute("size", "size", 0, "RessourceArena", attributes);
            return false;
        }
        // A size below kArenaSmallestSize leaves the engine no arena to lay
        // out (every resource fails), one beyond kMaxArenaSize asks for most
        // of the memory.
        if (size < int32_t(kArenaSmallestSize) || uint32_t(size) > kMaxArenaSize) {
            const char** pair = AttributePair(attributes, 0);
            ConfigRefuseValue("size", pair[1],
                              ("is not a size from " + std::to_string(kArenaSmallestSize) + " to " +
                               std::to_string(kMaxArenaSize) + " bytes")
                                  .c_str());
            return false;
        }
        m_arenaSize = uint32_t(size);
        return true;
    }
    if (m_receiver)
        return m_receiver->OnStart(element, attributes);
    bool answer = true;
    for (const TopLevelElement& entry : kTopLevelElements) {
        if (std::strcmp(element, entry.name) == 0) {
            answer = (this->*entry.handle)(attributes);
            break;
        }
        // One of these names in another letter case ("scale") is no other
        // element: passed over, its setting would be lost without a word.
        if (ConfigRefuseLetterCase(element, entry.name, "Config")) {
            answer = false;
            break;
        }
    }
    if (m_observer) {
        m_observer->OnDispatched(element, answer);
        if (m_receiver || m_graphicsSettingsDepth == m_depth)
            m_observer->OnSectionOpened(element);
    }
    if (m_receiver)
        answer = m_receiver->OnStart(element, attributes) && answer;
    return answer;
}

bool CStandardApplication::ReadOnce(bool* read, const char* element)
{
    if (*read) {
        ConfigReportRepeated(element);
        return false;
    }
    *read = true;
    return true;
}

bool CStandardApplication::RefuseBeforeWorlds(const char* element)
{
    if (m_worldsRefused)
        return false;
    char text[256];
    std::snprintf(text, sizeof text,
                  "'%s' comes before 'Worlds': it belongs to the worlds, which do not exist yet.\nPlease "
                  "update your XML file",
                  element);
    ReportEngineError(text);
    return false;
}

bool CStandardApplication::EndElement(const char* element)
{
    if (m_depth == 0)
        return false; // the parser never ends more than it started
    const uint32_t depth = m_depth--;
    if (m_graphicsSettingsDepth == depth) {
        m_graphicsSettingsDepth = 0;
        if (m_observer)
            m_observer->OnSectionClosed(element);
        return true;
    }
    if (!m_receiver)
        return true;
    m_receiver->OnEnd(element);
    if (depth != m_sectionDepth)
        return true;
    // The end of the element that opened the section.
    if (m_sectionIsApplication) {
        // The game stays the receiver up to the end of the enclosing element,
        // so top-level elements after "Application" reach the game.
        m_sectionDepth = depth - 1;
        if (m_sectionDepth != 0)
            return true;
    }
    if (m_receiver == m_lastLight)
        CloseLight();
    m_receiver = nullptr;
    m_sectionDepth = 0;
    m_sectionIsApplication = false;
    if (m_observer)
        m_observer->OnSectionClosed(element);
    return true;
}

void CStandardApplication::OpenSection(CConfigSection* receiver)
{
    m_receiver = receiver;
    m_sectionDepth = m_depth;
    m_sectionIsApplication = receiver == &m_applicationSection;
}

bool CStandardApplication::OpenGraphicsSettings(const char**)
{
    m_graphicsSettingsDepth = m_depth;
    return true;
}

bool CStandardApplication::OpenWorlds(const char** attributes)
{
    if (m_charset) {
        // A second "Worlds" would make a second set of worlds and leak the first.
        ReportEngineError("Only one 'Worlds' section is allowed.\nPlease update your XML file");
        return OpenIgnoredSection(attributes);
    }
    if (!ResourcesSetArenaSize(m_arenaSize)) {
        // Without the arena nothing the worlds instance would be kept.
        ErrorRecord error;
        ErrorGet(&error);
        char text[128];
        std::snprintf(text, sizeof text,
                      error.code == kErrorOutOfMemory ? "Out of memory for the resources arena (%u bytes)."
                                                      : "A resources arena of %u bytes is too small to use.",
                      unsigned(m_arenaSize));
        ReportEngineError(text);
        m_worldsRefused = true;
        return false;
    }
    m_charset = CharsetCreate(m_charsetForeground, m_charsetBackground);
    if (!m_charset) {
        ShellReportError("Cannot create raster charset.");
        return false;
    }
    // The physics world reads the section's worlds and settings.
    CPhysicsWorld* worlds = new CPhysicsWorld();
    worlds->SetScale(m_scale);
    OpenSection(worlds);
    return true;
}

bool CStandardApplication::ReadDebug(const char** attributes)
{
    if (!ReadOnce(&m_singlesRead.debug, "Debug"))
        return false;
    if (!ReadIntAttribute("level", AttributePair(attributes, 0), &Framework().debugLevel)) {
        ConfigReportMissingAttribute("level", "level", 0, "Debug", attributes);
        return false;
    }
    return true;
}

bool CStandardApplication::ReadScale(const char** attributes)
{
    if (!ReadOnce(&m_singlesRead.scale, "Scale"))
        return false;
    // The worlds, and what is made after them, take the scale when they are
    // made: a later one would apply to some of the level and not the rest.
    if (m_charset) {
        ReportEngineError("'Scale' comes after 'Worlds': the worlds were made with the scale before it.\nPut "
                          "'Scale' before 'Worlds' and update your XML file");
        return false;
    }
    float scale = m_scale;
    if (!ReadFloatAttribute("value", AttributePair(attributes, 0), &scale)) {
        ConfigReportMissingAttribute("value", "value", 0, "Scale", attributes);
        return false;
    }
    // Every length of the level is multiplied by the scale: 0 or below
    // folds the level to a point or turns it inside out.
    if (!(scale >= kSmallestScale)) {
        ConfigRefuseValue("value", AttributePair(attributes, 0)[1], "is not a scale of 0.001 or more");
        return false;
    }
    m_scale = scale;
    return true;
}

bool CStandardApplication::OpenApplication(const char**)
{
    OpenSection(&m_applicationSection);
    return true;
}

bool CStandardApplication::OpenInput(const char**)
{
    OpenSection(CInputManager::Instance());
    return true;
}

bool CStandardApplication::OpenHud(const char** attributes)
{
    FrameworkGlobals& globals = Framework();
    if (globals.hud)
        return OpenIgnoredSection(attributes); // one start screen: a second would leak the first
    globals.hud = new CHud();
    globals.hud->LoadTextures();
    OpenSection(globals.hud);
    return true;
}

bool CStandardApplication::OpenCamera(const char** attributes)
{
    FrameworkGlobals& globals = Framework();
    if (!m_charset) { // no "Worlds" yet, so no physics world: nothing is made
        OpenIgnoredSection(attributes);
        return RefuseBeforeWorlds("Camera");
    }
    if (globals.cameraManager) {
        // One main camera: a second section would leak the first.
        ReportEngineError("Only one 'Camera' section is allowed.\nPlease update your XML file");
        return OpenIgnoredSection(attributes);
    }
    globals.cameraManager = new CCameraManager(m_scale);
    const ShellSettings* settings = ShellGetSettings();
    globals.cameraManager->CreateCamera(settings->width, settings->height, true);
    OpenSection(globals.cameraManager);
    return true;
}

// A light, read by its own receiver and handed to the physics world at its
// end, which makes one light from it in every world.
bool CStandardApplication::OpenLight(const char** attributes)
{
    if (!Framework().physicsWorld) {
        OpenIgnoredSection(attributes);
        return RefuseBeforeWorlds("Light");
    }
    m_lastLight = new CLight();
    OpenSection(m_lastLight);
    return true;
}

void CStandardApplication::CloseLight()
{
    CPhysicsWorld* worlds = Framework().physicsWorld;
    // Refused (no world loaded, or a type that made no light): not kept.
    if (worlds && worlds->AddLight(m_lastLight))
        m_configuredLights.push_back(m_lastLight);
    else
        delete m_lastLight;
    m_lastLight = nullptr;
}

// A character profile, named by the first attribute, once "Worlds" has made
// the physics world; a refused one has its section passed over.
bool CStandardApplication::OpenCharacter(const char** attributes)
{
    OpenIgnoredSection(attributes);
    if (!m_charset)
        return RefuseBeforeWorlds("Character");
    const char** pair = AttributePair(attributes, 0);
    if (!pair || !pair[0] || !pair[1] || std::strcmp(pair[0], "name") != 0) {
        ConfigReportMissingAttribute("name", "name", 0, "Character", attributes);
        return false;
    }
    CCharacterProfile* profile = CCharacterProfile::Create(pair[1], m_scale);
    if (!profile) // refused (the table is full or the name too long): its section is passed over
        return false;
    OpenSection(profile);
    return true;
}

// Made, loaded, read from the element's attributes, then kept by the physics
// world; one that does not load is dropped without a word (the failing load
// has said what it had to), one whose attributes are wrong stops the reading.
template <typename Kind, bool (CPhysicsWorld::*Add)(CInteractiveObject*)>
bool CStandardApplication::ReadFurniture(const char** attributes)
{
    // The element's name is the one the table was looked up with.
    const char* element = nullptr;
    for (const TopLevelElement& entry : kTopLevelElements) {
        if (entry.handle == &CStandardApplication::ReadFurniture<Kind, Add>)
            element = entry.name;
    }
    CPhysicsWorld* worlds = Framework().physicsWorld;
    if (!worlds)
        return RefuseBeforeWorlds(element); // nothing to place it in
    auto* object = new Kind;
    if (!object->Load()) {
        object->Shutdown();
        delete object;
        return true;
    }
    if (!object->OnStart(element, attributes) || !(worlds->*Add)(object)) {
        object->Shutdown();
        delete object;
        return false;
    }
    return true;
}

bool CStandardApplication::OpenDynamicModels(const char** attributes)
{
    CDynamicModels* models = Framework().physicsWorld ? CDynamicModels::Instance() : nullptr;
    if (!models)
        return OpenIgnoredSection(attributes);
    OpenSection(models);
    return true;
}

bool CStandardApplication::OpenIgnoredSection(const char**)
{
    OpenSection(&m_ignoredSection);
    return true;
}

bool CStandardApplication::IgnoreElement(const char**)
{
    return true;
}

bool CStandardApplication::ApplicationSection::OnStart(const char* element, const char** attributes)
{
    return m_application->OnXmlStartElement(element, attributes);
}

bool CStandardApplication::ApplicationSection::OnEnd(const char* element)
{
    return m_application->OnXmlEndElement(element);
}
