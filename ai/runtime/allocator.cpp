/*
 * Serves and takes back memory for the AI runtime through allocators that are linked in two ways.
 * A request enters at the current allocator and follows the m_next chain until one can serve it,
 * while a release enters at the root allocator and descends through the child tables until one
 * claims the address. The two routes meet only because AllocForChild lists each arena's user as a
 * child of the allocator that supplied the arena. Block allocators cut their arena with a bump
 * pointer, and a pool splits one arena into blocks that rejoin its free list after their last
 * release. The current, root and notice pointers are one process-wide state.
 */
#include "ai/runtime/allocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Zelk {

namespace {

struct AllocationState
{
    CChainedAllocator* current = nullptr;
    CAllocator* root = nullptr;
    AiAllocNoticeFn allocNotice = nullptr;
    AiReleaseNoticeFn releaseNotice = nullptr;
};

AllocationState& State()
{
    // A function-local static is built on first use, so static constructors in other units can
    // already allocate.
    static AllocationState state;
    return state;
}

} // namespace

CCallbackAllocator* AiGetDefaultAllocator()
{
    static CCallbackAllocator defaultAllocator;
    return &defaultAllocator;
}

CChainedAllocator* AiGetCurrentAllocator()
{
    CChainedAllocator* current = State().current;
    return current ? current : AiGetDefaultAllocator();
}

void AiSetCurrentAllocator(CChainedAllocator* a)
{
    if (a) {
        State().current = a;
    }
}

CAllocator* AiGetRootAllocator()
{
    return State().root;
}

void AiSetRootAllocator(CAllocator* a)
{
    State().root = a;
}

void AiSetAllocationNotices(AiAllocNoticeFn allocNotice, AiReleaseNoticeFn releaseNotice)
{
    State().allocNotice = allocNotice;
    State().releaseNotice = releaseNotice;
}

void* AiAlloc(std::size_t size)
{
    void* out = nullptr;
    // The notice below also runs for a failed request, with a null block and a null allocator, so
    // a host callback must accept both.
    CChainedAllocator* served = AiGetCurrentAllocator()->Alloc(size, &out);
    if (State().allocNotice) {
        State().allocNotice(out, size, served);
    }
    return out;
}

void AiFree(void* p)
{
    if (!p) {
        return;
    }
    // Until a root is recorded the default allocator stands in, and it reaches only arenas
    // registered beneath it. A root must therefore have every live arena among its descendants.
    CAllocator* root = State().root ? State().root : AiGetDefaultAllocator();
    CAllocator* owner = root->Free(p);
    if (State().releaseNotice) {
        State().releaseNotice(p, owner);
    }
}

namespace {

class CAiMemoryResource final : public std::pmr::memory_resource
{
    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        // The bump allocators promise no more than kAiAllocAlign, so a stricter request is turned
        // into bad_alloc instead of a misaligned block.
        void* p = alignment <= kAiAllocAlign ? AiAlloc(bytes) : nullptr;
        if (!p) {
            throw std::bad_alloc();
        }
        return p;
    }
    void do_deallocate(void* p, std::size_t, std::size_t) override { AiFree(p); }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override
    {
        return this == &other;
    }
};

} // namespace

std::pmr::memory_resource* AiMemoryResource()
{
    static CAiMemoryResource resource;
    return &resource;
}

char* AiStrDup(const char* s)
{
    if (!s) {
        return nullptr;
    }
    std::size_t n = std::strlen(s) + 1;
    char* copy = static_cast<char*>(AiAlloc(n));
    if (copy) {
        std::memcpy(copy, s, n);
    }
    return copy;
}

// ---- CAllocator ---------------------------------------------------------------

CAllocator::CAllocator(uint32_t maxChildren)
{
    // Virtual calls made in a base constructor stay in the base, so this table comes from AiAlloc
    // even when a derived class overrides TableAlloc. The default allocator passes 0 and so asks
    // for nothing here, where AiAlloc would re-enter its own unfinished construction.
    CreateChildTable(maxChildren);
}

