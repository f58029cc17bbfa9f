#include "WakeSemaphore.h"

#include <cerrno>

WakeSemaphore::WakeSemaphore() noexcept
{
    sem_init (&semaphore, 0, 0);
}

WakeSemaphore::~WakeSemaphore()
{
    sem_destroy (&semaphore);
}

void WakeSemaphore::post() noexcept
{
    sem_post (&semaphore);
}

void WakeSemaphore::wait() noexcept
{
    // A signal handled on this thread ends the wait early.
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }
}
