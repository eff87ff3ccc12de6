/*
 * Keeps one pending error in the engine instance and puts records into words. Raising functions
 * build a record and pass it to ErrorSet, which stores it only if nothing is pending; ErrorGet
 * hands it out and makes room for the next. Both reach the record through PendingRecord, which
 * depends on the offset given at attachment and on the engine's open count.
 */
#include "graphics/core/error.h"

#include <cerrno>

#include "graphics/core/coremodules.h"
#include "graphics/core/engine.h"
#include "graphics/core/pluginids.h"

namespace {

// Negative until the module is attached, which PendingRecord takes as having nowhere to store.
int32_t gErrorOffset = -1;
int32_t gErrorOpenCount = 0;

constexpr ErrorRecord kNoError = {0, kErrorNone, 0};

// The pending record, or null while no instance block is allocated (before
// EngineOpen, after EngineClose): errors raised then are not kept.
ErrorRecord* PendingRecord()
{
    if (gErrorOffset < 0 || EngineGetOpenCount() == 0) {
        return nullptr;
    }
    return static_cast<ErrorRecord*>(EngineGetModuleData(gErrorOffset));
}

// The instance block is zeroed when EngineOpen makes it, so until the module
// first opens the record reads {0, 0}: nothing pending either.
bool IsClear(const ErrorRecord* record)
{
    return record->pluginId == 0 && (record->code == kErrorNone || record->code == 0);
}

void* ErrorModuleOpen(void* instance, int32_t offset, int32_t)
{
    gErrorOffset = offset;
    ++gErrorOpenCount;
    *static_cast<ErrorRecord*>(EngineGetModuleData(offset)) = kNoError;
    return instance;
}

void* ErrorModuleClose(void* instance, int32_t, int32_t)
{
    // The record is left alone, so errors raised during the stop can still be fetched.
    --gErrorOpenCount;
    return instance;
}

} // namespace

const ErrorRecord* ErrorSet(const ErrorRecord* record)
{
    ErrorRecord* pending = PendingRecord();
    if (pending && IsClear(pending)) {
        // For example, {1, 0x80000013} is stored as {0, 0x80000013}, while {1, 24} keeps its
        // plug-in id.
        pending->pluginId = (record->code & 0x80000000u) ? 0 : record->pluginId;
        pending->code = record->code;
        pending->systemReason = record->systemReason;
    }
    return record;
}

ErrorRecord* ErrorGet(ErrorRecord* out)
{
    ErrorRecord* pending = PendingRecord();
    if (!pending || IsClear(pending)) {
        *out = kNoError;
        return out;
    }
    *out = *pending;
    *pending = kNoError;
    return out;
}

uint32_t ErrorCode(uint32_t code, ...)
{
    return code;
}

void ErrorRaise(uint32_t pluginId, uint32_t code)
{
    ErrorRaiseSystem(pluginId, code, 0);
}

void ErrorRaiseSystem(uint32_t pluginId, uint32_t code, int32_t systemReason)
{
    ErrorRecord record = {pluginId, ErrorCode(code), systemReason};
    ErrorSet(&record);
}

int32_t ErrorModuleAttach()
{
    gErrorOffset = EngineAttachPlugin(sizeof(ErrorRecord), kPluginIdError, ErrorModuleOpen, ErrorModuleClose);
    return gErrorOffset;
}

const char* ErrorDescribe(const ErrorRecord* record)
{
// The lists in error.h produce both the constants and these cases, so a code added there gets its
// text here without further work.
#define OLAI_ERROR_CASE(name, value, text)                                                                   \
    case name:                                                                                               \
        return text;
    // Bit 31 alone decides, so a common code is described whatever plug-in id the record carries.
    if (record->code & 0x80000000u) {
        switch (record->code) {
            OLAI_ERROR_COMMON_CODES(OLAI_ERROR_CASE)
        default:
            return nullptr;
        }
    }
    if (record->pluginId == kPluginIdCore) {
        switch (record->code) {
            OLAI_ERROR_CORE_CODES(OLAI_ERROR_CASE)
        default:
            return nullptr;
        }
    }
#undef OLAI_ERROR_CASE
    return nullptr;
}

bool ErrorIsShortage(const ErrorRecord* record)
{
    const int32_t reason = record->systemReason;
    // Either sign is enough: the common out of memory code, or an errno value attached to any
    // other code, such as a failed file open with EMFILE.
    return (record->pluginId == 0 && record->code == kErrorOutOfMemory) || reason == ENOMEM ||
           reason == EMFILE || reason == ENFILE;
}
