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

// Every property holds, and no ways watched fall, on each level at each team size.
void ExpectEveryPropertyHolds(const std::vector<CPropertyLevel>& levels, const std::vector<int>& sizes,
                              float settleSeconds)
{
    CPropertyResult result;
    std::string error;
    ASSERT_TRUE(RunEscortProperties(levels, sizes, ReadAi(), settleSeconds, result, error)) << error;
    SCOPED_TRACE(FormatPropertyResult(result));
    EXPECT_EQ(result.runs, int(levels.size() * sizes.size()));
    EXPECT_TRUE(PropertyResultPassed(result));
}

// A level at one team size, and the kinds of failure that must not show on it.
struct CNeverCase
{
    CPropertyLevel level;
    int escorts;
    std::vector<const char*> never; // failures of these kinds
    float settle = 15.0f;           // seconds the run goes on after the VIP's walk
};

void ExpectNoFailureOf(const std::vector<CNeverCase>& cases)
{
    for (const CNeverCase& c : cases) {
        CPropertyResult result;
        std::string error;
        ASSERT_TRUE(RunEscortProperties({c.level}, {c.escorts}, ReadAi(), c.settle, result, error)) << error;
        SCOPED_TRACE(FormatPropertyResult(result));
        for (const std::string& failure : result.failures)
            for (const char* kind : c.never)
                EXPECT_EQ(failure.find(kind), std::string::npos);
    }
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
    ExpectEveryPropertyHolds(levels, {1, 2}, 15.0f);
}

TEST(EscortPropertyTest, EscortsWhosePathLeadsThroughTheStandingVipReachTheirPoints)
{
    // The VIP stops a metre from the escort walking to its point beyond it: the path's next
    // node lies where the VIP stands, and the escort pressed on the VIP's keep-out, tried again
    // every few seconds and never settled (a staircase room, an aisle of a warehouse).
    const std::vector<CPropertyLevel> levels = {{ELevelKind::Staircase, 31.43f, 40063},
                                                {ELevelKind::Warehouse, 24.6f, 40060}};
    ExpectEveryPropertyHolds(levels, {1, 2}, 30.0f);
}

TEST(EscortPropertyTest, LargeTeamsStandApartAndAsNearTheVipAsTheFloorAllows)
{
    // The VIP stands in a warehouse aisle 1.86 m wide, among pillars, and in a maze cell: the
    // spares once kept out of every aisle under 1.6 m as if it were a doorway, held places on
    // rings a good metre apart that stood empty beside walls, and stopped up to 0.4 m short
    // of places 0.8 m apart, inside one another. With 32 escorts in the aisle, places 1.5 cm
    // beyond a body width apart left gaps a body fits in empty, and four spares stood over
    // 3 m out while the team still moved 15 s after the VIP's stop.
    // The run goes on for the settling time the property allows after the VIP's stop: the
    // spares sent round the warehouse's shelves arrive 12-14 s after it, and those nearer move
    // up after them.
    const std::vector<CPropertyLevel> levels = {{ELevelKind::Warehouse, 14.71f, 61011},
                                                {ELevelKind::Pillars, 19.42f, 61022},
                                                {ELevelKind::Maze, 33.49f, 61009}};
    CPropertyResult result;
    std::string error;
    ASSERT_TRUE(RunEscortProperties(levels, {16, 32}, ReadAi(), kPropertySettle, result, error)) << error;
    SCOPED_TRACE(FormatPropertyResult(result));
    EXPECT_EQ(result.runs, 6);
    EXPECT_TRUE(result.failures.empty());
}

// A level and the team sizes it is run at.
struct CGrowCase
{
    CPropertyLevel level;
    std::vector<int> sizes;
};

// Each level passes at its team sizes, none refused: in particular the ways watched do not fall.
void ExpectPassesAsTheTeamGrows(const std::vector<CGrowCase>& cases)
{
    for (const CGrowCase& c : cases)
        ExpectEveryPropertyHolds({c.level}, c.sizes, 15.0f);
}

TEST(EscortPropertyTest, TheWaysWatchedNeverFallAsTheTeamGrows)
{
    // A room ringed by doors, where a second guard's direction put one of them behind a jamb
    // that hid a way the single guard saw; a row of rooms, where a guard came to its point
    // along the graph's nodes, stalled 0.16 m short of it and lost the way past a door's
    // jamb; rooms joined by gaps under 0.8 m, where a larger team's second guard was placed
    // in a gap, stood aside out of it and saw its way no more; a corridor of rooms, where the
    // second guard's stop in a door was taken by the first's, and the nearest free spot lay
    // outside the band through the door that sees a way 9 m off; a maze cell, where the guards
    // of three escorts saw 4 of the 5 ways that two saw, both when placed for three and when
    // grown from the two; a staircase room, where a guard whose stop another's claim took
    // stood aside to a place that saw nothing of a way 110 m off, which its stop saw in part;
    // a field of pillars, where a way 110 m off was seen from two of a stop's five sight
    // places, not from its middle, where the guard stood; a staircase room, where a way 22 m
    // off is seen through a slit 4 cm wide and the guard's stop on it lay 0.70 m from another
    // guard's, so that the escort, resting a few centimetres off, stood aside out of the slit;
    // a field of crates, where a way 25 m off is seen only along one line between the crates
    // and the new guard of a team of 16 that would watch it was given the place on that line
    // nearest its direction, abreast of another guard: the place shut a way, the guard was not
    // placed, and 16 watched one way fewer than 8, whose guard happened to stand on the line;
    // an office floor, where the third guard of four came in through a door another guard
    // stood in, was held back in it twice, gave its point up for a free place in the VIP's
    // room, and stood there for good: its way, watched with two, was watched by nobody.
    ExpectPassesAsTheTeamGrows({{{ELevelKind::RingRooms, 27.25f, 69025}, {1, 2}},
                                {{ELevelKind::DoorRoute, 63.28f, 23748}, {1, 2}},
                                {{ELevelKind::NarrowGaps, 42.38f, 69058}, {4, 8, 16}},
                                {{ELevelKind::Corridor, 30.37f, 81017}, {1, 2}},
                                {{ELevelKind::Maze, 48.62f, 15342}, {2, 4}},
                                {{ELevelKind::Staircase, 166.15f, 58815}, {4, 8}},
                                {{ELevelKind::Pillars, 142.35f, 61035}, {8, 16}},
                                {{ELevelKind::Staircase, 37.67f, 154447}, {8, 16}},
                                {{ELevelKind::Crates, 42.38f, 1292558}, {8, 16}},
                                {{ELevelKind::Office, 17.83f, 1376903}, {2, 4}}});
}

