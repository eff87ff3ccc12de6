/*
 * Reads an element's attributes strictly by place through a table of slots, stopping with a report
 * at the first that does not match; points are read through the same table.
 */
#include "framework/attributeslots.h"

#include "framework/configsection.h"
#include "framework/engineerror.h"

bool ReadAttributeSlots(const char** attributes, const char* section, const AttributeSlot* slots,
                        int32_t count)
{
    for (int32_t place = 0; place < count; ++place) {
        const AttributeSlot& slot = slots[place];
        const char** pair = AttributePair(attributes, place);
        // A slot with a float target is read as a float, otherwise as an int, so one of the two
        // pointers must be set.
        const bool found = slot.real ? ReadFloatAttribute(slot.name, pair, slot.real)
                                     : ReadIntAttribute(slot.name, pair, slot.integer);
        if (!found) {
            ConfigReportMissingAttribute(slot.name, slot.shown, place, section, attributes);
            return false;
        }
    }
    return true;
}

bool ReadPointAttributes(const char** attributes, const char* section, V3d* point)
{
    const AttributeSlot slots[] = {
        {"x", "x", &point->x, nullptr},
        {"y", "y", &point->y, nullptr},
        {"z", "z", &point->z, nullptr},
    };
    // The point is written as the reading proceeds: if y is missing, x is already new and z is
    // still old.
    return ReadAttributeSlots(attributes, section, slots, 3);
}
