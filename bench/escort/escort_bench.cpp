// The escort run on a 200 m level of rooms in a row joined by gaps of 0.65-0.9 m,
// with 32 escorts, as the property run runs it: the VIP walks its route through
// every room and stands, the team follows and settles for 30 s. Timed on the
// thread's processor time, without the start (graphs and access ways laid over
// the level, reported as "start_wall_s", wall-clock seconds). The "realtime" counter is simulated seconds
// per second of processor time: 5 or more is five times faster than real time.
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

void BM_EscortRun200m32(benchmark::State& state)
{
    Zelk::CEscortLevel level;
    std::string ai, error;
    if (!ToolReadText(OLAI_ESCORT_DATA_DIR "/escort_ai.txt", kReadLimit, &ai, &error) ||
        !Zelk::GenerateEscortLevel(Zelk::ELevelKind::NarrowGaps, kSide, kSeed, level, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    float route = 0.0f;
    for (size_t i = 1; i < level.route.size(); ++i)
        route += std::sqrt((level.route[i] - level.route[i - 1]).SquaredLengthXZ());
    Zelk::CEscortRunOptions options;
    options.escorts = 32;
    options.seconds = route / kWalkPace + kSettleSlack;
    options.seed = kSeed;
    double start = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto begin = std::chrono::steady_clock::now();
        Zelk::CEscortScenario scenario;
        if (!scenario.Start(level, ai, options, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        start += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.ResumeTiming();
        scenario.Run(nullptr);
    }
    state.counters["realtime"] =
        benchmark::Counter(double(options.seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["simulated_s"] = double(options.seconds);
    state.counters["start_wall_s"] = start / double(state.iterations());
}
BENCHMARK(BM_EscortRun200m32)->Unit(benchmark::kSecond)->Iterations(2);

} // namespace