TEST(EscortPropertyTest, TheWaysWatchedNeverFallAsTheTeamGrowsInWarehouses)
{
    // A warehouse whose VIP stops in a 0.84 m aisle, three of its four ways beyond it, where
    // the second escort's guard, pressing on the VIP, took a point on its own side that saw
    // one: it now walks round the shelves to its point; a warehouse whose VIP stops in a
    // 0.89 m aisle, one way beyond it, where the guard of that way walking round was held by the
    // spares of a team of 32 standing in its way, and took a point on its own side that saw
    // nothing: the spares in its way now step aside; an 11 m warehouse whose VIP stops in an
    // aisle's mouth, the second guard's way beyond it, where that guard, beside the VIP, set
    // out to walk round the shelves towards its path's first node, which lay within the VIP's
    // keep-out, pressed on the keep-out, gave up its walk round and watched nothing; a 57 m
    // warehouse whose VIP stops in an aisle's mouth, where the fifth guard of eight, pressed on
    // the VIP's side by the spares on its way along it to a point round a shelf's end, was
    // found held by the VIP, gave its point up and stood by the VIP seeing none of its ways; a
    // 34 m warehouse whose VIP stops in a 1.62 m aisle, the guard of a way in the next aisle on
    // its north side, where with eight escorts the spares that squeezed past the VIP first
    // stood behind it abreast: the guard, held beside the VIP, took a point on its own side
    // that saw nothing. The spare beyond the VIP farthest out now takes its point.
    ExpectPassesAsTheTeamGrows({{{ELevelKind::Warehouse, 35.08f, 182228}, {1, 2}},
                                {{ELevelKind::Warehouse, 18.36f, 327776}, {16, 32}},
                                {{ELevelKind::Warehouse, 11.06f, 1111846}, {1, 2}},
                                {{ELevelKind::Warehouse, 56.98f, 1774518}, {4, 8}},
                                {{ELevelKind::Warehouse, 34.02f, 2894982}, {4, 8}}});
}

TEST(EscortPropertyTest, WaysAGuardSeesInPartCountWhenTheTeamGrows)
{
    // A crates field, where the single guard saw four of its seven ways from all its sight
    // places and three from most, and at rest all seven, but two guards seeing six from all
    // counted as seeing more. The run's own count (from the boxes) for one escort is seven:
    // two see no fewer. Two alone are run, as the level is slow under the sanitizers.
    CPropertyResult result;
    std::string error;
    ASSERT_TRUE(
        RunEscortProperties({{ELevelKind::Crates, 75.76f, 161116}}, {2}, ReadAi(), 15.0f, result, error))
        << error;
    SCOPED_TRACE(FormatPropertyResult(result));
    EXPECT_TRUE(PropertyResultPassed(result));
    ASSERT_EQ(result.watched.size(), 1U);
    EXPECT_GE(result.watched[0], 7);
}

