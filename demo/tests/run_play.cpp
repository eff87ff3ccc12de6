// The demo as a user plays it, headless through wardels-probe on scripted
// input: a Space tap within one frame leaves the start screen; the VIP walks
// as far in one second at every frame rate (4, 10 and 33 ms frames) and two
// runs end alike; the escorts of every team size the AI data holds start on
// the level's floor and a larger team is refused with the limit named; the
// lift's platform is drawn in every frame of a ride with the VIP on it (the
// frames kept every 5th); a
// crate pulled with left CTRL towards the top of the window stays inside the
// level; a start outside the data root shows one error and ends failing,
// in a window too; 30 s in, the VIP standing, every escort of a team of 13, 20
// or 39 stands on free floor, out of the doorways, near the VIP or on its guard point.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/testing/referenceimage.h"
#include "testing/textfile.h"
#include "testing/textpattern.h"

namespace {

namespace fs = std::filesystem;

/// The player's walk with the Up key held: 2 world units (metres at the
/// demo's scale 1) per second, whatever the frame rate. (The profiles'
/// "forwardWalk" is the AI's walking speed, not the keyboard's.)
constexpr float kWalkSpeed = 2.0f;
/// The level's inside: its outer walls' inner faces (data/escort/level.txt).
constexpr float kInside = 14.0f;

/// A data root in the test's output folder: the sample's entries linked, its
/// "config.xml" replaced by `config`.
fs::path MakeRoot(const std::string& name, const std::string& config)
{
    const fs::path sample = OLAI_DATA_DIR;
    const fs::path root = fs::path(OLAI_TEST_OUTPUT_DIR) / ("play-" + name);
    fs::remove_all(root);
    fs::create_directories(root);
    for (const fs::directory_entry& entry : fs::directory_iterator(sample))
        if (entry.path().filename() != "config.xml")
            fs::create_symlink(entry.path(), root / entry.path().filename());
    TextFileWrite(root / "config.xml", config);
    return root;
}

/// The sample configuration with `count` escorts.
std::string WithBots(int count)
{
    return TextPatternReplace(TextFileRead(fs::path(OLAI_DATA_DIR) / "config.xml"), "<Bots number=\"[0-9]+\"",
                              "<Bots number=\"" + std::to_string(count) + "\"");
}

struct ProbeRun
{
    int exitCode = -1;
    std::string log;
    std::vector<std::string> lines; ///< the probe's report
};

/// Runs the probe in `root` on the script `script` with frames of `frameMs`
/// for `frames` frames (0: no limit, as in a window, cut after 15 minutes),
/// `environment` set besides;
/// its output and report go to play-`name`.log and play-`name`.txt.
ProbeRun RunProbe(const std::string& name, const fs::path& root, const std::string& script, int frameMs,
                  int frames, const std::string& environment = "")
{
    const std::string base = (fs::path(OLAI_TEST_OUTPUT_DIR) / ("play-" + name)).string();
    TextFileWrite(base + ".script", script);
    fs::remove(base + ".txt");
    const std::string limit = frames > 0 ? " OLAI_EXIT_AFTER_FRAMES=" + std::to_string(frames) : "";
    const std::string command = "cd " + root.string() + " && " + environment +
                                " SDL_VIDEODRIVER=offscreen OLAI_FRAME_MS=" + std::to_string(frameMs) +
                                limit + " OLAI_PROBE_REPORT=" + base + ".txt OLAI_INPUT_SCRIPT=" + base +
                                ".script timeout 900 " OLAI_WARDELS_PROBE " > " + base + ".log 2>&1";
    const int status = std::system(command.c_str());
    ProbeRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = TextFileRead(base + ".log");
    std::istringstream in(TextFileRead(base + ".txt"));
    for (std::string line; std::getline(in, line);)
        run.lines.push_back(line);
    return run;
}

/// The report's lines that start with `word`, split into words after it.
std::vector<std::vector<std::string>> Lines(const ProbeRun& run, const std::string& word)
{
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : run.lines) {
        std::istringstream s(line);
        std::string first;
        s >> first;
        if (first != word)
            continue;
        out.emplace_back(std::istream_iterator<std::string>(s), std::istream_iterator<std::string>());
    }
    return out;
}

std::string Hash(const ProbeRun& run)
{
    const auto hashes = Lines(run, "hash");
    return hashes.empty() ? std::string() : hashes.back().at(0);
}

/// The numbers of each `word` line from word `first` on (counted after `word`), per frame.
std::vector<std::vector<float>> Numbers(const ProbeRun& run, const std::string& word, size_t first)
{
    std::vector<std::vector<float>> frames;
    for (const auto& words : Lines(run, word)) {
        std::vector<float> numbers;
        for (size_t i = first; i < words.size(); ++i)
            numbers.push_back(std::stof(words[i]));
        frames.push_back(numbers);
    }
    return frames;
}

/// Every character's position per frame ("at" lines): x, z pairs, the VIP first.
std::vector<std::vector<float>> Positions(const ProbeRun& run)
{
    return Numbers(run, "at", 1);
}