CAllocator::~CAllocator()
{
    DeleteChildTable();
}

void* CAllocator::TableAlloc(std::size_t size)
{
    return AiAlloc(size);
}

void CAllocator::TableFree(void* p)
{
    AiFree(p);
}

void CAllocator::CreateChildTable(uint32_t capacity)
{
    // Dropping the old table forgets the children but does not destroy them or clear their parent
    // pointers.
    DeleteChildTable();
    if (capacity == 0) {
        return;
    }
    m_children = static_cast<CAllocator**>(TableAlloc(sizeof(CAllocator*) * capacity));
    // A failed allocation leaves capacity 0, so AddChild refuses and the allocator otherwise works
    // on.
    m_childCapacity = m_children ? capacity : 0;
}

void CAllocator::DeleteChildTable()
{
    if (m_children) {
        TableFree(m_children);
    }
    m_children = nullptr;
    m_childCount = 0;
    m_childCapacity = 0;
}

CAllocator* CAllocator::FreeInChildren(void* p)
{
    for (uint32_t i = 0; i < m_childCount; ++i) {
        if (CAllocator* owner = m_children[i]->Free(p)) {
            return owner;
        }
    }
    return nullptr;
}

bool CAllocator::AddChild(CAllocator* child)
{
    if (!m_children || m_childCount == m_childCapacity) {
        return false;
    }
    m_children[m_childCount++] = child;
    return true;
}

bool CAllocator::RemoveChild(CAllocator* child)
{
    for (uint32_t i = 0; i < m_childCount; ++i) {
        if (m_children[i] == child) {
            // The later entries close the gap and keep their order: with 4 entries and i = 1, two
            // pointers move down. The ranges overlap, hence memmove.
            std::memmove(m_children + i, m_children + i + 1, sizeof(CAllocator*) * (m_childCount - i - 1));
            --m_childCount;
            return true;
        }
    }
    return false;
}

// ---- CChainedAllocator --------------------------------------------------------

CChainedAllocator* CChainedAllocator::Alloc(std::size_t size, void** out)
{
    // The result names the link that really served the request, which may be a later one than
    // this.
    for (CChainedAllocator* a = this; a; a = a->m_next) {
        *out = a->RawAlloc(size);
        if (*out) {
            return a;
        }
    }
    *out = nullptr;
    return nullptr;
}

void* CChainedAllocator::AllocForChild(std::size_t size, CAllocator* child)
{
    for (CChainedAllocator* a = this; a; a = a->m_next) {
        void* arena = a->RawAlloc(size);
        if (!arena) {
            continue;
        }
        // A child that its parent cannot list would never be found by a free, which would
        // then hand its addresses to the wrong allocator: try the next allocator instead.
        if (!a->AddChild(child)) {
            a->RawFree(arena);
            continue;
        }
        // This parent may be further along the chain than the allocator the child was built with,
        // so the child's destructor must use m_parent and not m_next.
        child->SetParent(a);
        return arena;
    }
    return nullptr;
}

// ---- CCallbackAllocator -------------------------------------------------------

CCallbackAllocator::~CCallbackAllocator()
{
    // The table has to go while this class's overrides still apply. In the base destructor
    // TableFree would mean AiFree instead of the host's function.
    DeleteChildTable();
}

void CCallbackAllocator::Setup(uint32_t maxChildren, AllocateFn allocate, FreeFn free)
{
    // The old table goes back through the old functions.
    DeleteChildTable();
    // Both functions must be in place before the new table is made, since TableAlloc already goes
    // through them.
    m_allocate = allocate;
    m_free = free;
    CreateChildTable(maxChildren);
}

CAllocator* CCallbackAllocator::Free(void* p)
{
    // Children are asked first because their arenas lie inside blocks obtained here, and an
    // address within an arena is not one the host's free function ever handed out. Whatever no
    // child claims is taken as this allocator's own, so the result is never null.
    if (CAllocator* owner = FreeInChildren(p)) {
        return owner;
    }
    RawFree(p);
    return this;
}

