/*
 * Looks up attributes by position, converts their text to numbers and words the messages for what
 * does not fit. A reader answers false when the expected name is not at its pair, which leaves the
 * report to the caller; a bad value it refuses itself, still answering true. The refusal of a
 * value takes its file and element from one shared place, which has to be set before the reading.
 */
#include "framework/configsection.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

#include "framework/engineerror.h"
#include "graphics/core/numbertext.h"

namespace {

/// Where the readers are, for their messages: set by the configuration
/// reader, which reads one file at a time on one thread.
struct ReadingPlace
{
    const char* file = nullptr;
    const char* element = nullptr;
};

ReadingPlace& Place()
{
    static ReadingPlace place;
    return place;
}

/// The value of `pair` when its name is `key`, else null.
const char* ValueFor(const char* key, const char** pair)
{
    // The null tests come before the comparison, so a null pair and the null name that ends a list
    // both count as absent.
    if (!pair || !pair[0] || std::strcmp(pair[0], key) != 0)
        return nullptr;
    return pair[1];
}

} // namespace

void ConfigSetReadingPlace(const char* file, const char* element)
{
    // Only the pointers are kept, so both texts must outlive every refusal made before the next
    // call.
    Place() = ReadingPlace{file, element};
}

void ConfigRefuseValue(const char* key, const char* value, const char* why)
{
    const ReadingPlace& place = Place();
    char text[512];
    // The value is cut to 64 bytes, so a long one cannot crowd the reason out of the buffer.
    std::snprintf(text, sizeof text,
                  "%s: element '%s' attribute '%s' value '%.64s' %s.\nPlease update your XML file",
                  place.file ? place.file : "configuration", place.element ? place.element : "?", key,
                  value ? value : "", why);
    ReportEngineError(text);
}

void ConfigReportMissingAttribute(const char* key, const char* shown, int32_t position, const char* element,
                                  const char** attributes)
{
    std::string text = std::string("'") + shown + "' attribute not found in '" + element + "' section.";
    int32_t place = 0;
    // With key "value" expected at position 0 and the list x, value, the second pair matches at
    // place 1: the message says it is attribute 2 and must be attribute 1.
    for (const char** pair = attributes; pair && pair[0]; pair += 2, ++place) {
        if (std::strcmp(pair[0], key) == 0 && place != position) {
            text += "\n(it is attribute " + std::to_string(place + 1) +
                    " there, and attributes are read by position: '" + key + "' must be attribute " +
                    std::to_string(position + 1) + ")";
            break;
        }
        if (place == position && strcasecmp(pair[0], key) == 0) {
            text += "\n(attribute " + std::to_string(place + 1) + " is written '" + pair[0] +
                    "' there, and names are compared exactly: write '" + key + "')";
            break;
        }
    }
    text += "\nPlease update your XML file";
    ReportEngineError(text.c_str());
}

bool ConfigRefuseLetterCase(const char* element, const char* name, const char* section)
{
    // An exact match and an unrelated name both give false without a message, so a caller can try
    // one table name after another.
    if (std::strcmp(element, name) == 0 || strcasecmp(element, name) != 0)
        return false;
    char text[384];
    std::snprintf(text, sizeof text,
                  "'%.128s' is not an element of the '%s' section: names are compared exactly, write "
                  "'%s'.\nPlease update your XML file",
                  element, section, name);
    ReportEngineError(text);
    return true;
}

void ConfigReportRepeated(const char* element)
{
    char text[256];
    std::snprintf(text, sizeof text, "Only one '%s' element is allowed.\nPlease update your XML file",
                  element);
    ReportEngineError(text);
}

bool ReadIntAttribute(const char* key, const char** pair, int32_t* result)
{
    const char* value = ValueFor(key, pair);
    if (!value)
        return false;
    if (NumberTextReadInt(value, result))
        return true;
    // A whole number too large says so; any other text is no whole number.
    float number = 0.0f;
    // 3000000000 equals its truncation and gets the range message; 2.5 truncates to 2 and does
    // not.
    const bool large = NumberTextReadFloat(value, &number) && number == std::trunc(number);
    ConfigRefuseValue(
        key, value, large ? "is not a whole number from -2147483648 to 2147483647" : "is not a whole number");
    return true;
}

bool ReadFloatAttribute(const char* key, const char** pair, float* result, const ConfigRange& range)
{
    const char* value = ValueFor(key, pair);
    if (!value)
        return false;
    float number = 0.0f;
    const bool read = NumberTextReadFloat(value, &number);
    // A value of 0 fails kConfigSize, where 0 > 0 is false, but passes kConfigSpeed, where 0 >= 0
    // holds.
    const bool aboveLow = range.lowExcluded ? number > range.low : number >= range.low;
    if (!read || !aboveLow || number > range.high)
        ConfigRefuseValue(key, value, range.text);
    else
        *result = number;
    return true;
}

const char** AttributePair(const char** attributes, int32_t k)
{
    if (!attributes)
        return nullptr;
    // Each earlier name is checked, since jumping straight to pair k could step over the end of
    // the list. For k = 2, entries 0 and 2 must be non-null; the pair returned may itself be the
    // null end, which ValueFor catches.
    for (int32_t i = 0; i < k; ++i) {
        if (!attributes[2 * i])
            return nullptr;
    }
    return attributes + 2 * k;
}

const char* ReadTextAttribute(const char* key, const char** pair)
{
    // The text belongs to the attribute list, so a caller that needs it longer must copy it.
    return ValueFor(key, pair);
}
