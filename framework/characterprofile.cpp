// Character profiles: reading a "Character" section and the profile table.
#include "framework/characterprofile.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "framework/animationfile.h"
#include "framework/datafile.h"
#include "framework/engineerror.h"

namespace {

// Owns the profiles in the order they were created. Entries 0 to count - 1 are set and the rest
// are null, so count is also the next free slot.
struct ProfileTable
{
    CCharacterProfile* profiles[CCharacterProfile::kMaxProfiles] = {};
    int32_t count = 0;
    bool fullReported = false; ///< the first profile past the table said so; the rest go quietly
};

// The table is built on the first call, so its use does not depend on the order in which statics
// of other files are initialised. Creation, lookup and destruction all work on this one instance.
ProfileTable& Table()
{
    static ProfileTable table;
    return table;
}

// Pairs a key written in the XML with the slot it fills in both animationFiles and animations of a
// profile.
struct AnimationKey
{
    const char* key;
    CharacterAnimation animation;
};

// "Animation" keys in the order they are tried; the first match wins.
constexpr AnimationKey kAnimationKeys[] = {
    {"Run", kAnimRun},
    {"Walk", kAnimWalk},
    {"Idle", kAnimIdle},
    {"StrafeLeft", kAnimStrafeLeft},
    {"StrafeRight", kAnimStrafeRight},
    {"Backward", kAnimBackward},
    {"BackwardLeft", kAnimBackwardLeft},
    {"BackwardRight", kAnimBackwardRight},
    {"ForwardLeft", kAnimForwardLeft},
    {"ForwardRight", kAnimForwardRight},
    {"AlertWalk", kAnimAlertWalk},
    {"AlertIdle", kAnimAlertIdle},
    {"AlertStrafeLeft", kAnimAlertStrafeLeft},
    {"AlertStrafeRight", kAnimAlertStrafeRight},
    {"AlertBackward", kAnimAlertBackward},
    {"AlertBackwardLeft", kAnimAlertBackwardLeft},
    {"AlertBackwardRight", kAnimAlertBackwardRight},
    {"AlertForwardLeft", kAnimAlertForwardLeft},
    {"AlertForwardRight", kAnimAlertForwardRight},
    {"CrouchAimUpLeft", kAnimCrouchAimUpLeft},
    {"CrouchAimUpFront", kAnimCrouchAimUpFront},
    {"CrouchAimUpRight", kAnimCrouchAimUpRight},
    {"CrouchAimMiddleLeft", kAnimCrouchAimMiddleLeft},
    {"CrouchAimMiddleFront", kAnimCrouchAimMiddleFront},
    {"CrouchAimMiddleRight", kAnimCrouchAimMiddleRight},
    {"CrouchAimDownLeft", kAnimCrouchAimDownLeft},
    {"CrouchAimDownFront", kAnimCrouchAimDownFront},
    {"CrouchAimDownRight", kAnimCrouchAimDownRight},
    {"IdleAimUpLeft", kAnimIdleAimUpLeft},
    {"IdleAimUpFront", kAnimIdleAimUpFront},
    {"IdleAimUpRight", kAnimIdleAimUpRight},
    {"IdleAimMiddleLeft", kAnimIdleAimMiddleLeft},
    {"IdleAimMiddleFront", kAnimIdleAimMiddleFront},
    {"IdleAimMiddleRight", kAnimIdleAimMiddleRight},
    {"IdleAimDownLeft", kAnimIdleAimDownLeft},
    {"IdleAimDownFront", kAnimIdleAimDownFront},
    {"IdleAimDownRight", kAnimIdleAimDownRight},
};

// The names the end of "Animations" reports missing animations by, in the
// order of the four groups (Run is not checked).
constexpr const char* kMissingNames[kAnimRun] = {
    "Walk",
    "WalkLeft",
    "WalkRight",
    "Idle",
    "StrafeLeft",
    "StrafeRight",
    "WalkBackward",
    "WalkBackwardLeft",
    "WalkBackwardRight",
    "WalkAlert",
    "WalkAlertLeft",
    "WalkAlertRight",
    "IdleAlert",
    "StrafeAlertLeft",
    "StrafeAlertRight",
    "WalkAlertBackward",
    "WalkAlertBackwardLeft",
    "WalkAlertBackwardRight",
    "CrouchAimUpLeftAnimation",
    "CrouchAimUpFrontAnimation",
    "CrouchAimUpRightAnimation",
    "CrouchAimMiddleLeftAnimation",
    "CrouchAimMiddleFrontAnimation",
    "CrouchAimMiddleRightAnimation",
    "CrouchAimDownLeftAnimation",
    "CrouchAimDownFrontAnimation",
    "CrouchAimDownRightAnimation",
    "IdleAimUpLeftAnimation",
    "IdleAimUpFrontAnimation",
    "IdleAimUpRightAnimation",
    "IdleAimMiddleLeftAnimation",
    "IdleAimMiddleFrontAnimation",
    "IdleAimMiddleRightAnimation",
    "IdleAimDownLeftAnimation",
    "IdleAimDownFrontAnimation",
    "IdleAimDownRightAnimation",
};

void ReportMissing(const char* attribute, const char* section)
{
    // snprintf cuts a longer message to 191 characters and its terminator instead of running past
    // the buffer.
    char text[192];
    std::snprintf(text, sizeof text, "'%s' attribute not found in '%s' section.\nPlease update your XML file",
                  attribute, section);
    ReportEngineError(text);
}

// The "GlobalDynamics" messages lack the blank before "section" except the
// last one's; the wording is the one users know.
void ReportMissingDynamics(const char* attribute)
{
    char text[192];
    std::snprintf(text, sizeof text,
                  "'%s' attribute not found in 'GlobalDynamics'section.\nPlease update your XML file",
                  attribute);
    ReportEngineError(text);
}

bool ReadScaledFloat(const char* key, const char** attributes, int32_t position, float scale, float* result,
                     const ConfigRange& range = kConfigAnyNumber)
{
    if (!ReadFloatAttribute(key, AttributePair(attributes, position), result, range))
        return false;
    *result *= scale;
    return true;
}

// A text attribute at `position` whose name is `key` (any letter case), copied
// into a file-name field; false when absent.
bool ReadTextAttribute(const char* key, const char** attributes, int32_t position, char* to)
{
    const char** pair = AttributePair(attributes, position);
    if (!pair || !pair[0] || !pair[1] || strcasecmp(pair[0], key) != 0)
        return false;
    // Every destination must be kFileSize bytes long, since the size is assumed here; a longer
    // value is cut to 511 characters.
    std::snprintf(to, CCharacterProfile::kFileSize, "%s", pair[1]);
    return true;
}

} // namespace