void* CCallbackAllocator::RawAlloc(std::size_t size)
{
    return m_allocate ? m_allocate(size) : std::malloc(size);
}

void CCallbackAllocator::RawFree(void* p)
{
    // With a host allocate function but no free function the block is left alone, because the C
    // library did not supply it.
    if (m_free) {
        m_free(p);
    } else if (!m_allocate) {
        std::free(p);
    }
}

// ---- CBlockAllocator ----------------------------------------------------------

CBlockAllocator::CBlockAllocator(uint32_t size, CChainedAllocator* parent, uint32_t maxChildren)
    : CChainedAllocator(maxChildren, parent)
{
    // Rounding can leave the 32-bit range: with an alignment of 16, a size of 4294967295 becomes
    // 4294967296 and is refused, which leaves an empty arena.
    std::size_t rounded = AiAlignUp(size);
    if (parent && rounded <= UINT32_MAX) {
        m_base = static_cast<unsigned char*>(parent->AllocForChild(rounded, this));
    }
    m_size = m_base ? static_cast<uint32_t>(rounded) : 0;
}

CBlockAllocator::~CBlockAllocator()
{
    // A parent is set only when the arena was obtained, so a failed construction has nothing to
    // return.
    if (m_parent) {
        // Only AllocForChild sets a block allocator's parent, and it is always chained.
        auto* parent = static_cast<CChainedAllocator*>(m_parent);
        parent->RawFree(m_base);
        // Must happen before the base destructor frees the child table: that goes through AiFree,
        // whose walk could otherwise call into this half-destroyed object.
        parent->RemoveChild(this);
    }
}

bool CBlockAllocator::Owns(const void* p) const
{
    auto* b = static_cast<const unsigned char*>(p);
    return m_base && b >= m_base && b < m_base + m_size;
}

void* CBlockAllocator::RawAlloc(std::size_t n)
{
    // Without this, two successive requests of 0 bytes would get the same address.
    if (n == 0) {
        n = 4;
    }
    // Compare against what is left rather than used + n, which could wrap.
    if (n > m_size - m_used) {
        return nullptr;
    }
    void* p = m_base + m_used;
    // The offset stays a multiple of the alignment, so the next block starts aligned if the base
    // is. At alignment 16, a 20-byte request at offset 16 ends at 36 and moves the offset to 48.
    std::size_t end = AiAlignUp(m_used + n);
    m_used = end > m_size ? m_size : static_cast<uint32_t>(end);
    return p;
}

CAllocator* CBlockAllocator::Free(void* p)
{
    // The children's arenas lie inside this one, so an address outside it cannot be theirs either
    // and the search ends here.
    if (!Owns(p)) {
        return nullptr;
    }
    if (CAllocator* owner = FreeInChildren(p)) {
        return owner;
    }
    // Claims the address without reclaiming anything; m_used stays where it is.
    return this;
}

// ---- CPoolBlock ---------------------------------------------------------------

CPoolBlock::CPoolBlock(uint32_t size, CPoolAllocator* pool, CChainedAllocator* parent)
    : CBlockAllocator(size, parent, 0), m_pool(pool)
{
}

void* CPoolBlock::RawAlloc(std::size_t size)
{
    // Counted here only: Alloc goes through RawAlloc, so every allocation counts once.
    void* p = CBlockAllocator::RawAlloc(size);
    if (p) {
        ++m_useCount;
    }
    return p;
}

CAllocator* CPoolBlock::Free(void* p)
{
    if (!Owns(p)) {
        return nullptr;
    }
    // Only the last outstanding release rewinds the block: after three allocations, the first two
    // frees just lower the count and the third makes the whole arena available again. Nothing may
    // still point into the block by then. The test for a positive count keeps a surplus free from
    // driving it negative.
    if (m_useCount > 0 && --m_useCount == 0) {
        m_used = 0;
        m_pool->ReturnBlock(this);
    }
    return this;
}

