/*
 * Carries out a scenario run for the command line: it settles the data folder, makes the output
 * folder, runs the scenario, prints its report and writes the table and the picture. The first
 * failure ends the command with a message and status 1.
 */
#include "tools/ai-run/agent_scenario_command.h"

#include "tools/common/toolfiles.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace Zelk {

namespace {

bool WriteText(const std::string& path, const std::string& text, std::string* error)
{
    return ToolWriteFile(path, text.data(), text.size(), error);
}

} // namespace

int RunAgentScenarioCommand(CAgentScenarioOptions options, const std::string& out)
{
    // The options are a copy, so the caller's stay unchanged. "agents/./hide" yields the name
    // "hide".
    if (options.dataDir.empty())
        options.dataDir = std::string(OLAI_AGENT_DATA_DIR) + "/" +
                          std::filesystem::path(options.scenarioDir).lexically_normal().filename().string();
    std::string error;
    // Made before the run, so an unusable folder is reported without simulating first.
    if (!ToolMakeFolder(out, &error)) {
        std::fprintf(stderr, "ai-run: %s\n", error.c_str());
        return 1;
    }
    CTestHost host;
    CAgentScenarioResult result;
    if (!RunAgentScenario(host, options, &result, error)) {
        std::fprintf(stderr, "ai-run: %s\n", error.c_str());
        return 1;
    }
    std::fputs(result.report.c_str(), stdout);
    // Stops at the first failed write, so the message belongs to that file.
    if (!WriteText(out + "/trajectory.csv", AgentScenarioCsv(result), &error) ||
        !WriteText(out + "/trajectory.svg", AgentScenarioSvg(result), &error)) {
        std::fprintf(stderr, "ai-run: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s/trajectory.csv and trajectory.svg\n", out.c_str());
    return 0;
}

} // namespace Zelk