TEST(EscortPropertyTest, GuardsStandWhereTheySeeTheirWaysOnTheLevelsFloor)
{
    ExpectNoFailureOf({
        // Open boxes where the guard of two ways saw only one, and a new guard at the other's
        // heading would have seen nothing: with as many escorts as ways, nobody watched a way
        // that free floor 3 m from the VIP sees. The new guard now stands where it sees it.
        {{ELevelKind::OpenBoxes, 19.42f, 51222}, 4, {"watched by nobody"}},
        // An office floor whose walls stop at the area's edge: the host's rays met nothing past
        // it, and a guard that saw none of its ways took a point 1.7 m off the floor, which its
        // escort never reached.
        {{ELevelKind::Office, 60.16f, 52956}, 2, {"off the level's area", "from its guard point"}},
        // A row of rooms, the VIP 3 m from a 0.73 m gap whose one way lies 6 m beyond it at a
        // slant: the guard's stop in the gap's mouth settled where the wall beside the gap hid
        // the way, and nobody watched it at 1 to 4 escorts.
        {{ELevelKind::NarrowGaps, 14.71f, 25211}, 1, {"watched by nobody", "watches none"}},
        // A guard in the open 1.5 m from the VIP: steered by the path's nodes round its stop, it
        // circled out to 0.6 m and was found stalled 0.35 m short when it came back, at rest
        // nowhere (the team watched none of its 2 ways). Among pillars with 16 escorts a guard
        // ended 3.4 m from its point and a way was watched by nobody; both walk straight to
        // their stops now from as far out as the circles reach.
        {{ELevelKind::NarrowGaps, 80.47f, 27627}, 1, {"watches none"}},
        {{ELevelKind::Pillars, 17.83f, 31303},
         16,
         {"from its guard point", "watched by nobody"},
         kPropertySettle},
        // Crates whose faces lay on the sight search's cells: a ray that ends or starts on a face
        // is not stopped by it, and the walk to the floor behind the crates went into one.
        {{ELevelKind::Crates, 63.28f, 42348}, 8, {"inside a box", "watched by nobody"}},
        // Two rooms joined by one 0.66 m gap, the VIP stopped 46 m from it along the same wall:
        // from near the VIP the gap is seen only edge on, and the team watched nothing. Its
        // guard now watches the gap from near it, a walk of 45 m back.
        {{ELevelKind::GapRooms, 65.87f, 27467},
         1,
         {"watches none", "from its guard point", "not settled"},
         30.0f},
        // A guard standing on the move graph's node at a gap's mouth (gap rooms), and one on the
        // node by a pillar: a spare whose path led through the node kept a body width off it,
        // never came within reach of it and circled the one standing there, 22 s on the first
        // level and to the end of the run on the second.
        {{ELevelKind::GapRooms, 11.06f, 53946}, 8, {"settles only", "not settled"}},
        {{ELevelKind::Pillars, 71.11f, 41751}, 8, {"settles only", "not settled"}, kPropertySettle},
        // The VIP walks through the one gap of a 193 m level and stops 65 m along its wall: its
        // guard walks 62 m back to watch the gap and arrives 21 s after the stop. The settling
        // bound gives it the walk beyond 25 m at an escort's top speed.
        {{ELevelKind::GapRooms, 193.3f, 45930}, 1, {"settles only", "not settled", "watches none"}, 30.0f},
        // The same kind and size, the gap 107 m from the VIP's stop: the guard's walk back takes
        // over 30 s, and a run that ended 30 s after the stop found it walking. The run goes on
        // while the team moves, as long as a walk across the level takes.
        {{ELevelKind::GapRooms, 193.3f, 13130},
         1,
         {"settles only", "not settled", "from its guard point"},
         30.0f},
        // An office door 2 m from the VIP, its guard 0.07 m from its stop when the VIP, on its
        // last steps, moved the stop off and back: the guard's progress was taken up again from
        // 0.07 m, though it stood 0.25 m off by then, and it stalled 0.12 m short for good,
        // nobody at rest watching any of the 4 ways.
        {{ELevelKind::Office, 33.49f, 16409}, 1, {"watches none"}},
        // An office, 9 ways round the VIP's room: its one guard was held 0.2 m short of its
        // stop by a wall's face and stood there for good, seeing 5 of them; the run counted an
        // escort at rest only on its target, and none was watched.
        {{ELevelKind::Office, 33.49f, 98809}, 1, {"watches none"}},
        // A row of rooms, the one way two 0.7 m gaps off, 19 m from the VIP: no straight line
        // from the VIP passes both gaps, so no place near the way lay in clear line from it, and
        // from 8 escorts up the team watched nothing. The node the way was seen from stands in.
        {{ELevelKind::NarrowGaps, 80.47f, 66527}, 8, {"watches none"}},
        // A spiral's open middle, the VIP 52 m from the 0.74 m gap it came in by, the one way
        // just beyond the gap at a slant: the floor near the gap sees it only in a band 0.17 m
        // wide, narrower than the sight places round a stop, and the team watched nothing.
        {{ELevelKind::Spiral, 160.45f, 84445}, 1, {"watches none"}},
        // A spiral's open middle 130 m across, the VIP 109 m from the 0.94 m gap it came in by,
        // the one way 1.7 m along the corridor beyond: what sees it through the gap within the
        // guard distance of the way lies in the gap's mouth, where no body rests, and the team
        // watched nothing. Its guard now looks out to twice that distance, 5.8 m from the way.
        {{ELevelKind::Spiral, 181.43f, 727863}, 1, {"watches none", "not settled"}},
        // Pillars, 16 escorts, a way 39 m off seen past a pillar's corner by 4 cm: the escort
        // settled its stop for the ways its slot held before the team's last layout, in the same
        // frame as that layout, and kept the settled place while its stop stayed put. It stood
        // 0.5 m aside, where the corner hides the way, and nobody watched it.
        {{ELevelKind::Pillars, 38.73f, 3172093}, 16, {"watched by nobody"}, 30.0f},
    });
}

TEST(EscortPropertyTest, GuardsStandWhereTheySeeTheirWaysInWarehouses)
{
    ExpectNoFailureOf({
        // Warehouses whose shelves hide the cross aisles' ways from the VIP's whole aisle: only
        // floor in the next aisle sees them, and a guard point found there was pulled back short
        // of the shelf, where it saw nothing. The escorts now walk round the shelves' end to it
        // once the VIP stands, and in good time: the straight line to the point grows on the
        // way, and one was found stuck and waited at the shelf's end.
        {{ELevelKind::Warehouse, 18.36f, 611976},
         2,
         {"watched by nobody", "from its guard point", "settles only", "has not settled"}},
        {{ELevelKind::Warehouse, 36.14f, 27774}, 4, {"watched by nobody", "from its guard point"}},
        // The VIP stops in the mouth of a 2.2 m aisle, the lanes between its keep-out and the
        // shelves 5 cm wider than a body: a guard counted them passable and stood for good 1 m
        // from the VIP, short of its point in the aisle beyond. It is now held there and takes a
        // point on its own side.
        {{ELevelKind::Warehouse, 41.32f, 45912}, 2, {"from its guard point", "not settled", "settles only"}},
        // The VIP stops in the mouth of a 2.07 m aisle, its guard's point 3 m into it: the guard,
        // held beside the VIP, looked for a point on its own side and took the same one, as the
        // line to it passed the VIP 0.67 m off, a body's half widths and more, but within the
        // keep-out a body walking past it keeps.
        {{ELevelKind::Warehouse, 36.61f, 74401}, 2, {"from its guard point", "not settled", "settles only"}},
        // The VIP stops in the mouth of a 1.83 m aisle, a guard held beside it: the point it took
        // on its own side lay past the shelf's corner, which the line to it clears by 6 cm, a
        // body's side not at all, and the guard pressed on the corner to the end of the run.
        {{ELevelKind::Warehouse, 36.61f, 31701}, 4, {"from its guard point", "not settled"}, kPropertySettle},
        // The VIP stops in a 1.85 m aisle, two guards' stops 0.66 m apart south of it: the later
        // guard stood aside for the other's claim, stood aside again when that claim moved to
        // where its member came to rest, to a place it could not reach past it, and gave its
        // point up; the way round the shelf's end was watched by nobody.
        {{ELevelKind::Warehouse, 35.08f, 91228}, 8, {"watched by nobody"}, kPropertySettle},
        // The VIP stops in the mouth of a 0.88 m aisle, a spare place free in the aisle past it:
        // the guard nearest stepped into it as a spare and handed its point to the spare beside
        // it, could not pass the VIP, and the two traded back every 3 s until the run ended.
        {{ELevelKind::Warehouse, 64.81f, 74421}, 8, {"apart", "not settled", "settles only"}},
        // A guard held beside the VIP in an aisle took a point in the open on its own side and
        // walked straight to it: its progress was still measured along the path, whose nodes lay
        // round the point, so the walk left grew as it came nearer and it was found stalled
        // 0.33 m short, at rest nowhere (none of the 4 ways watched).
        {{ELevelKind::Warehouse, 14.71f, 51111}, 1, {"watches none"}},
    });
}

