// Numbers written by users are read whole or not at all.
#include <gtest/gtest.h>

#include "graphics/core/numbertext.h"

namespace {

// Runs each text through both readers and checks the answer together with the output variable. The
// two readers are judged apart, since "2.5" and "1e3" are refused as an int yet read as a float,
// and "2147483648" is one too large for an int32_t but fits a float.
TEST(NumberText, ReadsTheWholeValueOrNothing)
{
    const struct
    {
        const char* text;
        bool isInt;
        int32_t whole;
        bool isReal;
        float real;
    } cases[] = {
        {"12", true, 12, true, 12.0f},
        {"  +3 \t\r\n", true, 3, true, 3.0f},
        {"-7", true, -7, true, -7.0f},
        {"2.5", false, 0, true, 2.5f},
        {"1e3", false, 0, true, 1000.0f},
        {"-2147483648", true, INT32_MIN, true, -2147483648.0f},
        {"2147483648", false, 0, true, 2147483648.0f},
        {"3.4e38", false, 0, true, 3.4e38f},
        // Text after the number, or a number of another notation, refuses the value.
        {"1,5", false, 0, false, 0.0f},
        {"1e", false, 0, false, 0.0f},
        {"1_000", false, 0, false, 0.0f},
        {"0x10", false, 0, false, 0.0f},
        {"12 m", false, 0, false, 0.0f},
        {"+-1", false, 0, false, 0.0f},
        {"", false, 0, false, 0.0f},
        {"  ", false, 0, false, 0.0f},
        {"ten", false, 0, false, 0.0f},
        // Not finite as a 32-bit float.
        {"nan", false, 0, false, 0.0f},
        {"-inf", false, 0, false, 0.0f},
        {"1e39", false, 0, false, 0.0f},
        {"-1e38", false, 0, true, -1e38f},
    };
    for (const auto& c : cases) {
        // 99 appears in no row, so a refused read that still wrote to its output would be caught.
        // For "1,5" both variables must come back as 99.
        int32_t whole = 99;
        float real = 99.0f;
        EXPECT_EQ(NumberTextReadInt(c.text, &whole), c.isInt) << '"' << c.text << '"';
        EXPECT_EQ(whole, c.isInt ? c.whole : 99) << '"' << c.text << '"';
        EXPECT_EQ(NumberTextReadFloat(c.text, &real), c.isReal) << '"' << c.text << '"';
        // Compared exactly, so the reader must round to the same float as the compiler does for
        // the literal.
        EXPECT_EQ(real, c.isReal ? c.real : 99.0f) << '"' << c.text << '"';
    }
    int32_t whole = 99;
    float real = 99.0f;
    // A null text is refused like an empty one; just the answers are checked here.
    EXPECT_FALSE(NumberTextReadInt(nullptr, &whole));
    EXPECT_FALSE(NumberTextReadFloat(nullptr, &real));
}

} // namespace