// The table owns the profile as soon as it is returned, before any element of its section has been
// read, so the caller must not delete it. Names are not compared with those already present; of
// two equal ones, FindCharacterProfile answers the earlier.
CCharacterProfile* CCharacterProfile::Create(const char* name, float scale)
{
    ProfileTable& table = Table();
    if (table.count >= kMaxProfiles) {
        // Later profiles past the limit still fail, but without another box, until
        // DestroyCharacterProfiles clears the flag.
        if (table.fullReported)
            return nullptr;
        table.fullReported = true;
        char text[256];
        // The name is held to 128 characters so that the limit and the advice after it still fit
        // into the 256 bytes.
        std::snprintf(
            text, sizeof text,
            "Too many character profiles: '%.128s' is past the limit of %d.\nPlease update your XML "
            "file",
            name ? name : "", int(kMaxProfiles));
        ReportEngineError(text);
        return nullptr;
    }
    // A name cut to its field could stand for another profile.
    if (name && std::strlen(name) >= kNameSize) {
        // The field holds 127 characters and the terminator: a name of 127 passes and one of 128
        // is refused.
        ConfigRefuseValue("name", name, "is longer than 127 characters");
        return nullptr;
    }
    auto* profile = new CCharacterProfile(name, scale);
    table.profiles[table.count++] = profile;
    return profile;
}

// A null name is stored as an empty string, so lookups can compare the field without a test. The
// scale must be set here because the section's readers multiply by it as elements arrive.
CCharacterProfile::CCharacterProfile(const char* profileName, float profileScale) : scale(profileScale)
{
    std::snprintf(name, sizeof name, "%s", profileName ? profileName : "");
}

// Gives back the references that ReadAnimation took through GetAnimation.
CCharacterProfile::~CCharacterProfile()
{
    for (CAnimationFile*& animation : animations) {
        ReleaseAnimation(animation);
        animation = nullptr;
    }
}

