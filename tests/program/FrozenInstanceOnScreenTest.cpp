// A running copy that has stopped answering (stopped by a signal, or its
// message thread held as a hung plug-in holds it): every later start asks
// the user within the limit and does what was chosen, and the copy, once it
// runs again, opens none of the files those starts withdrew.

#include "ProgramScenario.h"
#include "platform/SingleInstance.h"

#include <chrono>
#include <csignal>

using namespace ProgramScenario;

namespace
{
    const juce::String dialogTitle = appName + " Not Responding";

    juce::String settingsText (const ProgramRig& rig)
    {
        return rig.folder().getChildFile ("Settings").getChildFile ("settings.xml").loadFileAsString();
    }

    // A start beside the frozen copy: the dialog within the limit and the
    // start's own time (seconds on a loaded machine), answered with the key.
    ::testing::AssertionResult startAndAnswer (ProgramRig& rig, pid_t& started, const juce::String& key,
                                               const juce::String& picture = {})
    {
        const auto begin = std::chrono::steady_clock::now();
        started = rig.start ({ effect.getFullPathName() });

        if (! ProgramDisplay::waitForWindow (dialogTitle, SingleInstance::answerLimitMs + 15000))
            return ::testing::AssertionFailure() << "no dialog; running=" << rig.isRunning() << " exit="
                                                 << rig.waitForExit (100, started) << "; shown: " << ProgramDisplay::shownWindows()
                                                 << "\nthe copies' output:\n" << rig.output()
                                                 << "\nthe log:\n" << rig.logLines().joinIntoString ("\n");

        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - begin).count();
        if (waited > SingleInstance::answerLimitMs + 5000)
            return ::testing::AssertionFailure() << "the dialog took " << waited << " ms";

        if (picture.isNotEmpty())
            screenshotShowing (picture, [] (const juce::Image&) { return ::testing::AssertionSuccess(); });

        Retries::until ("dialog " + key, "dialog gone", 3,
                        [] { return ProgramDisplay::findWindow (dialogTitle) == 0; },
                        [&] { ProgramDisplay::pressKeys (dialogTitle, { key }); ProgramDisplay::waitForWindow (dialogTitle, 2000, false); });

        if (ProgramDisplay::findWindow (dialogTitle) != 0)
            return ::testing::AssertionFailure() << "the dialog did not take " << key;

        return ::testing::AssertionSuccess();
    }

    // The first copy up with the synth, frozen; `starts` later starts quit
    // from the dialog, one starts anyway; then the first copy runs again,
    // and the two quit in either order.
    void everyStartAsksAndDoesAsChosen (ProgramRig& rig, const juce::StringArray& environment, int starts,
                                        const std::function<void (pid_t)>& freeze, const std::function<void (pid_t)>& thaw,
                                        bool firstQuitsFirst)
    {
        const auto first = rig.start ({ synth.getFullPathName() }, environment);
        ASSERT_TRUE (started (rig));
        ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] queued startup plugin load complete", 20000));
        freeze (first);

        const auto settings = settingsText (rig);

        for (int i = 0; i < starts; ++i)
        {
            SCOPED_TRACE ("start " + juce::String (i + 1));
            pid_t quitting = 0;
            ASSERT_TRUE (startAndAnswer (rig, quitting, "Escape"));
            EXPECT_EQ (rig.waitForExit (10000, quitting), 0);
            EXPECT_EQ (settingsText (rig), settings) << "a start that quit changed the settings";
        }

        // Started anyway, it comes up beside the frozen copy with its file.
        rig.debugLog().deleteFile();
        pid_t guest = 0;
        ASSERT_TRUE (startAndAnswer (rig, guest, "Return", "frozen-copy-dialog.png"));
        ASSERT_TRUE (rig.waitForLogLine ("[ExternalOpen] plugin path=" + effect.getFullPathName() + " | openInNewTab=false", 20000))
            << rig.output();
        EXPECT_TRUE (rig.logLines().contains ("[Startup] single-instance check off | started beside a running instance that did not answer"));

        // The first copy runs again; the starts' withdrawn files stay
        // unopened in it, and the next start hands over as usual.
        thaw (first);
        const auto next = rig.start ({ synth.getFullPathName() });
        EXPECT_EQ (rig.waitForExit (20000, next), 0);
        EXPECT_TRUE (rig.waitForLogLine ("[ExternalOpen] plugin path=" + synth.getFullPathName() + " | openInNewTab=true", 20000));
        EXPECT_EQ (ProgramDisplay::findWindow (dialogTitle), 0u);
        EXPECT_FALSE (rig.logLines().contains ("[ExternalOpen] plugin path=" + effect.getFullPathName() + " | openInNewTab=true"))
            << rig.logLines().joinIntoString ("\n");

        // The copy started anyway leaves the stored session to the first
        // while that one runs, and takes it over once it has ended.
        if (firstQuitsFirst)
        {
            kill (first, SIGTERM);
            EXPECT_EQ (rig.waitForExit (30000, first), 0);
            EXPECT_EQ (savedTabs (rig), juce::StringArray ({ "SviTestSynth", "SviTestSynth" }));

            kill (guest, SIGTERM);
            EXPECT_EQ (rig.waitForExit (30000, guest), 0);
            EXPECT_TRUE (rig.logLines().contains ("[Startup] single-instance lock taken | the instance that did not answer has ended"));
            EXPECT_EQ (savedTabs (rig), juce::StringArray ("SviTestEffect"));
            return;
        }

        // The first copy stores its session as it runs (the handed-over tab
        // at once); the guest's quit leaves it there.
        const juce::StringArray firstCopysTabs { "SviTestSynth", "SviTestSynth" };
        ASSERT_TRUE (waitUntil ([&] { return savedTabs (rig) == firstCopysTabs; }, 5000)) << savedTabs (rig).joinIntoString (", ");
        kill (guest, SIGTERM);
        EXPECT_EQ (rig.waitForExit (30000, guest), 0);
        EXPECT_TRUE (rig.logLines().contains ("[Shutdown] session not stored | another running instance holds it"));
        EXPECT_EQ (savedTabs (rig), firstCopysTabs);

        kill (first, SIGTERM);
        EXPECT_EQ (rig.waitForExit (30000, first), 0);
        EXPECT_EQ (savedTabs (rig), juce::StringArray ({ "SviTestSynth", "SviTestSynth" }));
    }
}

// Ten starts: a stopped copy's socket takes the first few into its backlog,
// the later ones find it full.
TEST (FrozenInstanceOnScreen, EveryStartBesideAStoppedCopyAsksAndDoesAsChosen)
{
    ProgramRig rig (shippedProgram());
    everyStartAsksAndDoesAsChosen (rig, {}, 10,
                                   [] (pid_t pid) { kill (pid, SIGSTOP); },
                                   [] (pid_t pid) { kill (pid, SIGCONT); }, false);
}

// The held copy's listener still accepts and reads: only its message
// thread's answer counts.
TEST (FrozenInstanceOnScreen, EveryStartBesideACopyWithAHeldMessageThreadAsksAndDoesAsChosen)
{
    ProgramRig rig (testProgram());
    const auto release = rig.folder().getChildFile ("release-message-thread");

    everyStartAsksAndDoesAsChosen (rig, { "SVI_TEST_HOLD_MESSAGE_THREAD=" + release.getFullPathName() }, 2,
                                   [&] (pid_t) { ASSERT_TRUE (rig.waitForLogLine ("[Test] message thread held", 10000)); },
                                   [&] (pid_t) { ASSERT_TRUE (release.create()); }, true);
}
