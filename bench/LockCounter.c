// Plain C so that the replaced entry points need no C++ declarations of
// their own (glibc's headers declare them noexcept for C++).

#include "LockCounter.h"

#include <stdatomic.h>

// glibc's own aliases of the real functions; kept only as compatibility
// symbols, so they are bound by version.
__asm__ (".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver realMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__ (".symver realRwlockRdlock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver realRwlockWrlock, __pthread_rwlock_wrlock@GLIBC_2.2.5");
int realMutexLock (void*);
int realMutexTrylock (void*);
int realRwlockRdlock (void*);
int realRwlockWrlock (void*);

static atomic_llong acquisitions;
static _Thread_local int armed; // static TLS of the executable: no allocation

static inline void noteAcquisition (void)
{
    if (armed)
        atomic_fetch_add_explicit (&acquisitions, 1, memory_order_relaxed);
}

int pthread_mutex_lock (void* m)     { noteAcquisition(); return realMutexLock (m); }
int pthread_mutex_trylock (void* m)  { noteAcquisition(); return realMutexTrylock (m); }
int pthread_rwlock_rdlock (void* l)  { noteAcquisition(); return realRwlockRdlock (l); }
int pthread_rwlock_wrlock (void* l)  { noteAcquisition(); return realRwlockWrlock (l); }

void sviLockCounterArm (void)        { armed = 1; }
void sviLockCounterDisarm (void)     { armed = 0; }
int64_t sviLockCounterGet (void)     { return atomic_load (&acquisitions); }
