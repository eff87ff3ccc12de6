/*
 * Turns configuration text into the bytes of an ".AIS" file in four steps: parse, check bounds,
 * check raw-data order, write. The parsed tree lives only for the length of the call and passes
 * from step to step, while errors, warnings and bytes gather in the caller's result. A failed
 * parse or bounds check ends the work before a byte is written; the order check only adds
 * warnings.
 */
#include "tools/aisc/aisc_compile.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/text_config.h"
#include "ai/runtime/world.h"

#include <cstdio>
#include <cstring>

namespace Zelk {

namespace {

// `user` must point to the result being filled, as AiscCompile passes it.
void CollectWarning(const char* text, void* user)
{
    static_cast<CAiscResult*>(user)->warnings.emplace_back(text);
}

/// The values a world or a team would refuse when it is made from the file,
/// held to the bounds their readers hold them to: false with the key, its
/// value and the bounds in `why`.
bool CheckLoadBounds(const CConfigNode& root, std::string* why)
{
    for (const char* key : {"MaxAperiodicTask", "MaxPeriodicTask"}) {
        const char* value = root.GetChildValue(key);
        // An absent key passes, since there is no value to refuse.
        if (value && !WorldTaskCountInRange(value)) {
            *why = std::string("\"") + key + "\" " + value + " is not a whole number within 0.." +
                   std::to_string(kMaxTaskLimit) + " (the world refuses it)";
            return false;
        }
    }
    const CConfigNode* teams = root.FindChild("Teams");
    // Without a "Teams" node the loop does not run.
    for (uint32_t i = 0; teams && i < teams->GetChildCount(); ++i) {
        const CConfigNode* team = teams->GetChild(i);
        const char* type = team->GetChildValue("Class");
        const char* distance = team->GetChildValue("DistanceToVIP");
        // Only this class is held to the bounds: a "CTeam" with a distance of 0 passes.
        if (type && std::strcmp(type, "CWardelTeam") == 0 && distance &&
            !CWardelTeam::DistanceToVipInRange(distance)) {
            char bounds[64];
            std::snprintf(bounds, sizeof bounds, "%g..%g", double(kMinDistanceToVip),
                          double(kMaxDistanceToVip));
            *why = std::string("team \"") + (team->GetName() ? team->GetName() : "") +
                   "\": \"DistanceToVIP\" " + distance + " is outside " + bounds +
                   " metres (the team refuses it)";
            return false;
        }
    }
    return true;
}

} // namespace

bool AiscCompile(const char* text, std::size_t size, AisRawDataProvider provider, void* user,
                 CAiscResult& result)
{
    // Clears what an earlier compilation left in a reused result.
    result = CAiscResult{};
    CConfigNode root;
    CConfigError error;
    if (!ParseConfigText(text, size, &root, &error)) {
        result.line = error.line;
        result.error = error.message;
        return false;
    }
    // The tree is checked here, not the text, so result.line stays 0.
    if (!CheckLoadBounds(root, &result.error))
        return false;
    CheckRawDataOrder(&root, &CollectWarning, &result);
    return AisWriteTree(root, provider, user, &result.file, &result.error, &result.warnings);
}

} // namespace Zelk
