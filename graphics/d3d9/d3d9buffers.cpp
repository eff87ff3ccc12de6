// Vertex storage: shared static buffers per stride with free-range
// bookkeeping, dynamic buffers with their owners, and the four rotating
// dynamic slots that per-frame geometry is appended to.

#include <cassert>
#include <initializer_list>

#include "graphics/core/freelist.h"
#include "graphics/core/memory.h"
#include "graphics/d3d9/d3d9buffers.h"
#include "graphics/d3d9/driverstate.h"

// A free run of bytes in a static buffer. Space in use has no record, so callers must keep the
// stride, size, buffer and offset they need to give it back. The buffer pointer is borrowed: the
// reference belongs to the set's D3D9BufferNode. Links in both directions let a range be removed
// without walking the list.
struct D3D9StaticRange
{
    uint32_t offset;
    uint32_t size;
    IDirect3DVertexBuffer9* buffer;
    D3D9StaticRange* next;
    D3D9StaticRange* previous;
};

// Holds the reference to one static buffer until D3D9BuffersClose. It is needed because a buffer
// that is fully in use has no range pointing to it.
struct D3D9BufferNode
{
    IDirect3DVertexBuffer9* buffer;
    D3D9BufferNode* next;
};

// All static storage for one vertex stride. A set is made at the first request for its stride and
// stays until the buffers are closed.
struct D3D9StaticSet
{
    uint32_t stride;
    D3D9StaticRange* ranges;
    D3D9BufferNode* buffers;
    D3D9StaticSet* next;
};

// A dynamic buffer, either in use or kept for reuse. The owner is the address of the user's own
// pointer, which is set to null when the buffer is released for a reset and filled again
// afterwards. That pointer must therefore stay at the same address until the buffer is given back.
struct D3D9DynamicEntry
{
    uint32_t size;
    uint32_t inUse;
    IDirect3DVertexBuffer9* buffer;
    IDirect3DVertexBuffer9** owner;
    D3D9DynamicEntry* next;
};

namespace {

constexpr uint32_t kListHint = 0x40411;
constexpr uint32_t kNodeHint = 0x30411;
constexpr DWORD kDynamicUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;

D3D9DriverState& S()
{
    return D3D9State();
}

// Puts the range at the head of the list, so the search in D3D9VertexBufferCreateSpace meets the
// newest range first.
void LinkRange(D3D9StaticSet* set, D3D9StaticRange* range)
{
    range->previous = nullptr;
    range->next = set->ranges;
    if (set->ranges) {
        set->ranges->previous = range;
    }
    set->ranges = range;
}

// Also returns the record to its free list, so the range must not be touched after this call.
void UnlinkRange(D3D9StaticSet* set, D3D9StaticRange* range)
{
    if (range->previous) {
        range->previous->next = range->next;
    } else {
        set->ranges = range->next;
    }
    if (range->next) {
        range->next->previous = range->previous;
    }
    MemoryFreeListFree(S().rangeList, range);
}

D3D9StaticSet* FindSet(uint32_t stride)
{
    for (D3D9StaticSet* set = S().staticSets; set; set = set->next) {
        if (set->stride == stride) {
            return set;
        }
    }
    return nullptr;
}

/// Makes a dynamic vertex buffer for an entry; false leaves it without one.
bool CreateDynamicBuffer(D3D9DynamicEntry* entry, uint32_t size)
{
    // Buffers in the default pool are lost at a device reset and have to be released and made
    // again. This is the case D3D9DynamicBuffersRelease and D3D9DynamicBuffersRestore handle.
    const D3DPOOL pool = D3D9HardwareVertexProcessing() ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
    entry->buffer = nullptr;
    if (FAILED(S().device->CreateVertexBuffer(size, kDynamicUsage, 0, pool, &entry->buffer, nullptr))) {
        entry->buffer = nullptr;
        return false;
    }
    // The size is recorded only on success. A failed restore thus leaves the entry with the size
    // it had.
    entry->size = size;
    return true;
}

// Overwrites the slots without giving anything back, so EmptySlots must have run if they held
// entries. Slots beyond the first stay empty without hardware vertex processing; a size of 0 makes
// D3D9DynamicVertexBufferLock create a buffer when one is needed.
bool CreateSlots()
{
    D3D9DriverState& s = S();
    s.currentSlot = 0;
    const uint32_t slots = D3D9HardwareVertexProcessing() ? kD3D9DynamicSlots : 1;
    for (uint32_t i = 0; i < kD3D9DynamicSlots; ++i) {
        D3D9DynamicSlot& slot = s.slots[i];
        slot = {nullptr, 0, 0, nullptr};
        if (i >= slots) {
            continue;
        }
        if (!D3D9DynamicVertexBufferCreate(kD3D9DynamicSlotSize, &slot.buffer)) {
            return false;
        }
        slot.size = kD3D9DynamicSlotSize;
        // Creation returns only the buffer, so the slot finds its entry by the owner address it
        // passed in.
        for (D3D9DynamicEntry* entry = s.dynamicEntries; entry; entry = entry->next) {
            if (entry->owner == &slot.buffer) {
                slot.entry = entry;
            }
        }
    }
    return true;
}

// Gives the slots' entries back for reuse but does not release their buffers. Clearing the owner
// keeps a later release or close from writing into the slots.
void EmptySlots()
{
    D3D9DriverState& s = S();
    s.currentSlot = 0;
    for (D3D9DynamicSlot& slot : s.slots) {
        if (slot.entry) {
            slot.entry->inUse = 0;
            slot.entry->owner = nullptr;
        }
        slot = {nullptr, 0, 0, nullptr};
    }
}

} // namespace