/// The level's boxes (walls, pillars): x0 z0 x1 z1.
std::vector<std::array<float, 4>> LevelBoxes()
{
    std::vector<std::array<float, 4>> boxes;
    std::istringstream in(TextFileRead(OLAI_ESCORT_LEVEL));
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string word;
        std::array<float, 4> b{};
        if (s >> word && word == "box" && s >> b[0] >> b[1] >> b[2] >> b[3])
            boxes.push_back(b);
    }
    return boxes;
}

/// Where the character stands is the level's free floor: inside the outer
/// walls and clear of every box by the body's radius, less a little.
bool OnFreeFloor(float x, float z, const std::vector<std::array<float, 4>>& boxes)
{
    constexpr float kClear = 0.3f;
    for (const auto& b : boxes) {
        const float dx = std::max({b[0] - x, 0.0f, x - b[2]}), dz = std::max({b[1] - z, 0.0f, z - b[3]});
        if (std::hypot(dx, dz) < kClear)
            return false;
    }
    return std::fabs(x) < kInside && std::fabs(z) < kInside;
}

/// The walk: Space tapped down and up within frame 2, Up held from frame 5 for
/// `walkFrames` frames; the run ends 10 frames later.
std::string WalkScript(int walkFrames)
{
    return "2 key down Space\n2 key up Space\n5 key down Up\n" + std::to_string(5 + walkFrames) +
           " key up Up\n";
}

TEST(DemoPlay, ATapLeavesTheStartScreenAndTheVipWalksAsFarInASecondAtEveryFrameRate)
{
    const fs::path root = OLAI_DATA_DIR;
    struct Rate
    {
        int ms, frames; ///< frame length, frames walked
    };
    const Rate rates[] = {{4, 250}, {10, 100}, {33, 30}};
    std::vector<std::future<ProbeRun>> runs;
    for (const Rate& r : rates)
        runs.push_back(std::async(std::launch::async, [r, &root] {
            return RunProbe("walk-" + std::to_string(r.ms), root, WalkScript(r.frames), r.ms, r.frames + 15);
        }));
    auto again = std::async(std::launch::async,
                            [&root] { return RunProbe("walk-4-again", root, WalkScript(250), 4, 265); });
    for (size_t k = 0; k < std::size(rates); ++k) {
        const Rate& r = rates[k];
        const ProbeRun run = runs[k].get();
        ASSERT_EQ(run.exitCode, 0) << r.ms << " ms:\n" << run.log;
        // The camera leaves the start screen's free mode (1) for the follow (2)
        // in the frame after the tap.
        const auto shots = Lines(run, "shots");
        ASSERT_GT(shots.size(), 4u);
        EXPECT_EQ(shots[3].at(7), "2") << r.ms << " ms: the start screen is left by a one-frame tap";
        const auto at = Positions(run);
        ASSERT_EQ(at.size(), size_t(r.frames + 15));
        const float walked = std::hypot(at.back()[0] - at[4][0], at.back()[1] - at[4][1]);
        const float seconds = float(r.frames * r.ms) * 0.001f;
        // A frame of 33 ms starts from standing: 6 % slack.
        EXPECT_NEAR(walked / seconds, kWalkSpeed, 0.06f * kWalkSpeed)
            << r.ms << " ms frames: " << walked << " m in " << seconds << " s";
    }
    const ProbeRun first = RunProbe("walk-4", root, WalkScript(250), 4, 265);
    const ProbeRun second = again.get();
    EXPECT_FALSE(Hash(second).empty());
    EXPECT_EQ(Hash(first), Hash(second));
}

TEST(DemoPlay, EveryEscortStartsOnTheFloorAndATeamPastTheAiDataIsRefused)
{
    const std::vector<std::array<float, 4>> boxes = LevelBoxes();
    ASSERT_FALSE(boxes.empty());
    const int counts[] = {1, 4, 13, 14, 20, 39};
    std::vector<std::future<ProbeRun>> runs;
    for (int count : counts)
        runs.push_back(std::async(std::launch::async, [count] {
            const fs::path root = MakeRoot("bots-" + std::to_string(count), WithBots(count));
            return RunProbe("bots-" + std::to_string(count), root, "2 key down Space\n2 key up Space\n", 33,
                            60);
        }));
    for (size_t k = 0; k < std::size(counts); ++k) {
        const ProbeRun run = runs[k].get();
        ASSERT_EQ(run.exitCode, 0) << counts[k] << " escorts:\n" << run.log;
        const auto at = Positions(run);
        ASSERT_FALSE(at.empty());
        for (size_t frame : {size_t(0), at.size() - 1}) {
            ASSERT_EQ(at[frame].size(), size_t(2 * (counts[k] + 1))) << counts[k] << " escorts and the VIP";
            for (size_t c = 0; c + 1 < at[frame].size(); c += 2)
                EXPECT_TRUE(OnFreeFloor(at[frame][c], at[frame][c + 1], boxes))
                    << counts[k] << " escorts: character " << c / 2 << " (0: the VIP) at " << at[frame][c]
                    << " " << at[frame][c + 1] << " in frame " << frame + 1;
        }
    }
    for (int count : {40, 255}) {
        const fs::path root = MakeRoot("bots-" + std::to_string(count), WithBots(count));
        const ProbeRun run = RunProbe("bots-" + std::to_string(count), root, "", 33, 5);
        EXPECT_EQ(run.exitCode, 1) << run.log;
        EXPECT_NE(run.log.find(std::to_string(count) +
                               " escorts (\"Bots\" \"number\") do not fit in the AI data "
                               "data/wardels.ais: it holds 40 entities (\"MaxEntity\"), "
                               "the VIP and at most 39 escorts"),
                  std::string::npos)
            << run.log;
    }
}