// ---- CPoolAllocator -----------------------------------------------------------

namespace {

uint32_t PoolArenaSize(uint32_t blockSize, uint32_t count)
{
    // Each block needs room for its object as well as its arena, both rounded; at alignment 16 a
    // blockSize of 100 contributes 112 plus the object. The sum is 64-bit, and the limit leaves
    // one alignment step so that rounding in CBlockAllocator still fits 32 bits. A result of 0
    // makes the pool empty.
    uint64_t perBlock = AiAlignUp(blockSize) + AiAlignUp(sizeof(CPoolBlock));
    uint64_t total = perBlock * count;
    return total > UINT32_MAX - kAiAllocAlign ? 0 : static_cast<uint32_t>(total);
}

} // namespace

CPoolAllocator::CPoolAllocator(uint32_t blockSize, uint32_t count, CChainedAllocator* parent)
    : CAllocator(0), m_blockSize(static_cast<uint32_t>(AiAlignUp(blockSize))), m_count(0),
      m_inner(PoolArenaSize(blockSize, count), parent, count)
{
    if (count == 0 || m_inner.GetSize() == 0) {
        return;
    }
    std::size_t table = sizeof(CPoolBlock*) * count;
    m_blocks = static_cast<CPoolBlock**>(AiAlloc(table));
    m_free = static_cast<CPoolBlock**>(AiAlloc(table));
    m_used = static_cast<CPoolBlock**>(AiAlloc(table));
    // m_count is still 0, so the pool offers no blocks, and the destructor releases whichever
    // tables were obtained.
    if (!m_blocks || !m_free || !m_used) {
        return;
    }
    // Each block object and its arena sit in the inner arena, object first.
    for (uint32_t i = 0; i < count; ++i) {
        void* where = m_inner.RawAlloc(sizeof(CPoolBlock));
        if (!where) {
            break;
        }
        // The constructor takes the block's arena through m_inner.AllocForChild, which also lists
        // the block as a child there. That is why m_inner was given a child table of count
        // entries.
        auto* block = ::new (where) CPoolBlock(m_blockSize, this, &m_inner);
        m_blocks[m_count++] = block;
        m_free[m_freeCount++] = block;
    }
}

CPoolAllocator::~CPoolAllocator()
{
    // Has to run before the member m_inner is destroyed, because each block's destructor calls
    // back into its parent.
    for (uint32_t i = m_count; i-- > 0;) {
        m_blocks[i]->~CPoolBlock(); // placement-constructed in the inner arena
    }
    AiFree(m_blocks);
    AiFree(m_free);
    AiFree(m_used);
}

CAllocator* CPoolAllocator::Free(void* p)
{
    return m_inner.Free(p);
}

CPoolBlock* CPoolAllocator::TakeBlock()
{
    if (m_freeCount == 0) {
        return nullptr;
    }
    // Blocks leave at the head and come back at the tail, so a recycled one waits behind the
    // others: from A, B, C, taking and returning A gives B, C, A.
    CPoolBlock* block = m_free[0];
    std::memmove(m_free, m_free + 1, sizeof(CPoolBlock*) * (m_freeCount - 1));
    --m_freeCount;
    m_used[m_usedCount++] = block;
    block->m_taken = true;
    return block;
}

void CPoolAllocator::ReturnBlock(CPoolBlock* block)
{
    // A block that was used without TakeBlock is still on the free list; adding it again would
    // list it twice and could overrun the table.
    if (!block->m_taken) {
        return;
    }
    for (uint32_t i = 0; i < m_usedCount; ++i) {
        if (m_used[i] == block) {
            std::memmove(m_used + i, m_used + i + 1, sizeof(CPoolBlock*) * (m_usedCount - i - 1));
            --m_usedCount;
            break;
        }
    }
    block->m_taken = false;
    m_free[m_freeCount++] = block;
}

} // namespace Zelk
