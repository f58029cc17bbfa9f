/*
 * Reads the markers that earlier runs left in a folder, decides whether the stored session must
 * come back held, and keeps this run's own marker up to date. The calls depend on their order:
 * begin fills endedRun, which the later steps read; takeSessionToHold moves the session text into
 * heldSession before the holder exists; sessionRestored puts it back and starts the timer. The
 * timer's single callback rewrites the marker once the restore window has passed, and end removes
 * it. Marker problems are collected along the way and logged by report.
 */
#include "standalone/AbnormalEndGuard.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "widgets/UiServices.h"

AbnormalEndGuard::AbnormalEndGuard (juce::File markerFolder, juce::String programName, int windowMilliseconds)
    : folder (std::move (markerFolder)), program (std::move (programName)), restoreWindowMilliseconds (windowMilliseconds)
{
}

AbnormalEndGuard::~AbnormalEndGuard()
{
    // The marker stays on disk here: an object destroyed without end having run counts as an
    // abnormal end at the next start.
    stopTimer();
}

void AbnormalEndGuard::begin()
{
    // Taken before this run's marker is written below, so the folder does not yet hold a record of
    // this run.
    auto findings = RunMarker::takeEndedRuns (folder, program);
    markerProblems = findings.problems;

    // Of several (copies started side by side), one that ended soon after
    // its restore decides.
    for (const auto& run : findings.endedRuns)
        if (endedRun.process.pid <= 0 || (endedRun.restoreWindowPassed && ! run.restoreWindowPassed))
            endedRun = run;

    ownRecord.program = program;
    ownRecord.process = RunMarker::Process::current();
    ownRecord.startedAt = juce::Time::getCurrentTime().toString (true, true, true, false);

    // A failed write does not stop the start; the text waits in markerProblems until report logs
    // it.
    if (! RunMarker::write (folder, ownRecord))
        markerProblems.add (RunMarker::fileFor (folder, program, ownRecord.process.pid).getFullPathName()
                            + ": not written; an abnormal end of this run will not be known");
}

void AbnormalEndGuard::takeSessionToHold (juce::PropertySet& properties)
{
    if (! lastRunEndedAbnormally() || endedRun.restoreWindowPassed)
        return;

    // The framework's holder restores its plug-in state from this property when it is made, so the
    // value has to be gone by then.
    heldSession = properties.getValue ("filterState");
    sessionTakenToHold = heldSession.isNotEmpty();

    if (sessionTakenToHold)
        properties.removeValue ("filterState");
}

void AbnormalEndGuard::sessionRestored (juce::StandalonePluginHolder& holder)
{
    // A start that restored nothing (plug-in files on its command line, or
    // no stored session) gives a later end no session to blame.
    const auto restoredSession = heldSession.isNotEmpty()
                                  || (holder.settings != nullptr && holder.settings->getValue ("filterState").isNotEmpty());

    if (heldSession.isNotEmpty() && holder.settings != nullptr)
    {
        // The order matters: reloadPluginState reads the property just set, and the tabs must be
        // held before startPlaying lets blocks run through them.
        holder.stopPlaying();
        holder.settings->setValue ("filterState", heldSession);
        holder.reloadPluginState();

        if (auto* processor = dynamic_cast<SelvaranPluginProcessor*> (holder.processor.get()))
            heldTabs = processor->getPluginCore().holdAllTabs();

        holder.startPlaying();
    }

    heldSession.clear();
    startRestoreWindow (restoredSession);
}

void AbnormalEndGuard::startRestoreWindow (bool sessionWasRestored)
{
    if (sessionWasRestored)
        startTimer (restoreWindowMilliseconds);
    else
        timerCallback();
}

void AbnormalEndGuard::timerCallback()
{
    // A juce::Timer repeats until stopped; this makes it fire once. It does no harm when
    // startRestoreWindow calls here directly, with no timer running.
    stopTimer();
    ownRecord.restoreWindowPassed = true;
    RunMarker::write (folder, ownRecord);
}

juce::String AbnormalEndGuard::getNoticeText() const
{
    juce::String text;
    text << program << " did not shut down normally the last time it ran (process " << endedRun.process.pid;
    if (endedRun.startedAt.isNotEmpty())
        text << ", started " << endedRun.startedAt;
    text << ")";

    if (endedRun.restoreWindowPassed)
        return text + ": it crashed, or it was ended from outside. The session was restored as it was last stored.";

    text << ": it ended within " << restoreWindowSeconds << " seconds of restoring its session, so a plug-in of the"
         << " session may have ended it, and may do so again.";

    // No held tabs has two causes, told apart by sessionTakenToHold: a stored session was taken
    // but gave no tabs, or there was none to take.
    if (heldTabs.isEmpty())
        return text + (sessionTakenToHold ? "\n\nThe restored session holds no plug-in, so nothing was held."
                                          : "\n\nThis start restored no session, so nothing was held.");

    return text + "\n\nEvery tab was restored held: bypassed, and its plug-in not called. Held: " + heldTabs.joinIntoString (", ")
         + ".\n\nTo release a tab, click its bypass button in the Routing view. Nothing of the session was removed.";
}

void AbnormalEndGuard::report (juce::Component* noticeParent)
{
    if (reported)
        return;

    reported = true;

    for (const auto& problem : markerProblems)
        debugLog ("[Startup] run marker left out | " + problem);

    if (! lastRunEndedAbnormally())
        return;

    debugLog ("[Startup] last run ended abnormally | pid=" + juce::String (endedRun.process.pid) + " | startedAt="
              + endedRun.startedAt + " | soonAfterRestore=" + (endedRun.restoreWindowPassed ? "false" : "true"));

    if (! heldTabs.isEmpty())
        debugLog ("[Startup] session restored with every tab held | tabs=" + heldTabs.joinIntoString (", "));

    UiServices::notices().show ({ juce::MessageBoxIconType::WarningIcon, "Last Run Ended Abnormally", getNoticeText(), noticeParent });
}

void AbnormalEndGuard::end()
{
    // Stopped before the marker is removed, since a later callback would write it again.
    stopTimer();

    // The pid is set by begin, so without that call there is nothing to remove.
    if (ownRecord.process.pid > 0)
        RunMarker::remove (folder, program, ownRecord.process.pid);
}