/// A wall within `reach` on both sides of (x, z), along x or along z: a doorway or a gap
/// too narrow to stand in without blocking it.
bool InDoorway(float x, float z, const std::vector<std::array<float, 4>>& boxes)
{
    constexpr float kReach = 0.8f;
    bool east = false, west = false, north = false, south = false;
    for (const auto& b : boxes) {
        if (z >= b[1] && z <= b[3]) {
            east = east || (b[0] >= x && b[0] - x <= kReach);
            west = west || (b[2] <= x && x - b[2] <= kReach);
        }
        if (x >= b[0] && x <= b[2]) {
            north = north || (b[1] >= z && b[1] - z <= kReach);
            south = south || (b[3] <= z && z - b[3] <= kReach);
        }
    }
    return (east && west) || (north && south);
}

/// At the end of the run, each of the `count` escorts stands on free floor, out of the
/// doorways, and within 6 m of the VIP (at vipX, vipZ) or on its guard point.
void ExpectEscortsStandNearTheVip(const ProbeRun& run, int count, float vipX, float vipZ,
                                  const std::vector<std::array<float, 4>>& boxes)
{
    const auto escorts = Lines(run, "escort");
    ASSERT_EQ(escorts.size(), size_t(count));
    for (const auto& e : escorts) {
        // <i> at <x> <z> target <x> <z> goal <g> slot <s> ...
        const float x = std::stof(e.at(2)), z = std::stof(e.at(3));
        const float tx = std::stof(e.at(5)), tz = std::stof(e.at(6));
        const float goal = std::stof(e.at(8));
        const int slot = std::stoi(e.at(10));
        const std::string who = "escort " + e.at(0) + " at " + e.at(2) + " " + e.at(3);
        EXPECT_TRUE(OnFreeFloor(x, z, boxes)) << who;
        EXPECT_FALSE(InDoorway(x, z, boxes)) << who << " stands in a doorway";
        const bool near = std::hypot(x - vipX, z - vipZ) <= 6.0f;
        const bool onPoint = slot >= 0 && std::hypot(x - tx, z - tz) <= goal + 0.5f;
        EXPECT_TRUE(near || onPoint) << who << ": " << std::hypot(x - vipX, z - vipZ)
                                     << " m from the VIP, slot " << slot;
    }
}

// Large teams in the demo: 30 s after the start, the VIP standing, every escort stands
// on free floor, out of the doorways, and near the VIP or on its guard point. Escorts
// that started on the floor's plane once never took a step; spares once piled up; escorts
// started at the middle of a floor tile (as every node of the move graph is) once fell
// through the floor. The team of 39 runs on for 15 s more, every escort in every frame of
// it within twice the guard distance (as far as a held guard's point moves) and half a
// metre of the VIP: spares the crowd held back once took a place farther out each time,
// and the team spread out to 8 m until the VIP was nudged, then came back, over and over.
TEST(DemoPlay, EveryEscortOfALargeTeamEndsNearTheVipOnFreeFloor)
{
    const std::vector<std::array<float, 4>> boxes = LevelBoxes();
    ASSERT_FALSE(boxes.empty());
    // Nobody steers the VIP: it stays by its start in the west corridor (escorts may nudge
    // it), and the escorts come from all over the level, those of the north-east round the
    // hall. In a team of 39 one starts in the east corridor, by the hall's east door, which
    // no escort can push open alone: it once stood pushing a leaf, in the doorway.
    constexpr int kRunFrames = 920;     // 30 s of 33 ms frames
    constexpr int kCrowdFrames = 1370;  // and 15 s more for the team of 39
    constexpr int kCrowdArrived = 800;  // by when the 39 have come from all over the level
    constexpr float kCrowdReach = 6.5f; // metres
    const int counts[] = {13, 20, 39};
    std::vector<std::future<ProbeRun>> runs;
    for (int count : counts)
        runs.push_back(std::async(std::launch::async, [count] {
            const std::string name = "team-" + std::to_string(count);
            return RunProbe(name, MakeRoot(name, WithBots(count)), "2 key down Space\n2 key up Space\n", 33,
                            count == 39 ? kCrowdFrames : kRunFrames);
        }));
    for (size_t k = 0; k < std::size(counts); ++k) {
        SCOPED_TRACE(std::to_string(counts[k]) + " escorts");
        const ProbeRun run = runs[k].get();
        ASSERT_EQ(run.exitCode, 0) << run.log;
        const auto at = Positions(run);
        ASSERT_EQ(at.size(), size_t(counts[k] == 39 ? kCrowdFrames : kRunFrames));
        if (counts[k] == 39) {
            // frame <n> vip <x> <z> escorts <d0> <d1> ...
            const auto frames = Numbers(run, "frame", 5);
            for (size_t f = kCrowdArrived; f < frames.size(); ++f) {
                const auto farthest = std::max_element(frames[f].begin(), frames[f].end());
                ASSERT_LE(*farthest, kCrowdReach)
                    << "escort " << (farthest - frames[f].begin()) << ", frame " << f + 1;
            }
        }
        const float vipX = at.back()[0], vipZ = at.back()[1];
        ExpectEscortsStandNearTheVip(run, counts[k], vipX, vipZ, boxes);
    }
}

