// Escorts following the VIP through the single gap, a little wider than a body, between two
// rooms: the guard of the gap once stopped 0.4 m in front of it, and its keep-out held the
// spares coming through in the gap, where they stood inside one another and never settled.
#include "ai/runtime/entity.h"
#include "testing/textfile.h"
#include "tools/escort-run/escort_property.h"
#include "tools/escort-run/escort_scenario.h"
#include "tools/escort-run/escort_study.h"
#include "tools/escortlevel/escort_level.h"
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Zelk {
namespace {

std::string ReadAi()
{
    return TextFileRead(std::string(OLAI_ESCORT_DATA_DIR) + "/escort_ai.txt");
}

// The rooms, in metres before the level is turned and moved: both 10 m deep, the wall
// between them at kWallX, kWallThick thick, the gap centred kGapZ from its end.
constexpr float kSide = 11.06f;
constexpr float kDepth = 10.0f;
constexpr float kWallX = 6.39f;
constexpr float kWallThick = 0.56f;
constexpr float kGapZ = 2.2f;
// Where the VIP stops, beyond the wall.
constexpr float kStopX = 8.02f;
constexpr float kStopZ = 5.19f;

struct CGapRooms
{
    float origin; // the level's south-west corner on both axes, off the whole metre
    bool turned;  // the wall runs along x (x and z swapped)
    float gap;    // metres
};

// A point of the rooms as the level places it.
CVec3 Place(const CGapRooms& rooms, float x, float z)
{
    return rooms.turned ? CVec3(z + rooms.origin, 0.0f, x + rooms.origin)
                        : CVec3(x + rooms.origin, 0.0f, z + rooms.origin);
}

std::string Line(const char* kind, const CVec3& a)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %.4f %.4f\n", kind, double(a.x), double(a.z));
    return text;
}

std::string Box(const CGapRooms& rooms, float x0, float z0, float x1, float z1)
{
    const CVec3 a = Place(rooms, x0, z0), b = Place(rooms, x1, z1);
    char text[112];
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f %.4f\n", double(std::fmin(a.x, b.x)),
                  double(std::fmin(a.z, b.z)), double(std::fmax(a.x, b.x)), double(std::fmax(a.z, b.z)));
    return text;
}

// The VIP walks from just short of the gap through it and stops 3.3 m beyond; the escorts
// start behind it in the first room (the run adds the others beside the first start).
std::string GapRoomsLevel(const CGapRooms& rooms)
{
    std::string text = "size " + Box(rooms, 0.0f, 0.0f, kSide, kDepth);
    text += "box " + Box(rooms, kWallX, 0.0f, kWallX + kWallThick, kGapZ - 0.5f * rooms.gap);
    text += "box " + Box(rooms, kWallX, kGapZ + 0.5f * rooms.gap, kWallX + kWallThick, kDepth);
    text += Line("route", Place(rooms, 5.32f, 1.22f));
    text += Line("route", Place(rooms, 5.49f, kGapZ));
    text += Line("route", Place(rooms, 7.85f, kGapZ));
    text += Line("route", Place(rooms, kStopX, kStopZ));
    text += Line("escort", Place(rooms, 5.67f, 2.37f));
    text += Line("escort", Place(rooms, 4.26f, 0.66f));
    return text;
}

TEST(EscortGapTest, EscortsFileThroughASingleGapAndStandApartRoundTheVipBeyondIt)
{
    const std::string ai = ReadAi();
    // The last two: a centimetre and half a centimetre wider than a body, gaps the escorts'
    // move graph once left out (the VIP walked through, and the escorts stayed behind).
    const CGapRooms cases[] = {{-15.71f, false, 0.68f},
                               {3.13f, true, 0.66f},
                               {-15.71f, true, 0.68f},
                               {7.37f, false, 0.61f},
                               {-4.83f, true, 0.605f}};
    for (const CGapRooms& rooms : cases) {
        const std::string text = GapRoomsLevel(rooms);
        CEscortLevel level;
        std::string error;
        ASSERT_TRUE(EscortLevelParse(text.data(), text.size(), level, error)) << error << "\n" << text;
        // The far face of the wall: beyond it lies the VIP's room.
        const float far = kWallX + kWallThick + rooms.origin;
        for (const int escorts : {4, 8}) {
            SCOPED_TRACE(text + std::to_string(escorts) + " escorts");
            CEscortScenario scenario;
            CEscortRunOptions options;
            options.escorts = escorts;
            options.seconds = 40.0f;
            ASSERT_TRUE(scenario.Start(level, ai, options, error)) << error;
            const int frames = int(std::lround(options.seconds / options.step));
            const int lastSecond = frames - int(std::lround(1.0f / options.step));
            std::vector<CVec3> before(static_cast<size_t>(escorts));
            std::vector<float> fastest(static_cast<size_t>(escorts), 0.0f);
            for (int f = 0; f < frames; ++f) {
                for (int i = 0; i < escorts; ++i)
                    before[size_t(i)] = scenario.Sample(i).position;
                scenario.Frame();
                for (int i = 0; f >= lastSecond && i < escorts; ++i)
                    fastest[size_t(i)] = std::fmax(
                        fastest[size_t(i)],
                        std::sqrt((scenario.Sample(i).position - before[size_t(i)]).SquaredLengthXZ()) /
                            options.step);
            }
            ASSERT_GE(scenario.GetVipStopTime(), 0.0f) << "the VIP never reached its route's end";
            const CVec3 vip = scenario.GetVip()->GetPosition();
            std::vector<CVec3> ends;
            for (int i = 0; i < escorts; ++i) {
                const CEscortSample s = scenario.Sample(i);
                ends.push_back(s.position);
                const float across = rooms.turned ? s.position.z : s.position.x;
                EXPECT_GT(across, far + kEscortBodyRadius)
                    << "escort " << i << " at " << s.position.x << " " << s.position.z
                    << " is not wholly in the VIP's room";
                EXPECT_LE(fastest[size_t(i)], kPropertyStill) << "escort " << i << " still moves at the end";
                // A guard stands by its point, a spare by the VIP: its room has floor for all of
                // them within reach.
                const CVec3 near = s.slot >= 0 ? s.target : vip;
                EXPECT_LE(std::sqrt((s.position - near).SquaredLengthXZ()), kPropertyNear)
                    << "escort " << i << " at " << s.position.x << " " << s.position.z << ", slot " << s.slot;
            }
            for (int i = 0; i < escorts; ++i)
                for (int j = i + 1; j < escorts; ++j)
                    EXPECT_GE(std::sqrt((ends[size_t(i)] - ends[size_t(j)]).SquaredLengthXZ()),
                              kPropertyApart)
                        << "escorts " << i << " and " << j;
        }
    }
}