TEST(EscortPropertyTest, CrowdsOfThirtyTwoStandAsNearAsTheFloorAllows)
{
    ExpectNoFailureOf({
        // The VIP stops in a 0.85 m aisle, a guard in it 3 m north, the crowd beyond the aisle's
        // mouth 1.7 m from that guard: the free place between the guard and the spares by the
        // VIP was left, every spare of the crowd 5-7 m out, as none stood beside the guard to
        // take its point when it stepped in. And a free place nobody could reach (past the VIP
        // in the aisle) held the crowd where it stood, as the nearest one.
        {{ELevelKind::Warehouse, 25.66f, 52206}, 32, {"free floor"}, kPropertySettle},
        // A 1.42 m aisle whose shelves lie a few centimetres off the spare field's cells: the
        // cells beside the shelf fit a body but not with the rest margin, so the aisle held its
        // spares in single file, up to 9 m from the VIP, where two fit abreast.
        {{ELevelKind::Warehouse, 29.84f, 62144}, 32, {"free floor"}, kPropertySettle},
        // The VIP stops in a 0.92 m aisle, its guard in it 5 m south, the spares in single file
        // between them and beyond: a spare sent one place up the file, found stuck on its first
        // step, kept off that place; the guard stepped into it and handed its point to a spare
        // beyond, the file behind the new guard was never filled again, and ten spares stood
        // 9-10 m from the VIP while a place 6.8 m out was free.
        {{ELevelKind::Warehouse, 35.08f, 105528}, 32, {"free floor"}, kPropertySettle},
        // A corridor, the crowd round the VIP: a free place a walk of 2.1 m out was left, as the
        // spares beside it stood less than 0.3 m farther out, the band a spare moves up by, and
        // those beyond stood too far off to reach it.
        {{ELevelKind::Corridor, 24.13f, 94433}, 32, {"free floor"}, kPropertySettle},
    });
}

TEST(EscortPropertyTest, CrowdsSettleApartWithinTheBound)
{
    ExpectNoFailureOf({
        // The VIP stops in a 0.92 m aisle, the crowd behind it; two guards outside the aisle's
        // mouth close it. The last two spares through the aisle ended inside each other in its
        // mouth, hemmed in by the guards and the spares round them, and tried place after place
        // they could not reach for 25 s after the team should have settled.
        {{ELevelKind::Warehouse, 41.32f, 72112},
         32,
         {"settles only", "not settled", "apart"},
         kPropertySettle},
        // A 1.8 m aisle, a guard in its middle 3 m from the VIP, a spare beside it: a spare
        // behind the guard was sent to a free place past the guard's corner, between it and that
        // spare, could not pass, was given its own place back and sent again, every 4 s for half
        // a minute.
        {{ELevelKind::Warehouse, 41.32f, 73212},
         32,
         {"settles only", "not settled", "apart"},
         kPropertySettle},
        // A field of crates, a guard following close behind the VIP, its point 4 m off on the
        // far side: the spares' rings closed round the VIP with the guard inside, and it stood
        // 0.3 m from the VIP to the end, its ways watched by nobody (15 of 16 with 32 escorts).
        {{ELevelKind::Crates, 69.52f, 75432},
         32,
         {"from its guard point", "settles only", "not settled", "watched by nobody"},
         kPropertySettle},
        // The VIP stops in an aisle too narrow to pass it, the spares coming in from its north
        // end: one was given place after place south of the VIP, a walk of 2 m through it, and
        // stood pressed on the VIP for 17 s before it took one on its own side.
        {{ELevelKind::Warehouse, 32.96f, 1160036},
         8,
         {"settles only", "not settled", "apart"},
         kPropertySettle},
        // A crowd of 32 round the VIP, nine spares stepped inwards by 0.1-0.5 m at once: five
        // were found stalled on their first think (their last progress long past), gave their
        // new places up, and the crowd traded places for 7 s more.
        {{ELevelKind::Warehouse, 10.0f, 1051600},
         32,
         {"settles only", "not settled", "apart"},
         kPropertySettle},
        // A corridor's crowd of 32 at rest: a spare that stalled 0.2 m short of its place kept
        // off it and off the one free place beside it, the only two packed for it, and stood
        // with no place for 20 s, pressing on the crowd (seen in a run as long as the property
        // run's).
        {{ELevelKind::Corridor, 36.61f, 1184101}, 32, {"settles only", "not settled", "apart"}, 30.0f},
        // A 1.6 m aisle, its guard 3 m north of the VIP, the spares abreast in two files: a spare
        // was sent to the hole between the guard and the shelf, less than a body width wide,
        // walked round the guard to it, and the files closed up hole by hole, every 8 s, until
        // 26 s after the VIP's stop.
        {{ELevelKind::Warehouse, 45.5f, 1413050},
         32,
         {"settles only", "not settled", "apart"},
         kPropertySettle},
        // A crowd of 16 at rest in a cross aisle, a guard resting 4 cm off its stop beside a
        // spare: now and then the guard claimed where it stood, its claim came within the
        // spacing of the spare's place, and the spare was sent off and back twice a second to
        // the end of the run.
        {{ELevelKind::Warehouse, 22.54f, 1895014}, 16, {"settles only", "not settled"}, kPropertySettle},
    });
}

