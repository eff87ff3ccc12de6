// The escort property run: generated levels of every kind and many sizes, each run
// with several team sizes, checked with the level's own geometry rather than the
// escort team's report or the move graph under test. On every level and size:
//  - each escort that the boxes let walk from its start to the VIP (CEscortReach) ends
//    within kPropertyNear of its guard point; one without a guard point ends within
//    kPropertyNear of the VIP, or walks no further to it than kPropertyPlaceSlack beyond
//    the nearest free spot that the others left (a body fits there clear of the boxes and
//    out of doorways, kPropertyVipRoom from the VIP and a body width from every other
//    escort; walks over free floor, up to kPropertyWalkReach from the VIP; a spot the
//    escort reaches only through the standing VIP's body, where it plugs a narrow way,
//    is left to those on its side); and it did not stand still the whole run;
//  - no two escorts end closer than kPropertyApart; no escort and no guard point lies
//    inside a box, no guard point off the level's area; every access way reported watched
//    has a clear line from its escort;
//  - the team settles (no escort faster than kPropertyStill) before the run ends, and
//    within kPropertySettle of the VIP's stop (and the time a long walk takes) when every
//    escort started within kPropertyStartNear of the VIP's last point;
//  - the ways watched do not fall when escorts are added (a fall is a failure); a way
//    counts as watched when any escort at rest sees it in clear line;
//  - once the team holds as many escorts as ways, every way that a body on free floor
//    joined to the VIP, within the guard distance of it, sees in clear line is watched;
//  - a team watches at least one of the VIP's ways, where free floor joined to the VIP
//    within the guard distance of a way sees it in clear line (a team that watches nothing
//    fails, wherever its ways lie);
//  - every opening (a gap a body passes, no deeper than 1 m) that the VIP's access-ways
//    node sees and that leads to floor hidden from it gives the node an access way;
//  - a level that cannot run is refused with a message before it starts.
// A run lasts the VIP's walk along its route plus the settling time, and while the team still
// moves then, as long as a walk across the level at the escorts' top speed beyond it.
#pragma once
#include "tools/escort-run/escort_scenario.h"
#include "tools/escortlevel/escort_reach.h"
#include "tools/levelgen/level_generator.h"
#include <functional>
#include <string>
#include <vector>

namespace Zelk {

class CAccessWaysData;
class CSpatialGraph;

/// Metres from its guard point or the VIP within which an escort counts as arrived.
inline constexpr float kPropertyNear = 3.0f;
/// Metres a spare escort may walk to the VIP beyond the walk from the nearest free spot.
inline constexpr float kPropertyPlaceSlack = 0.5f;
/// Boxes this near on both sides of a spot make it narrow: a doorway, unless it goes on
/// as narrow as far both ways (an aisle). Metres.
inline constexpr float kPropertyDoorway = 0.8f;
/// Metres from the VIP (straight) within which the walks to it are measured; a spare
/// further is as far as any.
inline constexpr float kPropertyWalkReach = 25.0f;
/// Metres from the VIP within which no spot counts as free floor for a spare: the VIP's
/// body and room to turn and step off without pushing an escort.
inline constexpr float kPropertyVipRoom = 0.9f;
/// Least distance between two escorts at the end (metres).
inline constexpr float kPropertyApart = 0.5f;
/// Fastest an escort of a settled team moves (metres a second).
inline constexpr float kPropertyStill = 0.1f;
/// Seconds after the VIP's stop by which a team that started near it has settled; an escort
/// that ends further than kPropertyWalkReach from where it stood at the stop is given the
/// time to walk the rest at the escorts' top speed as well (a guard sent back to the one door
/// of a long room).
inline constexpr float kPropertySettle = 20.0f;
/// Metres from the VIP's last point within which every escort must start for that.
inline constexpr float kPropertyStartNear = 30.0f;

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
    std::vector<std::string> falls;    // watched ways that fell as the team grew (failures too)
    std::vector<std::string> refusals; // level and message of each refusal
    std::string table;                 // a line per level: watched ways per team size
    std::vector<int> watched;          // the same, level after level (-1: refused)
};

/// `count` levels: the kinds in turn, sides from kMinLevelSide to kMaxLevelSide spread
/// by the seed and off the whole metre, seeds from `firstSeed`; only levels of `onlyKind`
/// when it is a kind (0 .. kLevelKindCount - 1).
std::vector<CPropertyLevel> PropertyLevels(int count, uint32_t firstSeed, int onlyKind = -1);
/// Runs every level with every team size (the route's length at walking pace plus
/// `settleSeconds`) and checks the properties above. False only when a level cannot be
/// generated (error).
/// `onLevel`, when given, gets each level's table line (and its failures) as it is done.
bool RunEscortProperties(const std::vector<CPropertyLevel>& levels, const std::vector<int>& teamSizes,
                         const std::string& aiConfig, float settleSeconds, CPropertyResult& result,
                         std::string& error,
                         const std::function<void(const std::string&)>& onLevel = nullptr);
/// True when a body standing on free floor joined to the VIP, within `within` metres of
/// `centre` (spots 0.2 m apart), sees `way` in clear line, as the level's boxes tell it.
bool PropertyWayInSight(const CEscortLevel& level, const CEscortReach& reach, const CVec3& vip,
                        const CVec3& centre, float within, const CVec3& way);
/// The middles of the openings (gaps a body passes, at most 3 m wide and 1 m deep, from
/// the level's boxes) that node `node` of the ways graph sees in clear line, that lead to
/// floor hidden from it and that give the node no access way: none of its ways' arcs runs
/// within 1.5 m of the opening, nor does any way lie within the generator's 10 degrees of
/// the opening's direction.
std::vector<CVec3> PropertyOpeningsWithoutWay(const CEscortLevel& level, const CSpatialGraph& graph,
                                              const CAccessWaysData& ways, int32_t node);
/// True when the result holds no failed check and no fall.
bool PropertyResultPassed(const CPropertyResult& result);
/// The result as text: counts, then every failure, fall and refusal.
std::string FormatPropertyResult(const CPropertyResult& result);

} // namespace Zelk