// A maze cell entered by a 1.56 m gap, its guard on its stop in the gap's far mouth: the spare
// behind it, every place it was given in the cell, pressed on the guard and the wall's end,
// gave place after place up and was still moving a minute after the VIP's stop. The guard now
// walks on to the place and the spare takes its point beside it.
TEST(EscortGapTest, ASpareHeldBackByAGuardInAGapTakesItsPoint)
{
    const std::string text = TextFileRead(std::string(OLAI_ESCORT_TEST_LEVELS) + "/maze_guard_in_gap.txt");
    CEscortLevel level;
    std::string error;
    ASSERT_TRUE(EscortLevelParse(text.data(), text.size(), level, error)) << error;
    CEscortRunOptions options;
    options.seed = 679194;
    options.seconds = 130.0f;
    std::vector<CTeamSizeResult> results;
    ASSERT_TRUE(EscortTeamSizeStudy(level, ReadAi(), options, 4, 4, 20.0f, results, error)) << error;
    ASSERT_EQ(results.size(), 1u);
    SCOPED_TRACE(FormatTeamSizeTable(results));
    ASSERT_GE(results[0].stopSeconds, 0.0f) << "the VIP never arrived";
    EXPECT_GE(results[0].settleSeconds, 0.0f);
    EXPECT_TRUE(results[0].unsettled.empty());
    EXPECT_EQ(results[0].watched, results[0].clusters);
}

// A wall across a 10 m room from kMouthFace, kMouthThick thick, with one door in its middle;
// the VIP stands 3 m from it on one side, one escort `fromFace` from its face on the other,
// `off` metres aside from the door's middle.
constexpr float kMouthFace = 5.0f, kMouthThick = 0.25f;
std::string DoorMouthLevel(const CGapRooms& rooms, float fromFace, float off)
{
    std::string text = "size " + Box(rooms, 0.0f, 0.0f, 10.0f, 10.0f);
    text += "box " + Box(rooms, kMouthFace, 0.0f, kMouthFace + kMouthThick, 5.0f - 0.5f * rooms.gap);
    text += "box " + Box(rooms, kMouthFace, 5.0f + 0.5f * rooms.gap, kMouthFace + kMouthThick, 10.0f);
    text += Line("route", Place(rooms, 2.0f, 5.0f));
    return text +
           Line("escort", Place(rooms, kMouthFace + kMouthThick + kEscortBodyRadius + fromFace, 5.0f + off));
}

// One escort at the mouth of a door a few millimetres wider than it, half a millimetre or a
// centimetre from the wall's face, its middle off the door's by up to 0.11 m. Lanes to either
// side were tried 2 cm apart, and a door that leaves the body a 1-5 mm window for its middle
// has it between two of them: the escort pressed on the jamb, or slid to and fro along the
// wall, for 15 s or for good.
TEST(EscortGapTest, AnEscortAtTheMouthOfADoorAFewMillimetresWiderThanItGoesThrough)
{
    const std::string ai = ReadAi();
    for (const float door : {0.601f, 0.603f, 0.605f})
        for (const float off : {0.0f, 0.009f, 0.021f, 0.11f})
            for (const float fromFace : {0.0005f, 0.01f})
                for (const bool turned : {false, true}) {
                    const CGapRooms rooms{turned ? -7.83f : 3.37f, turned, door};
                    const std::string text = DoorMouthLevel(rooms, fromFace, off);
                    SCOPED_TRACE(text);
                    CEscortLevel level;
                    std::string error;
                    ASSERT_TRUE(EscortLevelParse(text.data(), text.size(), level, error)) << error;
                    CEscortScenario scenario;
                    CEscortRunOptions options;
                    options.escorts = 1;
                    ASSERT_TRUE(scenario.Start(level, ai, options, error)) << error;
                    // Wholly past the wall, on the VIP's side.
                    const float through = kMouthFace - kEscortBodyRadius + rooms.origin;
                    const auto across = [&] {
                        const CVec3 p = scenario.Sample(0).position;
                        return turned ? p.z : p.x;
                    };
                    while (scenario.GetTime() < 5.0f && across() >= through)
                        scenario.Frame();
                    EXPECT_LT(across(), through) << "after 5 s the escort is short of the door";
                }
}

} // namespace
} // namespace Zelk