/// The sample lift: 2 m square, 0.2 m thick, at x = z = 12.5 from 0.1 to 2.1.
constexpr float kLiftX = 12.5f, kLiftBottom = 0.1f, kLiftTop = 2.1f, kLiftHalfHeight = 0.1f;

/// The frame of the demo script's last key: the VIP stands from then on.
int LastScriptedFrame()
{
    std::istringstream in(TextFileRead(OLAI_DEMO_SCRIPT));
    int last = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        int frame = 0;
        if (line.empty() || line[0] == '#' || !(s >> frame))
            continue;
        last = std::max(last, frame);
    }
    return last;
}

/// Every character's position per frame ("eye" lines, after the camera's): x, y, z triples,
/// the VIP first.
std::vector<std::vector<float>> Bodies(const ProbeRun& run)
{
    return Numbers(run, "eye", 4);
}

// The team as a crowd round a standing VIP, on the demo's own input (the VIP runs, turns and
// stands) with 8, 20 and 39 escorts: from a second after the VIP stops to the end, the
// escorts never shove it (it moves less than 0.3 m), no two bodies come nearer than a body
// width, none stands on another (more than 0.1 m above the floor), none stands in a doorway,
// and at the end each stands near the VIP or on its guard point. The VIP was once pushed
// 3-10 m by its own escorts, and 39 escorts heaped up in a corner.
// One team size a test: each run takes minutes under the sanitizers.
class DemoCrowd : public ::testing::TestWithParam<int>
{
};

TEST_P(DemoCrowd, ACrowdOfEscortsNeverShovesTheStandingVipNorStandsInsideEachOther)
{
    const std::vector<std::array<float, 4>> boxes = LevelBoxes();
    ASSERT_FALSE(boxes.empty());
    constexpr int kRunFrames = 1200;
    constexpr int kSettleFrames = 30; // a second of 33 ms frames
    const int from = LastScriptedFrame() + kSettleFrames;
    ASSERT_LT(from, kRunFrames);
    const int count = GetParam();
    const std::string name = "crowd-" + std::to_string(count);
    const ProbeRun run =
        RunProbe(name, MakeRoot(name, WithBots(count)), TextFileRead(OLAI_DEMO_SCRIPT), 33, kRunFrames);
    ASSERT_EQ(run.exitCode, 0) << run.log;
    const auto bodies = Bodies(run);
    ASSERT_EQ(bodies.size(), size_t(kRunFrames));
    const std::vector<float>& still = bodies[size_t(from) - 1];
    int crowded = 0, raised = 0, pushed = 0;
    for (size_t f = size_t(from) - 1; f < bodies.size(); ++f) {
        const std::vector<float>& b = bodies[f];
        const std::string when = "frame " + std::to_string(f + 1);
        if (std::hypot(b[0] - still[0], b[2] - still[2]) >= 0.3f && pushed++ == 0)
            ADD_FAILURE() << when << ": the VIP was pushed " << std::hypot(b[0] - still[0], b[2] - still[2])
                          << " m";
        for (size_t i = 0; i + 2 < b.size(); i += 3) {
            // The level's floor is at height 0 but on the lift's platform (the demo's input
            // keeps the VIP far from it).
            const bool onLift = std::fabs(b[i] - kLiftX) < 1.3f && std::fabs(b[i + 2] - kLiftX) < 1.3f;
            if (!onLift && b[i + 1] > 0.1f && raised++ < 5)
                ADD_FAILURE() << when << ": character " << i / 3 << " stands " << b[i + 1]
                              << " m above the floor";
            for (size_t j = i + 3; j + 2 < b.size(); j += 3)
                if (std::hypot(b[i] - b[j], b[i + 2] - b[j + 2]) < 0.6f && crowded++ < 5)
                    ADD_FAILURE() << when << ": characters " << i / 3 << " and " << j / 3 << " "
                                  << std::hypot(b[i] - b[j], b[i + 2] - b[j + 2]) << " m apart";
        }
    }
    EXPECT_EQ(pushed, 0);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(crowded, 0);
    const std::vector<float>& last = bodies.back();
    ExpectEscortsStandNearTheVip(run, count, last[0], last[2], boxes);
}

INSTANTIATE_TEST_SUITE_P(DemoPlay, DemoCrowd, ::testing::Values(8, 20, 39));

/// The lift's platform as the level's light shows it: a warm grey (the
/// model's 120, 110, 95), unlike the grey checker floor, the red bricks and
/// the blue glass.
bool IsPlatform(uint32_t bgra)
{
    const int b = int(bgra & 0xFF), g = int((bgra >> 8) & 0xFF), r = int((bgra >> 16) & 0xFF);
    return r > 80 && r - b >= 15 && r - b <= 60 && r - g >= 3 && r - g <= 30 && g - b >= 3;
}

