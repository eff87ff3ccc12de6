/*
 * Gives files, memory blocks and caller functions one sequential interface by switching on the
 * stream's kind in each operation. StreamOpen takes a record from the module's free list and lets
 * StreamInit fill in the union member that belongs to the kind; reads, writes and skips then
 * advance the file or the memory position. StreamClose or StreamAbandon ends the use, settles who
 * keeps the file or block, and returns a record that came from the free list. Failures are raised
 * as engine errors at the point where they are noticed, and the caller sees a null, a false or a
 * short count.
 */
#include "graphics/core/stream.h"

#include <cerrno>
#include <cstring>

#include "graphics/core/coremodules.h"
#include "graphics/core/engine.h"
#include "graphics/core/error.h"
#include "graphics/core/filesystem.h"
#include "graphics/core/freelist.h"
#include "graphics/core/pluginids.h"

namespace {

constexpr uint32_t kStreamHint = kMemoryHintObject | kPluginIdStream;
// Smallest step by which a written block grows, so that many small writes do not each reallocate.
constexpr size_t kMemoryGrowth = 512;

struct StreamModule
{
    FreeList* streams;
};

int32_t gStreamOffset = -1;
FreeList gStreamListHeader;
// Read when the module opens, so a later change has no effect on the list already created.
int32_t gEntriesPerBlock = 16;
int32_t gBlocksToPreallocate = 1;

StreamModule* Module()
{
    return static_cast<StreamModule*>(EngineGetModuleData(gStreamOffset));
}

void* StreamModuleOpen(void* instance, int32_t offset, int32_t)
{
    // Stored before Module() is called, because Module() finds its data through this offset.
    gStreamOffset = offset;
    Module()->streams =
        FreeListCreate(sizeof(Stream), uint32_t(gEntriesPerBlock), 0, uint32_t(gBlocksToPreallocate),
                       &gStreamListHeader, kMemoryHintEngine | kPluginIdStream);
    return Module()->streams ? instance : nullptr;
}

void* StreamModuleClose(void* instance, int32_t, int32_t)
{
    if (Module()->streams) {
        FreeListDestroy(Module()->streams);
        Module()->streams = nullptr;
    }
    return instance;
}

void RaiseEndOfStream()
{
    ErrorRaise(kPluginIdCore, kErrorCoreEndOfStream);
}

// Grows a written memory stream so that n more bytes fit.
bool MemoryMakeRoom(StreamMemoryState& memory, size_t n)
{
    // The first write allocates the block, so a stream opened for writing and closed untouched has
    // none.
    if (!memory.block) {
        memory.block = static_cast<uint8_t*>(MemoryAllocate(kMemoryGrowth, kStreamHint));
        if (!memory.block) {
            ErrorRaise(0, ErrorCode(kErrorOutOfMemory, kMemoryGrowth));
            return false;
        }
        memory.length = kMemoryGrowth;
    }
    // Compares the free space instead of adding position and n, which could wrap. This relies on
    // position not exceeding length.
    if (memory.length - memory.position >= n) {
        return true;
    }
    // Grows by n or by 512, whichever is larger, which is enough even when no space is left. At
    // length 512 and position 500, writing 100 bytes gives a capacity of 1024; writing 600 bytes
    // at position 0 gives 1112.
    size_t growth = n >= kMemoryGrowth ? n : kMemoryGrowth;
    if (memory.length > SIZE_MAX - growth) {
        ErrorRaise(0, ErrorCode(kErrorOutOfMemory, n));
        return false;
    }
    size_t capacity = memory.length + growth;
    auto* block =
        static_cast<uint8_t*>(MemoryReallocate(memory.block, capacity, kStreamHint | kMemoryHintResizable));
    if (!block) {
        ErrorRaise(0, ErrorCode(kErrorOutOfMemory, capacity));
        return false;
    }
    // The stream takes the new pointer and capacity together, once the reallocation has succeeded;
    // the failure paths leave both as they were.
    memory.block = block;
    memory.length = capacity;
    return true;
}

} // namespace

