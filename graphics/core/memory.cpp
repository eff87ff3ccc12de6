/*
 * Passes memory requests on to the function table of the current engine instance, and counts the
 * nulls that allocate, reallocate and zeroed allocate bring back, so that comparing the count
 * before and after a failed operation tells whether memory ran out during it.
 */
#include "graphics/core/memory.h"

#include <atomic>

#include "graphics/core/engine.h"

namespace {

std::atomic<uint64_t> gRefusals{0};

void* Counted(void* block)
{
    if (!block) {
        gRefusals.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

} // namespace

uint64_t MemoryGetRefusals()
{
    return gRefusals.load(std::memory_order_relaxed);
}

void* MemoryAllocate(size_t size, uint32_t hint)
{
    return Counted(EngineGetInstance()->memoryFunctions.allocate(size, hint));
}

void MemoryFree(void* block)
{
    if (block) {
        EngineGetInstance()->memoryFunctions.free(block);
    }
}

void* MemoryReallocate(void* block, size_t size, uint32_t hint)
{
    // Size 0 bypasses the counter, since a null from realloc may then mean that the block was
    // freed, not refused.
    return size == 0 ? EngineGetInstance()->memoryFunctions.reallocate(block, size, hint)
                     : Counted(EngineGetInstance()->memoryFunctions.reallocate(block, size, hint));
}

void* MemoryAllocateZeroed(size_t count, size_t elementSize, uint32_t hint)
{
    return Counted(EngineGetInstance()->memoryFunctions.allocateZeroed(count, elementSize, hint));
}

void* MemoryFreeListAlloc(FreeList* list, uint32_t hint)
{
    return EngineGetInstance()->memoryFunctions.freeListAlloc(list, hint);
}

FreeList* MemoryFreeListFree(FreeList* list, void* entry)
{
    return EngineGetInstance()->memoryFunctions.freeListFree(list, entry);
}