TEST(DemoPlay, TheLiftsPlatformIsDrawnInEveryFrameOfARideWithTheVipOnIt)
{
    // The VIP starts on the platform; the lift rises for 1 s, waits 3 s at
    // the top, comes down for 1 s and waits at the bottom.
    const std::string config = TextPatternReplace(TextFileRead(fs::path(OLAI_DATA_DIR) / "config.xml"),
                                                  "<InitialPosition x=\"-11.0\" y=\"0.0\" z=\"-6.0\"/>",
                                                  "<InitialPosition x=\"12.5\" y=\"0.3\" z=\"12.5\"/>");
    const fs::path root = MakeRoot("lift", config);
    const fs::path frames = fs::path(OLAI_TEST_OUTPUT_DIR) / "play-lift-frames";
    fs::remove_all(frames);
    fs::create_directories(frames);
    constexpr int kFrames = 200, kEvery = 5;
    const ProbeRun run =
        RunProbe("lift", root, "2 key down Space\n2 key up Space\n", 33, kFrames,
                 "OLAI_PROBE_FRAMES=" + frames.string() + " OLAI_PROBE_EVERY=" + std::to_string(kEvery));
    ASSERT_EQ(run.exitCode, 0) << run.log;
    std::string states;
    for (const auto& words : Lines(run, "lifts"))
        if (states.empty() || states.back() != words.at(2)[0])
            states += words.at(2)[0];
    EXPECT_EQ(states, "3120") << "up, waiting at the top, down, waiting at the bottom";
    for (const auto& at : Positions(run))
        EXPECT_LT(std::hypot(at[0] - 12.5f, at[1] - 12.5f), 0.6f) << "the VIP rides on the platform";
    for (int n = kEvery; n <= kFrames; n += kEvery) {
        std::vector<uint32_t> pixels;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(d3d9test::ReadPng((frames / ("frame-" + std::to_string(n) + ".png")).string(), &pixels,
                                      &width, &height))
            << n;
        const auto platform = std::count_if(pixels.begin(), pixels.end(), IsPlatform);
        EXPECT_GT(platform, 3000) << "the platform in frame " << n;
    }
}

/// The sample configuration with `from` replaced by `to` for each pair.
std::string Edited(std::initializer_list<std::pair<std::string, std::string>> edits)
{
    std::string config = TextFileRead(fs::path(OLAI_DATA_DIR) / "config.xml");
    for (const auto& [from, to] : edits) {
        const size_t at = config.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            config.replace(at, from.size(), to);
    }
    return config;
}

/// The sample's VIP start moved beside the lift's platform.
std::pair<std::string, std::string> VipBesideTheLift()
{
    return {"<InitialPosition x=\"-11.0\" y=\"0.0\" z=\"-6.0\"/>",
            "<InitialPosition x=\"10.6\" y=\"0.0\" z=\"11.5\"/>"};
}

/// A fixed camera named `name` at `position` looking at `target` ("x y z"),
/// put before the sample's first one.
std::pair<std::string, std::string> FirstFixedCamera(const std::string& name, const std::string& position,
                                                     const std::string& target)
{
    const auto xyz = [](const std::string& words) {
        std::istringstream s(words);
        std::string x, y, z;
        s >> x >> y >> z;
        return "x=\"" + x + "\" y=\"" + y + "\" z=\"" + z + "\"";
    };
    return {"    <Fixed>\n      <Name value=\"Hall\"/>",
            "    <Fixed>\n      <Name value=\"" + name + "\"/>\n      <Position " + xyz(position) +
                "/>\n      <Target " + xyz(target) +
                "/>\n    </Fixed>\n    <Fixed>\n      <Name value=\"Hall\"/>"};
}

/// The lift's platform in one frame: its body's centre, the vertical part of
/// its up axis and the height of the model's top as drawn.
struct Platform
{
    float x, y, z, up, top;
};

std::vector<Platform> Platforms(const ProbeRun& run)
{
    std::vector<Platform> out;
    for (const auto& words : Lines(run, "platforms"))
        if (words.size() >= 6)
            out.push_back({std::stof(words[1]), std::stof(words[2]), std::stof(words[3]), std::stof(words[4]),
                           std::stof(words[5])});
    return out;
}

