#pragma once
// Error records. Engine operations report failure by their result (null, 0,
// false or -1) and leave the reason in one pending ErrorRecord held in the
// engine instance. Only the first error since the last ErrorGet is kept, so
// the root cause survives the failures it sets off further up the call chain.
//
// The pending record lives in the error module's data, from EngineStart to
// EngineClose (it survives EngineStop); errors raised outside that span are
// not kept.

#include <cstdint>

struct ErrorRecord
{
    /// The module that raised it: 0 for the common codes, kPluginIdCore (1)
    /// for the engine core's plain codes.
    uint32_t pluginId;
    /// A common code has bit 31 set; a plain code is private to its module.
    uint32_t code;
    /// The operating system's reason (an errno value) where the system
    /// refused a file operation; 0 otherwise.
    int32_t systemReason = 0;
};

/// Common codes (plug-in id 0): name, value, what it means.
#define OLAI_ERROR_COMMON_CODES(X)                                                                           \
    X(kErrorNone, 0x80000000, "nothing pending")                                                             \
    X(kErrorWrongState, 0x80000001, "operation in the wrong engine state")                                   \
    X(kErrorFileOpen, 0x80000002, "a named file could not be opened")                                        \
    X(kErrorBadArgument, 0x80000003, "argument outside its allowed set")                                     \
    X(kErrorBadVersion, 0x80000004, "chunk version outside 0x35000-0x37002")                                 \
    X(kErrorImageDepth, 0x80000008, "unsupported image depth")                                               \
    X(kErrorImageSize, 0x80000009, "unsupported image size")                                                 \
    X(kErrorImageFormat, 0x8000000A, "unsupported image depth or size")                                      \
    X(kErrorConvertDepth, 0x8000000C, "unsupported depth in a conversion")                                   \
    X(kErrorRasterFormat, 0x8000000D, "unsupported raster type or format")                                   \
    X(kErrorRasterLock, 0x8000000E, "a raster lock that cannot be made")                                     \
    X(kErrorTexDictionary, 0x8000000F, "image-based texture dictionaries")                                   \
    X(kErrorRasterNotLocked, 0x80000011, "unlock without a lock")                                            \
    X(kErrorOutOfMemory, 0x80000013, "out of memory")                                                        \
    X(kErrorNullArgument, 0x80000016, "a required argument is null")                                         \
    X(kErrorPluginRefused, 0x80000017, "plug-in registration refused")                                       \
    X(kErrorNotStarted, 0x80000018, "the engine is not started")                                             \
    X(kErrorRead, 0x8000001A, "read failure, short read or malformed data")                                  \
    X(kErrorWrite, 0x8000001C, "write failure")                                                              \
    X(kErrorNameTooLong, 0x8000001E, "name too long")

/// Plain codes of the engine core (plug-in id kPluginIdCore).
#define OLAI_ERROR_CORE_CODES(X)                                                                             \
    X(kErrorCoreDeviceFailed, 2, "a device operation failed")                                                \
    X(kErrorCoreEndOfStream, 5, "end of stream reached")                                                     \
    X(kErrorCoreArenaFull, 12, "resources arena cannot hold a request")                                      \
    X(kErrorCoreStreamAccess, 13, "invalid stream access mode")                                              \
    X(kErrorCoreStreamKind, 14, "invalid stream kind")                                                       \
    X(kErrorCoreNoContext, 21, "no current context for a raster operation")                                  \
    X(kErrorCoreTextureRead, 22, "texture could not be read")                                                \
    X(kErrorCoreDeviceRequest, 24, "device request not handled")                                             \
    X(kErrorZeroLengthVector, 25, "zero-length vector normalised")

#define OLAI_ERROR_CONSTANT(name, value, text) constexpr uint32_t name = value;
OLAI_ERROR_COMMON_CODES(OLAI_ERROR_CONSTANT)
OLAI_ERROR_CORE_CODES(OLAI_ERROR_CONSTANT)
#undef OLAI_ERROR_CONSTANT

/// Stores `record` when nothing is pending (a code with bit 31 set is stored
/// with plug-in id 0). Stores nothing while no instance block is allocated.
/// Returns `record`.
const ErrorRecord* ErrorSet(const ErrorRecord* record);
/// Copies the pending record into `out` and clears it; {0, kErrorNone} when
/// nothing is pending or no instance block is allocated. Returns `out`.
ErrorRecord* ErrorGet(ErrorRecord* out);
/// The code value for an error; the detail (a size, a message) is for the
/// reader of the source and is not kept.
uint32_t ErrorCode(uint32_t code, ...);
/// Raises {pluginId, code} through ErrorSet.
void ErrorRaise(uint32_t pluginId, uint32_t code);
/// Raises {pluginId, code} with the system's reason (an errno value, 0 for none).
void ErrorRaiseSystem(uint32_t pluginId, uint32_t code, int32_t systemReason);
/// What a record means in words: the common codes and the engine core's plain
/// codes; null for another module's plain code (show its numbers instead).
const char* ErrorDescribe(const ErrorRecord* record);
/// True when the record says the system ran short (memory, or file
/// descriptors of the process or the system) rather than that anything is
/// wrong with the data: a failure to report as such, not to work around.
bool ErrorIsShortage(const ErrorRecord* record);