// Takes the first free range that is large enough and cuts the space from its front. A request for
// 240 bytes from a free range of 1008 at offset 0 returns offset 0 and leaves 768 bytes at 240.
// Returns 0, with the outputs untouched, when a record or a buffer cannot be made.
int32_t D3D9VertexBufferCreateSpace(uint32_t stride, uint32_t size, IDirect3DVertexBuffer9** buffer,
                                    uint32_t* offset)
{
    assert(stride > 0);
    D3D9DriverState& s = S();
    D3D9StaticSet* set = FindSet(stride);
    if (!set) {
        set = static_cast<D3D9StaticSet*>(MemoryFreeListAlloc(s.setList, kNodeHint));
        if (!set) {
            return 0;
        }
        *set = {stride, nullptr, nullptr, s.staticSets};
        s.staticSets = set;
    }
    D3D9StaticRange* range = set->ranges;
    while (range && range->size < size) {
        range = range->next;
    }
    // Both records are taken before the buffer is created, so that a failure at either step only
    // has records to give back.
    if (!range) {
        range = static_cast<D3D9StaticRange*>(MemoryFreeListAlloc(s.rangeList, kNodeHint));
        auto* node = static_cast<D3D9BufferNode*>(MemoryFreeListAlloc(s.bufferNodeList, kNodeHint));
        if (!range || !node) {
            MemoryFreeListFree(s.rangeList, range);
            MemoryFreeListFree(s.bufferNodeList, node);
            return 0;
        }
        // Rounds the standard size up to whole vertices: 1000 bytes at a stride of 24 become 1008.
        // A request at least that large gets a buffer of exactly its own size, whose range is used
        // up at once.
        const uint32_t rounded = (s.staticBufferSize + stride - 1) / stride * stride;
        const uint32_t bytes = size >= rounded ? size : rounded;
        IDirect3DVertexBuffer9* created = nullptr;
        if (FAILED(s.device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &created,
                                                nullptr))) {
            MemoryFreeListFree(s.rangeList, range);
            MemoryFreeListFree(s.bufferNodeList, node);
            return 0;
        }
        *range = {0, bytes, created, nullptr, nullptr};
        LinkRange(set, range);
        *node = {created, set->buffers};
        set->buffers = node;
    }
    *buffer = range->buffer;
    *offset = range->offset;
    range->offset += size;
    range->size -= size;
    if (range->size == 0) {
        UnlinkRange(set, range);
    }
    return 1;
}

