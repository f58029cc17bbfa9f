#pragma once

#include "standalone/RunMarker.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

// What keeps a plug-in that ends the process from ending every later start
// too. This run's marker (RunMarker) is written before the session is
// restored and removed by the orderly shut-down; the first start after a run
// that left one says so once. When that run ended soon after restoring its
// session, a plug-in of the session may end the process from its first
// blocks at every start: the session is then restored with every tab held
// (PluginCore::holdAllTabs), nothing of it left out, and the user releases
// each tab through its bypass. Message thread; a start that hands its files
// over to a running copy never gets here.
class AbnormalEndGuard : private juce::Timer
{
public:
    // A run that ends within this time after its restore is taken to have
    // been ended by the session it restored.
    static constexpr int restoreWindowSeconds = 60;

    AbnormalEndGuard (juce::File markerFolder, juce::String programName, int restoreWindowMilliseconds = restoreWindowSeconds * 1000);
    ~AbnormalEndGuard() override;

    // Before the holder is made: takes what ended runs left and writes this
    // run's marker.
    void begin();

    // A session to hold is taken out of the properties, so the holder
    // restores nothing and starts its audio on an empty session...
    void takeSessionToHold (juce::PropertySet& properties);
    // ...and it is restored here with the audio stopped, every tab held
    // before the audio starts again. Called once the holder is made, held or
    // not: the time after the restore counts from here.
    void sessionRestored (juce::StandalonePluginHolder& holder);
    // From here the marker says, once the time has passed, that an end is no
    // longer blamed on the restored session; at once when nothing was restored.
    void startRestoreWindow (bool sessionWasRestored);

    // Once the window shows: the notice and the log lines, once.
    void report (juce::Component* noticeParent);

    // The orderly shut-down's last step: this run did not end abnormally.
    void end();

    bool lastRunEndedAbnormally() const noexcept        { return endedRun.process.pid > 0; }
    bool isHoldingSession() const noexcept              { return ! heldTabs.isEmpty(); }
    const juce::StringArray& getHeldTabs() const noexcept { return heldTabs; }
    juce::String getNoticeText() const;

private:
    void timerCallback() override;

    juce::File folder;
    juce::String program;
    int restoreWindowMilliseconds;
    RunMarker::Record ownRecord, endedRun;
    juce::StringArray markerProblems, heldTabs;
    juce::String heldSession;
    bool sessionTakenToHold = false, reported = false;

    JUCE_DECLARE_NON_COPYABLE (AbnormalEndGuard)
};
