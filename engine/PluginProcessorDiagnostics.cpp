/*
 * Samples the processor's suspension and activity state into the shared counters in stats, and
 * turns those counters into a text report. Each call of updateRuntimeDiagnostics compares the
 * present flags with those stored by the previous call, so a change that begins and ends between
 * two ticks leaves no trace. getRuntimeDiagnosticsText only reads, and it loads the counters one
 * by one, so its lines need not all belong to the same moment.
 */
#include "PluginProcessor.h"

#include "ProcessTiming.h"

#include <algorithm>

namespace
{
    using Counter = SelvaranPluginProcessor::RuntimeStats::Counter;

    // Stores the flag's new state; sets observed when it is true and counts
    // a transition when it changed since the last tick.
    void sampleFlag (bool now, Counter& stored, Counter& observed, Counter& transitions)
    {
        if (now)
            observed = 1;

        // Must come before the store below, which would hide the change. With 1 stored and now
        // false this adds one transition; a second false tick adds none. Load and store are
        // separate steps, so a flag needs a single caller at a time.
        if ((stored.load() != 0) != now)
            transitions.fetch_add (1);

        stored = now ? 1 : 0;
    }
}

void SelvaranPluginProcessor::updateRuntimeDiagnostics()
{
    stats.suspensionSamples.fetch_add (1);

    sampleFlag (isSuspended(), stats.outerSuspendedNow, stats.outerSuspensionObserved, stats.outerSuspensionTransitions);

    // A faulted tab's instance is abandoned; its flag is not read.
    const auto* tab = core.getTab (core.getSelectedTabIndex());
    const auto* instance = tab != nullptr ? tab->instance.get() : nullptr;
    // The null test of instance also covers a null tab, so the tab may be dereferenced after it. A
    // faulted tab still counts as having an instance, but its flag is sampled as false; a tab that
    // faults while suspended therefore adds a transition.
    const auto hostedSuspended = instance != nullptr && ! tab->isFaulted() && instance->isSuspended();
    stats.hostedInstancePresentNow = instance != nullptr ? 1 : 0;
    sampleFlag (hostedSuspended, stats.hostedSuspendedNow, stats.hostedSuspensionObserved, stats.hostedSuspensionTransitions);

    // 0 means no block has run yet (the counter itself is 0 once in 49 days;
    // that tick is then merely skipped).
    const auto lastProcessTime = stats.lastProcessTimeMs.load();
    // On this return the gap and the inactive flag keep the values of the previous tick.
    if (lastProcessTime == 0)
        return;

    // Unsigned subtraction stays right when the millisecond counter wraps: a last time of
    // 4294967290 and a clock of 4 give 10. The stored time is loaded before the clock is read; the
    // other way round, a block in between could make the difference wrap to a huge gap.
    const auto elapsed = juce::Time::getMillisecondCounter() - lastProcessTime;
    // Limited to the largest int32, as a longer gap would turn negative in the cast. The
    // inactivity test below uses the unlimited value.
    const auto gap = (juce::int32) std::min (elapsed, (juce::uint32) 2147483647);
    stats.currentActivityGapMs = gap;
    ProcessTiming::raiseMaximum (stats.maxActivityGapMs, gap);
    sampleFlag (elapsed >= processInactiveAfterMs, stats.processInactiveNow, stats.processInactiveObserved,
                stats.processInactiveTransitions);
}

juce::String SelvaranPluginProcessor::getRuntimeDiagnosticsText() const
{
    const auto started = stats.processCallsStarted.load();
    const auto completed = stats.processCallsCompleted.load();

    juce::String text;
    // The 29 dashes match the length of the title, so the two change together.
    text << "Processor Runtime Diagnostics\n" << juce::String::repeatedString ("-", 29) << "\n";

    auto line = [&text] (const char* label, const juce::String& value) { text << label << ": " << value << "\n"; };
    // Shown as unsigned, so a signed count that passes 2147483647 reads 2147483648 next instead of
    // a negative number.
    auto counter = [] (const Counter& c) { return juce::String ((juce::uint32) c.load()); };
    auto number = [] (const Counter& c) { return juce::String (c.load()); };
    auto flag = [] (const Counter& c) { return juce::String (c.load() != 0 ? "Yes" : "No"); };

    line ("Current Sample Rate", juce::String (getSampleRate(), 1));
    line ("Current Block Size", juce::String (getBlockSize()));
    line ("Prepare Calls", counter (stats.prepareCalls));
    line ("Release Calls", counter (stats.releaseCalls));
    line ("Process Calls Started", juce::String ((juce::uint32) started));
    line ("Process Calls Completed", juce::String ((juce::uint32) completed));
    // Subtracted as unsigned, then read as signed, so a wrap does no harm: started 2 and completed
    // 4294967295 give 3. The two are loaded one after the other, so started 10 with a completed
    // count that has since reached 11 shows -1.
    line ("Process Calls In Flight", juce::String ((juce::int32) ((juce::uint32) started - (juce::uint32) completed)));
    line ("Suspension Samples", counter (stats.suspensionSamples));
    line ("Outer Suspended Now", flag (stats.outerSuspendedNow));
    line ("Outer Suspension Observed", flag (stats.outerSuspensionObserved));
    line ("Outer Suspension Transitions", counter (stats.outerSuspensionTransitions));
    line ("Hosted Instance Present Now", flag (stats.hostedInstancePresentNow));
    line ("Hosted Suspended Now", flag (stats.hostedSuspendedNow));
    line ("Hosted Suspension Observed", flag (stats.hostedSuspensionObserved));
    line ("Hosted Suspension Transitions", counter (stats.hostedSuspensionTransitions));
    line ("Current Process Activity Gap ms", number (stats.currentActivityGapMs));
    line ("Maximum Process Activity Gap ms", number (stats.maxActivityGapMs));
    line ("Process Inactive Now", flag (stats.processInactiveNow));
    line ("Process Inactive Observed", flag (stats.processInactiveObserved));
    line ("Process Inactive Transitions", counter (stats.processInactiveTransitions));
    line ("Last Outer Process Time us", number (stats.lastOuterTimeUs));
    line ("Maximum Outer Process Time us", number (stats.maxOuterTimeUs));
    line ("Last Core Time us", number (stats.lastCoreTimeUs));
    line ("Maximum Core Time us", number (stats.maxCoreTimeUs));
    line ("Last Post-Core Time us", number (stats.lastPostCoreTimeUs));
    line ("Maximum Post-Core Time us", number (stats.maxPostCoreTimeUs));
    line ("Blocks At Least 5 ms", counter (stats.blocksAtLeast5ms));
    line ("Blocks At Least 10 ms", counter (stats.blocksAtLeast10ms));
    line ("Blocks At Least 20 ms", counter (stats.blocksAtLeast20ms));
    line ("Last Slow Outer Time us", number (stats.lastSlowOuterTimeUs));
    line ("Last Slow Core Time us", number (stats.lastSlowCoreTimeUs));
    line ("Last Slow Post-Core Time us", number (stats.lastSlowPostCoreTimeUs));
    line ("Last Input MIDI Event Count", number (stats.lastInputMidiEventCount));
    line ("Last Output MIDI Event Count", number (stats.lastOutputMidiEventCount));
    line ("Core Output Reset Requests", counter (stats.coreOutputResetRequests));
    line ("Get State Calls", counter (stats.getStateCalls));
    line ("Set State Calls", counter (stats.setStateCalls));
    return text;
}