TEST(EscortPropertyTest, AGuardBesideTheVipFollowsItsPathPastIt)
{
    ExpectNoFailureOf({
        // The VIP stops in the mouth of a 1.36 m aisle, the one guard's point in the aisle past
        // it: beside the VIP, its path leading off along the VIP's side, the guard was turned
        // round the VIP into a shelf's end and pressed on it for good, none of 6 ways watched.
        {{ELevelKind::Warehouse, 14.18f, 2148038}, 1, {"from its guard point", "watches none"}},
        // The VIP stops 1.8 m short of a 1.61 m aisle's end, a guard beside it whose point lies
        // in the next aisle: its path led out past the VIP, which stood off the line to the
        // point, so the guard was not found held by the VIP and waited beside it for good, 4 m
        // from its point.
        {{ELevelKind::Warehouse, 56.98f, 2172118}, 4, {"from its guard point"}},
        {{ELevelKind::Warehouse, 56.98f, 2172118}, 8, {"from its guard point"}},
    });
}

TEST(EscortPropertyTest, AGuardInsideTheKeepOutWalksRoundTheShelvesAwayFromTheVip)
{
    // A 65 m warehouse, 16 escorts: the VIP stops in an aisle it plugs, a guard behind it whose
    // point lies 3 m beyond it. Found held by the VIP, the guard planned round the shelves, but
    // standing 0.66 m from the VIP its first step away was taken for a step into it, and it was
    // turned against the aisle's side for good, 3.7 m from its point.
    ExpectNoFailureOf({
        {{ELevelKind::Warehouse, 65.34f, 2521494},
         16,
         {"from its guard point", "settles only", "not settled"},
         30.0f},
    });
}

TEST(EscortPropertyTest, AGuardWalkingRoundTheShelvesMakesProgressAlongThatWalk)
{
    // A 48.6 m warehouse, 4 escorts: the VIP stops in a 0.84 m aisle it plugs, and a guard
    // behind it whose point lies in the next aisle walks round the shelves, 26 m. Its progress
    // was still measured against the way through the VIP, 15 m shorter: found stuck twice on
    // its way, it waited 8 s at the aisle's far end, and the team settled 25.3 s after the
    // VIP's stop.
    ExpectNoFailureOf({
        {{ELevelKind::Warehouse, 48.62f, 3702242}, 4, {"settles only", "not settled"}, 30.0f},
    });
}

TEST(EscortPropertyTest, ALoneGuardWhoseOwnSideSeesNoneOfItsWaysWalksRoundHoweverFar)
{
    // A 41.3 m warehouse, 1 escort: the VIP stops in a 0.8 m aisle it plugs, 3.3 m short of its
    // end, the escort at its back. Its two ways lie round the shelves' corners at the aisle's two
    // ends; only floor past the VIP sees one within the guard distance, a walk of over 30 m round
    // the shelves, more than a guard walks round. It took a spare place at the VIP's back instead
    // and the team watched neither way.
    ExpectNoFailureOf({
        {{ELevelKind::Warehouse, 41.32f, 4000012},
         1,
         {"watches none", "from its guard point", "not settled"}},
    });
}

TEST(EscortPropertyTest, AGuardWhosePathLeadsThroughOneStandingByItsStopWalksStraightThere)
{
    // A 24 m field of boxes, 32 escorts: a guard's stop lies 0.36 m off a box's side, the last
    // node of its path under another guard standing 0.8 m from the stop. Steered by that node,
    // the guard circled the one standing on it, the walk left on its path never shrank, and
    // found stuck twice it stood 8 s 0.7 m from its stop; the team settled 22.9 s after the
    // VIP's stop.
    ExpectNoFailureOf({
        {{ELevelKind::OpenBoxes, 24.13f, 3461233}, 32, {"settles only", "not settled"}, 30.0f},
    });
}

TEST(EscortPropertyTest, AGuardFoundStuckTwiceWalksStraightToItsPointWhereThatWayIsClear)
{
    // A 29 m corridor of rooms, 2 escorts: the second guard, 1 m from its point past a door's
    // mouth, steered by a node of the door's string 0.56 m from the first guard standing there,
    // circled it at the edge of what counts as pressed on that guard, was found stuck twice,
    // waited and tried the same path again every 8 s; the team settled 22.1 s after the VIP's
    // stop.
    ExpectNoFailureOf({
        {{ELevelKind::Corridor, 29.31f, 3593771}, 2, {"settles only", "not settled"}, 30.0f},
    });
}

TEST(EscortPropertyTest, AGuardHeldBackByAnotherStandingOnItsPointTradesPointsWithIt)
{
    // A 61 m office, 8 escorts: a guard in a 1.27 m door walked to its point beyond the door's
    // far mouth, where another guard stood on its own point; held back there, it waited, stood
    // as a spare south of the door and tried again every 8 s, and in the end watched from the
    // near side: 3 ways watched with 8 escorts where 4 watch 4, and the team settled 29.2 s
    // after the VIP's stop.
    ExpectPassesAsTheTeamGrows({{{ELevelKind::Office, 60.63f, 3666083}, {4, 8}}});
}

TEST(EscortPropertyTest, ASpareHandedBackThePlaceItStoodOnStepsOntoIt)
{
    // A 22.5 m crates field, 32 escorts: a spare found stuck twice on its way to a place it was
    // handed, then handed back the place it had stood on, kept waiting as for the other: it
    // stood 3 cm from its place for 8 s, and the team settled 25 s after the VIP's stop.
    ExpectNoFailureOf({
        {{ELevelKind::Crates, 22.54f, 3629914}, 32, {"settles only", "not settled"}, 30.0f},
    });
}

