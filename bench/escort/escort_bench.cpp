// The escort run on 200 m levels with 32 escorts, as the property run runs it: the
// VIP walks its route and stands, the team follows and settles for 30 s. Levels:
// rooms in a row joined by gaps of 0.65-0.9 m (timed without the start: the graphs
// and access ways laid over the level, reported as "start_wall_s", wall-clock
// seconds), and, timed with the start, an open field of about 250 crates and an
// office floor of rooms joined by 1-1.5 m doors. Timed on the thread's processor
// time; the "realtime" counter is simulated seconds per second of it: 5 or more is
// five times faster than real time.
// BM_EscortRunSpiral32: a 12 m square spiral of 1.1 m corridors, the VIP standing at its
// middle and 32 escorts strung out along the corridor, coming to stand round it (most of
// them spares) for 60 s.
#include "tools/common/toolfiles.h"
#include "tools/escort-run/escort_scenario.h"
#include "tools/escortlevel/escort_level.h"
#include "tools/levelgen/level_generator.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <string>

namespace {

constexpr float kSide = 200.0f;
constexpr uint32_t kSeed = 3;
constexpr float kWalkPace = 1.5f;     // the VIP's metres a second
constexpr float kSettleSlack = 30.0f; // seconds after the walk
constexpr size_t kReadLimit = 1u << 20;

// One 200 m level of the kind, 32 escorts; the start timed too when `withStart`.
void RunEscort(benchmark::State& state, Zelk::ELevelKind kind, uint32_t seed, bool withStart)
{
    Zelk::CEscortLevel level;
    std::string ai, error;
    if (!ToolReadText(OLAI_ESCORT_DATA_DIR "/escort_ai.txt", kReadLimit, &ai, &error) ||
        !Zelk::GenerateEscortLevel(kind, kSide, seed, level, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    float route = 0.0f;
    for (size_t i = 1; i < level.route.size(); ++i)
        route += std::sqrt((level.route[i] - level.route[i - 1]).SquaredLengthXZ());
    Zelk::CEscortRunOptions options;
    options.escorts = 32;
    options.seconds = route / kWalkPace + kSettleSlack;
    options.seed = seed;
    double start = 0.0;
    for (auto _ : state) {
        if (!withStart)
            state.PauseTiming();
        const auto begin = std::chrono::steady_clock::now();
        Zelk::CEscortScenario scenario;
        if (!scenario.Start(level, ai, options, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        start += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!withStart)
            state.ResumeTiming();
        scenario.Run(nullptr);
    }
    state.counters["realtime"] =
        benchmark::Counter(double(options.seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["simulated_s"] = double(options.seconds);
    state.counters["start_wall_s"] = start / double(state.iterations());
}

void BM_EscortRun200m32(benchmark::State& state)
{
    RunEscort(state, Zelk::ELevelKind::NarrowGaps, kSeed, false);
}
BENCHMARK(BM_EscortRun200m32)->Unit(benchmark::kSecond)->Iterations(2);

void BM_EscortRunCrates200m32(benchmark::State& state)
{
    RunEscort(state, Zelk::ELevelKind::Crates, kSeed, true);
}
BENCHMARK(BM_EscortRunCrates200m32)->Unit(benchmark::kSecond)->Iterations(1);

void BM_EscortRunOffice200m32(benchmark::State& state)
{
    RunEscort(state, Zelk::ELevelKind::Office, kSeed, true);
}
BENCHMARK(BM_EscortRunOffice200m32)->Unit(benchmark::kSecond)->Iterations(1);

// A square spiral `side` metres across: walls 0.15 m thick, 1.25 m apart (corridors of
// 1.1 m), winding in from the south-west corner to a room at the middle, where the VIP stands.
std::string SpiralLevel(float side)
{
    constexpr float kPitch = 1.25f, kHalfWall = 0.075f;
    std::string text = "size 0 0 " + std::to_string(side) + " " + std::to_string(side) + "\n";
    const auto box = [&text](float x0, float z0, float x1, float z1) {
        text += "box " + std::to_string(std::fmin(x0, x1) - kHalfWall) + " " +
                std::to_string(std::fmin(z0, z1) - kHalfWall) + " " +
                std::to_string(std::fmax(x0, x1) + kHalfWall) + " " +
                std::to_string(std::fmax(z0, z1) + kHalfWall) + "\n";
    };
    box(0.0f, 0.0f, side, 0.0f);
    box(0.0f, side, side, side);
    box(0.0f, 0.0f, 0.0f, side);
    box(side, 0.0f, side, side);
    // The wall's corners, ring by ring: up, right, down, left, each ring a pitch further in.
    for (int ring = 1; side - 2.0f * kPitch * float(ring + 1) > kPitch; ++ring) {
        const float lo = kPitch * float(ring), hi = side - kPitch * float(ring);
        box(lo, lo - kPitch, lo, hi);
        box(lo, hi, hi, hi);
        box(hi, hi, hi, lo);
        box(hi, lo, lo + kPitch, lo);
    }
    const float middle = 0.5f * side;
    return text + "route " + std::to_string(middle) + " " + std::to_string(middle) + "\n";
}

void BM_EscortRunSpiral32(benchmark::State& state)
{
    Zelk::CEscortLevel level;
    std::string ai, error;
    const std::string text = SpiralLevel(12.0f);
    if (!ToolReadText(OLAI_ESCORT_DATA_DIR "/escort_ai.txt", kReadLimit, &ai, &error) ||
        !Zelk::EscortLevelParse(text.data(), text.size(), level, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Zelk::CEscortRunOptions options;
    options.escorts = 32;
    options.seconds = 60.0f;
    options.seed = kSeed;
    for (auto _ : state) {
        state.PauseTiming();
        Zelk::CEscortScenario scenario;
        if (!scenario.Start(level, ai, options, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.ResumeTiming();
        scenario.Run(nullptr);
    }
    state.counters["realtime"] =
        benchmark::Counter(double(options.seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EscortRunSpiral32)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
