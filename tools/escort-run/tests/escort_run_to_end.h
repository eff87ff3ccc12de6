// For the escort scenario tests: a started scenario run to its end, and how far each escort
// walked in its last second (a settled team walks nowhere).
#pragma once
#include "tools/escort-run/escort_scenario.h"
#include "tools/escortlevel/escort_level.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Zelk {

/// The horizontal distance between a and b.
float FlatDistance(const CVec3& a, const CVec3& b);
/// Runs every frame of options.seconds; the horizontal distance each escort walked in the
/// last second.
std::vector<float> RunToEnd(CEscortScenario& scenario, const CEscortRunOptions& options);
/// A level run to its end: the level parsed, the scenario run on it, and how far each escort
/// walked in the last second (as RunToEnd gives it).
struct CLevelRun
{
    CEscortLevel level;
    CEscortScenario scenario;
    std::vector<float> moved;
};
/// Parses the level `text`, starts a scenario on it with `ai`, `escorts` escorts and the
/// project's other defaults, and runs it for `seconds`; fails, saying why, when the level or
/// the start is refused or the VIP never reached its stop.
::testing::AssertionResult RunLevelToEnd(const std::string& text, const std::string& ai, int escorts,
                                         float seconds, CLevelRun& run);

} // namespace Zelk
