// The escort level reader: malformed levels are refused with a message, a good
// one reads back as written; a door's count has a limit.
#include "tools/escortlevel/escort_level.h"
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace Zelk {
namespace {

// The text goes to the reader with its strlen as the length, so a case cannot hold an embedded
// NUL; the name only labels a failure.
struct BadLevel
{
    const char* name;
    const char* text;
};

TEST(EscortLevelTest, MalformedLevelsAreRefused)
{
    // Some cases turn on their numbers. "VIP against a wall" stands at x 3.1, outside the box that
    // ends at 3 but only 0.1 from its face. In "door of width 0 on the route" the boxes meet at z
    // 5 and the route runs along that seam, so it enters neither box yet has no room to pass.
    const BadLevel cases[] = {
        {"empty", ""},
        {"no route", "size 0 0 10 10\n"},
        {"no size", "route 1 1\n"},
        {"short box", "size 0 0 10 10\nbox 1 2 3\nroute 1 1\n"},
        {"bad number", "size 0 0 10 10\nroute 1 x\n"},
        {"trailing junk", "size 0 0 10 10\nroute 1 1q\n"},
        {"unknown word", "size 0 0 10 10\nwall 1 1 2 2\nroute 1 1\n"},
        {"empty box", "size 0 0 10 10\nbox 2 2 1 3\nroute 1 1\n"},
        {"short door", "size 0 0 10 10\ndoor 1 2 3\nroute 1 1\n"},
        {"empty door", "size 0 0 10 10\ndoor 4 2 4 3\nroute 1 1\n"},
        {"door of a bad number", "size 0 0 10 10\ndoor 4 2 5 inf\nroute 1 1\n"},
        {"huge", "size 0 0 1e9 10\nroute 1 1\n"},
        {"not a number", "size 0 0 nan 10\nroute 1 1\n"},
        {"infinite", "size 0 0 inf 10\nroute 1 1\n"},
        {"second size", "size 0 0 10 10\nsize 0 0 20 20\nroute 1 1\n"},
        {"VIP inside a wall", "size 0 0 10 10\nbox 0 0 3 3\nroute 1 1\n"},
        {"VIP against a wall", "size 0 0 10 10\nbox 0 0 3 3\nroute 3.1 1\n"},
        {"VIP outside the level", "size 0 0 10 10\nroute 11 1\n"},
        {"escort inside a wall", "size 0 0 10 10\nbox 5 5 6 6\nroute 1 1\nescort 5.5 5.5\n"},
        {"escort outside the level", "size 0 0 10 10\nroute 1 1\nescort -1 5\n"},
        {"two escorts on one spot", "size 0 0 10 10\nroute 1 1\nescort 5 5\nescort 5 5\n"},
        {"box over the whole level", "size 0 0 10 10\nbox -1 -1 11 11\nroute 1 1\n"},
        {"route through a wall", "size 0 0 10 10\nbox 4 0 5 10\nroute 1 1\nroute 8 1\n"},
        {"door of width 0 on the route", "size 0 0 10 10\nbox 4 0 5 5\nbox 4 5 5 10\nroute 1 5\nroute 8 5\n"},
        {"route out of the level", "size 0 0 10 10\nroute 1 1\nroute 1 12\n"},
    };
    for (const BadLevel& c : cases) {
        // A fresh level and message for each case, so an error left by the case before cannot
        // satisfy the second check.
        CEscortLevel level;
        std::string error;
        EXPECT_FALSE(EscortLevelParse(c.text, std::strlen(c.text), level, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // 16 doors are read, a 17th is refused with its line.
    {
        std::string text = "size 0 0 40 10\nroute 0.5 0.5\n";
        for (int i = 0; i < 17; ++i)
            text += "door " + std::to_string(2 * i + 1) + " 4 " + std::to_string(2 * i + 2) + " 5\n";
        CEscortLevel level;
        std::string error;
        EXPECT_FALSE(EscortLevelParse(text.data(), text.size(), level, error));
        EXPECT_EQ(error, "line 19: too many doors (16 at most) or an empty door");
        // Cutting at the last "door" leaves 16. The level and message of the refused parse are
        // used again, so the count of 16 also shows that no door of that parse is added to these.
        text.resize(text.rfind("door"));
        ASSERT_TRUE(EscortLevelParse(text.data(), text.size(), level, error)) << error;
        EXPECT_EQ(level.doorMin.size(), 16u);
    }
    // A byte-order mark is named as such, not as an unknown first word.
    {
        // The escape \xBF ends at the "s" because that is no hex digit; a first word starting with
        // a to f would be swallowed into it.
        const char marked[] = "\xEF\xBB\xBFsize 0 0 10 10\nroute 1 1\n";
        CEscortLevel level;
        std::string error;
        EXPECT_FALSE(EscortLevelParse(marked, sizeof marked - 1, level, error));
        EXPECT_EQ(
            error,
            "line 1: the file starts with a UTF-8 byte-order mark; the level is plain text without one");
    }
    CEscortLevel level;
    std::string error;
    // One text mixes a comment line, a CRLF ending, negative numbers and a door that shares the
    // box's face at x 1.
    const char good[] = "# a room\nsize -5 -5 5 5\nbox -1 -1 1 1\r\ndoor 1 -0.5 1.5 0.5\nroute -4 -4\nroute "
                        "-4 4\nescort 0 -4\n";
    ASSERT_TRUE(EscortLevelParse(good, sizeof good - 1, level, error)) << error;
    EXPECT_EQ(level.boxMin.size(), 1u);
    // This must stop the test on a wrong count, since the lines below index the first door.
    ASSERT_EQ(level.doorMin.size(), 1u);
    // Exact comparison holds here because 1, 0.5 and 1.5 have exact binary float values.
    EXPECT_EQ(level.doorMin[0].x, 1.0f);
    EXPECT_EQ(level.doorMin[0].z, -0.5f);
    EXPECT_EQ(level.doorMax[0].x, 1.5f);
    EXPECT_EQ(level.doorMax[0].z, 0.5f);
    EXPECT_EQ(level.route.size(), 2u);
    EXPECT_EQ(level.escorts.size(), 1u);
}

// The numbers' bounds are taken, as the refusal's "between -10000 and 10000" says;
// a number past them is refused with that text.
TEST(EscortLevelTest, CoordinatesReachTheirBounds)
{
    // Each level has one corner exactly on a bound and its route point 5 m inside, so only the
    // bound itself is tried.
    const char* const taken[] = {"size 9990 9990 10000 10000\nroute 9995 9995\n",
                                 "size -10000 -10000 -9990 -9990\nroute -9995 -9995\n"};
    for (const char* text : taken) {
        CEscortLevel level;
        std::string error;
        EXPECT_TRUE(EscortLevelParse(text, std::strlen(text), level, error)) << text << error;
    }
    for (const char* number : {"10000.01", "-10000.01"}) {
        // The number stands in the second line, and the message must quote it as it was written,
        // not as a float printed back.
        const std::string text = std::string("size 0 0 10 10\nroute 1 ") + number + "\n";
        CEscortLevel level;
        std::string error;
        EXPECT_FALSE(EscortLevelParse(text.data(), text.size(), level, error)) << number;
        EXPECT_EQ(error,
                  std::string("line 2: \"") + number + "\" is not a finite number between -10000 and 10000");
    }
}

} // namespace
} // namespace Zelk