// The arguments must be those the space was created with, because the stride selects the set and
// no record exists to check the rest against. Static buffers are kept even when they become
// entirely free.
void D3D9VertexBufferFreeSpace(uint32_t stride, uint32_t size, IDirect3DVertexBuffer9* buffer,
                               uint32_t offset)
{
    D3D9StaticSet* set = FindSet(stride);
    if (!set) {
        return;
    }
    D3D9StaticRange* merged = nullptr;
    for (D3D9StaticRange* range = set->ranges; range; range = range->next) {
        if (range->buffer != buffer) {
            continue;
        }
        // Joining neighbours keeps free space in large runs. With 0 to 240 and 480 to 1008 free,
        // returning 240 bytes at 240 first extends the lower range to 480; the second loop then
        // adds the upper one, leaving a single range of 1008.
        if (range->offset + range->size == offset) {
            range->size += size;
            merged = range;
            break;
        }
        if (offset + size == range->offset) {
            range->offset = offset;
            range->size += size;
            merged = range;
            break;
        }
    }
    if (!merged) {
        auto* range = static_cast<D3D9StaticRange*>(MemoryFreeListAlloc(S().rangeList, kNodeHint));
        if (range) {
            *range = {offset, size, buffer, nullptr, nullptr};
            LinkRange(set, range);
        }
        return;
    }
    // A second neighbour on the other side joins the merged range.
    for (D3D9StaticRange* range = set->ranges; range; range = range->next) {
        if (range == merged || range->buffer != buffer) {
            continue;
        }
        if (range->offset + range->size == merged->offset) {
            merged->offset = range->offset;
            merged->size += range->size;
            UnlinkRange(set, range);
            // The range has just been freed, so the loop must end here. No further neighbour can
            // exist, as the space had only two sides.
            break;
        }
        if (merged->offset + merged->size == range->offset) {
            merged->size += range->size;
            UnlinkRange(set, range);
            break;
        }
    }
}

// Applies to static buffers created from now on; existing ones keep their size.
void D3D9SetStaticVertexBufferSize(uint32_t bytes)
{
    S().staticBufferSize = bytes;
}

// Prefers an unused buffer of exactly this size. Failing that, it replaces the buffer of the
// largest unused entry, and only when no entry is unused does it add one. With unused buffers of
// 4096 and 1024 bytes, a request for 2048 releases the 4096 one and uses its entry.
int32_t D3D9DynamicVertexBufferCreate(uint32_t size, IDirect3DVertexBuffer9** owner)
{
    D3D9DriverState& s = S();
    D3D9DynamicEntry* largest = nullptr;
    for (D3D9DynamicEntry* entry = s.dynamicEntries; entry; entry = entry->next) {
        if (entry->inUse) {
            continue;
        }
        // An unused entry keeps its size through a reset but not its buffer, so a matching size
        // alone is not enough.
        if (entry->size == size && entry->buffer) {
            entry->inUse = 1;
            entry->owner = owner;
            *owner = entry->buffer;
            return 1;
        }
        if (!largest || entry->size > largest->size) {
            largest = entry;
        }
    }
    D3D9DynamicEntry* entry = largest;
    if (entry) {
        if (entry->buffer) {
            entry->buffer->Release();
            entry->buffer = nullptr;
        }
    } else {
        entry = static_cast<D3D9DynamicEntry*>(MemoryFreeListAlloc(s.dynamicList, kNodeHint));
        if (!entry) {
            return 0;
        }
        *entry = {0, 0, nullptr, nullptr, s.dynamicEntries};
        s.dynamicEntries = entry;
    }
    if (!CreateDynamicBuffer(entry, size)) {
        // The entry stays in the list, unused and without a buffer, for a later request to take.
        entry->size = 0;
        return 0;
    }
    entry->inUse = 1;
    entry->owner = owner;
    *owner = entry->buffer;
    return 1;
}

