// Memory limits for a program under test, loaded with LD_PRELOAD: every
// C++ allocation (operator new) larger than OLAI_NEW_LIMIT_MB mebibytes
// fails, and without AddressSanitizer every C allocation (malloc and its
// kin) larger than OLAI_MALLOC_LIMIT_MB, as when memory runs short; so a
// test runs a real program into its first large allocation that fails.
// Linked into a test program instead (olai_allocation_limit_in_process),
// it limits operator new for a step of a test (allocationlimit.h).
// Preloaded with OLAI_NEW_FAIL_BEFORE_MAIN=1, every C++ allocation fails until
// the program's main begins: an allocation in static initialisation, where
// nothing can catch its failure, then ends the program by SIGABRT.
//
// operator new throws std::bad_alloc where the allocation fails. Under
// AddressSanitizer, whose own operator new would end the program instead,
// the sanitizer's malloc is limited by ASAN_OPTIONS (allocator_may_return_null=1
// and max_allocation_size_mb): this file must not replace malloc there.
#include "testing/allocationlimit.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if OLAI_ALLOCATION_LIMIT_PRELOADED
#include <dlfcn.h>
#endif

namespace {

// The limit of an AllocationLimit (no limit without one), and the thread it
// leaves alone.
std::atomic<size_t> gStepLimit{~size_t(0)};
std::atomic<std::thread::id> gExempt{};
std::atomic<size_t> gStepRefusals{0};

size_t LimitOf(const char* variable)
{
    const char* text = std::getenv(variable);
    const unsigned long long mebibytes = text ? std::strtoull(text, nullptr, 10) : 0;
    return mebibytes == 0 ? ~size_t(0) : size_t(mebibytes) << 20;
}

size_t Limit()
{
    static const size_t limit = LimitOf("OLAI_NEW_LIMIT_MB");
    return limit;
}

// Set when main begins (the preloaded library's __libc_start_main below).
std::atomic<bool> gMainBegun{!OLAI_ALLOCATION_LIMIT_PRELOADED};

bool FailsBeforeMain()
{
    static const bool fails = [] {
        const char* text = std::getenv("OLAI_NEW_FAIL_BEFORE_MAIN");
        return text && text[0] == '1';
    }();
    return fails && !gMainBegun.load(std::memory_order_acquire);
}

bool Allowed(size_t size)
{
    if (FailsBeforeMain() || size > Limit())
        return false;
    if (size <= gStepLimit.load(std::memory_order_acquire) ||
        std::this_thread::get_id() == gExempt.load(std::memory_order_relaxed))
        return true;
    gStepRefusals.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void* Allocate(size_t size)
{
    void* block = Allowed(size) ? std::malloc(size ? size : 1) : nullptr;
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

AllocationLimit::AllocationLimit(size_t bytes, bool othersOnly)
{
    gExempt.store(othersOnly ? std::this_thread::get_id() : std::thread::id(), std::memory_order_relaxed);
    gStepRefusals.store(0, std::memory_order_relaxed);
    gStepLimit.store(bytes, std::memory_order_release);
}

size_t AllocationLimit::Refused() const
{
    return gStepRefusals.load(std::memory_order_relaxed);
}

AllocationLimit::~AllocationLimit()
{
    gStepLimit.store(~size_t(0), std::memory_order_release);
    gExempt.store(std::thread::id(), std::memory_order_relaxed);
}

// malloc pairs with free by construction; GCC cannot see through the calls to tell.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    return Allocate(size);
}

void* operator new[](size_t size)
{
    return Allocate(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allowed(size) ? std::malloc(size ? size : 1) : nullptr;
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allowed(size) ? std::malloc(size ? size : 1) : nullptr;
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

#if OLAI_ALLOCATION_LIMIT_PRELOADED
namespace {

using MainFunction = int (*)(int, char**, char**);
MainFunction gMain = nullptr;

int MainBegins(int argc, char** argv, char** environment)
{
    gMainBegun.store(true, std::memory_order_release);
    return gMain(argc, argv, environment);
}

} // namespace

// The C library's start calls the static initialisers and then main: this one
// hands it main behind MainBegins, which marks when main begins.
extern "C" int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(), void (*fini)(),
                                 void (*loaderFini)(), void* stackEnd)
{
    using Start = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);
    const auto start = reinterpret_cast<Start>(::dlsym(RTLD_NEXT, "__libc_start_main"));
    gMain = main;
    return start(&MainBegins, argc, argv, init, fini, loaderFini, stackEnd);
}
#endif

#if OLAI_LIMIT_MALLOC
// glibc's own allocator under its internal names, so these do not call themselves.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

size_t MallocLimit()
{
    static const size_t limit = LimitOf("OLAI_MALLOC_LIMIT_MB");
    return limit;
}

// A refusal sets errno as the C library's own does.
void* Refuse()
{
    errno = ENOMEM;
    return nullptr;
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    return size <= MallocLimit() ? __libc_malloc(size) : Refuse();
}

void* calloc(size_t count, size_t size)
{
    return size == 0 || count <= MallocLimit() / size ? __libc_calloc(count, size) : Refuse();
}

void* realloc(void* block, size_t size)
{
    return size <= MallocLimit() ? __libc_realloc(block, size) : Refuse();
}

void* memalign(size_t alignment, size_t size)
{
    return size <= MallocLimit() ? __libc_memalign(alignment, size) : Refuse();
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return size <= MallocLimit() ? __libc_memalign(alignment, size) : Refuse();
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* block = size <= MallocLimit() ? __libc_memalign(alignment, size) : nullptr;
    if (!block) {
        return ENOMEM;
    }
    *out = block;
    return 0;
}
}
#endif
