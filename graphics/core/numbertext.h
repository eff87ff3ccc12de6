#pragma once
// Numbers written by users (configuration files, the AI text, level files),
// read whole: the one rule every reader of such text follows. White space
// around the number and a leading '+' are allowed; anything else after it
// ("1,5", "1e", "1_000", "0x10") refuses the whole value. Locale-free, as a
// scan in the "C" locale.

#include <cstdint>

/// Reads text as a decimal whole number within -2147483648..2147483647 into
/// *result; false (result untouched) for null text or anything else.
bool NumberTextReadInt(const char* text, int32_t* result);
/// Reads text as a decimal real that is finite as a 32-bit float ("nan",
/// "inf" and "1e39" are refused) into *result; false (result untouched)
/// for null text or anything else.
bool NumberTextReadFloat(const char* text, float* result);
