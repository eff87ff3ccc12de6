/*
 * Plays the escort scenario once per team size and turns the outcomes into a text table. Each size
 * gets its own scenario, stepped frame by frame first to the VIP's stop and then to the escorts'
 * rest, and the coverage counts are read off it before it is destroyed. The formatter works from
 * the stored results alone, where a negative time stands for an event that did not happen.
 */
#include "tools/escort-run/escort_study.h"
#include "ai/behaviours/wardel_team.h"
#include "ai/runtime/entity.h"
#include <cstdio>

namespace Zelk {

namespace {

bool AllSettled(const CEscortScenario& scenario)
{
    for (int i = 0; i < scenario.GetEscortCount(); ++i)
        if (!scenario.IsSettled(i))
            return false;
    return true;
}

} // namespace

bool EscortTeamSizeStudy(const CEscortLevel& level, const std::string& aiConfig,
                         const CEscortRunOptions& options, int from, int to, float settleLimit,
                         std::vector<CTeamSizeResult>& results, std::string& error)
{
    results.clear();
    if (from < 1 || to < from || to > kMaxEscortCount) {
        error = "team sizes must lie within 1.." + std::to_string(kMaxEscortCount);
        return false;
    }
    for (int size = from; size <= to; ++size) {
        // The copy keeps seed, step and the accessWays pointer. When the caller gives that
        // pointer, the first size computes the access ways and the later sizes reuse them.
        CEscortRunOptions run = options;
        run.escorts = size;
        CEscortScenario scenario;
        // A failed start ends the study, but the rows of the smaller sizes stay in results.
        if (!scenario.Start(level, aiConfig, run, error)) {
            error = std::to_string(size) + " escorts: " + error;
            return false;
        }
        while (scenario.GetVipStopTime() < 0.0f && scenario.GetTime() < run.seconds)
            scenario.Frame();
        CTeamSizeResult result;
        result.escorts = size;
        result.stopSeconds = scenario.GetVipStopTime();
        if (result.stopSeconds >= 0.0f) {
            // Counted from the stop, not from run.seconds: a VIP that stops at 25 s with a limit
            // of 20 leaves the escorts until 45 s.
            const float deadline = scenario.GetTime() + settleLimit;
            bool settled = AllSettled(scenario);
            while (!settled && scenario.GetTime() < deadline) {
                scenario.Frame();
                settled = AllSettled(scenario);
            }
            if (settled)
                result.settleSeconds = scenario.GetTime() - result.stopSeconds;
        }
        // Also done when the VIP never arrived, so such a row still names its unsettled escorts.
        for (int i = 0; i < scenario.GetEscortCount(); ++i)
            if (!scenario.IsSettled(i))
                result.unsettled.push_back(i);
        result.clusters = scenario.GetClusterCount();
        result.assigned = scenario.CountAssignedClusters();
        result.watched = scenario.CountWatchedClusters();
        result.directions = scenario.GetTeam()->GetSlotCount();
        results.push_back(result);
    }
    return true;
}

std::string FormatTeamSizeTable(const std::vector<CTeamSizeResult>& results)
{
    std::string table = "escorts  directions  watched/clusters  assigned  settled after  not settled\n";
    for (const CTeamSizeResult& r : results) {
        char line[160];
        char settle[32];
        // The stop is tested first, because settleSeconds is negative as well when the VIP never
        // arrived.
        if (r.stopSeconds < 0.0f)
            std::snprintf(settle, sizeof settle, "VIP never arrived");
        else if (r.settleSeconds < 0.0f)
            std::snprintf(settle, sizeof settle, "never");
        else
            std::snprintf(settle, sizeof settle, "%.1f s", double(r.settleSeconds));
        std::snprintf(line, sizeof line, "%7d  %10d  %7d/%-8d  %8d  %13s  ", r.escorts, r.directions,
                      r.watched, r.clusters, r.assigned, settle);
        table += line;
        if (r.unsettled.empty())
            table += "-";
        // Appended piece by piece: GCC 12 at -O3 warns falsely of a string built from "," + string.
        for (size_t i = 0; i < r.unsettled.size(); ++i) {
            if (i > 0)
                table += ',';
            table += "Soldier";
            table += std::to_string(r.unsettled[i]);
        }
        table += "\n";
    }
    return table;
}

} // namespace Zelk
