#include "tools/escort-run/escort_property.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/runtime/entity.h"
#include <cmath>
#include <cstdio>

namespace Zelk {

namespace {

constexpr float kWalkPace = 1.5f;     // the VIP's metres a second
constexpr float kStillLimit = 0.5f;   // metres: an escort that never got further from its start stood still
constexpr float kLongestRun = 900.0f; // seconds

std::string Name(const CPropertyLevel& level)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s side %g seed %u", LevelKindName(level.kind), double(level.side),
                  unsigned(level.seed));
    return text;
}

std::string Where(const CVec3& p)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%.1f, %.1f)", double(p.x), double(p.z));
    return text;
}

float RouteLength(const CEscortLevel& level)
{
    float length = 0.0f;
    for (size_t i = 1; i < level.route.size(); ++i)
        length += std::sqrt((level.route[i] - level.route[i - 1]).SquaredLengthXZ());
    return length;
}

bool InsideBox(const CEscortLevel& level, const CVec3& p)
{
    return EscortLevelBlockingBox(level, p, p, 0.0f) >= 0;
}

float FlatDistance(const CVec3& a, const CVec3& b)
{
    return std::sqrt((a - b).SquaredLengthXZ());
}

// Runs one level with one team size; the ways watched at the end, -1 when refused.
int RunOne(const CPropertyLevel& which, const CEscortLevel& level, int escorts, const std::string& aiConfig,
           float settleSeconds, CPropertyResult& result)
{
    const std::string name = Name(which) + ", " + std::to_string(escorts) + " escort(s): ";
    CEscortRunOptions options;
    options.escorts = escorts;
    options.seed = which.seed;
    options.seconds = std::min(kLongestRun, RouteLength(level) / kWalkPace + settleSeconds);
    CEscortScenario scenario;
    std::string error;
    if (!scenario.Start(level, aiConfig, options, error)) {
        ++result.refused;
        result.refusals.push_back(name + (error.empty() ? "refused WITHOUT a message" : error));
        if (error.empty())
            result.failures.push_back(name + "refused without a message");
        return -1;
    }
    ++result.runs;
    std::vector<CVec3> starts;
    std::vector<float> farthest(size_t(escorts), 0.0f);
    for (int i = 0; i < escorts; ++i)
        starts.push_back(scenario.Sample(i).position);
    const int frames = int(std::lround(options.seconds / options.step));
    for (int f = 0; f < frames; ++f) {
        scenario.Frame();
        for (int i = 0; i < escorts; ++i)
            farthest[size_t(i)] =
                std::max(farthest[size_t(i)], FlatDistance(scenario.Sample(i).position, starts[size_t(i)]));
    }
    const CWardelTeam* team = scenario.GetTeam();
    const CVec3 vip = scenario.GetVip()->GetPosition();
    for (int i = 0; i < escorts; ++i) {
        const CEscortSample s = scenario.Sample(i);
        const std::string who = name + "escort " + std::to_string(i) + " at " + Where(s.position);
        if (InsideBox(level, s.position))
            result.failures.push_back(who + " stands inside a box");
        // The guard point as the escort walks to it (the team's point, short of any wall).
        const bool hasPoint = s.slot >= 0 && !(team->GetMemberOffset(i) == CVec3());
        const CVec3 guard = s.target;
        if (hasPoint && InsideBox(level, guard))
            result.failures.push_back(who + ": its guard point " + Where(guard) + " lies inside a box");
        if (!scenario.CanWalkToVip(i))
            continue;
        const float toVip = FlatDistance(s.position, vip);
        const float toGuard = hasPoint ? FlatDistance(s.position, guard) : toVip;
        if (toVip > kPropertyNear && toGuard > kPropertyNear) {
            char text[128];
            std::snprintf(text, sizeof text, " ends %.1f m from its guard point and %.1f m from the VIP",
                          double(toGuard), double(toVip));
            result.failures.push_back(who + text);
        }
        const bool startedThere = FlatDistance(starts[size_t(i)], vip) <= kPropertyNear ||
                                  (hasPoint && FlatDistance(starts[size_t(i)], guard) <= kPropertyNear);
        if (farthest[size_t(i)] < kStillLimit && !startedThere)
            result.failures.push_back(who + " stood still the whole run");
    }
    int watched = 0;
    const CGuardNodeRecord* record = team->GetCurrentRecord();
    for (int c = 0; record != nullptr && c < kMaxAccessWayClusters; ++c) {
        if (!record->clusters[c].InUse())
            continue;
        const int watcher = scenario.WatcherOf(c);
        if (watcher < 0)
            continue;
        ++watched;
        const CVec3 from = scenario.Sample(watcher).position;
        const CVec3 way = record->clusters[c].nearest;
        const int box = EscortLevelBlockingBox(level, from, way, 0.0f);
        if (box >= 0)
            result.failures.push_back(name + "way " + std::to_string(c) + " at " + Where(way) +
                                      " is reported watched by escort " + std::to_string(watcher) + " at " +
                                      Where(from) + " through box " + std::to_string(box));
    }
    return watched;
}

} // namespace

std::vector<CPropertyLevel> PropertyLevels(int count, uint32_t firstSeed)
{
    std::vector<CPropertyLevel> levels;
    for (int i = 0; i < count; ++i) {
        const uint32_t seed = firstSeed + uint32_t(i);
        // Sides spread over the whole range: most small and middling, one in five large.
        const float t = float((seed * 37u) % 100u) / 99.0f;
        const float side = i % 5 == 4 ? kMaxLevelSide - 60.0f * t : kMinLevelSide + 70.0f * t;
        levels.push_back(CPropertyLevel{ELevelKind(i % kLevelKindCount), std::round(side), seed});
    }
    return levels;
}

bool RunEscortProperties(const std::vector<CPropertyLevel>& levels, const std::vector<int>& teamSizes,
                         const std::string& aiConfig, float settleSeconds, CPropertyResult& result,
                         std::string& error)
{
    result.settleSeconds = int(settleSeconds);
    for (const CPropertyLevel& which : levels) {
        CEscortLevel level;
        if (!GenerateEscortLevel(which.kind, which.side, which.seed, level, error)) {
            error = Name(which) + ": " + error;
            return false;
        }
        std::string line = Name(which) + ": watched";
        int before = -1;
        int beforeSize = 0;
        for (int size : teamSizes) {
            const int watched = RunOne(which, level, size, aiConfig, settleSeconds, result);
            line += " " + (watched < 0 ? std::string("refused") : std::to_string(watched));
            if (watched >= 0 && before >= 0 && watched < before)
                result.falls.push_back(Name(which) + ": " + std::to_string(before) + " ways watched with " +
                                       std::to_string(beforeSize) + " escort(s), " + std::to_string(watched) +
                                       " with " + std::to_string(size));
            if (watched >= 0) {
                before = watched;
                beforeSize = size;
            }
        }
        result.table += line + "\n";
    }
    return true;
}

std::string FormatPropertyResult(const CPropertyResult& result)
{
    std::string text = result.table;
    text += std::to_string(result.runs) + " runs, " + std::to_string(result.refused) +
            " refused before the start (with a message), " + std::to_string(result.failures.size()) +
            " failed checks, " + std::to_string(result.falls.size()) + " falls of the ways watched\n";
    for (const std::string& f : result.failures)
        text += "FAIL " + f + "\n";
    for (const std::string& f : result.falls)
        text += "FALL " + f + "\n";
    for (const std::string& r : result.refusals)
        text += "REFUSED " + r + "\n";
    return text;
}

} // namespace Zelk
