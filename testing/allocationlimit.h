#pragma once
// A step of a test run short of memory: in a test program that links
// olai_allocation_limit_in_process (which replaces operator new), every C++
// allocation larger than a limit fails with std::bad_alloc while an
// AllocationLimit lives, as when memory runs out.

#include <cstddef>
#include <thread>

/// Allocations larger than `bytes` fail until the object goes; with
/// `othersOnly`, only those of threads other than the one that made it (to
/// reach the code that worker threads run). One at a time.
class AllocationLimit
{
  public:
    explicit AllocationLimit(size_t bytes, bool othersOnly = false);
    ~AllocationLimit();
    /// Allocations this limit has refused so far (with `othersOnly`: on the
    /// other threads, which run only the work they happen to take).
    size_t Refused() const;
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};
