// The compiler refuses the values that the world or the escort team made from
// the file would refuse, with the key, the value and the bounds (the text
// reader refuses what is no number of its field's range, with its line); the
// values at the bounds compile.
#include <gtest/gtest.h>

#include <string>

#include "tools/aisc/aisc_compile.h"

namespace {

using namespace Zelk;

std::string World(const std::string& tasks, const std::string& distance)
{
    return "<World \"W\">\n  <MaxEntity>4</MaxEntity>\n  <OneMeter>1</OneMeter>\n  <Tpf>5</Tpf>\n" + tasks +
           "  <Teams>\n    <Team \"Escorts\"><Class>CWardelTeam</Class>" + distance +
           "</Team>\n"
           "    <Team \"Other\"><Class>CTeam</Class><DistanceToVIP>0</DistanceToVIP></Team>\n  </Teams>\n"
           "</World>\n";
}

std::string Distance(const char* value)
{
    return std::string("<DistanceToVIP>") + value + "</DistanceToVIP>";
}

std::string Tasks(const char* key, const char* value)
{
    return std::string("  <") + key + ">" + value + "</" + key + ">\n";
}

TEST(AiscBounds, ValuesTheLoaderRefusesAreRefusedWithKeyAndBounds)
{
    const struct
    {
        std::string text;
        const char* error; // empty: compiles
    } cases[] = {
        {World("", Distance("0")), "team \"Escorts\": \"DistanceToVIP\" 0 is outside 1..100 metres"},
        {World("", Distance("-3")),
         "<DistanceToVIP> holds \"-3\", which is not a finite number from 0 to 10000 (metres)"},
        {World("", Distance("100.5")), "team \"Escorts\": \"DistanceToVIP\" 100.5 is outside 1..100 metres"},
        {World("", Distance("word")),
         "<DistanceToVIP> holds \"word\", which is not a finite number from 0 to 10000 (metres)"},
        {World(Tasks("MaxAperiodicTask", "2000000000"), ""),
         "<MaxAperiodicTask> holds \"2000000000\", which is not a whole number from 0 to 65535 (tasks)"},
        {World(Tasks("MaxAperiodicTask", "2e9"), ""),
         "<MaxAperiodicTask> holds \"2e9\", which is not a whole number from 0 to 65535 (tasks)"},
        {World(Tasks("MaxPeriodicTask", "-1"), ""),
         "<MaxPeriodicTask> holds \"-1\", which is not a whole number from 0 to 65535 (tasks)"},
        {World(Tasks("MaxPeriodicTask", "65536"), ""),
         "<MaxPeriodicTask> holds \"65536\", which is not a whole number from 0 to 65535 (tasks)"},
        // At the bounds, and a team of another class with the same key: compiled.
        {World(Tasks("MaxAperiodicTask", "65535") + Tasks("MaxPeriodicTask", " 0 "), Distance("1")), ""},
        {World("", Distance("100")), ""},
        {World("", ""), ""},
    };
    for (const auto& c : cases) {
        CAiscResult result;
        const bool compiled = AiscCompile(c.text.data(), c.text.size(), nullptr, nullptr, result);
        if (*c.error == '\0') {
            EXPECT_TRUE(compiled) << c.text << result.error;
            continue;
        }
        EXPECT_FALSE(compiled) << c.text;
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
        EXPECT_TRUE(result.file.empty());
    }
}

} // namespace
