/*
 * Defines the C allocator's entry points in the executable, so malloc and its relatives land here,
 * add one to a shared count if the calling thread's flag is up, and pass the request on to glibc's
 * own __libc_ functions. Arming is per thread but the count is one for the process, so a reading
 * sums what all armed threads did. In sanitizer builds no entry point is defined and the count
 * stays at zero, whatever is armed.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace
{
    std::atomic<int64_t> allocations { 0 };
    thread_local bool armed = false; // static TLS of the executable: safe inside malloc

    // Runs inside the allocator, so it must not allocate: that would re-enter malloc. Relaxed
    // order is enough because the count publishes no other data.
    inline void noteAllocation() noexcept
    {
        if (armed)
            allocations.fetch_add (1, std::memory_order_relaxed);
    }
}

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)

namespace AllocationCounter
{
    bool isAvailable() noexcept { return false; }
}

#else

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);
    void __libc_free (void*);

    void* malloc (size_t size)                          { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size)            { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size)                { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size)      { noteAllocation(); return __libc_memalign (alignment, size); }
    void* valloc (size_t size)                          { noteAllocation(); return __libc_valloc (size); }
    void* pvalloc (size_t size)                         { noteAllocation(); return __libc_pvalloc (size); }
    void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    void free (void* p)                                 { __libc_free (p); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();

        // With 8-byte pointers, 4 fails the first test, and 24 passes it but fails the second (24
        // & 23 is 16). A refused request has already been counted.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        auto* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }
}

namespace AllocationCounter
{
    bool isAvailable() noexcept { return true; }
}

#endif

namespace AllocationCounter
{
    // A plain flag, not a depth: one disarm undoes any number of arms.
    void armCurrentThread() noexcept      { armed = true; }
    void disarmCurrentThread() noexcept   { armed = false; }
    bool isCurrentThreadArmed() noexcept  { return armed; }
    int64_t getCount() noexcept           { return allocations.load(); }
    void reset() noexcept                 { allocations = 0; }
}
