#include "graphics/core/numbertext.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/// Where a number starts: after white space and a '+' (std::from_chars
/// accepts neither); a '-' stays for from_chars.
const char* NumberStart(const char* text)
{
    while (IsBlank(*text)) {
        ++text;
    }
    if (*text == '+' && text[1] != '-') {
        ++text;
    }
    return text;
}

/// True when only white space follows `end`.
bool OnlyBlanksFrom(const char* end)
{
    while (IsBlank(*end)) {
        ++end;
    }
    return *end == '\0';
}

template <class T> bool ReadWhole(const char* text, T* result)
{
    if (!text) {
        return false;
    }
    const char* start = NumberStart(text);
    T number{};
    // from_chars is locale-free and refuses "0x" prefixes and digit separators.
    const std::from_chars_result scan = std::from_chars(start, start + std::strlen(start), number);
    if (scan.ec != std::errc() || !OnlyBlanksFrom(scan.ptr)) {
        return false;
    }
    *result = number;
    return true;
}

} // namespace

bool NumberTextReadInt(const char* text, int32_t* result)
{
    return ReadWhole(text, result);
}

bool NumberTextReadFloat(const char* text, float* result)
{
    float number = 0.0f;
    if (!ReadWhole(text, &number) || !std::isfinite(number)) {
        return false;
    }
    *result = number;
    return true;
}
