// The escort run on 200 m levels with 32 escorts, as the property run runs it: the
// VIP walks its route and stands, the team follows and settles for 30 s. Levels:
// rooms in a row joined by gaps of 0.65-0.9 m (timed without the start: the graphs
// and access ways laid over the level, reported as "start_wall_s", wall-clock
// seconds), and, timed with the start, an open field of about 250 crates and an
// office floor of rooms joined by 1-1.5 m doors. Timed on the thread's processor
// time; the "realtime" counter is simulated seconds per second of it: 5 or more is
// five times faster than real time.
#include "tools/common/toolfiles.h"
#include "tools/escort-run/escort_scenario.h"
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

} // namespace
