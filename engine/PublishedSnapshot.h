#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// An immutable value that one side replaces whole and any thread may read
// without taking a lock or allocating. A reader registers for the duration of
// its read; publish swaps the value in and frees the old one only once every
// reader that could still hold it has left, so the publisher may wait
// (briefly) but a reader never does.
//
// Readers register with one of two counters, chosen by the publish count's
// parity, and re-check the count afterwards; publish waits only for the
// counter of the readers that came before its swap, so a steady stream of
// new readers cannot hold it up.
template <typename Value>
class PublishedSnapshot
{
public:
    explicit PublishedSnapshot (std::unique_ptr<const Value> initial) : current (initial.release()) {}

    ~PublishedSnapshot() { delete current.load(); }

    class Reader
    {
    public:
        explicit Reader (const PublishedSnapshot& s) noexcept : snapshot (s)
        {
            for (;;)
            {
                const auto epoch = snapshot.epoch.load();
                slot = (int) (epoch & 1u);
                snapshot.readers[slot].fetch_add (1);

                if (snapshot.epoch.load() == epoch)
                    break;

                snapshot.readers[slot].fetch_sub (1);
            }

            value = snapshot.current.load();
        }

        ~Reader() { snapshot.readers[slot].fetch_sub (1); }

        const Value& operator*() const noexcept  { return *value; }
        const Value* operator->() const noexcept { return value; }

        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;

    private:
        const PublishedSnapshot& snapshot;
        const Value* value = nullptr;
        int slot = 0;
    };

    // Must not be called by a thread that holds a Reader of this snapshot.
    void publish (std::unique_ptr<const Value> next)
    {
        const std::lock_guard<std::mutex> lock (publishing);
        const auto* old = current.exchange (next.release());
        const auto epoch = this->epoch.fetch_add (1);

        while (readers[epoch & 1u].load() != 0)
            std::this_thread::yield();

        delete old;
    }

private:
    std::atomic<const Value*> current;
    std::atomic<unsigned> epoch { 0 };
    mutable std::atomic<int> readers[2] { { 0 }, { 0 } };
    std::mutex publishing;

    PublishedSnapshot (const PublishedSnapshot&) = delete;
    PublishedSnapshot& operator= (const PublishedSnapshot&) = delete;
};
