// The ways an escort reports watching (the trace's per-escort column and the
// report's "watches k") lie in clear sight of it, by a line test against the
// level's own boxes, on generated levels full of pillars and walls.
#include "ai/behaviours/wardel_team.h"
#include "testing/textfile.h"
#include "tools/escort-run/escort_scenario.h"
#include "tools/escortlevel/escort_level.h"
#include "tools/levelgen/level_generator.h"
#include <gtest/gtest.h>

namespace Zelk {
namespace {

std::string ReadAi()
{
    return TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/escort_ai.txt");
}

TEST(EscortWatchTest, AnEscortWatchesOnlyWaysInClearSight)
{
    const std::string ai = ReadAi();
    struct Case
    {
        ELevelKind kind;
        float side;
        uint32_t seed;
        int escorts;
    };
    const Case cases[] = {{ELevelKind::Pillars, 40.5f, 3, 8}, {ELevelKind::Pillars, 30.5f, 5, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(LevelKindName(c.kind)) + " " + std::to_string(c.escorts));
        CEscortLevel level;
        std::string error;
        ASSERT_TRUE(GenerateEscortLevel(c.kind, c.side, c.seed, level, error)) << error;
        CEscortScenario scenario;
        CEscortRunOptions options;
        options.escorts = c.escorts;
        options.seconds = 40.0f;
        ASSERT_TRUE(scenario.Start(level, ai, options, error)) << error;
        int reports = 0;
        const int frames = int(options.seconds / options.step);
        for (int f = 0; f < frames; ++f) {
            scenario.Frame();
            const CGuardNodeRecord* record = scenario.GetTeam()->GetCurrentRecord();
            for (int i = 0; i < c.escorts && record != nullptr; ++i) {
                const CEscortSample s = scenario.Sample(i);
                if (s.watched < 0)
                    continue;
                ++reports;
                const CVec3 way = record->clusters[s.watched].nearest;
                EXPECT_LT(EscortLevelBlockingBox(level, s.position, way, 0.0f), 0)
                    << "frame " << f << ": escort " << i << " watches way " << s.watched << " through a box";
            }
        }
        EXPECT_GT(reports, 0) << "no escort ever watched a way";
    }
}

} // namespace
} // namespace Zelk
