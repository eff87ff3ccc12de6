// A VIP that walks down a corridor and through a door 2 m wide into a room, and stops there:
// the ways it is reached by lie in the corridor, and two guards that stood abreast in the door
// to watch them left no lane for a body. A spare still outside tried place after place
// beyond them and never came to rest. The team must come to rest with the door open: a body
// walks from the corridor into the VIP's room between the escorts' bodies as they stand.
#include "ai/behaviours/wardel_team.h"
#include "ai/runtime/entity.h"
#include "testing/textfile.h"
#include "tools/escort-run/escort_property.h"
#include "tools/escort-run/escort_scenario.h"
#include "tools/escort-run/tests/escort_run_to_end.h"
#include "tools/escortlevel/escort_level.h"
#include "tools/escortlevel/escort_reach.h"
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace Zelk {
namespace {

// The corridor runs along x from z 3.7 to 6.7; the room lies south of its wall, from x 18.31 to
// 26.79 and z -0.8 to 3.2, the door from x 23.31 to 25.31 (all off the whole metre).
constexpr float kDoorWest = 23.31f;
constexpr float kDoorEast = 25.31f;

std::string DoorLevel(float stopX, float stopZ)
{
    std::ostringstream out;
    out << "size 14.00 -0.80 34.00 6.70\n"
        << "box 14.00 -0.80 18.31 3.70\n"
        << "box 26.79 -0.80 34.00 3.70\n"
        << "box 18.31 3.20 " << kDoorWest << " 3.70\n"
        << "box " << kDoorEast << " 3.20 26.79 3.70\n"
        << "route 15.50 5.20\n"
        << "route 24.31 5.20\n"
        << "route 24.31 1.20\n"
        << "route " << stopX << " " << stopZ << "\n"
        << "escort 15.00 5.50\n";
    return out.str();
}

TEST(EscortDoorTest, GuardsWatchingACorridorFromADoorLeaveItOpenAndTheTeamComesToRest)
{
    const std::string ai = TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/escort_ai.txt");
    const struct
    {
        float x, z; // where the VIP stops in the room
    } stops[] = {{22.55f, 1.2f}, {26.02f, 1.63f}};
    for (const auto& stop : stops)
        for (const int escorts : {4, 8, 12}) {
            SCOPED_TRACE("the VIP stops at " + std::to_string(stop.x) + " " + std::to_string(stop.z) + ", " +
                         std::to_string(escorts) + " escorts");
            const std::string text = DoorLevel(stop.x, stop.z);
            CLevelRun run;
            ASSERT_TRUE(RunLevelToEnd(text, ai, escorts, 40.0f, run));
            auto& [level, scenario, moved] = run;
            for (int i = 0; i < escorts; ++i)
                EXPECT_LE(moved[size_t(i)], kPropertyStill) << "escort " << i << " still moves";
            // The escorts' bodies and the VIP's as boxes: a body still walks from either end of
            // the corridor into the room's west end, away from the crowd round the VIP.
            CEscortLevel standing = level;
            const CVec3 half(kEscortBodyRadius, 0.0f, kEscortBodyRadius);
            std::vector<CVec3> bodies{scenario.GetVip()->GetPosition()};
            for (int i = 0; i < escorts; ++i)
                bodies.push_back(scenario.Sample(i).position);
            std::string where;
            for (const CVec3& p : bodies) {
                standing.boxMin.push_back(p - half);
                standing.boxMax.push_back(p + half);
                where += " (" + std::to_string(p.x) + ", " + std::to_string(p.z) + ")";
            }
            const CEscortReach reach(standing, kEscortBodyRadius);
            for (const CVec3& corridor : {CVec3(14.6f, 0.0f, 5.2f), CVec3(33.4f, 0.0f, 5.2f)})
                for (const CVec3& room : {CVec3(18.9f, 0.0f, -0.2f), CVec3(18.9f, 0.0f, 2.6f)})
                    EXPECT_TRUE(reach.Joined(corridor, room))
                        << "no body walks from " << corridor.x << " " << corridor.z << " to " << room.x << " "
                        << room.z << " past the VIP and the escorts at" << where;
            for (int c = 0; c < kMaxAccessWayClusters; ++c)
                if (scenario.GetTeam()->GetCurrentRecord()->clusters[c].InUse()) {
                    EXPECT_TRUE(scenario.IsClusterWatched(c)) << scenario.Summary();
                }
        }
}

} // namespace
} // namespace Zelk
