// escort-run: the escort scenario, headless. A VIP walks the level's route and
// stops; the escorts guard it. Prints a report per second and a summary, and
// writes a CSV trace and an SVG picture. With --team-sizes it runs the scenario
// once per team size instead and prints a table of the coverage reached. With
// --ais it reads the AI configuration and its graphs from an ".AIS" file (as
// the demo does) instead of building the graphs over the level. With
// --property-run N it generates N levels and checks the escorts' properties on
// each with teams of 1, 2, 4, 8, 16 and 32 (see escort_property.h).
// "escort-run --help" lists the options.
#include "ai/runtime/ais_reader.h"
#include "ai/runtime/text_config.h"
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_output.h"
#include "tools/common/toolfiles.h"
#include "tools/escort-run/escort_property.h"
#include "tools/escort-run/escort_scenario.h"
#include "tools/escort-run/escort_study.h"
#include <cstdio>

namespace {

// Handed to EscortTeamSizeStudy as its settleLimit, so it applies to each team size separately.
constexpr float kSettleLimit = 20.0f;   // seconds after the VIP's stop that a study waits
constexpr float kPropertySlack = 30.0f; // seconds a property run goes on after the VIP's walk

bool WriteText(const std::string& name, const std::string& text, std::string* error)
{
    return ToolWriteFile(name, text.data(), text.size(), error);
}

// "A-B" or "A" into from..to; false when it is neither.
bool ParseSizes(const std::string& text, int& from, int& to)
{
    // The trailing %c catches leftover text. "4-8" fills two fields and passes; "4-8x" fills
    // three, then the second pattern reads 4 and '-', which is two fields instead of one, so it is
    // refused. A lone "4" fills one field in both and becomes 4 to 4. A negative number parses
    // too, so the caller must check the range.
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d-%d%c", &from, &to, &tail) == 2)
        return true;
    if (std::sscanf(text.c_str(), "%d%c", &from, &tail) == 1) {
        to = from;
        return true;
    }
    return false;
}

// Picks one of three jobs after parsing: a property run, a team size study or a single recorded
// run. The first two return before a scenario is created here. A bad level kind or team size range
// returns 2; a file, start or property check that fails returns 1.
int Main(int argc, char** argv)
{
    std::string levelName = "data/escort/level.txt";
    std::string aiName = "data/escort/escort_ai.txt";
    std::string aisName;
    std::string out = "build/escort";
    std::string dataDir;
    std::string teamSizes;
    int propertyLevels = 0;
    Zelk::CEscortRunOptions options;
    ToolCli::App app(
        "The escort scenario, headless: a VIP walks the level's route and stops; the escorts guard "
        "every way of access to it.",
        "escort-run");
    app.add_option("--level", levelName, "level text file")->capture_default_str();
    // The option is kept so that --ais can exclude it below: the configuration comes from one
    // source or the other.
    ToolCli::Option* ai = app.add_option("--ai", aiName, "AI configuration text")->capture_default_str();
    app.add_option("--escorts", options.escorts, "number of escorts")
        ->check(ToolCli::Range(1, Zelk::kMaxEscortCount))
        ->capture_default_str();
    app.add_option("--seconds", options.seconds, "simulated time (a study: at most this until the VIP stops)")
        ->check(ToolCli::FiniteRange(0.0, 3600.0))
        ->capture_default_str();
    app.add_option("--seed", options.seed, "seed of the project's random generator")
        ->check(ToolCli::Range(uint32_t(0), UINT32_MAX))
        ->capture_default_str();
    app.add_option("--out", out, "folder for escort-trace.csv and escort.svg")->capture_default_str();
    app.add_option("--write-data", dataDir, "also write the level's navigation data into this folder");
    ToolCli::Option* sizes =
        app.add_option("--team-sizes", teamSizes,
                       "run once per team size (\"1-16\" or \"4\") and print the coverage table instead");
    app.add_option("--ais", aisName,
                   "\".AIS\" file with the AI configuration and the graphs as raw data (in place of --ai)")
        ->excludes(ai)
        ->excludes(sizes);
    app.add_option(
           "--property-run", propertyLevels,
           "generate this many levels (seeds from --seed) and check the escorts' properties on each "
           "with 1, 2, 4, 8, 16 and 32 escorts; exit 1 on any failed check or fall of the ways watched")
        ->check(ToolCli::Range(1, 10000))
        ->excludes(sizes);
    std::string kindName;
    app.add_option("--property-kind", kindName,
                   "with --property-run: levels of this kind only (levelgen's names)");
    int status = 0;
    // The parser sets the exit status itself when it ends the program here.
    if (!ToolCli::Parse(app, argc, argv, &status))
        return status;
    // Stays -1 when no kind was named, and is passed in that form to PropertyLevels.
    int onlyKind = -1;
    Zelk::ELevelKind kind{};
    if (!kindName.empty()) {
        if (!Zelk::LevelKindFromName(kindName, kind)) {
            std::fprintf(stderr, "escort-run: --property-kind: \"%s\" is no level kind\n", kindName.c_str());
            return 2;
        }
        onlyKind = int(kind);
    }
    int from = 0;
    int to = 0;
    // The range is tested only after ParseSizes has succeeded, so from and to hold parsed values
    // by then. The same limits are checked in EscortTeamSizeStudy, but failing here comes before
    // any file is read and can name the option.
    if (!teamSizes.empty() &&
        (!ParseSizes(teamSizes, from, to) || from < 1 || to < from || to > Zelk::kMaxEscortCount)) {
        std::fprintf(stderr, "escort-run: --team-sizes: \"%s\" is not A-B with 1 <= A <= B <= %d\n",
                     teamSizes.c_str(), Zelk::kMaxEscortCount);
        return 2;
    }

    Zelk::CEscortLevel level;
    std::string error;
    std::string aiConfig;
    // Comes before the level is loaded, because the levels are generated from the seed and --level
    // plays no part. The configuration is read first, as the run needs its text; a failure of
    // either step leaves its message in error.
    if (propertyLevels > 0) {
        Zelk::CPropertyResult result;
        if (!ToolReadText(aiName, Zelk::kMaxConfigTextLength, &aiConfig, &error) ||
            !Zelk::RunEscortProperties(Zelk::PropertyLevels(propertyLevels, options.seed, onlyKind),
                                       {1, 2, 4, 8, 16, 32}, aiConfig, kPropertySlack, result, error,
                                       [](const std::string& done) {
                                           // Each level as it ends: a long run shows its progress.
                                           std::fputs(done.c_str(), stderr);
                                           std::fflush(stderr);
                                       })) {
            std::fprintf(stderr, "escort-run: %s\n", error.c_str());
            return 1;
        }
        std::fputs(Zelk::FormatPropertyResult(result).c_str(), stdout);
        // Failed checks still print their result to stdout and only change the exit status, unlike
        // a run that could not be carried out, which prints an error to stderr.
        return Zelk::PropertyResultPassed(result) ? 0 : 1;
    }
    if (!Zelk::EscortLevelLoad(levelName.c_str(), level, error)) {
        std::fprintf(stderr, "escort-run: %s\n", error.c_str());
        return 1;
    }
    // Declared before the scenario on purpose: StartFromAis reads these bytes in place, and locals
    // are destroyed in reverse order, so the buffer outlives the scenario. It must not be resized
    // or moved once the scenario has started.
    std::vector<uint8_t> ais;
    const bool fromAis = !aisName.empty();
    // Just one of the two buffers is filled, and fromAis selects the matching start call further
    // down.
    if (fromAis ? !ToolReadFile(aisName, Zelk::kMaxAisFileSize, &ais, &error)
                : !ToolReadText(aiName, Zelk::kMaxConfigTextLength, &aiConfig, &error)) {
        std::fprintf(stderr, "escort-run: %s\n", error.c_str());
        return 1;
    }
    // aiConfig is sure to be filled here, since --ais and --team-sizes exclude each other.
    if (!teamSizes.empty()) {
        std::vector<Zelk::CTeamSizeResult> results;
        if (!Zelk::EscortTeamSizeStudy(level, aiConfig, options, from, to, kSettleLimit, results, error)) {
            std::fprintf(stderr, "escort-run: %s\n", error.c_str());
            return 1;
        }
        std::printf("escort-run: coverage by team size on %s\n%s", levelName.c_str(),
                    Zelk::FormatTeamSizeTable(results).c_str());
        return 0;
    }

    Zelk::CEscortScenario scenario;
    if (fromAis ? !scenario.StartFromAis(level, ais, options, error)
                : !scenario.Start(level, aiConfig, options, error)) {
        std::fprintf(stderr, "escort-run: %s: %s\n", fromAis ? aisName.c_str() : aiName.c_str(),
                     error.c_str());
        return 1;
    }
    // Tells the user whether the file's own graphs were used. If it held two of the three, the
    // count is 1 and the second message is printed.
    if (fromAis && scenario.GetBuiltGraphCount() == 0)
        std::printf("escort-run: AI configuration and all 3 graphs loaded from %s\n", aisName.c_str());
    else if (fromAis)
        std::printf("escort-run: AI configuration from %s; %d of the 3 graphs were not in it and were built "
                    "over the level\n",
                    aisName.c_str(), scenario.GetBuiltGraphCount());
    // Needs a started scenario but not a finished run, so it comes before Run and a failed write
    // ends the program without simulating.
    if (!dataDir.empty()) {
        if (!scenario.WriteData(dataDir, error)) {
            std::fprintf(stderr, "escort-run: %s\n", error.c_str());
            return 1;
        }
        std::printf("escort-run: navigation data written into %s\n", dataDir.c_str());
    }
    std::string report;
    // Run collects the whole report in the string, so nothing of it appears until the simulation
    // has ended.
    scenario.Run(&report);
    std::fputs(report.c_str(), stdout);
    std::puts(scenario.Summary().c_str());
    // The folder has to exist before the two files are written into it.
    if (!ToolMakeFolder(out, &error)) {
        std::fprintf(stderr, "escort-run: %s\n", error.c_str());
        return 1;
    }
    const std::string csv = out + "/escort-trace.csv";
    const std::string svg = out + "/escort.svg";
    // The trace is written first; if that fails, the picture is not attempted and error keeps the
    // message of the first failure.
    if (!WriteText(csv, Zelk::CEscortScenario::GetTraceHeader() + scenario.GetTrace(), &error) ||
        !WriteText(svg, scenario.MakeSvg(), &error)) {
        std::fprintf(stderr, "escort-run: %s\n", error.c_str());
        return 1;
    }
    std::printf("escort-run: trace %s, picture %s\n", csv.c_str(), svg.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return ToolCli::Run("escort-run", Main, argc, argv);
}