int32_t StreamModuleAttach()
{
    gStreamOffset =
        EngineAttachPlugin(sizeof(StreamModule), kPluginIdStream, StreamModuleOpen, StreamModuleClose);
    return gStreamOffset;
}

void StreamSetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksToPreallocate)
{
    gEntriesPerBlock = entriesPerBlock;
    gBlocksToPreallocate = blocksToPreallocate;
}

Stream* StreamInit(Stream* stream, bool allocatedByOpen, uint32_t kind, uint32_t access, const void* arg)
{
    stream->kind = kind;
    stream->access = access;
    stream->reserved = 0;
    stream->allocatedByOpen = allocatedByOpen ? 1 : 0;
    switch (kind) {
    case kStreamFile:
        // Asking for the position tests whether the slot is usable. The file remains the caller's,
        // and StreamClose leaves it open.
        if (!arg || FileSystemManagerFTell(static_cast<FileSlot*>(const_cast<void*>(arg))) == -1) {
            return nullptr;
        }
        stream->file = static_cast<FileSlot*>(const_cast<void*>(arg));
        return stream;
    case kStreamFileName: {
        static const char* const kModes[] = {nullptr, "rb", "wb", "ab"};
        // Must come before the lookup: access indexes kModes directly, and entry 0 is null because
        // access values start at 1.
        if (access < kStreamRead || access > kStreamAppend) {
            ErrorRaise(kPluginIdCore, kErrorCoreStreamAccess);
            return nullptr;
        }
        // Cleared so that a failure which does not set errno is not reported with the reason of
        // some earlier call.
        errno = 0;
        stream->file = arg ? FileSystemManagerFOpen(static_cast<const char*>(arg), kModes[access]) : nullptr;
        if (!stream->file) {
            ErrorRaiseSystem(0, kErrorFileOpen, errno); // 0 when no file system or slot was free
            return nullptr;
        }
        return stream;
    }
    case kStreamMemory: {
        const auto* descriptor = static_cast<const StreamMemory*>(arg);
        StreamMemoryState& memory = stream->memory;
        // `arg` is not looked at for writing; the block starts out null and MemoryMakeRoom
        // supplies it.
        if (access == kStreamWrite) {
            memory = StreamMemoryState{0, 0, nullptr};
            return stream;
        }
        if ((access != kStreamRead && access != kStreamAppend)) {
            ErrorRaise(kPluginIdCore, kErrorCoreStreamAccess);
            return nullptr;
        }
        // A null block is accepted when its length is 0, which describes an empty stream.
        if (!descriptor || (!descriptor->block && descriptor->length)) {
            ErrorRaise(0, kErrorNullArgument);
            return nullptr;
        }
        memory.block = descriptor->block;
        memory.length = descriptor->length;
        // Appending starts behind the existing bytes, so the first non-empty write has no room
        // left and reallocates the caller's block.
        memory.position = access == kStreamAppend ? descriptor->length : 0;
        return stream;
    }
    case kStreamCallbacks:
        if (!arg) {
            ErrorRaise(0, kErrorNullArgument);
            return nullptr;
        }
        // The function table is copied, so the caller's StreamCallbacks may go away after opening;
        // what its `data` points to must last until close.
        stream->callbacks = *static_cast<const StreamCallbacks*>(arg);
        return stream;
    default:
        ErrorRaise(kPluginIdCore, kErrorCoreStreamKind);
        return nullptr;
    }
}

Stream* StreamOpen(uint32_t kind, uint32_t access, const void* arg)
{
    // The free list exists between the module's open and close, so the offset and the engine state
    // are checked before Module() is used.
    if (gStreamOffset < 0 || EngineGetState() != kEngineStateStarted) {
        ErrorRaise(0, kErrorNotStarted);
        return nullptr;
    }
    FreeList* list = Module()->streams;
    auto* stream = static_cast<Stream*>(MemoryFreeListAlloc(list, kStreamHint));
    if (!stream) {
        ErrorRaise(0, ErrorCode(kErrorOutOfMemory, sizeof(Stream)));
        return nullptr;
    }
    // StreamInit leaves the record alone on failure, so it is returned to the list here.
    if (!StreamInit(stream, true, kind, access, arg)) {
        MemoryFreeListFree(list, stream);
        return nullptr;
    }
    return stream;
}

