#pragma once
// Receivers of "config.xml" sections and the attribute readers.
//
// An attribute list is what the parser passes with an element start: text
// pointers in document order, name then value for each attribute, ended by a
// null name. Attributes are read by position: a caller points at pair k
// (attributes + 2 * k) for the k-th attribute, and the reader checks that
// this pair carries the expected name.
#include <cstdint>

/// A section receiver: gets every element start and end from its own
/// element's start to its end (both included).
class CConfigSection
{
  public:
    virtual ~CConfigSection() = default;
    /// An element start inside the section; false for a malformed element.
    virtual bool OnStart(const char* element, const char** attributes) = 0;
    /// An element end inside the section.
    virtual bool OnEnd(const char* element) = 0;
};

/// The largest magnitude a number in "config.xml" may have: beyond it no
/// length, speed or position of a level is meant, and products with the
/// scale could overflow.
inline constexpr float kConfigLargestMagnitude = 1e6f;

/// The values a real attribute accepts: low (or above it, when lowExcluded)
/// to high, both finite; `text` completes "is not a finite number ..." in
/// the refusal.
struct ConfigRange
{
    float low;
    float high;
    bool lowExcluded;
    const char* text;
};
/// Any number a level may mean: a position, a speed, an offset.
inline constexpr ConfigRange kConfigAnyNumber{-kConfigLargestMagnitude, kConfigLargestMagnitude, false,
                                              "is not a finite number from -1e6 to 1e6"};
/// The physical attributes' ranges: a quantity outside them means no
/// character, crate or ball of a level (the values as written, before a
/// profile's scale).
/// A length that must be there: a height, a width, a radius, a half extent.
inline constexpr ConfigRange kConfigSize{0.0f, 100.0f, true,
                                         "is not a finite number above 0 and at most 100 (metres)"};
/// A mass; its sign is not dropped, a mass of 0 or below is refused.
inline constexpr ConfigRange kConfigMass{0.0f, 100000.0f, true,
                                         "is not a finite number above 0 and at most 100000 (kilograms)"};
/// A speed of a character.
inline constexpr ConfigRange kConfigSpeed{0.0f, 100.0f, false,
                                          "is not a finite number from 0 to 100 (metres per second)"};
/// A friction factor.
inline constexpr ConfigRange kConfigFriction{0.0f, 10.0f, false,
                                             "is not a finite number from 0 to 10 (a friction)"};
/// A restitution: the share of the speed a bounce keeps.
inline constexpr ConfigRange kConfigBounce{0.0f, 1.0f, false,
                                           "is not a finite number from 0 to 1 (a bounce)"};

/// True when `pair` holds `key` (exact, case-sensitive) with a value; the
/// value must then be a whole number (white space around it and a leading
/// '+' allowed) in the "C" locale, stored into `result`. A value that is not
/// one is refused (ConfigRefuseValue: the error box, which halts) and leaves
/// `result` alone; the answer is still true. False, result untouched, when
/// the pair is absent or misnamed. Never reads past a null name.
bool ReadIntAttribute(const char* key, const char** pair, int32_t* result);
/// The same for a 32-bit float, which must be finite and within `range`
/// (refused with the range's text).
bool ReadFloatAttribute(const char* key, const char** pair, float* result,
                        const ConfigRange& range = kConfigAnyNumber);
/// Names the file and the element that the readers are reading, for their
/// messages (null: not known). The configuration reader sets both.
void ConfigSetReadingPlace(const char* file, const char* element);
/// Refuses a value: "<file>: element '<element>' attribute '<key>' value
/// '<value>' <why>." in the framework's error box, which halts the program.
void ConfigRefuseValue(const char* key, const char* value, const char* why);
/// Reports an attribute that is not where it is read (attribute `position`,
/// from 0, of `element`), through the error box, which halts: "'<shown>'
/// attribute not found in '<element>' section."; when the element carries it
/// at another place, or with another letter case, the message says so, since
/// attributes are read by position and their names compared exactly.
void ConfigReportMissingAttribute(const char* key, const char* shown, int32_t position, const char* element,
                                  const char** attributes);
/// Refuses `element` when it is `name` in another letter case, since names
/// are compared exactly and it would otherwise be passed over: "'<element>'
/// is not an element of the '<section>' section: names are compared exactly,
/// write '<name>'." in the error box, which halts; true when refused.
bool ConfigRefuseLetterCase(const char* element, const char* name, const char* section);
/// Refuses a second element of a kind that may appear once: "Only one
/// '<element>' element is allowed." in the error box, which halts.
void ConfigReportRepeated(const char* element);
/// The value of `pair` when it holds `key` (exact, case-sensitive); null
/// otherwise.
const char* ReadTextAttribute(const char* key, const char** pair);
/// The pair of the k-th attribute (k from 0), or null when the list ends
/// before it; for the readers above, which answer false for null.
const char** AttributePair(const char** attributes, int32_t k);
