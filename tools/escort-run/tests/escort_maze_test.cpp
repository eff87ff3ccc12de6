// Escorts in a maze of 6 m cells: following the VIP through 2 m openings, the
// spares once stopped at a wall junction far from it and stepped back and forth
// to the end of the run. Every escort must come to rest. And a lone escort in a
// generated maze of narrow gaps keeps up with the VIP.
#include "testing/textfile.h"
#include "tools/escort-run/escort_scenario.h"
#include "tools/escortlevel/escort_level.h"
#include "tools/levelgen/level_generator.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <vector>

namespace Zelk {
namespace {

constexpr int kCells = 4;
constexpr float kCell = 6.0f;
constexpr float kOrigin = -12.3f; // off the whole metre
constexpr float kWall = 0.4f;
constexpr float kOpening = 2.0f;

std::string ReadAi()
{
    return TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/escort_ai.txt");
}

void Box(std::ostringstream& out, float x0, float z0, float x1, float z1)
{
    out << "box " << x0 << " " << z0 << " " << x1 << " " << z1 << "\n";
}

// A maze carved by a depth-first walk from the corner cell: every wall between two
// cells stands, less a centred opening where the walk passed.
std::string MazeLevel(uint32_t seed)
{
    std::mt19937 random(seed);
    // open[c][0]: opening to the east neighbour, open[c][1]: to the north one.
    std::vector<std::array<bool, 2>> open(kCells * kCells, {false, false});
    std::vector<bool> seen(kCells * kCells, false);
    std::vector<int> stack = {0};
    seen[0] = true;
    while (!stack.empty()) {
        const int c = stack.back();
        const int i = c % kCells, j = c / kCells;
        std::vector<int> next;
        for (int d = 0; d < 4; ++d) {
            const int ni = i + (d == 0) - (d == 1), nj = j + (d == 2) - (d == 3);
            if (ni >= 0 && nj >= 0 && ni < kCells && nj < kCells && !seen[size_t(nj * kCells + ni)])
                next.push_back(d);
        }
        if (next.empty()) {
            stack.pop_back();
            continue;
        }
        const int d = next[random() % next.size()];
        const int ni = i + (d == 0) - (d == 1), nj = j + (d == 2) - (d == 3);
        const int n = nj * kCells + ni;
        if (d == 0 || d == 1)
            open[size_t(d == 0 ? c : n)][0] = true;
        else
            open[size_t(d == 2 ? c : n)][1] = true;
        seen[size_t(n)] = true;
        stack.push_back(n);
    }
    const float side = kCells * kCell;
    std::ostringstream out;
    out << "size " << kOrigin << " " << kOrigin << " " << kOrigin + side << " " << kOrigin + side << "\n";
    Box(out, kOrigin, kOrigin, kOrigin + side, kOrigin + kWall);
    Box(out, kOrigin, kOrigin + side - kWall, kOrigin + side, kOrigin + side);
    Box(out, kOrigin, kOrigin + kWall, kOrigin + kWall, kOrigin + side - kWall);
    Box(out, kOrigin + side - kWall, kOrigin + kWall, kOrigin + side, kOrigin + side - kWall);
    const float h = 0.5f * kWall;
    for (int j = 0; j < kCells; ++j) {
        for (int i = 0; i < kCells; ++i) {
            const float x0 = kOrigin + float(i) * kCell, z0 = kOrigin + float(j) * kCell;
            const size_t c = size_t(j * kCells + i);
            if (i + 1 < kCells) { // the wall east of the cell
                const float x = x0 + kCell;
                if (open[c][0]) {
                    const float mid = z0 + 0.5f * kCell;
                    Box(out, x - h, z0, x + h, mid - 0.5f * kOpening);
                    Box(out, x - h, mid + 0.5f * kOpening, x + h, z0 + kCell);
                } else {
                    Box(out, x - h, z0, x + h, z0 + kCell);
                }
            }
            if (j + 1 < kCells) { // the wall north of the cell
                const float z = z0 + kCell;
                if (open[c][1]) {
                    const float mid = x0 + 0.5f * kCell;
                    Box(out, x0, z - h, mid - 0.5f * kOpening, z + h);
                    Box(out, mid + 0.5f * kOpening, z - h, x0 + kCell, z + h);
                } else {
                    Box(out, x0, z - h, x0 + kCell, z + h);
                }
            }
        }
    }
    // The VIP walks from the first cell's middle to the far corner cell's, from middle to
    // middle through the openings (the maze is a tree: one way); the escorts start in the
    // first cell.
    const int goal = kCells * kCells - 1;
    std::vector<int> from(size_t(goal + 1), -1);
    std::vector<int> queue = {0};
    from[0] = 0;
    for (size_t q = 0; q < queue.size(); ++q) {
        const int c = queue[q];
        const int i = c % kCells, j = c / kCells;
        const int links[4][2] = {{i + 1 < kCells && open[size_t(c)][0], c + 1},
                                 {i > 0 && open[size_t(c - 1)][0], c - 1},
                                 {j + 1 < kCells && open[size_t(c)][1], c + kCells},
                                 {j > 0 && open[size_t(c - kCells)][1], c - kCells}};
        for (const auto& link : links)
            if (link[0] && from[size_t(link[1])] < 0) {
                from[size_t(link[1])] = c;
                queue.push_back(link[1]);
            }
    }
    std::vector<int> path = {goal};
    while (path.back() != 0)
        path.push_back(from[size_t(path.back())]);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        out << "route " << kOrigin + (float(*it % kCells) + 0.5f) * kCell << " "
            << kOrigin + (float(*it / kCells) + 0.5f) * kCell << "\n";
    const float first = kOrigin + 0.5f * kCell;
    for (int e = 0; e < 4; ++e)
        out << "escort " << first - 1.5f + float(e) << " " << first - 1.5f << "\n";
    return out.str();
}

TEST(EscortMazeTest, EscortsInAMazeComeToRest)
{
    const std::string ai = ReadAi();
    for (const uint32_t seed : {3u, 11u}) {
        const std::string text = MazeLevel(seed);
        CEscortLevel level;
        std::string error;
        ASSERT_TRUE(EscortLevelParse(text.data(), text.size(), level, error)) << error << "\n" << text;
        for (const int escorts : {8, 16}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(escorts) + " escorts");
            CEscortScenario scenario;
            CEscortRunOptions options;
            options.escorts = escorts;
            options.seconds = 240.0f;
            ASSERT_TRUE(scenario.Start(level, ai, options, error)) << error;
            const int frames = int(std::lround(options.seconds / options.step));
            // The way each escort walked over the last 5 s.
            const int window = int(std::lround(5.0f / options.step));
            std::vector<float> walked(static_cast<size_t>(escorts), 0.0f);
            std::vector<CVec3> before(static_cast<size_t>(escorts));
            for (int f = 0; f < frames; ++f) {
                for (int i = 0; i < escorts; ++i)
                    before[size_t(i)] = scenario.Sample(i).position;
                scenario.Frame();
                if (f < frames - window)
                    continue;
                for (int i = 0; i < escorts; ++i)
                    walked[size_t(i)] +=
                        std::sqrt((scenario.Sample(i).position - before[size_t(i)]).SquaredLengthXZ());
            }
            ASSERT_GE(scenario.GetVipStopTime(), 0.0f) << "the VIP never reached its route's end";
            ASSERT_LT(scenario.GetVipStopTime(), options.seconds - 60.0f);
            for (int i = 0; i < escorts; ++i) {
                const CVec3 p = scenario.Sample(i).position;
                EXPECT_LT(walked[size_t(i)], 0.5f) << "escort " << i << " at " << p.x << " " << p.z
                                                   << " walked " << walked[size_t(i)] << " m in the last 5 s";
            }
        }
    }
}

TEST(EscortMazeTest, AnEscortWhoseSideMeetsAGapsJambStepsAcrossAndKeepsUp)
{
    // A generated maze whose walls leave gaps of 0.66-0.71 m. The path finder takes the next
    // node as its sub-goal 0.3 m short of a gap's middle, and the lone escort, its middle on
    // the way through but its side on the jamb, stood pressing on it for 49 s while the VIP
    // walked on; 30 s after the VIP's stop it was still 11.6 m from its guard point.
    CEscortLevel level;
    std::string error;
    ASSERT_TRUE(GenerateEscortLevel(ELevelKind::Maze, 42.38f, 81058, level, error)) << error;
    CEscortScenario scenario;
    CEscortRunOptions options;
    options.escorts = 1;
    options.seconds = 150.0f;
    ASSERT_TRUE(scenario.Start(level, ReadAi(), options, error)) << error;
    // The longest the escort stood within kStill of one spot while the VIP walked.
    constexpr float kStill = 0.1f;
    CVec3 spot = scenario.Sample(0).position;
    float since = 0.0f, longest = 0.0f;
    while (scenario.GetVipStopTime() < 0.0f && scenario.GetTime() < options.seconds) {
        scenario.Frame();
        const CVec3 p = scenario.Sample(0).position;
        if ((p - spot).SquaredLengthXZ() > kStill * kStill) {
            spot = p;
            since = scenario.GetTime();
        }
        longest = std::max(longest, scenario.GetTime() - since);
    }
    ASSERT_GE(scenario.GetVipStopTime(), 0.0f) << "the VIP never reached its route's end";
    EXPECT_LT(longest, 5.0f) << "the escort stood " << longest << " s while the VIP walked";
    while (scenario.GetTime() < scenario.GetVipStopTime() + 30.0f)
        scenario.Frame();
    const CEscortSample s = scenario.Sample(0);
    EXPECT_TRUE(scenario.IsSettled(0)) << "escort at " << s.position.x << " " << s.position.z << ", "
                                       << s.guardDistance << " m from its point";
}

} // namespace
} // namespace Zelk
