#include "AudioPassWake.h"

AudioPassWake::AudioPassWake (std::function<void()> serveOnMessageThread)
    : serve (std::move (serveOnMessageThread))
{
    waiter.startThread();
}

AudioPassWake::~AudioPassWake()
{
    stop();
}

void AudioPassWake::request() noexcept
{
    // The exchange orders the caller's stores before the serve's reads: a
    // serve that cleared the flag before this request sees what it stored,
    // or this request posts again.
    if (! requested.exchange (true))
        semaphore.post();
}

void AudioPassWake::stop()
{
    if (stopped.exchange (true))
        return;

    waiter.signalThreadShouldExit();
    semaphore.post();
    waiter.stopThread (-1);
    cancelPendingUpdate();
}

void AudioPassWake::Waiter::run()
{
    for (;;)
    {
        owner.semaphore.wait();

        if (threadShouldExit())
            return;

        owner.triggerAsyncUpdate();
    }
}

void AudioPassWake::handleAsyncUpdate()
{
    if (stopped.load())
        return;

    // Cleared before serving: a request made while serving wakes again.
    requested.exchange (false);
    serve();
}
