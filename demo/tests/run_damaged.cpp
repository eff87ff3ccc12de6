// The demo program on damaged copies of the sample data: each data root is
// the sample one with one file replaced (links to everything else), and the
// program, run headless for a few frames, must end by itself with its exit
// code and its message, without a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "testing/textfile.h"
#include "testing/textpattern.h"

namespace {

namespace fs = std::filesystem;

struct Damage
{
    const char* name;
    /// What replaces the sample "config.xml" (given the sample's text).
    std::string (*config)(const std::string& sample);
    /// A damaged file under "damaged/" (empty: none), made from the sample
    /// file `from` by `damage`.
    const char* damaged;
    const char* from;
    std::string (*damage)(const std::string& sample);
    int exitCode;
    /// Text that the program's output must hold (empty: nothing asked).
    const char* message;
};

std::string Replace(const std::string& text, const char* pattern, const std::string& by)
{
    return TextPatternReplace(text, pattern, by);
}

std::string NoDamage(const std::string& sample)
{
    return sample;
}

// What the demo needs and cannot have ends the run with exit code 1 after
// its error box, which names the file and what is wrong with it.
const Damage kDamages[] = {
    {"ais-missing", [](const std::string& s) { return Replace(s, "data/wardels\\.ais", "data/none.ais"); },
     "", "", NoDamage, 1, "Wardels: the AI data data/none.ais cannot be opened"},
    {"ais-cut", [](const std::string& s) { return Replace(s, "data/wardels\\.ais", "damaged/wardels.ais"); },
     "damaged/wardels.ais", "data/wardels.ais", [](const std::string& s) { return s.substr(0, 4096); }, 1,
     "Wardels: the AI data damaged/wardels.ais is damaged: "},
    // The tree is whole, the last raw block (the access ways) is not, by 100 bytes or by
    // its last byte: the message names the block and where the file ends, not what its
    // user makes of the data left out (no escort team).
    {"ais-raw-cut",
     [](const std::string& s) { return Replace(s, "data/wardels\\.ais", "damaged/wardels.ais"); },
     "damaged/wardels.ais", "data/wardels.ais",
     [](const std::string& s) { return s.substr(0, s.size() - 100); }, 1,
     "Wardels: the AI data damaged/wardels.ais is damaged: raw-data block "},
    {"ais-raw-last-byte",
     [](const std::string& s) { return Replace(s, "data/wardels\\.ais", "damaged/wardels.ais"); },
     "damaged/wardels.ais", "data/wardels.ais",
     [](const std::string& s) { return s.substr(0, s.size() - 1); }, 1,
     "is cut short (the file ends inside it) at byte "},
    {"ais-nan", [](const std::string& s) { return Replace(s, "data/wardels\\.ais", "damaged/wardels.ais"); },
     "damaged/wardels.ais", "data/wardels.ais",
     [](const std::string& s) {
         // The leaf's value field follows its 128-byte key field.
         std::string patched = s;
         const size_t key = patched.find("DistanceToVIP");
         if (key != std::string::npos)
             patched.replace(key + 128, 4, std::string("nan\0", 4));
         return patched;
     },
     1,
     "Wardels: the AI data damaged/wardels.ais is damaged: <DistanceToVIP> holds \"nan\", which is not a "
     "finite number from 0 to 10000 (metres) at byte "},
    {"world-cut",
     [](const std::string& s) { return Replace(s, "models/wardels\\.bsp", "damaged/wardels.bsp"); },
     "damaged/wardels.bsp", "models/wardels.bsp", [](const std::string& s) { return s.substr(0, 3000); }, 1,
     "Can not load world in file damaged/wardels.bsp"},
    {"world-missing",
     [](const std::string& s) { return Replace(s, "models/wardels\\.bsp", "models/none.bsp"); }, "", "",
     NoDamage, 1, "Can not load world in file models/none.bsp"},
    // Cut inside the characters: the cut is named, not the AI data path it
    // took with it.
    {"config-cut", [](const std::string& s) { return s.substr(0, 2000); }, "", "", NoDamage, 1,
     ": unclosed token\nPlease update your XML file"},
    {"config-without-aipathdata", [](const std::string& s) { return Replace(s, "<AiPathData[^>]*>", ""); },
     "", "", NoDamage, 1, "Wardels: the configuration names no AI data (\"AiPathData\")"},
    {"config-without-aimode", [](const std::string& s) { return Replace(s, "<AiMode[^>]*>", ""); }, "", "",
     NoDamage, 255, ""},
    // Values that would run on into an empty frame or an escort team fed NaN.
    {"config-camera-nan",
     [](const std::string& s) {
         return Replace(s, "<InitialPosition x=\"0.0\" y=\"25.0\"", "<InitialPosition x=\"nan\" y=\"25.0\"");
     },
     "", "", NoDamage, 1, "element 'InitialPosition' attribute 'x' value 'nan' is not a finite number"},
    {"config-player-inf",
     [](const std::string& s) {
         return Replace(s, "x=\"-11.0\" y=\"0.0\" z=\"-6.0\"", "x=\"-11.0\" y=\"inf\" z=\"-6.0\"");
     },
     "", "", NoDamage, 1, "element 'InitialPosition' attribute 'y' value 'inf' is not a finite number"},
    {"config-bots-huge",
     [](const std::string& s) {
         return Replace(s, "<Bots number=\"[0-9]+\"", "<Bots number=\"2147483647\"");
     },
     "", "", NoDamage, 1, "element 'Bots' attribute 'number' value '2147483647'"},
    {"config-arena-zero", [](const std::string& s) { return Replace(s, "size=\"16777216\"", "size=\"0\""); },
     "", "", NoDamage, 1, "element 'RessourceArena' attribute 'size' value '0'"},
    {"config-scale-zero",
     [](const std::string& s) { return Replace(s, "<Scale value=\"1.0\"", "<Scale value=\"0\""); }, "", "",
     NoDamage, 1, "element 'Scale' attribute 'value' value '0'"},
    {"config-clip-reversed",
     [](const std::string& s) { return Replace(s, "farClip=\"200.0\"", "farClip=\"0.05\""); }, "", "",
     NoDamage, 1, "element 'Camera' attribute 'farClip' value '0.05' is not beyond the near clip"},
    {"config-gravity-huge", [](const std::string& s) { return Replace(s, "y=\"-10.0\"", "y=\"-1e30\""); }, "",
     "", NoDamage, 1, "element 'Gravity' attribute 'y' value '-1e30'"},
    {"config-word", [](const std::string& s) { return Replace(s, "heigth=\"1.8\"", "heigth=\"tall\""); }, "",
     "", NoDamage, 1, "element 'Geometry' attribute 'heigth' value 'tall' is not a finite number"},
    // A file that is no XML, or passes the reader's limits, is named with
    // its place rather than read up to the fault and left to miss its AI data.
    {"config-empty", [](const std::string&) { return std::string(); }, "", "", NoDamage, 1,
     "config.xml: line 1, column 1: no element found"},
    {"config-nul", [](const std::string& s) { return std::string(s).insert(s.find("<Hud/>"), 1, '\0'); }, "",
     "", NoDamage, 1, ": not well-formed (invalid token)"},
    {"config-latin1", [](const std::string& s) { return Replace(s, "value=\"Hall\"", "value=\"H\xE4ll\""); },
     "", "", NoDamage, 1, ": not well-formed (invalid token)"},
    {"config-deep",
     [](const std::string& s) {
         std::string nested;
         for (int i = 0; i < 70; ++i)
             nested = "<Hud>" + nested + "</Hud>";
         return Replace(s, "<Hud/>", nested);
     },
     "", "", NoDamage, 1, ": elements are nested deeper than 64"},
    {"config-long-value",
     [](const std::string& s) {
         return Replace(s, "data/wardels\\.ais", "data/" + std::string(300, 'w') + ".ais");
     },
     "", "", NoDamage, 1, "element 'AiPathData' attribute 'value' holds a value longer than 255 bytes"},
    // Names of what is not there, numbers past what the framework holds.
    {"config-undefined-model",
     [](const std::string& s) { return Replace(s, "<Instance model=\"Ball\"", "<Instance model=\"Bal\""); },
     "", "", NoDamage, 1,
     "element 'Instance' attribute 'model' value 'Bal' names no model of the 'Models' list"},
    {"config-sphere-model-missing",
     [](const std::string& s) {
         return Replace(s, "sphereModel=\"models/sphere\\.dff\"", "sphereModel=\"models/none.dff\"");
     },
     "", "", NoDamage, 1,
     "element 'GlobalDynamics' attribute 'sphereModel' value 'models/none.dff' names a file that cannot be "
     "opened: No such file or directory"},
    {"config-accuracy-huge",
     [](const std::string& s) { return Replace(s, "accuracy=\"4\"", "accuracy=\"2147483647\""); }, "", "",
     NoDamage, 1, "element 'GlobalDynamics' attribute 'accuracy' value '2147483647' is not an accuracy"},
    {"config-profiles-beyond-limit",
     [](const std::string& s) {
         std::string profiles;
         for (int i = 0; i < 40; ++i)
             profiles += "<Character name=\"Extra" + std::to_string(i) + "\"/>";
         return Replace(s, "<Character name=\"BlueSoldier\">", profiles + "<Character name=\"BlueSoldier\">");
     },
     "", "", NoDamage, 1, "Too many character profiles: 'Extra32' is past the limit of 32"},
};

/// A data root in the test's output folder: the sample's entries linked, the
/// damage applied.
fs::path MakeRoot(const Damage& damage)
{
    const fs::path sample = OLAI_DATA_DIR;
    const fs::path root = fs::path(OLAI_TEST_OUTPUT_DIR) / (std::string("damaged-") + damage.name);
    fs::remove_all(root);
    fs::create_directories(root);
    for (const fs::directory_entry& entry : fs::directory_iterator(sample))
        if (entry.path().filename() != "config.xml")
            fs::create_symlink(entry.path(), root / entry.path().filename());
    TextFileWrite(root / "config.xml", damage.config(TextFileRead(sample / "config.xml")));
    if (*damage.damaged != '\0')
        TextFileWrite(root / damage.damaged, damage.damage(TextFileRead(sample / damage.from)));
    return root;
}

/// Runs the demo in `root` for 20 frames; its exit code, its output in `log`.
int RunIn(const fs::path& root, std::string* log)
{
    const fs::path out = root / "run.log";
    const std::string command = "cd " + root.string() +
                                " && SDL_VIDEODRIVER=offscreen OLAI_FRAME_MS=33 OLAI_EXIT_AFTER_FRAMES=20 " +
                                OLAI_WARDELS " > " + out.string() + " 2>&1";
    const int status = std::system(command.c_str());
    *log = TextFileRead(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoDamagedData, EachDamageEndsTheRunWithItsExitCodeAndMessage)
{
    // A few runs at a time: each is a whole program under the sanitizers.
    constexpr size_t kAtOnce = 4;
    const size_t count = std::size(kDamages);
    for (size_t first = 0; first < count; first += kAtOnce) {
        std::vector<std::future<std::pair<int, std::string>>> runs;
        for (size_t i = first; i < std::min(count, first + kAtOnce); ++i)
            runs.push_back(std::async(std::launch::async, [i] {
                std::string log;
                const int code = RunIn(MakeRoot(kDamages[i]), &log);
                return std::make_pair(code, log);
            }));
        for (size_t i = first; i < first + runs.size(); ++i) {
            const Damage& damage = kDamages[i];
            const auto [code, log] = runs[i - first].get();
            EXPECT_EQ(code, damage.exitCode) << damage.name << ":\n" << log;
            EXPECT_NE(log.find(damage.message), std::string::npos) << damage.name << ":\n" << log;
            EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << damage.name << ":\n" << log;
        }
    }
}

// The demo's command line: "--help" tells how to run it, anything that is not
// the shell's device choice is refused with exit 2, as the tools refuse it;
// neither starts the demo.
TEST(DemoCommandLine, HelpIsAnsweredAndUnknownOptionsAreRefused)
{
    const struct
    {
        const char* arguments;
        int exit;
        const char* said;
    } cases[] = {
        {"--help", 0, "Usage: wardels [-h|--help] [-device n|exit] [-mode m] [-list-devices]"},
        {"-h", 0, "Usage: wardels"},
        {"--bogus", 2, "wardels: \"--bogus\" is not an option of the demo"},
        {"-device 0 level.bsp", 2, "wardels: \"level.bsp\" is not an option of the demo"},
    };
    const fs::path out = fs::path(OLAI_TEST_OUTPUT_DIR) / "command-line.log";
    fs::create_directories(out.parent_path());
    for (const auto& c : cases) {
        const std::string command = std::string("SDL_VIDEODRIVER=offscreen OLAI_EXIT_AFTER_FRAMES=1 ") +
                                    OLAI_WARDELS + " " + c.arguments + " > " + out.string() + " 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << c.arguments;
        const std::string log = TextFileRead(out);
        EXPECT_NE(log.find(c.said), std::string::npos) << c.arguments << ":\n" << log;
    }
}

// A listing or an exit that the user asked for ends the demo succeeding and
// says nothing on the error stream.
TEST(DemoCommandLine, AListingAskedForIsNoError)
{
    const fs::path out = fs::path(OLAI_TEST_OUTPUT_DIR) / "list-devices.out";
    const fs::path err = fs::path(OLAI_TEST_OUTPUT_DIR) / "list-devices.err";
    fs::create_directories(out.parent_path());
    for (const char* arguments : {"-list-devices", "-device exit"}) {
        const std::string command = std::string("SDL_VIDEODRIVER=offscreen OLAI_EXIT_AFTER_FRAMES=1 ") +
                                    OLAI_WARDELS + " " + arguments + " > " + out.string() + " 2> " +
                                    err.string();
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << arguments;
        EXPECT_EQ(WEXITSTATUS(status), 0) << arguments;
        EXPECT_EQ(TextFileRead(err), "") << arguments;
        const bool listing = std::string(arguments) == "-list-devices";
        EXPECT_EQ(TextFileRead(out).find("device 0: ") != std::string::npos, listing) << arguments << ":\n"
                                                                                      << TextFileRead(out);
    }
}

} // namespace