TEST(EscortPropertyTest, AGuardBesideTheVipWalksToItsPointPastTheOneStandingInTheWay)
{
    // Pillars 10.5 m: a guard beside the VIP, its path's next node in the VIP's keep-out, walked
    // straight at its point 1.9 m away through another guard standing in that way; turned off
    // that guard, it slid back and forth behind it for 20 s, and its way was watched with 4
    // escorts but not with 8.
    CPropertyResult result;
    std::string error;
    ASSERT_TRUE(
        RunEscortProperties({{ELevelKind::Pillars, 10.53f, 3485373}}, {4, 8}, ReadAi(), 15.0f, result, error))
        << error;
    SCOPED_TRACE(FormatPropertyResult(result));
    EXPECT_TRUE(result.falls.empty());
    for (const std::string& failure : result.failures)
        EXPECT_EQ(failure.find("settles only"), std::string::npos);
}

TEST(EscortPropertyTest, ASpareHeldByOneAtRestSoonTriesAnotherPlace)
{
    // As long after the VIP's walk as escort-run's own property run: the team settles within
    // the bound, not only before the run ends.
    constexpr float kRunOn = 30.0f;
    ExpectNoFailureOf({
        // The VIP stops in a 1.58 m aisle, the crowd two abreast in it north and south: spares
        // sent to places past others at rest beside them pressed on those for 3 s a try, one
        // after another, and the team settled 36 s after the VIP's stop.
        {{ELevelKind::Warehouse, 28.78f, 1991398}, 32, {"settles only", "not settled"}, kRunOn},
        // A field of crates 11 m across: one spare was given three places in turn, each past a
        // guard standing in its way, and pressed on the guard for 3 s each time; the team settled
        // 25 s after the VIP's stop.
        {{ELevelKind::Crates, 11.06f, 1931146}, 32, {"settles only", "not settled"}, kRunOn},
    });
}

TEST(EscortPropertyTest, ASpareHeldFromAPlaceTradesOnlyWithOneThatCanReachIt)
{
    ExpectNoFailureOf({
        // A 38 m maze: two spares beside each other were both held back from a place beyond a
        // guard in a door. The one held first traded with the other, which could not reach the
        // place either; the two handed it back and forth for 40 s and ended 0.32 m apart.
        {{ELevelKind::Maze, 38.2f, 3750420}, 32, {"apart", "not settled", "settles only"}, 30.0f},
        // Nested rings of 34 m: a place one spare could not reach was handed to a second held
        // back from it before, and on; the crowd filled its holes one at a time and settled
        // 23.1 s after the VIP's stop.
        {{ELevelKind::NestedRings, 34.02f, 3750382}, 32, {"settles only", "not settled"}, kPropertySettle},
    });
}

TEST(EscortPropertyTest, SparesBehindAVipThatPlugsItsAisleWalkRoundToTheFloorBeyondIt)
{
    // The VIP walks south into a single-file aisle 0.84 m wide and stops 1.9 m from its south
    // end; its escorts followed it in. None passes the VIP: five spares of 16 (and 21 of 32)
    // stood 5.7-9.3 m from it, past the aisle's north end, while the floor beyond its south end,
    // a walk of 2.2-4.8 m from the VIP and a walk round one shelf from them, stayed empty. (The
    // crowd of 32 still settles late: 22.8 s after the VIP's stop, 27.3 s before.)
    ExpectNoFailureOf({
        {{ELevelKind::Warehouse, 17.3f, 73230}, 16, {"free floor", "settles only", "not settled"}, 30.0f},
        {{ELevelKind::Warehouse, 17.3f, 73230}, 32, {"free floor"}, 30.0f},
    });
}

TEST(EscortPropertyTest, ASpareStalledOnItsPlaceRestsForTheTeam)
{
    // The VIP stops in a 1.78 m aisle, the crowd three abreast in it north and south. One spare
    // stalled a centimetre off its place, counted as still on its way: the crowd was never at
    // rest, no place was ever eased into the holes between the rows, and twelve spares stood
    // 3.3-4.6 m from the VIP with free floor 2.3 m out.
    ExpectNoFailureOf({
        {{ELevelKind::Warehouse, 48.62f, 2232342}, 32, {"free floor", "settles only", "not settled"}, 30.0f},
    });
}

TEST(EscortPropertyTest, ASpareTakesAPlaceTheBodiesAtRestLeaveOpenToIt)
{
    // Both warehouses at 32 escorts, run on 30 s after the walk as escort-run's own property
    // run does. The VIP stops by an aisle's mouth, the crowd round it: spares were given places
    // that the bodies at rest between shut them off from, and pressed on those bodies.
    ExpectNoFailureOf({
        // In the mouth of a cross aisle: place after place, and the team settled 36 s after the
        // VIP's stop.
        {{ELevelKind::Warehouse, 62.22f, 2172102}, 32, {"settles only", "not settled"}, 30.0f},
        // 1 m inside a 1.76 m aisle: one spare stood in it 3.2 m from the VIP, with free floor a
        // walk of 2.7 m out beside it.
        {{ELevelKind::Warehouse, 162.86f, 2015526}, 32, {"free floor"}, 30.0f},
    });
}

TEST(EscortPropertyTest, OnceTheTeamRestsASpareTakesThePlaceThatWouldShutADoor)
{
    ExpectNoFailureOf({
        // The VIP stops in a 1.26 m aisle 1.3 m short of a 2.07 m cross aisle, a guard's stop in
        // the cross aisle: a spare beside that stop would shut the cross aisle, so the place was
        // kept free for good, and nine spares of 32 stood 3.0-3.7 m from the VIP beyond it.
        {{ELevelKind::Warehouse, 45.5f, 488850}, 32, {"free floor"}, kPropertySettle},
        // The VIP stops in a 1.14 m aisle, a guard in it 3 m south: the last spare came in past
        // the place beside that guard, shut while others walked on, and stood for good in the
        // aisle's mouth, a walk of 1.6 m beyond it, too far from it to move up.
        {{ELevelKind::Warehouse, 59.1f, 1521510}, 16, {"free floor"}, kPropertySettle},
        // Two spares hemmed in beside a guard's stop were each given room beside it that would
        // shut the guard's door, taken from them on the next frame: every 2 s for 40 s. The team
        // never rested, so the place was never opened; the two ended 0.32 m apart, and ten spares
        // of 32 stood 3.3-3.9 m from the VIP with free floor a walk of 2.6 m out.
        {{ELevelKind::Warehouse, 72.17f, 4000097}, 32, {"free floor", "not settled", "apart"}, 30.0f},
    });
}

