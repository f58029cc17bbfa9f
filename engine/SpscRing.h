#pragma once

#include <atomic>

// Single-producer, single-consumer ring of fixed slots. One slot always stays
// free; a push into a full ring drops the new item. The producer fills the
// slot before it publishes writeIndex; the consumer reads the slot before it
// publishes readIndex.
template <typename Slot, int numSlots>
class SpscRing
{
public:
    static constexpr int capacity = numSlots;

    // Producer side. fill (Slot&) writes the item in place.
    template <typename Fill>
    bool push (Fill&& fill) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto next = (write + 1) % numSlots;

        if (next == readIndex.load (std::memory_order_acquire))
            return false;

        fill (slots[(unsigned) write]);
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    // Consumer side. take (Slot&) reads (and may reset) the oldest item.
    template <typename Take>
    bool pop (Take&& take) noexcept
    {
        const auto read = readIndex.load (std::memory_order_relaxed);

        if (read == writeIndex.load (std::memory_order_acquire))
            return false;

        take (slots[(unsigned) read]);
        readIndex.store ((read + 1) % numSlots, std::memory_order_release);
        return true;
    }

    int getWriteIndex() const noexcept  { return writeIndex.load(); }
    int getReadIndex() const noexcept   { return readIndex.load(); }

private:
    Slot slots[numSlots] {};
    std::atomic<int> writeIndex { 0 }, readIndex { 0 };
};
