/*
 * Holds a table that gives numeric configuration keys their kind, range and unit, and checks the
 * text of a value against it. ConfigCheckNumber finds the key's row through ConfigFindNumberField,
 * reads the text as an int32 or a float as the row says, and compares the result with the row's
 * bounds. Keys without a row are only tested for a number that is not finite. The table is
 * constant and no other state is kept, so checks may run in any order.
 */
#include "ai/runtime/config_fields.h"

#include "ai/runtime/config_node.h"
#include "graphics/core/numbertext.h"

#include <cstdio>
#include <cstring>

namespace Zelk {

namespace {

// Bounds shared by many fields. No level of this system spans more than
// kFar metres, and no count of its objects comes near kCount.
constexpr double kFar = 10000.0;     // metres
// Far below the int32 limit, so whole values within this bound fit the int32_t they are read into.
constexpr double kCount = 65535.0;   // entities, teams, tasks, sounds, list entries
// Fields in milliseconds multiply this by 1000: Period goes up to 3600000, the same hour.
constexpr double kLongTime = 3600.0; // seconds
// Signed angles use it on both sides. MaxDeltaAngle runs from -360 to 720, because adding one turn
// to -360 gives 0 and taking one from 720 gives 360.
constexpr double kTurn = 360.0;      // degrees
constexpr double kSpeed = 100.0;     // metres per second
constexpr double kBodySize = 100.0;  // metres: a character's width or height
constexpr double kAstarNodes = 16777216.0;

// Columns are key, whole, lowExcluded, low, high and unit. The two flags are neighbouring bools,
// so swapping them still compiles but changes how the value is read. Every row leaves lowExcluded
// false, so a value equal to low is accepted, as with a Width of 0. A key without a row gets no
// range check at all.
constexpr SConfigNumberField kFields[] = {
    // The world.
    {"MaxEntity", true, false, 0, kCount, "entities"},
    {"MaxTeam", true, false, 0, kCount, "teams"},
    {"OneMeter", false, false, 0.001, 1000.0, "world units per metre"},
    {"Tpf", false, false, 0, 1000.0, "milliseconds per frame"},
    {"MaxAperiodicTask", true, false, 0, kCount, "tasks"},
    {"MaxPeriodicTask", true, false, 0, kCount, "tasks"},
    {"Priority", false, false, 0, 1000.0, "a priority"},
    {"MaxCall", true, false, 0, kCount, "calls per frame"},
    {"Period", false, false, 0, kLongTime * 1000.0, "milliseconds"},
    // Perception.
    {"ComputeInfoDelay", false, false, 0, kLongTime, "seconds"},
    {"ComputeCommonInfoDelay", false, false, 0, kLongTime, "seconds"},
    {"MaxWorldSounds", true, false, 0, kCount, "sounds"},
    {"NbReservedSoundsCombat", true, false, 0, kCount, "sounds"},
    {"NbReservedSoundsWorld", true, false, 0, kCount, "sounds"},
    {"NbReservedSoundsPlayer", true, false, 0, kCount, "sounds"},
    {"NbReservedSoundsDanger", true, false, 0, kCount, "sounds"},
    {"NbReservedSoundsCarcass", true, false, 0, kCount, "sounds"},
    {"NbReservedSoundsMeat", true, false, 0, kCount, "sounds"},
    {"NbReservedSoundsGarbage", true, false, 0, kCount, "sounds"},
    // Graphs and path objects.
    {"AstarMemory", true, false, 0, kAstarNodes, "nodes"},
    {"UpdateWithPathObjects", true, false, 0, 1, "a switch"},
    {"CoverageDistance", false, false, 0, kFar, "metres"},
    {"MaxNbPathObjects", true, false, 0, kCount, "path objects"},
    {"LinkedEdgeMax", true, false, 0, kCount, "edges"},
    {"MaxDeltaUp", false, false, 0, kFar, "world units"},
    // The path finder.
    {"DistMinNewGoal", false, false, 0, kFar, "metres"},
    {"DistGoal", false, false, 0, kFar, "metres"},
    {"DistStop", false, false, 0, kFar, "metres"},
    {"DistGoalSlowDown", false, false, 0, kFar, "metres"},
    {"DistSlowDown", false, false, 0, kFar, "metres"},
    {"MaxDeltaHeight", false, false, 0, kFar, "metres"},
    {"DistSubgoalMax", false, false, 0, kFar, "metres"},
    {"HoleHeight", false, false, 0, kFar, "metres"},
    {"HoleDistToEdge", false, false, 0, kFar, "metres"},
    {"WidthRatioForHoleDetection", false, false, 0, 100.0, "widths"},
    {"DynDelayTime", false, false, 0, kLongTime, "seconds"},
    {"DynRatioAttrRep", false, false, 0, 1000.0, "a ratio"},
    {"TimeMinTrigger", false, false, 0, kLongTime, "seconds"},
    {"TimeMaxTrigger", false, false, 0, kLongTime, "seconds"},
    {"MaxDeltaAngle", false, false, -kTurn, 2 * kTurn, "degrees"}, // brought into 0..360 by one turn
    {"NbMaxSubgoal", true, false, 0, kCount, "subgoals"},
    {"CpuPrudence", false, false, 0, 100.0, "deviations"},
    {"AvoidCpuPeaks", true, false, 0, 1, "a switch"},
    {"MaxPathSize", true, false, 0, kCount, "path points"},
    // Agents and teams.
    {"DistFromEntity", false, false, 0, kFar, "metres"},
    {"AngleFromEntity", false, false, -kTurn, kTurn, "degrees"},
    {"DistanceToVIP", false, false, 0, kFar, "metres"}, // the escort team holds it to its own bounds
    {"DangerousConeAngle", false, false, 0, kTurn, "degrees"},
    {"GunRange", false, false, 0, kFar, "metres"},
    {"MaxInaccuracy", false, false, 0, 180.0, "degrees"},
    {"AimAtTargetInterval", false, false, 0, kLongTime, "seconds"},
    {"ComputeDestInterval", false, false, 0, kLongTime, "seconds"},
    {"PathLength", true, false, 0, kCount, "path points"},
    {"MaxPointsToFlee", true, false, 1, kCount, "points"},
    {"MaxEntitiesToFlee", true, false, 1, kCount, "entities"},
    {"MaxDangerousEntities", true, false, 1, kCount, "entities"},
    {"DistanceContact", false, false, 0, kFar, "metres"},
    {"DistanceClose", false, false, 0, kFar, "metres"},
    {"DistanceFar", false, false, 0, kFar, "metres"},
    {"ImprecisionDist", false, false, 0, kFar, "metres"},
    {"SlowDist", false, false, 0, kFar, "metres"},
    // Entities of the test host and the tools.
    {"StartX", false, false, -kFar, kFar, "metres"},
    {"StartY", false, false, -kFar, kFar, "metres"},
    {"StartZ", false, false, -kFar, kFar, "metres"},
    {"StartHeading", false, false, -kTurn, kTurn, "degrees"},
    {"TargetX", false, false, -kFar, kFar, "metres"},
    {"TargetY", false, false, -kFar, kFar, "metres"},
    {"TargetZ", false, false, -kFar, kFar, "metres"},
    {"Speed", false, false, 0, kSpeed, "metres per second"},
    {"ArriveDistance", false, false, 0, kFar, "metres"},
    {"Fail", true, false, 0, 1, "a switch"},
    {"MaxSpeed", false, false, 0, kSpeed, "metres per second"},
    {"Width", false, false, 0, kBodySize, "metres"}, // 0: a body that walks as a point
    {"Height", false, false, 0.01, kBodySize, "metres"},
    {"TeamSide", true, false, -1, kCount, "a side"},
    {"Flags", true, false, 0, 2147483647.0, "a flag word"},
    {"Seconds", false, false, 0, 86400.0, "seconds"},
};

} // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. The search is linear and stops at the first match.
const SConfigNumberField* ConfigFindNumberField(const char* key)
{
    for (const SConfigNumberField& field : kFields) {
        if (key && std::strcmp(field.key, key) == 0) {
            return &field;
        }
    }
    return nullptr;
}

// The buffer why is written only on refusal; after a true result it still holds whatever the
// caller left there.
bool ConfigCheckNumber(const char* key, const char* value, char* why, std::size_t size)
{
    const SConfigNumberField* field = ConfigFindNumberField(key);
    if (!field) {
        // A key without a row may hold ordinary text, so only text that is a non-finite number as
        // a whole is refused: "Patrol" and a null value pass, "1e39" does not.
        if (!ConfigIsNonFiniteNumber(value)) {
            return true;
        }
        // The precisions keep at most 63 characters of the key and 40 of the value, so a long
        // value cannot crowd out the reason that follows it.
        std::snprintf(why, size, "<%.63s> holds \"%.40s\", which is not a finite number", key ? key : "",
                      value ? value : "");
        return false;
    }
    double number = 0.0;
    // Kept apart from number, because number stays 0 after a failed read and 0 lies inside many of
    // the ranges.
    bool read = false;
    if (field->whole) {
        int32_t whole = 0;
        read = NumberTextReadInt(value, &whole);
        // A double holds every int32 exactly, so whole numbers reach the comparison unrounded.
        number = whole;
    } else {
        float real = 0.0f;
        read = NumberTextReadFloat(value, &real);
        number = real;
    }
    // A real is compared as the float it is read into: "0.01" is at a bound of 0.01.
    const double low = field->whole ? field->low : double(float(field->low));
    // Rounded like low, so both ends match the precision of the value. Height shows why: 0.01
    // becomes about 0.0099999998 as a float, which is less than the double 0.01, so an unrounded
    // bound would refuse the text "0.01".
    const double high = field->whole ? field->high : double(float(field->high));
    const bool aboveLow = field->lowExcluded ? number > low : number >= low;
    // A NaN fails both comparisons and an infinity fails one of them, so neither passes even if
    // the reader accepts it.
    if (read && aboveLow && number <= high) {
        return true;
    }
    // Prints the bounds as the table has them, not the rounded ones, so the reader sees 0.01 and
    // not 0.009999999776. For MaxEntity holding "70000" the message ends with: which is not a
    // whole number from 0 to 65535 (entities). The key cannot be null here, since a null key finds
    // no field.
    std::snprintf(why, size, "<%.63s> holds \"%.40s\", which is not a %s number %s %.10g %s %.10g (%s)", key,
                  value ? value : "", field->whole ? "whole" : "finite",
                  field->lowExcluded ? "above" : "from", field->low,
                  field->lowExcluded ? "and at most" : "to", field->high, field->unit);
    return false;
}

} // namespace Zelk
