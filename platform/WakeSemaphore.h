#pragma once

#include <semaphore.h>

// A counting semaphore a real-time thread may post: posting takes no lock and
// allocates nothing (the framework's events and message posting do both).
class WakeSemaphore
{
public:
    WakeSemaphore() noexcept;
    ~WakeSemaphore();

    // Any thread, a real-time one included.
    void post() noexcept;

    // Blocks until a post is there and takes it.
    void wait() noexcept;

    WakeSemaphore (const WakeSemaphore&) = delete;
    WakeSemaphore& operator= (const WakeSemaphore&) = delete;

private:
    sem_t semaphore;
};
