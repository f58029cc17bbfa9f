#include "NextEventLoopRound.h"

#include <juce_events/juce_events.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>

namespace NextEventLoopRound
{
    bool call (std::function<void()> fn)
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return false;

        // A descriptor that is readable at once: the loop sees it at its next
        // poll, which is after every callback this round already picked up.
        const auto fd = ::eventfd (1, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0)
            return false;

        auto work = std::make_shared<std::function<void()>> (std::move (fn));

        juce::LinuxEventLoop::registerFdCallback (fd, [work] (int descriptor)
        {
            // Taken out first: the callback runs once, and the descriptor's
            // number is free again before the work runs.
            auto toRun = std::move (*work);
            juce::LinuxEventLoop::unregisterFdCallback (descriptor);
            ::close (descriptor);

            if (toRun)
                toRun();
        });

        return true;
    }
}