// Sends each element to its reader according to whether an "Actions" element is open. Element
// names match in any letter case, and an element without a reader is accepted and ignored. A false
// answer comes from the reader and means that the element was refused.
bool CCharacterProfile::OnStart(const char* element, const char** attributes)
{
    // "Speeds" and "Animation" count only inside "Actions", and the geometry and dynamics elements
    // only outside it; in the wrong place they are skipped without a message.
    if (inActions) {
        if (strcasecmp(element, "Speeds") == 0)
            return ReadSpeeds(attributes);
        if (strcasecmp(element, "Animation") == 0)
            return ReadAnimation(attributes);
        return true;
    }
    if (strcasecmp(element, "Geometry") == 0)
        return ReadGeometry(attributes);
    // The transition speed is kept as written: unlike lengths and movement speeds, it is not
    // multiplied by the scale.
    if (strcasecmp(element, "GlobalAnimator") == 0)
        return ReadFloatAttribute("transitionSpeed", AttributePair(attributes, 0), &transitionSpeed);
    if (strcasecmp(element, "GlobalDynamics") == 0)
        return ReadGlobalDynamics(attributes);
    if (strcasecmp(element, "Actions") == 0)
        inActions = true;
    return true;
}

// Closing "Actions" returns OnStart to the outer elements. Closing "Animations" is the moment to
// look for gaps, as its definitions may come in any order.
bool CCharacterProfile::OnEnd(const char* element)
{
    if (strcasecmp(element, "Actions") == 0) {
        inActions = false;
    } else if (strcasecmp(element, "Animations") == 0) {
        // Run is the last slot, so stopping at kAnimRun checks the 36 before it and keeps the
        // index inside kMissingNames.
        for (int32_t i = 0; i < kAnimRun; ++i) {
            if (animations[i])
                continue;
            char text[160];
            std::snprintf(text, sizeof text,
                          "'%s' animation definition not found in XML\nPlease update your XML file",
                          kMissingNames[i]);
            // Each gap gets its own box, but the section is still accepted, so code using a
            // profile must expect null animations.
            ReportEngineError(text);
        }
    }
    return true;
}

// The attributes are taken by position: clump, heigth, width. The spelling "heigth" is the key
// that the XML must use. The file is checked last, once both sizes have been read.
bool CCharacterProfile::ReadGeometry(const char** attributes)
{
    if (!ReadTextAttribute("clump", attributes, 0, clumpFile))
        return false;
    if (!ReadScaledFloat("heigth", attributes, 1, scale, &height, kConfigSize)) {
        ReportMissing("heigth", "Geometry");
        return false;
    }
    if (!ReadScaledFloat("width", attributes, 2, scale, &width, kConfigSize)) {
        ReportMissing("width", "Geometry");
        return false;
    }
    return ConfigCheckFileAttribute("clump", clumpFile);
}

// The six attributes are taken by position, so their order in the XML matters. Those read before a
// failure stay stored. Slide intensity, sphere radius and gravity are multiplied by the scale,
// while the crease component and the accuracy are not.
bool CCharacterProfile::ReadGlobalDynamics(const char** attributes)
{
    if (!ReadScaledFloat("slideIntensity", attributes, 0, scale, &slideIntensity)) {
        ReportMissingDynamics("slideIntensity");
        return false;
    }
    if (!ReadFloatAttribute("slideCreaseYComponent", AttributePair(attributes, 1), &slideCreaseY)) {
        ReportMissingDynamics("slideCreaseYComponent");
        return false;
    }
    // Read into a local first, so that a number outside 1 to 64 never reaches the field.
    int32_t readAccuracy = accuracy;
    if (!ReadIntAttribute("accuracy", AttributePair(attributes, 2), &readAccuracy)) {
        ReportMissingDynamics("accuracy");
        return false;
    }
    if (readAccuracy < kLeastAccuracy || readAccuracy > kGreatestAccuracy) {
        // The pair can be indexed without a test here, because the integer was just read from it.
        ConfigRefuseValue("accuracy", AttributePair(attributes, 2)[1], "is not an accuracy from 1 to 64");
        return false;
    }
    accuracy = readAccuracy;
    if (!ReadScaledFloat("sphereRadius", attributes, 3, scale, &sphereRadius, kConfigSize)) {
        ReportMissingDynamics("sphereRadius");
        return false;
    }
    if (!ReadTextAttribute("sphereModel", attributes, 4, sphereModelFile))
        return false;
    if (!ReadScaledFloat("gravity", attributes, 5, scale, &gravity)) {
        ReportMissing("gravity", "GlobalDynamics");
        return false;
    }
    return ConfigCheckFileAttribute("sphereModel", sphereModelFile);
}