TEST(EscortPropertyTest, ASpareStepsToTheNearerSpotItsOwnPlaceKeptFree)
{
    ExpectNoFailureOf({
        // The VIP stops in a 1.09 m aisle, a guard at its north mouth: the spot in front of the
        // mouth lay 0.55 m from the spare beside the guard and a walk of 0.6 m nearer the VIP, and
        // no free place was packed there, as the field's cells round it lay within a spacing of
        // the spare's place or of the guard's stop.
        {{ELevelKind::Warehouse, 52.8f, 691280}, 16, {"free floor"}, kPropertySettle},
        // The same at the mouth of a 1.79 m aisle, with 32 escorts: the spare stood 0.5 m from
        // the spot, a walk of 0.6 m farther out.
        {{ELevelKind::Warehouse, 19.42f, 751322}, 32, {"free floor"}, kPropertySettle},
    });
}

TEST(EscortPropertyTest, AFileOfSparesShiftsIntoAHoleTheCrowdAtRestSealsOff)
{
    // Free places that no spare farther out walks straight to, the bodies at rest round them,
    // stayed empty for good; a file of spares now shifts along, the first into the hole. Both
    // with 32 escorts, run on 30 s after the walk as escort-run's own property run does.
    ExpectNoFailureOf({
        // A 59 m warehouse, the VIP in a 2.2 m aisle: a hole between a guard, the shelf and
        // three spares, a walk of 2.5 m from the VIP, and seven spares 3.1-3.9 m out.
        {{ELevelKind::Warehouse, 59.1f, 2919110}, 32, {"free floor"}, 30.0f},
        // Two rooms joined by a 2 m door, the VIP 1.5 m inside the north room: places by the
        // door's jamb, beyond the spares at rest in the door, and one spare in the south room
        // a walk of 3.1 m from the VIP with free floor 2.2 m out. The files shift while the last
        // spares still come in, and the crowd settles within the bound.
        {{ELevelKind::Corridor, 31.43f, 2943163}, 32, {"free floor", "settles only", "not settled"}, 30.0f},
        // A 34.55 m warehouse: each file ended at the first place a band farther out than its
        // hole, which was then a hole in turn, filled by the next file; three shifts over 6.4 s
        // moved the hole out a band at a time, the crowd settled 21.1 s after the VIP's stop, and
        // two spares stood 7.1-7.8 m out with free floor a walk of 6.9 m out.
        {{ELevelKind::Warehouse, 34.55f, 8355}, 32, {"free floor", "settles only", "not settled"}, 30.0f},
    });
}

TEST(EscortPropertyTest, AGuardThatStepsIntoAHoleKeepsIt)
{
    // A guard resting on its stop beside a hole that no spare farther out can walk to steps into
    // it, and the spare beyond takes its point; on the next frame the hole was taken from the
    // guard again, and it stayed empty for good. Both with 32 escorts, run on 30 s after the walk
    // as escort-run's own property run does.
    ExpectNoFailureOf({
        // A 54 m warehouse, the VIP in a 1.14 m aisle: the guard had thought that frame, still
        // a guard, and the team dropped the place of a member that wants none; it was sent
        // behind its old stop, and six spares stood 3.5-5.4 m of walk out with the hole at 2.5 m.
        {{ELevelKind::Warehouse, 53.86f, 3123926}, 32, {"free floor"}, 30.0f},
        // A 57 m warehouse, the VIP in a 1.65 m aisle: the spare taking the point claims the
        // point itself until it finds its stop, and the hole lay 0.6003 m from it, a hair inside
        // the spacing; twelve spares stood 3.4-5.0 m of walk out with the hole at 2.9 m.
        {{ELevelKind::Warehouse, 56.98f, 3075718}, 32, {"free floor"}, 30.0f},
        // A 77 m warehouse, the VIP in a 2.04 m aisle: the hole lay a spacing from the guard,
        // which rested 4 cm off its point, but 0.589 m from the point, and the spares round it
        // left no spot a spacing from the point; seven spares stood 3.2-3.8 m of walk out with
        // the hole at 2.6 m.
        {{ELevelKind::Warehouse, 77.35f, 5000035}, 32, {"free floor"}, 30.0f},
        // A 22.5 m warehouse, the VIP in a 1.28 m aisle, with 16: the guard in the aisle's
        // mouth had its stop settled 0.2 m out of it, and the hole lay a spacing from that stop
        // but 0.44 m from the point; eased clear of the stop of another guard but not of its
        // body, 4 cm off, the hole was lost whenever that guard claimed where it stood. Two
        // spares stood a walk of 4.4-4.7 m out with the hole at 3.4 m.
        {{ELevelKind::Warehouse, 22.54f, 3798614}, 16, {"free floor"}, 30.0f},
    });
}

TEST(EscortPropertyTest, AGuardStepsIntoAHoleAndHandsOnItsPointOnlyByWalksStraightPastTheCrowd)
{
    // Crates fields with 32, each walk through the crowd round the VIP pressed on it, shoved
    // spares off their places and set the crowd moving again.
    ExpectNoFailureOf({
        // 31.9 m: the guard handed its point to the nearest spare farther out, 2 m off across
        // the crowd; it pressed through for 8 s, the lane kept open for it sent five spares off
        // their places, and the crowd settled 20.6 s after the VIP's stop.
        {{ELevelKind::Crates, 31.9f, 3774490}, 32, {"settles only", "not settled"}, 30.0f},
        // 17.3 m: the guard nearest a hole, 2 m off across the crowd, stepped into it; files of
        // seven and eight spares shifted behind it, and the crowd settled 24.8 s after the stop.
        {{ELevelKind::Crates, 17.3f, 3834730}, 32, {"settles only", "not settled"}, 30.0f},
    });
}

