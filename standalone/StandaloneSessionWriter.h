#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class PluginCore;

// Keeps the session the program stores between runs current while it runs,
// so that a crash, a kill or a power cut loses at most the last couple of
// seconds. It follows the engine's change count and selected tab and writes
// about two seconds after a change, at least once every two seconds while
// changes keep coming (never more often), and at once when the engine asks
// for a write (a preset saved, loaded or new, a tab added, removed or given a
// plug-in). Message thread; the timer looks ten times a second.
class StandaloneSessionWriter : private juce::Timer
{
public:
    static constexpr juce::uint32 spacingMs = 2000;
    static constexpr int lookIntervalMs = 100;

    // Milliseconds, as juce::Time::getMillisecondCounter counts them.
    using Clock = std::function<juce::uint32()>;
    // Stores the session; false when that failed: the changes stay unwritten
    // and are tried again a spacing later.
    using Write = std::function<bool()>;

    // What the engine holds now counts as written.
    StandaloneSessionWriter (const PluginCore& core, Write write, Clock clock = {});
    ~StandaloneSessionWriter() override;

    void start()                                { startTimer (lookIntervalMs); }
    void stop()                                 { stopTimer(); }

    // One look at the engine, writing when a write is due; the timer's call.
    void look();

    bool hasUnwrittenChanges() const noexcept   { return unwritten; }

private:
    struct Seen
    {
        juce::uint32 changes = 0, writeRequests = 0;
        int selectedTab = 0;
    };

    Seen see() const;
    void timerCallback() override               { look(); }

    const PluginCore& core;
    Write write;
    Clock clock;
    Seen last;
    bool unwritten = false, everWritten = false;
    juce::uint32 firstUnwrittenAt = 0, lastWriteAt = 0;

    JUCE_DECLARE_NON_COPYABLE (StandaloneSessionWriter)
};