TEST(DemoPlay, TheLiftsPlatformStaysWholeAndLevelWithEscortsAroundIt)
{
    // The VIP beside the platform's corner (between it and the pillar, clear of both:
    // a start inside the pillar's corner was pushed out to whichever side its contacts
    // gave), twelve escorts coming to stand round it, on and beside the platform, while
    // it goes down and up; the fixed camera "Lift" looks at it from the south.
    const fs::path root =
        MakeRoot("lift-escorts", Edited({VipBesideTheLift(),
                                         {"<Bots number=\"4\">", "<Bots number=\"12\">"},
                                         FirstFixedCamera("Lift", "12.5 6.0 6.5", "12.5 0.3 12.0")}));
    const fs::path frames = fs::path(OLAI_TEST_OUTPUT_DIR) / "play-lift-escorts-frames";
    fs::remove_all(frames);
    fs::create_directories(frames);
    constexpr int kFrames = 560, kEvery = 10;
    const ProbeRun run = RunProbe(
        "lift-escorts", root, "2 key down Space\n2 key up Space\n10 key down C\n11 key up C\n", 33, kFrames,
        "OLAI_PROBE_FRAMES=" + frames.string() + " OLAI_PROBE_EVERY=" + std::to_string(kEvery));
    ASSERT_EQ(run.exitCode, 0) << run.log;
    const std::vector<Platform> platforms = Platforms(run);
    const auto lifts = Lines(run, "lifts");
    const auto at = Positions(run);
    ASSERT_EQ(platforms.size(), size_t(kFrames));
    ASSERT_EQ(lifts.size(), size_t(kFrames));
    std::string states;
    int crowded = 0;
    for (size_t f = 0; f < platforms.size(); ++f) {
        const Platform& p = platforms[f];
        EXPECT_NEAR(p.x, kLiftX, 0.01f) << "frame " << f + 1;
        EXPECT_NEAR(p.z, kLiftX, 0.01f) << "frame " << f + 1;
        EXPECT_GT(p.up, 0.9999f) << "level in frame " << f + 1;
        EXPECT_GE(p.y, kLiftBottom - 0.01f) << "frame " << f + 1;
        EXPECT_LE(p.y, kLiftTop + 0.01f) << "no further up than the top in frame " << f + 1;
        EXPECT_NEAR(p.top, p.y + kLiftHalfHeight, 0.01f) << "drawn where its body is, in frame " << f + 1;
        const char state = lifts[f].at(2)[0];
        if (states.empty() || states.back() != state)
            states += state;
        // Escorts (not the VIP) within 1.5 m of the platform's edge while it moves.
        int near = 0;
        for (size_t c = 2; c + 1 < at[f].size(); c += 2)
            near += std::max(std::fabs(at[f][c] - kLiftX), std::fabs(at[f][c + 1] - kLiftX)) < 2.5f ? 1 : 0;
        crowded += (state == '2' || state == '3') && near >= 2 ? 1 : 0;
    }
    EXPECT_EQ(states.substr(0, 7), "3120312") << "up, down and up again";
    EXPECT_GT(crowded, 30) << "frames of a ride with escorts at the platform";
    for (int n = 30; n <= kFrames; n += kEvery) {
        std::vector<uint32_t> pixels;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(d3d9test::ReadPng((frames / ("frame-" + std::to_string(n) + ".png")).string(), &pixels,
                                      &width, &height))
            << n;
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), IsPlatform), 4000)
            << "the platform in frame " << n;
    }
}

// 8 and 12 escorts gathered round the VIP standing beside the lift: no body is ever inside the
// platform (a body's feet below the platform's top while the two overlap), no escort stands in
// the space the platform sweeps (under it, holding it up, or on it), and the lift goes on
// shuttling the whole time. Escorts once crowded under the raised platform and held it at the
// top for as long as they stood, or stood through it, legs below and heads above.
TEST(DemoPlay, EscortsRoundTheVipBesideTheLiftLeaveItsPlatformFree)
{
    constexpr int kFrames = 900;        // 30 s of 33 ms frames
    constexpr float kBodyRadius = 0.4f; // the characters' physics bodies
    constexpr float kBodyHeight = 1.8f;
    constexpr float kPlatformHalfWidth = 1.0f;
    const int counts[] = {8, 12};
    std::vector<std::future<ProbeRun>> runs;
    for (int count : counts)
        runs.push_back(std::async(std::launch::async, [count] {
            const std::string name = "lift-free-" + std::to_string(count);
            const fs::path root = MakeRoot(
                name, Edited({VipBesideTheLift(),
                              {"<Bots number=\"4\">", "<Bots number=\"" + std::to_string(count) + "\">"}}));
            return RunProbe(name, root, "2 key down Space\n2 key up Space\n", 33, kFrames);
        }));
    for (size_t k = 0; k < std::size(counts); ++k) {
        SCOPED_TRACE(std::to_string(counts[k]) + " escorts");
        const ProbeRun run = runs[k].get();
        ASSERT_EQ(run.exitCode, 0) << run.log;
        const std::vector<Platform> platforms = Platforms(run);
        const auto lifts = Lines(run, "lifts");
        const auto bodies = Bodies(run);
        ASSERT_EQ(platforms.size(), size_t(kFrames));
        ASSERT_EQ(bodies.size(), size_t(kFrames));
        std::string states;
        int inside = 0, inShaft = 0;
        for (size_t f = 0; f < platforms.size(); ++f) {
            const Platform& p = platforms[f];
            const char state = lifts[f].at(2)[0];
            if (states.empty() || states.back() != state)
                states += state;
            const std::vector<float>& b = bodies[f];
            for (size_t i = 0; i + 2 < b.size(); i += 3) {
                const float dx = std::fabs(b[i] - p.x), dz = std::fabs(b[i + 2] - p.z);
                const float feet = b[i + 1];
                const bool overlaps =
                    dx < kPlatformHalfWidth + kBodyRadius && dz < kPlatformHalfWidth + kBodyRadius;
                const float top = p.y + kLiftHalfHeight, underside = p.y - kLiftHalfHeight;
                if (overlaps && feet < top - 0.05f && feet + kBodyHeight > underside && inside++ < 5)
                    ADD_FAILURE() << "frame " << f + 1 << ": character " << i / 3 << " (feet at " << feet
                                  << ") inside the platform at " << p.y;
                // Escorts (not the VIP) out of the swept space, the feet on the floor below it.
                if (i > 0 && dx < kPlatformHalfWidth && dz < kPlatformHalfWidth && inShaft++ < 5)
                    ADD_FAILURE() << "frame " << f + 1 << ": escort " << i / 3 - 1 << " at " << b[i] << " "
                                  << b[i + 2] << " stands where the platform goes";
            }
        }
        EXPECT_EQ(inside, 0);
        EXPECT_EQ(inShaft, 0);
        // Up, wait, down, wait, up, ...: at least three rides up in 30 s (each ride and wait
        // take 4 s).
        EXPECT_GE(std::count(states.begin(), states.end(), '3'), 3) << states;
    }
}

