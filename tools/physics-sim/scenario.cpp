/*
 * Carries a scenario from its name to its printed and written results. RunScenarioCommand runs the
 * named scene and passes the finished report to ReportScenario, which scenarios with their own
 * runner can call directly. The report is read and not changed: the summary goes to standard
 * output first, then the plot is written, then the CSV.
 */
#include "tools/physics-sim/scenario.h"

#include <cinttypes>
#include <cstdio>

#include "platform/win32/wholefile.h"
#include "tools/physics-sim/heightplot.h"

namespace {

// One column per body, one row per step. The header counts `bodies` while the rows follow
// `heights`, so both must hold the same bodies in the same order.
bool WriteCsv(const ScenarioReport& report, const std::string& path, std::string* error)
{
    OutputFile output;
    if (!OutputFileOpen(path.c_str(), &output, error)) {
        return false;
    }
    FILE* file = output.file;
    std::fprintf(file, "step");
    for (size_t i = 0; i < report.bodies.size(); ++i) {
        std::fprintf(file, ",y%zu", i);
    }
    std::fprintf(file, "\n");
    for (size_t n = 0; n < report.heights.size(); ++n) {
        // Numbered from 1, so row 100 is the state after the hundredth step.
        std::fprintf(file, "%zu", n + 1);
        for (float y : report.heights[n]) {
            std::fprintf(file, ",%.6f", static_cast<double>(y));
        }
        std::fprintf(file, "\n");
    }
    // Finishing the file can fail after the rows were printed, so its result decides the
    // function's.
    return OutputFileFinish(&output, error);
}

} // namespace

int RunScenarioCommand(const std::string& name, const ScenarioOptions& options, const std::string& svgPath,
                       const std::string& csvPath)
{
    ScenarioReport report = RunScenario(name, options);
    if (!report.known) {
        std::fprintf(stderr, "physics-sim: unknown scenario %s\n", name.c_str());
        // 2 sets an unknown name apart from the 1 of a failed write.
        return 2;
    }
    return ReportScenario(name, report, svgPath, csvPath);
}

int ReportScenario(const std::string& name, const ScenarioReport& report, const std::string& svgPath,
                   const std::string& csvPath)
{
    std::printf("%s: %zu steps at 60 Hz, gravity (0, -10, 0)\n", name.c_str(), report.heights.size());
    for (size_t i = 0; i < report.bodies.size(); ++i) {
        const auto& b = report.bodies[i];
        std::printf("body %zu: position (%.4f, %.4f, %.4f), %s", i, static_cast<double>(b.position.x),
                    static_cast<double>(b.position.y), static_cast<double>(b.position.z),
                    b.asleep ? "asleep" : "awake");
        if (b.asleep) {
            std::printf(" since step %d", b.sleptAt);
        }
        std::printf("\n");
    }
    std::printf("largest penetration %.4f m\n", static_cast<double>(report.penetration));
    std::printf("iteration maxima: position pass %u, velocity pass %u\n", report.maxA, report.maxB);
    std::printf("state hash %016" PRIx64 "\n", report.hash);
    if (!svgPath.empty()) {
        std::string error;
        // A failed plot returns at once and the CSV is not tried; a failed CSV leaves the finished
        // plot in place.
        if (!WriteHeightPlot(report, name, svgPath, &error)) {
            std::fprintf(stderr, "physics-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("plot written to %s\n", svgPath.c_str());
    }
    std::string error;
    if (!csvPath.empty() && !WriteCsv(report, csvPath, &error)) {
        std::fprintf(stderr, "physics-sim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