// Reads run, walk and lateral speeds from positions 0, 1 and 2, each multiplied by the scale; with
// scale 0.5, a forwardRun of 6 is stored as 3.
bool CCharacterProfile::ReadSpeeds(const char** attributes)
{
    if (!ReadScaledFloat("forwardRun", attributes, 0, scale, &forwardRunSpeed, kConfigSpeed)) {
        ReportMissing("forwardRun", "Speeds");
        return false;
    }
    if (!ReadScaledFloat("forwardWalk", attributes, 1, scale, &forwardWalkSpeed, kConfigSpeed)) {
        ReportMissing("forwardWalk", "Speeds");
        return false;
    }
    if (!ReadScaledFloat("lateralWalk", attributes, 2, scale, &lateralWalkSpeed, kConfigSpeed)) {
        ReportMissing("lateralWalk", "Speeds");
        return false;
    }
    return true;
}

// Uses only the values of the first two attributes, the key and then the file; their names are not
// checked. The key picks the slot through kAnimationKeys, so "run" in any letter case fills
// kAnimRun.
bool CCharacterProfile::ReadAnimation(const char** attributes)
{
    const char** first = AttributePair(attributes, 0);
    const char** second = AttributePair(attributes, 1);
    if (!first || !first[0] || !first[1] || !second || !second[0] || !second[1]) {
        ReportEngineError("Attribute missing in 'Animation' definition\nPlease update your XML file");
        return false;
    }
    const char* key = first[1];
    const char* file = second[1];
    for (const AnimationKey& entry : kAnimationKeys) {
        if (strcasecmp(key, entry.key) != 0)
            continue;
        std::snprintf(animationFiles[entry.animation], kFileSize, "%s", file);
        // A second definition of one key replaces the first; its reference goes back.
        ReleaseAnimation(animations[entry.animation]);
        animations[entry.animation] = GetAnimation(animationFiles[entry.animation]);
        // A file that fails to load does not refuse the element: the slot stays null and reading
        // goes on. For a slot other than Run, OnEnd reports it again as missing when "Animations"
        // closes.
        if (!animations[entry.animation]) {
            char text[kFileSize + 64];
            std::snprintf(text, sizeof text, "Can not load '%s' animation\nPlease check your data", key);
            ReportEngineError(text);
        }
        return true;
    }
    // A key of no animation would drop the definition without a word (the
    // file given first reads as the key).
    ConfigRefuseValue(first[0], key,
                      "is not an animation key such as 'Run' (the key is the first attribute, the file the "
                      "second)");
    return false;
}

// Searches in creation order. A null name ends the loop before the first comparison and gives
// null.
CCharacterProfile* FindCharacterProfile(const char* name)
{
    ProfileTable& table = Table();
    for (int32_t i = 0; name && i < table.count; ++i) {
        if (strcasecmp(table.profiles[i]->name, name) == 0)
            return table.profiles[i];
    }
    return nullptr;
}

int32_t CharacterProfileCount()
{
    return Table().count;
}

// The index is tested against count rather than the array size, so unused slots are out of range
// too.
CCharacterProfile* GetCharacterProfile(int32_t index)
{
    const ProfileTable& table = Table();
    return index >= 0 && index < table.count ? table.profiles[index] : nullptr;
}

// Pointers obtained earlier from Create or the lookups dangle after this call. Each deletion also
// releases that profile's animations through the destructor.
void DestroyCharacterProfiles()
{
    ProfileTable& table = Table();
    for (int32_t i = 0; i < table.count; ++i) {
        delete table.profiles[i];
        table.profiles[i] = nullptr;
    }
    table.count = 0;
    // Clearing the flag along with the count lets a refilled table report its limit once more.
    table.fullReported = false;
}
