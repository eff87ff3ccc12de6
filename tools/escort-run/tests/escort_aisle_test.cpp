// A VIP that stops just inside the mouth of an aisle too narrow for a body to pass beside it
// plugs it: the floor beyond it is a walk of tens of metres round a shelf. The escorts come
// after it from the far end of the aisle in line. A guard point beyond the VIP went to an escort
// on the near side, which pressed on the VIP's keep-out 4 m short of its point, tried again every
// few seconds and never came to rest. Every escort must end near its guard point, still and
// apart from the others, and the way down the aisle past the VIP must be watched (the VIP hides
// nothing).
#include "ai/behaviours/wardel_team.h"
#include "ai/runtime/entity.h"
#include "testing/textfile.h"
#include "tools/escort-run/escort_property.h"
#include "tools/escort-run/escort_scenario.h"
#include "tools/escort-run/tests/escort_run_to_end.h"
#include "tools/escortlevel/escort_level.h"
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Zelk {
namespace {

// Two aisles in line, off the whole metre, from x 7.61 to `east` (under 1.2 m wide: a body
// 0.6 m wide walks down them, but not beside a VIP as wide): the north one from z 27.43 to
// 45.41, the south one from z 5.41 to 25.71, a cross aisle 1.72 m wide between.
constexpr float kAisleWest = 7.61f;
constexpr float kSouthAisleNorth = 25.71f;

// Open floor round four shelves 2.3 m deep. The VIP walks from the north aisle over the cross
// aisle to vipZ; the escorts start far north of it and come after it.
std::string AisleLevel(float east, float vipZ, int escorts)
{
    const float middle = 0.5f * (kAisleWest + east);
    std::ostringstream out;
    out << "size 0.37 0.41 16.37 70.41\n";
    for (const auto& [south, north] : {std::pair(5.41f, kSouthAisleNorth), std::pair(27.43f, 45.41f)}) {
        out << "box " << kAisleWest - 2.3f << " " << south << " " << kAisleWest << " " << north << "\n";
        out << "box " << east << " " << south << " " << east + 2.3f << " " << north << "\n";
    }
    out << "route " << middle << " 35.93\n";
    out << "route " << middle << " " << vipZ << "\n";
    for (int e = 0; e < escorts; ++e)
        out << "escort " << 5.13f + 1.1f * float(e % 6) << " " << 64.62f + 0.9f * float(e / 6) << "\n";
    return out.str();
}

TEST(EscortAisleTest, AGuardWhosePointLiesBeyondAVipPluggingAnAisleRestsOnItsOwnSide)
{
    const std::string ai = TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/escort_ai.txt");
    const struct
    {
        const char* what;
        float east;  // the aisles' east side
        float depth; // how far into the south aisle the VIP stops
    } stands[] = {
        {"an aisle 0.87 m wide, 0.43 m in", 8.48f, 0.43f},
        {"an aisle 0.91 m wide, 0.43 m in", 8.52f, 0.43f},
        {"an aisle 0.91 m wide, 0.61 m in", 8.52f, 0.61f},
    };
    for (const auto& stand : stands)
        for (const int escorts : {3, 4, 5}) {
            SCOPED_TRACE(std::string(stand.what) + ", " + std::to_string(escorts) + " escorts");
            const std::string text = AisleLevel(stand.east, kSouthAisleNorth - stand.depth, escorts);
            CLevelRun run;
            ASSERT_TRUE(RunLevelToEnd(text, ai, escorts, 60.0f, run));
            auto& [level, scenario, moved] = run;
            const CWardelTeam* team = scenario.GetTeam();
            const CVec3 vip = scenario.GetVip()->GetPosition();
            for (int i = 0; i < escorts; ++i) {
                const CEscortSample s = scenario.Sample(i);
                SCOPED_TRACE("escort " + std::to_string(i) + " at " + std::to_string(s.position.x) + " " +
                             std::to_string(s.position.z));
                if (s.slot >= 0 && !(team->GetMemberOffset(i) == CVec3())) {
                    EXPECT_LE(FlatDistance(s.position, s.target), kPropertyNear)
                        << "its guard point " << s.target.x << " " << s.target.z;
                }
                EXPECT_LE(moved[size_t(i)], kPropertyStill) << "it still moves";
                for (int j = i + 1; j < escorts; ++j)
                    EXPECT_GE(FlatDistance(s.position, scenario.Sample(j).position), kPropertyApart)
                        << "escort " << j << " stands on it";
            }
            // The ways down the aisle past the VIP are watched, from its near side.
            const CGuardNodeRecord* record = team->GetCurrentRecord();
            ASSERT_NE(record, nullptr);
            for (int c = 0; c < kMaxAccessWayClusters; ++c) {
                const CVec3 way = record->clusters[c].nearest;
                if (record->clusters[c].InUse() && way.x > kAisleWest && way.x < stand.east &&
                    way.z < vip.z) {
                    EXPECT_GE(scenario.WatcherOf(c), 0)
                        << "the way at " << way.x << " " << way.z << " is watched by nobody";
                }
            }
        }
}

} // namespace
} // namespace Zelk