// Only marks the entry as unused. The buffer stays alive for the next request of its size, so the
// caller must drop its own pointer.
void D3D9DynamicVertexBufferDestroy(IDirect3DVertexBuffer9* buffer)
{
    for (D3D9DynamicEntry* entry = S().dynamicEntries; entry; entry = entry->next) {
        if (entry->buffer == buffer) {
            entry->inUse = 0;
            entry->owner = nullptr;
            return;
        }
    }
}

// On success the buffer is returned locked and the caller must unlock it. The first vertex is
// counted in units of the stride, ready to be used as a base index.
int32_t D3D9DynamicVertexBufferLock(uint32_t stride, uint32_t count, IDirect3DVertexBuffer9** buffer,
                                    void** data, uint32_t* firstVertex)
{
    assert(stride > 0);
    // Nothing to lock: a slot may hold no buffer yet, and a lock of no bytes
    // would give the caller nothing to write either.
    if (count == 0) {
        *buffer = nullptr;
        *data = nullptr;
        *firstVertex = 0;
        return 0;
    }
    D3D9DriverState& s = S();
    const uint32_t bytes = stride * count;
    uint32_t offset = 0;
    if (D3D9HardwareVertexProcessing()) {
        auto fits = [&](uint32_t index, uint32_t* at) {
            const D3D9DynamicSlot& slot = s.slots[index];
            // Data must start at a whole vertex of this stride, whatever stride was used before.
            // With 100 bytes used and a stride of 32, it starts at byte 128, which is vertex 4.
            const uint32_t rounded = (slot.used + stride - 1) / stride * stride;
            *at = rounded;
            return rounded + bytes <= slot.size;
        };
        if (!fits(s.currentSlot, &offset)) {
            bool found = false;
            for (uint32_t i = 0; i < kD3D9DynamicSlots && !found; ++i) {
                if (i != s.currentSlot && fits(i, &offset)) {
                    s.currentSlot = i;
                    found = true;
                }
            }
            if (!found) {
                // No slot has room left, so the next one is started over. The offset still holds a
                // failed attempt's value and must go back to 0, which selects the discarding lock
                // below.
                s.currentSlot = (s.currentSlot + 1) % kD3D9DynamicSlots;
                offset = 0;
            }
        }
    }
    D3D9DynamicSlot& slot = s.slots[s.currentSlot];
    // True for a request larger than the slot, and also for a slot with no buffer, whose size is
    // 0. The old entry is given back first, so its buffer may be the one that is replaced. If
    // creation fails the slot stays empty and the next lock tries again.
    if (bytes > slot.size) {
        if (slot.entry) {
            slot.entry->inUse = 0;
            slot.entry->owner = nullptr;
        }
        slot.entry = nullptr;
        slot.size = 0;
        slot.buffer = nullptr;
        if (!D3D9DynamicVertexBufferCreate(bytes, &slot.buffer)) {
            return 0;
        }
        slot.size = bytes;
        for (D3D9DynamicEntry* entry = s.dynamicEntries; entry; entry = entry->next) {
            if (entry->owner == &slot.buffer) {
                slot.entry = entry;
            }
        }
        offset = 0;
    }
    HRESULT result;
    // Appending promises not to touch data written earlier, so the device can go on reading it
    // without a wait. Starting at 0 discards the old content instead, and the driver can supply
    // fresh memory while the device still reads the previous one.
    if (offset > 0) {
        result = slot.buffer->Lock(offset, bytes, data, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
        slot.used = offset + bytes;
        *firstVertex = offset / stride;
    } else {
        result = slot.buffer->Lock(0, bytes, data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
        slot.used = bytes;
        *firstVertex = 0;
    }
    *buffer = slot.buffer;
    return SUCCEEDED(result) ? 1 : 0;
}

// Marking the slots as unused is enough, since the first lock in each then starts at 0 and
// discards. Moving on to the next slot, from 3 back to 0 with four of them, spreads the frames
// over the buffers.
void D3D9DynamicBuffersNewFrame()
{
    D3D9DriverState& s = S();
    for (D3D9DynamicSlot& slot : s.slots) {
        slot.used = 0;
    }
    s.currentSlot = (s.currentSlot + 1) % kD3D9DynamicSlots;
}

// Call before a device reset. The slots are emptied first, so the entries that remain in use
// belong to other owners. Those keep their size and owner for D3D9DynamicBuffersRestore, while the
// owners' pointers become null.
void D3D9DynamicBuffersRelease()
{
    EmptySlots();
    if (!D3D9HardwareVertexProcessing()) {
        return; // system-memory buffers survive a reset
    }
    for (D3D9DynamicEntry* entry = S().dynamicEntries; entry; entry = entry->next) {
        if (entry->buffer) {
            entry->buffer->Release();
            entry->buffer = nullptr;
        }
        if (entry->owner) {
            *entry->owner = nullptr;
        }
    }
}

bool D3D9DynamicBuffersRestore()
{
    if (D3D9HardwareVertexProcessing()) {
        for (D3D9DynamicEntry* entry = S().dynamicEntries; entry; entry = entry->next) {
            // Unused entries get no buffer here; one is made when a request takes the entry.
            if (entry->buffer || !entry->inUse) {
                continue;
            }
            if (!CreateDynamicBuffer(entry, entry->size)) {
                return false;
            }
            if (entry->owner) {
                *entry->owner = entry->buffer;
            }
        }
    }
    // The slots were emptied by the release, so they are set up anew in either mode. System-memory
    // buffers that survived are found again by their size.
    return CreateSlots();
}

bool D3D9BuffersOpen()
{
    // Opening twice must not lose the lists and buffers of the first time.
    D3D9BuffersClose();
    D3D9DriverState& s = S();
    s.setList = FreeListCreate(sizeof(D3D9StaticSet), 16, 0, 1, nullptr, kListHint);
    s.rangeList = FreeListCreate(sizeof(D3D9StaticRange), 100, 0, 1, nullptr, kListHint);
    s.bufferNodeList = FreeListCreate(sizeof(D3D9BufferNode), 100, 0, 1, nullptr, kListHint);
    s.dynamicList = FreeListCreate(sizeof(D3D9DynamicEntry), 42, 0, 1, nullptr, kListHint);
    if (!s.setList || !s.rangeList || !s.bufferNodeList || !s.dynamicList) {
        D3D9BuffersClose();
        return false;
    }
    return CreateSlots();
}

// Also works on a partly opened state, as D3D9BuffersOpen relies on when a list cannot be created.
// The records go back to their free lists before the lists themselves are destroyed.
void D3D9BuffersClose()
{
    D3D9DriverState& s = S();
    EmptySlots();
    while (D3D9DynamicEntry* entry = s.dynamicEntries) {
        s.dynamicEntries = entry->next;
        if (entry->buffer) {
            entry->buffer->Release();
        }
        // Owners outside this code see null rather than a pointer to a released buffer.
        if (entry->owner) {
            *entry->owner = nullptr;
        }
        MemoryFreeListFree(s.dynamicList, entry);
    }
    while (D3D9StaticSet* set = s.staticSets) {
        s.staticSets = set->next;
        while (D3D9StaticRange* range = set->ranges) {
            set->ranges = range->next;
            MemoryFreeListFree(s.rangeList, range);
        }
        while (D3D9BufferNode* node = set->buffers) {
            set->buffers = node->next;
            node->buffer->Release();
            MemoryFreeListFree(s.bufferNodeList, node);
        }
        MemoryFreeListFree(s.setList, set);
    }
    for (FreeList** list : {&s.setList, &s.rangeList, &s.bufferNodeList, &s.dynamicList}) {
        if (*list) {
            FreeListDestroy(*list);
            *list = nullptr;
        }
    }
}
