/*
 * Parses a level, starts a scenario on it and steps it frame by frame, giving up at the first
 * refusal; one set of options governs both the start and the frame count.
 */
#include "tools/escort-run/tests/escort_run_to_end.h"
#include <cmath>

namespace Zelk {

float FlatDistance(const CVec3& a, const CVec3& b)
{
    return std::sqrt((a - b).SquaredLengthXZ());
}

std::vector<float> RunToEnd(CEscortScenario& scenario, const CEscortRunOptions& options)
{
    const int escorts = scenario.GetEscortCount();
    // Rounded, because a float quotient just below a whole number would lose a frame if truncated.
    const int frames = int(std::lround(options.seconds / options.step));
    const int lastSecond = int(std::lround(1.0f / options.step));
    std::vector<float> moved(size_t(escorts), 0.0f);
    std::vector<CVec3> before(static_cast<size_t>(escorts));
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < escorts; ++i)
            before[size_t(i)] = scenario.Sample(i).position;
        scenario.Frame();
        // Summing per frame makes pacing back and forth count as movement. Of 750 frames at 30 a
        // second, 720 to 749 count; a run shorter than a second counts whole.
        for (int i = 0; f >= frames - lastSecond && i < escorts; ++i)
            moved[size_t(i)] += FlatDistance(scenario.Sample(i).position, before[size_t(i)]);
    }
    return moved;
}

::testing::AssertionResult RunLevelToEnd(const std::string& text, const std::string& ai, int escorts,
                                         float seconds, CLevelRun& run)
{
    CEscortRunOptions options;
    options.escorts = escorts;
    options.seconds = seconds;
    std::string error;
    if (!EscortLevelParse(text.data(), text.size(), run.level, error))
        return ::testing::AssertionFailure() << error << "\n" << text;
    if (!run.scenario.Start(run.level, ai, options, error))
        return ::testing::AssertionFailure() << error;
    run.moved = RunToEnd(run.scenario, options);
    // Zero is a valid stop time, for a VIP that starts on its route's end.
    if (run.scenario.GetVipStopTime() < 0.0f)
        return ::testing::AssertionFailure() << "the VIP never reached its stop";
    return ::testing::AssertionSuccess();
}

} // namespace Zelk
