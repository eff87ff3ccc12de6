// The escort properties on a few small generated levels (the long run is
// "escort-run --property-run 50"), and levels that cannot run refused before the start.
#include "ai/runtime/entity.h"
#include "testing/textfile.h"
#include "tools/escort-run/escort_property.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace Zelk {
namespace {

std::string ReadAi()
{
    return TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/escort_ai.txt");
}

TEST(EscortPropertyTest, SmallGeneratedLevelsKeepEveryProperty)
{
    // Pillars 15 m, seed 11: the guard point lies beside a pillar, where grid points too
    // close to it for a body once made an island no path led to.
    const std::vector<CPropertyLevel> levels = {{ELevelKind::RingRooms, 14.0f, 1},
                                                {ELevelKind::Corridor, 20.0f, 2},
                                                {ELevelKind::Pillars, 12.0f, 3},
                                                {ELevelKind::Pillars, 15.0f, 11}};
    CPropertyResult result;
    std::string error;
    ASSERT_TRUE(RunEscortProperties(levels, {1, 2, 4}, ReadAi(), 15.0f, result, error)) << error;
    SCOPED_TRACE(FormatPropertyResult(result));
    EXPECT_EQ(result.runs, 12);
    EXPECT_EQ(result.refused, 0);
    EXPECT_TRUE(result.failures.empty());
}

TEST(EscortPropertyTest, EscortsFollowTheVipThroughNarrowDoorsAtOddPlaces)
{
    // Rooms in a row joined by gaps of 0.65-0.9 m, an office floor with doors of 1-1.5 m
    // and a maze of small cells, all off the metre: on a 1 m grid from the level's
    // corner the escorts stayed behind the first door the VIP walked through.
    const std::vector<CPropertyLevel> levels = {{ELevelKind::NarrowGaps, 14.63f, 5},
                                                {ELevelKind::NarrowGaps, 17.29f, 8},
                                                {ELevelKind::Office, 12.71f, 4},
                                                {ELevelKind::Maze, 11.37f, 2}};
    CPropertyResult result;
    std::string error;
    ASSERT_TRUE(RunEscortProperties(levels, {1, 2}, ReadAi(), 15.0f, result, error)) << error;
    SCOPED_TRACE(FormatPropertyResult(result));
    EXPECT_EQ(result.runs, 8);
    EXPECT_TRUE(PropertyResultPassed(result));
}

TEST(EscortPropertyTest, LargeTeamsStandApartAndAsNearTheVipAsTheFloorAllows)
{
    // The VIP stands in a warehouse aisle 1.86 m wide, among pillars, and in a maze cell: the
    // spares once kept out of every aisle under 1.6 m as if it were a doorway, held places on
    // rings a good metre apart that stood empty beside walls, and stopped up to 0.4 m short
    // of places 0.8 m apart, inside one another.
    const std::vector<CPropertyLevel> levels = {{ELevelKind::Warehouse, 14.71f, 61011},
                                                {ELevelKind::Pillars, 19.42f, 61022},
                                                {ELevelKind::Maze, 33.49f, 61009}};
    CPropertyResult result;
    std::string error;
    ASSERT_TRUE(RunEscortProperties(levels, {16, 32}, ReadAi(), 15.0f, result, error)) << error;
    SCOPED_TRACE(FormatPropertyResult(result));
    EXPECT_EQ(result.runs, 6);
    EXPECT_TRUE(result.failures.empty());
}

TEST(EscortPropertyTest, TheWaysWatchedNeverFallAsTheTeamGrows)
{
    // A room ringed by doors, where a second guard's direction put one of them behind a jamb
    // that hid a way the single guard saw; a row of rooms, where a guard came to its point
    // along the graph's nodes, stalled 0.16 m short of it and lost the way past a door's
    // jamb; rooms joined by gaps under 0.8 m, where a larger team's second guard was placed
    // in a gap, stood aside out of it and saw its way no more.
    const std::vector<CPropertyLevel> levels = {{ELevelKind::RingRooms, 27.25f, 69025},
                                                {ELevelKind::DoorRoute, 63.28f, 23748},
                                                {ELevelKind::NarrowGaps, 42.38f, 69058}};
    const std::vector<std::vector<int>> sizes = {{1, 2}, {1, 2}, {4, 8, 16}};
    for (size_t i = 0; i < levels.size(); ++i) {
        CPropertyResult result;
        std::string error;
        ASSERT_TRUE(RunEscortProperties({levels[i]}, sizes[i], ReadAi(), 15.0f, result, error)) << error;
        SCOPED_TRACE(FormatPropertyResult(result));
        EXPECT_EQ(result.refused, 0);
        EXPECT_TRUE(PropertyResultPassed(result));
    }
}

TEST(EscortPropertyTest, LevelsThatCannotRunAreRefusedWithTheirLimit)
{
    const std::string ai = ReadAi();
    std::string withMemory = ai;
    const std::string service = "<Class>CGraphManager</Class>";
    withMemory.insert(withMemory.find(service) + service.size(), "<AstarMemory>4000</AstarMemory>");
    const struct
    {
        const char* level;
        const std::string* ai;
        const char* message;
    } cases[] = {
        // 64 x 63 nodes: one row more than the configured memory holds.
        {"size 0 0 64 63\nroute 5 5\nroute 30 30\n", &withMemory, "\"AstarMemory\" holds 4000"},
        // The escort's start lies in a closed room.
        {"size 0 0 20 20\nbox 10 10 16 10.5\nbox 10 15.5 16 16\nbox 10 10.5 10.5 15.5\nbox 15.5 10.5 16 "
         "15.5\n"
         "route 2 2\nroute 5 5\nescort 13 13\n",
         &ai, "walled off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        CEscortLevel level;
        std::string error;
        ASSERT_TRUE(EscortLevelParse(c.level, std::strlen(c.level), level, error)) << error;
        CEscortScenario scenario;
        CEscortRunOptions options;
        EXPECT_FALSE(scenario.Start(level, *c.ai, options, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // Without "AstarMemory" the same 64 x 63 level runs and its escorts move.
    CEscortLevel level;
    std::string error;
    const char* open = "size 0 0 64 63\nroute 5 5\nroute 30 30\nescort 3 3\n";
    ASSERT_TRUE(EscortLevelParse(open, std::strlen(open), level, error));
    CEscortScenario scenario;
    CEscortRunOptions options;
    options.escorts = 1;
    options.seconds = 25.0f;
    ASSERT_TRUE(scenario.Start(level, ai, options, error)) << error;
    scenario.Run(nullptr);
    EXPECT_LT(std::sqrt((scenario.Sample(0).position - scenario.GetVip()->GetPosition()).SquaredLengthXZ()),
              kPropertyNear);
}

} // namespace
} // namespace Zelk
