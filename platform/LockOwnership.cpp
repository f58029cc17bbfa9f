#include "LockOwnership.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert (sizeof (juce::CriticalSection) == sizeof (pthread_mutex_t),
               "the framework's lock is expected to be a bare pthread mutex here");

namespace LockOwnership
{
    bool isHeldByCurrentThread (const juce::CriticalSection& lock) noexcept
    {
        // glibc stores the kernel thread id of the holder in every kind of
        // mutex; another thread's id or 0 means not this one.
        const auto* mutex = reinterpret_cast<const pthread_mutex_t*> (&lock);
        const auto owner = __atomic_load_n (&mutex->__data.__owner, __ATOMIC_RELAXED);
        thread_local const auto self = (int) syscall (SYS_gettid);
        return owner != 0 && owner == self;
    }
}
