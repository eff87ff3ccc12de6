// The escort property run: generated levels of every kind and many sizes, each run
// with several team sizes, checked with the run's own geometry rather than the escort
// team's report. On every level and size: each escort from which the VIP can be walked
// to ends within kPropertyNear of its guard point or of the VIP and did not stand still
// the whole run; no escort and no guard point lies inside a box; every access way
// reported watched has a clear line from its escort; the ways watched do not fall when
// escorts are added; a level that cannot run is refused with a message before it starts.
#pragma once
#include "tools/escort-run/escort_scenario.h"
#include "tools/levelgen/level_generator.h"
#include <string>
#include <vector>

namespace Zelk {

/// Metres from its guard point or the VIP within which an escort counts as arrived.
inline constexpr float kPropertyNear = 3.0f;

struct CPropertyLevel
{
    ELevelKind kind;
    float side;
    uint32_t seed;
};

struct CPropertyResult
{
    int runs = 0;    // level and team size pairs started
    int refused = 0; // pairs refused before the run, with a message
    int settleSeconds = 0;
    std::vector<std::string> failures; // one line each: level, team size, what failed
    std::vector<std::string> falls;    // watched ways that fell as the team grew
    std::vector<std::string> refusals; // level and message of each refusal
    std::string table;                 // a line per level: watched ways per team size
};

/// `count` levels: the kinds in turn, sides from kMinLevelSide to kMaxLevelSide spread
/// by the seed, seeds from `firstSeed`.
std::vector<CPropertyLevel> PropertyLevels(int count, uint32_t firstSeed);
/// Runs every level with every team size (the route's length at walking pace plus
/// `settleSeconds`) and checks the properties above. False only when a level cannot be
/// generated (error).
bool RunEscortProperties(const std::vector<CPropertyLevel>& levels, const std::vector<int>& teamSizes,
                         const std::string& aiConfig, float settleSeconds, CPropertyResult& result,
                         std::string& error);
/// The result as text: counts, then every failure, fall and refusal.
std::string FormatPropertyResult(const CPropertyResult& result);

} // namespace Zelk
