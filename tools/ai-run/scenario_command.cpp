// ai-run --scenario: runs the path-finding scenario and writes its trajectory
// (CSV) and a picture (SVG) into a folder.
#include "tools/ai-run/scenario_command.h"

#include "tools/ai-run/scenario.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace Zelk {

int RunScenarioCommand(const std::string& folder, int frames, float step)
{
    std::error_code error;
    // This form reports through the error code instead of throwing. The code is left unread
    // because a missing folder makes the CSV fail to open below, with a reason to print.
    std::filesystem::create_directories(folder, error);
    CTestHost host;
    ScenarioResult result;
    if (!RunPathScenario(host, frames, step, &result)) {
        std::fprintf(stderr, "ai-run: the scenario could not start\n");
        return 1;
    }
    const std::string csv = folder + "/trajectory.csv";
    const std::string svg = folder + "/trajectory.svg";
    std::string why;
    if (!WriteScenarioCsv(result, csv, &why) || !WriteScenarioSvg(result, svg, &why)) {
        std::fprintf(stderr, "ai-run: %s\n", why.c_str());
        return 1;
    }
    // Both files are already written here, so a run that never arrived can still be looked at,
    // although the exit code is 1.
    if (result.arrivedFrame < 0) {
        std::printf("not arrived after %d frames\n", frames);
        return 1;
    }
    std::printf("arrived on frame %d\n", result.arrivedFrame);
    return 0;
}

} // namespace Zelk
