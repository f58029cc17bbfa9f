/*
 * Polls the engine's counters instead of being called by it: look() compares a fresh see() with
 * the last one, marks the session unwritten from the first difference on, and calls the write
 * callback once the spacing allows. Only a callback that returns true clears the mark.
 */
#include "standalone/StandaloneSessionWriter.h"

#include "engine/PluginCore.h"

StandaloneSessionWriter::StandaloneSessionWriter (const PluginCore& c, Write w, Clock k)
    : core (c), write (std::move (w)), clock (k != nullptr ? std::move (k) : Clock ([] { return juce::Time::getMillisecondCounter(); }))
{
    last = see();
}

StandaloneSessionWriter::~StandaloneSessionWriter()
{
    stopTimer();
}

StandaloneSessionWriter::Seen StandaloneSessionWriter::see() const
{
    return { core.getSessionChangeCount(), core.getSessionWriteRequests(), core.getSelectedTabIndex() };
}

void StandaloneSessionWriter::look()
{
    const auto now = clock();
    const auto seen = see();
    const auto changed = seen.changes != last.changes || seen.selectedTab != last.selectedTab;
    const auto atOnce = seen.writeRequests != last.writeRequests;
    // Taken over before writing, so a requested write that fails is not repeated at the next look
    // but 2000 ms after lastWriteAt.
    last = seen;

    if ((changed || atOnce) && ! unwritten)
    {
        unwritten = true;
        firstUnwrittenAt = now;
    }

    if (! unwritten)
        return;

    // Differences, so that the counter's wrap after 49 days does no harm.
    if (! atOnce && (now - firstUnwrittenAt < spacingMs || (everWritten && now - lastWriteAt < spacingMs)))
        return;

    everWritten = true;
    lastWriteAt = now;

    if (write != nullptr && write())
        unwritten = false;
}