/// A camera place that shows the inside of a body or the underside of the
/// floor: under the floor, in a character (an upright body 0.4 m round and
/// 1.9 m high on its feet) or in the lift's platform.
std::string BadEye(const std::vector<float>& eye, const Platform& platform)
{
    const float x = eye[0], y = eye[1], z = eye[2];
    if (y < 0.05f)
        return "under the floor";
    for (size_t c = 3; c + 2 < eye.size(); c += 3)
        if (std::hypot(x - eye[c], z - eye[c + 2]) < 0.4f && y > eye[c + 1] - 0.1f && y < eye[c + 1] + 1.9f)
            return "in character " + std::to_string(c / 3 - 1) + " (0: the VIP)";
    if (std::fabs(x - platform.x) < 1.0f && std::fabs(z - platform.z) < 1.0f &&
        std::fabs(y - platform.y) < kLiftHalfHeight)
        return "in the lift's platform";
    return "";
}

/// From frame `from`: a drag of `pixels` with the `button` ("left",
/// "right") along (dx, dy), in steps of 40 pixels every other frame.
std::string Drag(int from, const std::string& button, int dx, int dy, int pixels)
{
    std::string script = std::to_string(from) + " mouse move 320 440\n" + std::to_string(from + 1) +
                         " mouse down " + button + "\n";
    int x = 320, y = 440, frame = from + 2;
    for (int moved = 0; moved < pixels; moved += 40, frame += 2) {
        x += dx * 40;
        y += dy * 40;
        script += std::to_string(frame) + " mouse move " + std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    return script + std::to_string(frame) + " mouse up " + button + "\n";
}

TEST(DemoPlay, TheCameraStaysOutOfTheCharactersAndAboveTheFloorFromEveryPlace)
{
    // The lift raised (2.1 to 2.2 m) over the VIP, which starts beneath it
    // in the north-east corner; a fixed camera 34 m above the hall's centre
    // besides the sample's two. The follow camera under the lift, turned
    // about with a left drag (the camera went into the VIP's head there);
    // then from each fixed camera's place the free camera, dragged with the
    // right button 400 pixels up (forwards, into the floor) and 400 more.
    const fs::path root = MakeRoot("eye", Edited({{"<InitialPosition x=\"-11.0\" y=\"0.0\" z=\"-6.0\"/>",
                                                   "<InitialPosition x=\"13.2\" y=\"0.0\" z=\"13.2\"/>"},
                                                  {"p1y=\"0.1\"", "p1y=\"2.1\""},
                                                  {"p2y=\"2.1\"", "p2y=\"2.2\""},
                                                  FirstFixedCamera("High", "0.0 34.0 0.0", "0.0 0.0 0.0")}));
    std::string script = "2 key down Space\n2 key up Space\n10 mouse move 100 240\n11 mouse down left\n";
    for (int step = 0; step <= 30; ++step)
        script += std::to_string(13 + 2 * step) + " mouse move " + std::to_string(100 + 20 * step) + " 240\n";
    script += "80 mouse up left\n";
    // Follow, Fixed (High), Free; then Follow, Fixed, Tab to the next fixed
    // camera, Free; twice more.
    int frame = 100;
    for (int fixed = 0; fixed < 3; ++fixed) {
        const auto key = [&](const char* name) {
            script += std::to_string(frame) + " key down " + name + "\n" + std::to_string(frame + 1) +
                      " key up " + name + "\n";
            frame += 5;
        };
        if (fixed > 0) {
            key("C"); // follow
            key("C"); // fixed
            key("Tab");
        } else {
            key("C");
        }
        key("C"); // free
        script += Drag(frame, "right", 0, -1, 800);
        frame += 50;
    }
    const int frames = frame + 10;
    auto again =
        std::async(std::launch::async, [&] { return RunProbe("eye-again", root, script, 33, frames); });
    const ProbeRun run = RunProbe("eye", root, script, 33, frames);
    ASSERT_EQ(run.exitCode, 0) << run.log;
    const auto eyes = Lines(run, "eye");
    const std::vector<Platform> platforms = Platforms(run);
    const auto shots = Lines(run, "shots");
    ASSERT_EQ(eyes.size(), size_t(frames));
    ASSERT_EQ(platforms.size(), size_t(frames));
    int reported = 0;
    std::string modes;
    float lowestFree = 1000.0f;
    for (size_t f = 0; f < eyes.size(); ++f) {
        std::vector<float> eye;
        for (size_t i = 1; i < eyes[f].size(); ++i)
            eye.push_back(std::stof(eyes[f][i]));
        ASSERT_EQ(eye.size(), size_t(3 * 6)) << "the camera, the VIP and four escorts";
        const std::string bad = BadEye(eye, platforms[f]);
        if (!bad.empty() && reported++ < 10)
            ADD_FAILURE() << "frame " << f + 1 << ": the camera at " << eye[0] << " " << eye[1] << " "
                          << eye[2] << " is " << bad << " (camera mode " << shots[f].at(7) << ")";
        const char mode = shots[f].at(7)[0];
        if (modes.empty() || modes.back() != mode)
            modes += mode;
        if (mode == '1' && f > 20)
            lowestFree = std::min(lowestFree, eye[1]);
    }
    EXPECT_EQ(modes, "1251251251") << "follow, then fixed and free three times over";
    EXPECT_LT(lowestFree, 1.0f) << "the drags took the free camera down to the floor";
    const ProbeRun second = again.get();
    EXPECT_FALSE(Hash(run).empty());
    EXPECT_EQ(Hash(run), Hash(second));
    EXPECT_EQ(Lines(run, "eye").back(), Lines(second, "eye").back());
}

TEST(DemoPlay, NoImpactBurstShowsBeforeTheFirstShot)
{
    // In view of the fixed camera "Hall", the VIP stands for four seconds,
    // then aims (left shift) and fires (Space) at the wall ahead.
    const std::string script =
        "2 key down Space\n2 key up Space\n10 key down C\n11 key up C\n130 key down Left Shift\n"
        "135 key down Space\n170 key up Space\n170 key up Left Shift\n";
    const ProbeRun run = RunProbe("bursts", OLAI_DATA_DIR, script, 33, 200);
    ASSERT_EQ(run.exitCode, 0) << run.log;
    const auto shots = Lines(run, "shots");
    ASSERT_EQ(shots.size(), 200u);
    bool fired = false;
    int bursting = 0;
    for (const auto& words : shots) {
        // shots <n> bullets <b> bursts <grey> <red> ...
        fired = fired || words.at(2) != "0";
        const int bursts = std::stoi(words.at(4)) + std::stoi(words.at(5));
        if (!fired) {
            EXPECT_EQ(bursts, 0) << "frame " << words.at(0) << ": no shot yet";
        }
        bursting += bursts > 0 ? 1 : 0;
    }
    EXPECT_TRUE(fired);
    EXPECT_GT(bursting, 10) << "the shots' bursts";
}

TEST(DemoPlay, APulledCrateStaysInsideTheLevel)
{
    // Under the fixed camera "Hall" ("c" once), left CTRL held on the lower
    // crate (the drawn pointer moves by twice the mouse's steps), then the
    // pointer along the top of the window, past the outer wall, and back.
    std::string script =
        "2 key down Space\n2 key up Space\n10 key down C\n11 key up C\n12 mouse move 320 240\n"
        "14 mouse move 240 220\n18 key down Left Ctrl\n";
    int frame = 20;
    for (int y = 210; y >= 100; y -= 10, frame += 3)
        script += std::to_string(frame) + " mouse move 240 " + std::to_string(y) + "\n";
    for (int x = 250; x <= 600; x += 10, frame += 3)
        script += std::to_string(frame) + " mouse move " + std::to_string(x) + " 100\n";
    for (int x = 590; x >= 100; x -= 10, frame += 3)
        script += std::to_string(frame) + " mouse move " + std::to_string(x) + " 100\n";
    script += std::to_string(frame) + " key up Left Ctrl\n";
    const int frames = frame + 120;
    const ProbeRun run = RunProbe("pull", OLAI_DATA_DIR, script, 33, frames);
    ASSERT_EQ(run.exitCode, 0) << run.log;
    const auto bodies = Lines(run, "bodies");
    ASSERT_EQ(bodies.size(), size_t(frames));
    bool grabbed = false;
    for (const auto& words : Lines(run, "grab"))
        grabbed = grabbed || words.at(1) == "1";
    EXPECT_TRUE(grabbed) << "left CTRL holds a crate";
    for (const auto& words : bodies)
        for (size_t i = 1; i + 4 < words.size(); i += 5) {
            const float x = std::stof(words[i + 1]), y = std::stof(words[i + 2]), z = std::stof(words[i + 3]);
            EXPECT_TRUE(std::fabs(x) < kInside && std::fabs(z) < kInside && y > -0.5f)
                << words[i] << " at " << x << " " << y << " " << z << " in frame " << words[0];
        }
}

TEST(DemoPlay, AStartOutsideTheDataRootShowsOneErrorAndEndsFailingInAWindowToo)
{
    const fs::path empty = fs::path(OLAI_TEST_OUTPUT_DIR) / "play-nowhere";
    fs::remove_all(empty);
    fs::create_directories(empty);
    // Unattended (a frame limit) and as a window whose user presses Escape.
    const ProbeRun unattended = RunProbe("nowhere", empty, "", 33, 20);
    const ProbeRun window = RunProbe("nowhere-window", empty, "0 key down Escape\n", 33, 0);
    for (const ProbeRun* run : {&unattended, &window}) {
        EXPECT_EQ(run->exitCode, 1) << run->log;
        EXPECT_NE(run->log.find("config.xml"), std::string::npos) << run->log;
        EXPECT_EQ(run->log.find("POINTER.BMP"), std::string::npos) << "follows from the first error:\n"
                                                                   << run->log;
    }
}

} // namespace
