// For the escort scenario tests: a started scenario run to its end, and how far each escort
// walked in its last second (a settled team walks nowhere).
#pragma once
#include "tools/escort-run/escort_scenario.h"
#include <vector>

namespace Zelk {

/// The horizontal distance between a and b.
float FlatDistance(const CVec3& a, const CVec3& b);
/// Runs every frame of options.seconds; the horizontal distance each escort walked in the
/// last second.
std::vector<float> RunToEnd(CEscortScenario& scenario, const CEscortRunOptions& options);

} // namespace Zelk
