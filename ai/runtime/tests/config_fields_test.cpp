// Every number field of the AI text, read whole and held to its range by the
// text reader and the ".AIS" reader alike. The fields and their ranges are
// written out here, apart from the table the readers use, so that a field
// dropped from it or a range widened is caught.
#include "ai/runtime/ais_reader.h"
#include "ai/runtime/ais_writer.h"
#include "ai/runtime/config_node.h"
#include "ai/runtime/text_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace Zelk {
namespace {

// One row of the expected table; both ends of a range are allowed unless lowExcluded is set.
struct Field
{
    const char* key;
    // Set for fields that take no fraction, so 0.5 is refused even where the range is 0 to 1.
    bool whole;
    double low;
    double high;
    bool lowExcluded;
};

constexpr double kFar = 10000.0;
constexpr double kCount = 65535.0;

// Kept by hand on purpose: a range changed in the readers has to be changed here as well, or the
// tests below fail.
const Field kFields[] = {
    {"MaxEntity", true, 0, kCount, false},
    {"MaxTeam", true, 0, kCount, false},
    {"OneMeter", false, 0.001, 1000, false},
    {"Tpf", false, 0, 1000, false},
    {"MaxAperiodicTask", true, 0, kCount, false},
    {"MaxPeriodicTask", true, 0, kCount, false},
    {"Priority", false, 0, 1000, false},
    {"MaxCall", true, 0, kCount, false},
    {"Period", false, 0, 3600000, false},
    {"ComputeInfoDelay", false, 0, 3600, false},
    {"ComputeCommonInfoDelay", false, 0, 3600, false},
    {"MaxWorldSounds", true, 0, kCount, false},
    {"NbReservedSoundsCombat", true, 0, kCount, false},
    {"NbReservedSoundsWorld", true, 0, kCount, false},
    {"NbReservedSoundsPlayer", true, 0, kCount, false},
    {"NbReservedSoundsDanger", true, 0, kCount, false},
    {"NbReservedSoundsCarcass", true, 0, kCount, false},
    {"NbReservedSoundsMeat", true, 0, kCount, false},
    {"NbReservedSoundsGarbage", true, 0, kCount, false},
    {"AstarMemory", true, 0, 16777216, false},
    {"UpdateWithPathObjects", true, 0, 1, false},
    {"CoverageDistance", false, 0, kFar, false},
    {"MaxNbPathObjects", true, 0, kCount, false},
    {"LinkedEdgeMax", true, 0, kCount, false},
    {"MaxDeltaUp", false, 0, kFar, false},
    {"DistMinNewGoal", false, 0, kFar, false},
    {"DistGoal", false, 0, kFar, false},
    {"DistStop", false, 0, kFar, false},
    {"DistGoalSlowDown", false, 0, kFar, false},
    {"DistSlowDown", false, 0, kFar, false},
    {"MaxDeltaHeight", false, 0, kFar, false},
    {"DistSubgoalMax", false, 0, kFar, false},
    {"HoleHeight", false, 0, kFar, false},
    {"HoleDistToEdge", false, 0, kFar, false},
    {"WidthRatioForHoleDetection", false, 0, 100, false},
    {"DynDelayTime", false, 0, 3600, false},
    {"DynRatioAttrRep", false, 0, 1000, false},
    {"TimeMinTrigger", false, 0, 3600, false},
    {"TimeMaxTrigger", false, 0, 3600, false},
    {"MaxDeltaAngle", false, -360, 720, false},
    {"NbMaxSubgoal", true, 0, kCount, false},
    {"CpuPrudence", false, 0, 100, false},
    {"AvoidCpuPeaks", true, 0, 1, false},
    {"MaxPathSize", true, 0, kCount, false},
    {"DistFromEntity", false, 0, kFar, false},
    {"AngleFromEntity", false, -360, 360, false},
    {"DistanceToVIP", false, 0, kFar, false},
    {"DangerousConeAngle", false, 0, 360, false},
    {"GunRange", false, 0, kFar, false},
    {"MaxInaccuracy", false, 0, 180, false},
    {"AimAtTargetInterval", false, 0, 3600, false},
    {"ComputeDestInterval", false, 0, 3600, false},
    {"PathLength", true, 0, kCount, false},
    {"MaxPointsToFlee", true, 1, kCount, false},
    {"MaxEntitiesToFlee", true, 1, kCount, false},
    {"MaxDangerousEntities", true, 1, kCount, false},
    {"DistanceContact", false, 0, kFar, false},
    {"DistanceClose", false, 0, kFar, false},
    {"DistanceFar", false, 0, kFar, false},
    {"ImprecisionDist", false, 0, kFar, false},
    {"SlowDist", false, 0, kFar, false},
    {"StartX", false, -kFar, kFar, false},
    {"StartY", false, -kFar, kFar, false},
    {"StartZ", false, -kFar, kFar, false},
    {"StartHeading", false, -360, 360, false},
    {"TargetX", false, -kFar, kFar, false},
    {"TargetY", false, -kFar, kFar, false},
    {"TargetZ", false, -kFar, kFar, false},
    {"Speed", false, 0, 100, false},
    {"ArriveDistance", false, 0, kFar, false},
    {"Fail", true, 0, 1, false},
    {"MaxSpeed", false, 0, 100, false},
    {"Width", false, 0, 100, false},
    {"Height", false, 0.01, 100, false},
    {"TeamSide", true, -1, kCount, false},
    {"Flags", true, 0, 2147483647.0, false},
    {"Seconds", false, 0, 86400, false},
};

std::string Text(double value)
{
    char text[64];
    // Ten digits are needed for the largest limit: 2147483647 and the refused 2147483648 would
    // both print as 2.14748e+09 with the default six.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The values each field is tried with, and whether it takes them.
std::vector<std::pair<std::string, bool>> Values(const Field& f)
{
    // What the readers took by their first characters, or saturated.
    std::vector<std::pair<std::string, bool>> values = {
        {"1,5", false}, {"1e", false},   {"1_000", false}, {"0x10", false}, {"12 m", false},
        {"nan", false}, {"-inf", false}, {"1e39", false},  {"1e38", false}, {"-1e38", false},
    };
    // The step past the upper end grows with the range: 10000 is tested with 10010 and 100 with
    // 100.1. A fixed 0.001 above 3600000 would vanish in a 32-bit float, whose neighbours there
    // lie 0.25 apart.
    const double step = f.whole ? 1.0 : std::max(1e-3, std::fabs(f.high) * 1e-3);
    values.push_back({Text(f.high), true});
    values.push_back({Text(f.high + step), false});
    if (f.lowExcluded) {
        values.push_back({Text(f.low), false});
        values.push_back({Text(f.low + 1e-3), true});
    } else {
        values.push_back({Text(f.low), true});
        // The same idea below the lower end: 0 gives -0.001, -10000 gives -10010, and a whole
        // field starting at 0 gives -1. For OneMeter, 0.001 less 0.001 gives exactly 0.
        values.push_back({Text(f.low - (f.whole ? 1.0 : std::max(1e-3, std::fabs(f.low) * 1e-3))), false});
    }
    // Only fields that must stay above zero get this one. It is positive, so a check for "greater
    // than zero" alone would let it through.
    if (f.low > 0 || f.lowExcluded) {
        values.push_back({"1e-45", false}); // a unit or a size of next to nothing
    }
    // Half the upper end lies inside the range of each fractional field in the table. Whole fields
    // are left out because half of 65535 is 32767.5, which they refuse.
    if (!f.whole) {
        values.push_back({" " + Text(f.high / 2) + "\n", true}); // blanks around are allowed
    } else {
        // A lower end of 0 gives "0.5", which lies inside the range, so only the check for whole
        // numbers can refuse it.
        values.push_back({Text(f.low) + ".5", false});
    }
    return values;
}

TEST(ConfigFields, EveryNumberFieldIsReadWholeWithinItsRange)
{
    for (const Field& f : kFields) {
        // MaxEntity, for example, is tried with 15 texts: the ten fixed ones, two at each end of
        // its range, and "0.5".
        for (const auto& [value, taken] : Values(f)) {
            // The field sits directly under World whatever element it normally belongs to, so the
            // check has to go by the key alone. It stands on the second line of the text, which is
            // the line the error must name.
            const std::string text =
                "<World \"W\">\n  <" + std::string(f.key) + ">" + value + "</" + f.key + ">\n</World>\n";
            CConfigNode root;
            CConfigError error;
            const bool read = ParseConfigText(text.data(), text.size(), &root, &error);
            EXPECT_EQ(read, taken) << f.key << " \"" << value << "\": " << error.message;
            if (!read) {
                EXPECT_EQ(error.line, 2) << f.key << " " << value;
                const std::string start =
                    "<" + std::string(f.key) + "> holds \"" + value + "\", which is not a ";
                // rfind with position 0 can match only at the very start, so this tests that the
                // message begins with the key and the offending value quoted in full.
                EXPECT_EQ(std::string(error.message).rfind(start, 0), 0u) << error.message;
            }
        }
    }
}

TEST(ConfigFields, AnAisFileIsHeldToTheSameFields)
{
    for (const Field& f : kFields) {
        for (const auto& [value, taken] : Values(f)) {
            // A single leaf serves as the whole tree, so the root itself is held to its range too,
            // not only the children of some element.
            CConfigNode leaf;
            leaf.SetKey(f.key);
            leaf.SetValue(value.c_str());
            std::vector<uint8_t> file;
            // The writer must accept the bad values as well: it does not judge them, and the
            // refusal under test belongs to the reader.
            ASSERT_TRUE(AisWriteTree(leaf, nullptr, nullptr, &file, nullptr));
            CMemoryAisInput input(file.data(), file.size());
            CAisReader reader;
            CConfigNode root;
            EXPECT_EQ(reader.Load(&input, &root), taken) << f.key << " \"" << value << "\"";
            if (!taken) {
                const std::string start =
                    "<" + std::string(f.key) + "> holds \"" + value + "\", which is not a ";
                // The same wording as from the text reader, so a bad value reads alike whichever
                // format it came from.
                EXPECT_EQ(std::string(reader.GetLastError()).rfind(start, 0), 0u) << reader.GetLastError();
            }
        }
    }
}

// Keys of no field keep any text but a number that is not finite.
TEST(ConfigFields, OtherKeysRefuseOnlyNonFiniteNumbers)
{
    // "1,5" is refused in a number field but is plain text here. "3.4e38" still fits a 32-bit
    // float, whose largest value is about 3.4028e38, while "1e39" becomes infinite and is refused.
    const struct
    {
        const char* value;
        bool taken;
    } cases[] = {{"Infantry", true}, {"1,5", true}, {"3.4e38", true}, {"nan", false}, {"1e39", false}};
    for (const auto& c : cases) {
        const std::string text = std::string("<World \"W\"><Class>") + c.value + "</Class></World>";
        CConfigNode root;
        EXPECT_EQ(ParseConfigText(text.data(), text.size(), &root), c.taken) << c.value;
    }
}

TEST(ConfigFields, ConversionsReadTheWholeValueOrGiveTheFallback)
{
    // Blanks and line ends around the number do not count as leftover text, so these two are read
    // and the fallback 7 is not used.
    EXPECT_EQ(ConfigToInt(" 12 ", 7), 12);
    EXPECT_FLOAT_EQ(ConfigToFloat(" 2.5\n", 7.0f), 2.5f);
    // A reader that stops at the first odd character would get 1 from "1,5" and 12 from "12 m".
    // None of these texts can yield 7 by a partial read, so a 7 proves the fallback was taken.
    for (const char* text : {"1,5", "1e", "1_000", "0x10", "12 m", "", "nan", "1e39"}) {
        EXPECT_EQ(ConfigToInt(text, 7), 7) << text;
        EXPECT_EQ(ConfigToFloat(text, 7.0f), 7.0f) << text;
    }
    // Both numbers are finite but outside the range of a 32-bit int. Clamping would give
    // -2147483648 and 2147483647, values a caller could not tell from real ones.
    EXPECT_EQ(ConfigToInt("-1e38", 7), 7) << "never saturated";
    EXPECT_EQ(ConfigToInt("99999999999", 7), 7) << "never saturated";
}

} // namespace
} // namespace Zelk
