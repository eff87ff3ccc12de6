// A crowd of 32 spares follows the VIP along a corridor and through a door into a room 3 m deep,
// which they fill from wall to wall round it. Bodies that move as they are asked walk through
// one another while they walk: spares that followed the VIP in step arrived as one, or one
// walked onto a place another stood on and could not leave. The one inside stood hemmed in by
// the keep-outs round its neighbours at rest, 0.15 m from the other, while the team handed the
// two places back and forth. Every escort must come to rest, apart from the others.
#include "testing/textfile.h"
#include "tools/escort-run/escort_property.h"
#include "tools/escort-run/escort_scenario.h"
#include "tools/escort-run/tests/escort_run_to_end.h"
#include "tools/escortlevel/escort_level.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Zelk {
namespace {

// A corridor (z 2.38 to 5.38) with rooms on either side; the VIP walks east along it, through
// the door at x 13.81 to 15.81 into the south room and stops in it.
constexpr const char* kCorridorLevel = "size -6.22 -1.12 17.91 8.88\n"
                                       "box -0.33 5.88 0.17 8.88\n"
                                       "box -0.33 -1.12 0.17 1.88\n"
                                       "box 4.95 5.88 5.45 8.88\n"
                                       "box 4.95 -1.12 5.45 1.88\n"
                                       "box -6.22 5.38 -5.21 5.88\n"
                                       "box -3.21 5.38 2.30 5.88\n"
                                       "box 4.30 5.38 10.62 5.88\n"
                                       "box 12.62 5.38 17.91 5.88\n"
                                       "box -6.22 1.88 -3.43 2.38\n"
                                       "box -1.43 1.88 0.82 2.38\n"
                                       "box 2.82 1.88 13.81 2.38\n"
                                       "box 15.81 1.88 17.91 2.38\n"
                                       "route -4.72 3.88\n"
                                       "route 14.81 3.88\n"
                                       "route 14.81 0.38\n"
                                       "route 11.55 0.38\n";

TEST(EscortCrowdTest, SparesFillingARoomComeToRestApart)
{
    const std::string ai = TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/escort_ai.txt");
    CEscortLevel level;
    std::string error;
    ASSERT_TRUE(
        EscortLevelParse(kCorridorLevel, std::char_traits<char>::length(kCorridorLevel), level, error))
        << error;
    // Seeds with which a pair of spares once ended inside each other.
    for (const uint32_t seed : {2u, 10u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        constexpr int kEscorts = 32;
        CEscortScenario scenario;
        CEscortRunOptions options;
        options.escorts = kEscorts;
        options.seconds = 60.0f;
        options.seed = seed;
        ASSERT_TRUE(scenario.Start(level, ai, options, error)) << error;
        const std::vector<float> moved = RunToEnd(scenario, options);
        ASSERT_GE(scenario.GetVipStopTime(), 0.0f) << "the VIP never reached its stop";
        for (int i = 0; i < kEscorts; ++i) {
            const CVec3 p = scenario.Sample(i).position;
            SCOPED_TRACE("escort " + std::to_string(i) + " at " + std::to_string(p.x) + " " +
                         std::to_string(p.z));
            EXPECT_LE(moved[size_t(i)], kPropertyStill) << "it still moves";
            for (int j = i + 1; j < kEscorts; ++j)
                EXPECT_GE(FlatDistance(p, scenario.Sample(j).position), kPropertyApart)
                    << "escort " << j << " stands inside it";
        }
    }
}

} // namespace
} // namespace Zelk
