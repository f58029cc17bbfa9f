#include "NextEventLoopRound.h"

#include <juce_events/juce_events.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

namespace NextEventLoopRound
{
    namespace
    {
        // One descriptor for the whole process, never unregistered: the
        // framework may still call its callback from a round a nested loop
        // left behind, and that callback must stay alive and harmless.
        int descriptor = -1;
        std::vector<std::function<void()>> pending;
        int nestedDepth = 0;
        juce::uint64 nestedLoopsEnded = 0, nestedLoopsEndedSeen = 0;

        // More callbacks than a round of this program gathers: the
        // framework's descriptors, hosted editors' display connections and
        // our own.
        constexpr int roundListRoom = 256;
        bool roundListReserved = false;

        void wake()
        {
            const eventfd_t one = 1;
            [[maybe_unused]] const auto written = ::write (descriptor, &one, sizeof (one));
        }

        void drain()
        {
            eventfd_t count = 0;
            [[maybe_unused]] const auto read = ::read (descriptor, &count, sizeof (count));
        }

        void runPending()
        {
            drain();

            // Inside a nested loop: the scope wakes us when the last one ends.
            if (nestedDepth > 0)
                return;

            // A nested loop ended since the last chance, perhaps in this very
            // round: one more round, so none of this round's callbacks is
            // left over from it.
            if (nestedLoopsEnded != nestedLoopsEndedSeen)
            {
                nestedLoopsEndedSeen = nestedLoopsEnded;
                wake();
                return;
            }

            // Work handed over while this runs waits for the next round.
            auto toRun = std::move (pending);
            pending.clear();

            for (auto& fn : toRun)
                if (fn)
                    fn();
        }

        bool ensureRegistered()
        {
            if (descriptor >= 0)
                return true;

            const auto fd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (fd < 0)
                return false;

            descriptor = fd;
            juce::LinuxEventLoop::registerFdCallback (fd, [] (int) { runPending(); });
            return true;
        }
    }

    bool call (std::function<void()> fn)
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || ! ensureRegistered())
            return false;

        // The loop sees the descriptor at its next poll, which is after
        // every callback this round already picked up.
        pending.push_back (std::move (fn));
        wake();
        return true;
    }

    void reserveRoundList()
    {
        if (roundListReserved || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return;

        roundListReserved = true;

        auto descriptors = std::make_shared<std::vector<int>>();
        for (int i = 0; i < roundListRoom; ++i)
        {
            // Made ready: the next round gathers them all.
            const auto fd = ::eventfd (1, EFD_CLOEXEC | EFD_NONBLOCK);
            if (fd < 0)
                break;
            descriptors->push_back (fd);
        }

        auto goneQueued = std::make_shared<bool> (false);
        const auto takeThemOut = [descriptors]
        {
            for (const auto fd : *descriptors)
            {
                juce::LinuxEventLoop::unregisterFdCallback (fd);
                ::close (fd);
            }
        };

        for (const auto fd : *descriptors)
        {
            juce::LinuxEventLoop::registerFdCallback (fd, [goneQueued, takeThemOut] (int ready)
            {
                eventfd_t count = 0;
                [[maybe_unused]] const auto r = ::read (ready, &count, sizeof (count));

                // Taken out in a round that can no longer call them.
                if (! std::exchange (*goneQueued, true) && ! call (takeThemOut))
                    takeThemOut();
            });
        }
    }

    bool nestedLoopTouchedThisRound()
    {
        return nestedDepth > 0 || nestedLoopsEnded != nestedLoopsEndedSeen;
    }

    NestedLoopScope::NestedLoopScope()
    {
        ++nestedDepth;
    }

    NestedLoopScope::~NestedLoopScope()
    {
        --nestedDepth;
        ++nestedLoopsEnded;

        // Also when nothing waits: the next rounds tell that the loop is over.
        if (nestedDepth == 0 && (descriptor >= 0 || ensureRegistered()))
            wake();
    }
}
