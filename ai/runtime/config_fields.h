// The numbers an AI text may hold: every key whose value a service, an agent,
// a team, an entity or the world reads as a number, with the values that mean
// something for it. The text reader and the ".AIS" reader hold every leaf of
// such a key to its field when they read it, so a value such as "1,5", "0x10"
// or a width of 1e38 is refused with its line (or byte) and never reaches the
// code that reads it. Distances are in metres as written (before "OneMeter"),
// angles in degrees, times in seconds unless the field says milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zelk {

struct SConfigNumberField
{
    const char* key;
    bool whole;       ///< a whole number (a count, a flag), else a real
    bool lowExcluded; ///< the value must be above low, not equal to it
    double low;
    double high;
    const char* unit; ///< what the number counts, for the refusal
};

/// The field of a key (exact, case-sensitive); null for a key that holds no number.
const SConfigNumberField* ConfigFindNumberField(const char* key);

/// True when `value` is a number the key's field accepts: the whole value
/// (blanks around it allowed) is a number of the field's kind within its
/// range. A key of no field accepts any value but a number that is not
/// finite ("nan", "1e39"). Otherwise false, with "<Key> holds "<value>",
/// which is not ..." in why (`size` bytes, cut to fit).
bool ConfigCheckNumber(const char* key, const char* value, char* why, std::size_t size);

} // namespace Zelk