bool StreamClose(Stream* stream, StreamMemory* out)
{
    bool closed = true;
    switch (stream->kind) {
    case kStreamFile:
        break;
    case kStreamFileName:
        closed = FileSystemManagerFClose(stream->file) == 0;
        if (!closed) {
            ErrorRaiseSystem(0, kErrorWrite, int32_t(FileSystemManagerGetLastError()));
        }
        break;
    case kStreamMemory:
        // A block being read belongs to the caller, so it is neither freed nor handed out, and
        // `out` stays untouched.
        if (stream->access != kStreamRead) {
            if (out) {
                out->block = stream->memory.block;
                // The length handed out is the bytes written, not the capacity: 40 bytes written
                // into the first 512-byte block give 40.
                out->length = stream->memory.position;
            } else if (stream->access == kStreamWrite) {
                MemoryFree(stream->memory.block);
            }
        }
        break;
    case kStreamCallbacks:
        if (stream->callbacks.close) {
            stream->callbacks.close(stream->callbacks.data);
        }
        break;
    default:
        ErrorRaise(kPluginIdCore, kErrorCoreStreamKind);
        return false;
    }
    // Reached even when closing the file failed, so the stream must not be used again after a
    // false answer from that case.
    if (stream->allocatedByOpen) {
        MemoryFreeListFree(Module()->streams, stream);
    }
    return closed;
}

void StreamAbandon(Stream* stream)
{
    // Only a file named for writing or appending has content to drop. Other kinds go through
    // StreamClose with no `out`, which frees a written memory block.
    if (stream->kind == kStreamFileName && stream->access != kStreamRead) {
        FileSystemManagerFAbandon(stream->file);
        if (stream->allocatedByOpen) {
            MemoryFreeListFree(Module()->streams, stream);
        }
        return;
    }
    StreamClose(stream, nullptr);
}

size_t StreamRead(Stream* stream, void* buffer, size_t n)
{
    switch (stream->kind) {
    case kStreamFile:
    case kStreamFileName: {
        // The element size is 1, so the count that comes back is in bytes and can be compared with
        // n.
        size_t got = FileSystemManagerFRead(buffer, 1, n, stream->file);
        if (got < n) {
            if (FileSystemManagerFEof(stream->file)) {
                RaiseEndOfStream();
            } else {
                ErrorRaise(0, kErrorRead);
            }
        }
        return got;
    }
    case kStreamMemory: {
        StreamMemoryState& memory = stream->memory;
        if (stream->access != kStreamRead) {
            ErrorRaise(kPluginIdCore, kErrorCoreStreamAccess);
            return 0;
        }
        size_t left = memory.length - memory.position;
        // A short read still delivers what is there: with 10 bytes left and 16 asked for, the
        // error is raised, 10 bytes are copied and 10 is returned.
        if (n > left) {
            n = left;
            RaiseEndOfStream();
        }
        // An empty stream may have a null block, which must not reach memcpy even for 0 bytes.
        if (n) {
            std::memcpy(buffer, memory.block + memory.position, n);
        }
        memory.position += n;
        return n;
    }
    case kStreamCallbacks: {
        size_t got = stream->callbacks.read(stream->callbacks.data, buffer, n);
        // Capped at n so that a callback's larger count cannot make the caller step past its
        // buffer. A short count raises no error here.
        return got > n ? n : got;
    }
    default:
        ErrorRaise(kPluginIdCore, kErrorCoreStreamKind);
        return 0;
    }
}