TEST(EscortPropertyTest, ASpareMovesUpOnlyWhereItWalksStraightPastTheStandingVip)
{
    ExpectNoFailureOf({
        // The VIP stops in a 2.4 m aisle, a spare of 8 beside it: the spare was moved up to a
        // hole on the VIP's far side, 1.3 m off, walked into the VIP, was given its place back
        // and moved up again, back and forth from 8 s after the stop until the run ended.
        {{ELevelKind::Warehouse, 140.94f, 1545654}, 8, {"settles only", "not settled"}, kPropertySettle},
    });
}

TEST(EscortPropertyTest, ASpareHeldByTheVipTakesNoPlaceRoundTheCornerBeyondIt)
{
    ExpectNoFailureOf({
        // The VIP stops in a 1.26 m aisle 2 m from its south end, the crowd at its back: spares
        // held by the VIP kept off the places whose straight line passes it, but were given places
        // out of the aisle's south end and round its corner, whose line clears the VIP through
        // the shelf; they pressed on it again, and three ended inside one another, 0.04 m apart.
        {{ELevelKind::Warehouse, 162.86f, 1714326},
         32,
         {"apart", "not settled", "settles only"},
         kPropertySettle},
    });
}

TEST(EscortPropertyTest, LevelsThatCannotRunAreRefusedWithTheirLimit)
{
    const std::string ai = ReadAi();
    std::string withMemory = ai;
    const std::string service = "<Class>CGraphManager</Class>";
    withMemory.insert(withMemory.find(service) + service.size(), "<AstarMemory>4000</AstarMemory>");
    // The levels are metres: a configuration of other world units is refused by name.
    std::string inMillimetres = ai;
    const std::string meter = "<OneMeter>1</OneMeter>";
    ASSERT_NE(inMillimetres.find(meter), std::string::npos);
    inMillimetres.replace(inMillimetres.find(meter), meter.size(), "<OneMeter>1000</OneMeter>");
    std::string wide = ai;
    const std::string width = "<Width>0.6</Width>";
    ASSERT_NE(wide.find(width), std::string::npos);
    wide.replace(wide.find(width), width.size(), "<Width>5</Width>");
    const struct
    {
        const char* level;
        const std::string* ai;
        const char* message;
        bool levelFault; // the level's fault (else the configuration's)
    } cases[] = {
        // 64 x 63 nodes: one row more than the configured memory holds.
        {"size 0 0 64 63\nroute 5 5\nroute 30 30\n", &withMemory, "\"AstarMemory\" holds 4000", false},
        // The escort's start lies in a closed room.
        {"size 0 0 20 20\nbox 10 10 16 10.5\nbox 10 15.5 16 16\nbox 10 10.5 10.5 15.5\nbox 15.5 10.5 16 "
         "15.5\n"
         "route 2 2\nroute 5 5\nescort 13 13\n",
         &ai, "line 8: the escort's start (13, 13) is walled off", true},
        // A 1 m square has room for a body to stand, not to step.
        {"size 0 0 1 1\nroute 0.5 0.5\n", &ai, "no walkable graph", true},
        {"size 0 0 20 20\nroute 5 5\n", &inMillimetres, "\"OneMeter\" is 1000", false},
        // The VIP stands in a closed 1 m pocket, the escorts outside.
        {"size 0 0 16 16\nbox 6.8 6.8 9.2 7.5\nbox 6.8 8.5 9.2 9.2\nbox 6.8 7.5 7.5 8.5\nbox 8.5 7.5 9.2 "
         "8.5\n"
         "route 8 8\nescort 3 3\nescort 13 13\n",
         &ai, "the VIP's start is walled off from every escort", true},
        // Escorts 5 m wide: the level's starts, 2 m from its walls, hold no such body.
        {"size -15 -15 15 15\nroute -11 -6\nroute 0 1\nescort -12 -8\n", &wide, "\"Width\" 5 m does not fit",
         false},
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
        EXPECT_EQ(scenario.IsLevelFault(), c.levelFault) << error;
    }
    // A corridor 200 m long and 1 m wide holds no line of a 2 m grid: its strings make its
    // graphs, and it starts.
    {
        CEscortLevel level;
        std::string error;
        const char* corridor = "size -100 0 100 1\nroute -90 0.5\nroute 90 0.5\n";
        ASSERT_TRUE(EscortLevelParse(corridor, std::strlen(corridor), level, error)) << error;
        CEscortScenario scenario;
        CEscortRunOptions options;
        options.seconds = 0.0f;
        EXPECT_TRUE(scenario.Start(level, ai, options, error)) << error;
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

// Escorts at 100 m/s (3.3 m a frame) on the sample level: every body stays on the level's free
// floor, none steps through a wall. Such escorts once stood up to 5 m beyond the outer walls.
TEST(EscortPropertyTest, FastEscortsNeverStepThroughAWall)
{
    std::string ai = ReadAi();
    const std::string speed = "<MaxSpeed>3</MaxSpeed>";
    ASSERT_NE(ai.find(speed), std::string::npos);
    ai.replace(ai.find(speed), speed.size(), "<MaxSpeed>100</MaxSpeed>");
    const std::string text = TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/level.txt");
    CEscortLevel level;
    std::string error;
    ASSERT_TRUE(EscortLevelParse(text.data(), text.size(), level, error)) << error;
    CEscortScenario scenario;
    CEscortRunOptions options;
    options.escorts = 8;
    ASSERT_TRUE(scenario.Start(level, ai, options, error)) << error;
    int outside = 0;
    for (int frame = 0; frame < 600; ++frame) {
        scenario.Frame();
        for (int i = 0; i < scenario.GetEscortCount(); ++i) {
            const CVec3 p = scenario.Sample(i).position;
            // The body's middle clear of every box (a body's radius less the host's contact slack).
            if (!EscortLevelIsFree(level, p, 0.2f) && outside++ < 5)
                ADD_FAILURE() << "frame " << frame + 1 << ": escort " << i << " at " << p.x << " " << p.z;
        }
    }
    EXPECT_EQ(outside, 0);
}

} // namespace
} // namespace Zelk
