// levelgen: writes a generated escort level (the format escort-run reads).
// "levelgen --help" lists the kinds and options.
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_output.h"
#include "tools/common/toolfiles.h"
#include "tools/levelgen/level_generator.h"
#include <cstdio>

namespace {

// Turns the command line into one generated level and writes it as text. The kind's name is
// resolved to its enumerator, the generator fills the level from kind, side and seed, and the text
// goes to a file or standard output. The status is 2 for an unknown kind and 1 when generating or
// writing the file fails.
int Main(int argc, char** argv)
{
    std::string kindName = "ring-rooms";
    float side = 30.0f;
    uint32_t seed = 1;
    std::string out;
    std::string kinds;
    // Casting the index to the enum relies on the enumerators running from 0 without gaps and on
    // kLevelKindCount matching them. The joined list serves both the help text and the error
    // below.
    for (int k = 0; k < Zelk::kLevelKindCount; ++k)
        kinds += std::string(k > 0 ? ", " : "") + Zelk::LevelKindName(Zelk::ELevelKind(k));
    ToolCli::App app("Writes a generated level for escort-run: walls, the VIP's route and escort starts.",
                     "levelgen");
    app.add_option("--kind", kindName, "kind of level: " + kinds)->capture_default_str();
    app.add_option("--side", side, "the level's longer side in metres")
        ->check(ToolCli::FiniteRange(double(Zelk::kMinLevelSide), double(Zelk::kMaxLevelSide)))
        ->capture_default_str();
    app.add_option("--seed", seed, "seed: the same kind, side and seed give the same level")
        ->check(ToolCli::Range(uint32_t(0), UINT32_MAX))
        ->capture_default_str();
    app.add_option("--out", out, "level file to write (standard output when absent)");
    int status = 0;
    if (!ToolCli::Parse(app, argc, argv, &status))
        return status;
    Zelk::ELevelKind kind{};
    // The option takes any string, so an unknown name is caught only here.
    if (!Zelk::LevelKindFromName(kindName, kind)) {
        std::fprintf(stderr, "levelgen: --kind: \"%s\" is none of %s\n", kindName.c_str(), kinds.c_str());
        return 2;
    }
    Zelk::CEscortLevel level;
    std::string error;
    if (!Zelk::GenerateEscortLevel(kind, side, seed, level, error)) {
        std::fprintf(stderr, "levelgen: %s\n", error.c_str());
        return 1;
    }
    char comment[160];
    // %g drops the float's rounding tail: 13.7f, held as about 13.6999998, is written as 13.7, and
    // 30 as 30.
    std::snprintf(comment, sizeof comment, "levelgen --kind %s --side %g --seed %u", kindName.c_str(),
                  double(side), unsigned(seed));
    const std::string text = Zelk::EscortLevelText(level, comment);
    if (out.empty()) {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (!ToolWriteFile(out, text.data(), text.size(), &error)) {
        std::fprintf(stderr, "levelgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return ToolCli::Run("levelgen", Main, argc, argv);
}