Stream* StreamWrite(Stream* stream, const void* buffer, size_t n)
{
    switch (stream->kind) {
    case kStreamFile:
    case kStreamFileName:
        if (FileSystemManagerFWrite(buffer, 1, n, stream->file) != n) {
            ErrorRaiseSystem(0, kErrorWrite, int32_t(FileSystemManagerGetLastError()));
            return nullptr;
        }
        return stream;
    case kStreamMemory: {
        StreamMemoryState& memory = stream->memory;
        if (stream->access == kStreamRead) {
            ErrorRaise(kPluginIdCore, kErrorCoreStreamAccess);
            return nullptr;
        }
        // May move the block, so the copy below takes its address from `memory.block` afterwards.
        if (!MemoryMakeRoom(memory, n)) {
            return nullptr;
        }
        if (n) {
            std::memcpy(memory.block + memory.position, buffer, n);
        }
        memory.position += n;
        return stream;
    }
    case kStreamCallbacks:
        return stream->callbacks.write(stream->callbacks.data, buffer, n) ? stream : nullptr;
    default:
        ErrorRaise(kPluginIdCore, kErrorCoreStreamKind);
        return nullptr;
    }
}

Stream* StreamSkip(Stream* stream, size_t n)
{
    // Answered before the kind or access is looked at, so skipping nothing succeeds on any stream.
    if (n == 0) {
        return stream;
    }
    switch (stream->kind) {
    case kStreamFile:
    case kStreamFileName: {
        // A file being read must hold the bytes skipped: a seek past its end
        // would succeed and hide a truncated file.
        FileSlot* file = stream->file;
        // The position is tested first because the subtraction is unsigned and would wrap if the
        // position were past the end. With size 100 and position 90, skipping 20 fails since only
        // 10 bytes remain.
        if (stream->access == kStreamRead &&
            (file->position > file->size || n > file->size - file->position)) {
            FileSystemManagerFSeek(file, 0, 2);
            RaiseEndOfStream();
            return nullptr;
        }
        // The seek takes a signed offset, so an n above INT64_MAX is refused before the cast could
        // turn it negative.
        if (n > size_t(INT64_MAX) || FileSystemManagerFSeek(file, int64_t(n), 1) != 0) {
            if (FileSystemManagerFEof(file)) {
                RaiseEndOfStream();
            }
            return nullptr;
        }
        return stream;
    }
    case kStreamMemory: {
        StreamMemoryState& memory = stream->memory;
        if (stream->access != kStreamRead) {
            ErrorRaise(kPluginIdCore, kErrorCoreStreamAccess);
            return nullptr;
        }
        if (n > memory.length - memory.position) {
            // Moves to the end before failing, as the file case does, so a later read finds no
            // bytes left.
            memory.position = memory.length;
            RaiseEndOfStream();
            return nullptr;
        }
        memory.position += n;
        return stream;
    }
    case kStreamCallbacks:
        return stream->callbacks.skip(stream->callbacks.data, n) ? stream : nullptr;
    default:
        ErrorRaise(kPluginIdCore, kErrorCoreStreamKind);
        return nullptr;
    }
}

int64_t StreamGetPosition(const Stream* stream)
{
    switch (stream->kind) {
    case kStreamFile:
    case kStreamFileName:
        return int64_t(stream->file->position);
    case kStreamMemory:
        return int64_t(stream->memory.position);
    default:
        return -1;
    }
}

int64_t StreamGetRemaining(const Stream* stream)
{
    switch (stream->kind) {
    case kStreamFile:
    case kStreamFileName:
        // A position at or past the end gives 0; subtracting would wrap to a huge count.
        return stream->file->position >= stream->file->size
                   ? 0
                   : int64_t(stream->file->size - stream->file->position);
    case kStreamMemory:
        // For a written stream `length` is capacity, not data, so nothing counts as left to read.
        return stream->access == kStreamRead ? int64_t(stream->memory.length - stream->memory.position) : 0;
    default:
        return -1;
    }
}
