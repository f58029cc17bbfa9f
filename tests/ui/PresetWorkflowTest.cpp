// The preset workflow of the main view, where a user's work can be lost:
// the unsaved-changes prompt, saving (and saving that fails), Save As and
// its extension, loads that fail, loads that arrive during a load, New
// Preset, Revert and Delete. Prompts and choosers are scripted; instances
// are in-process fakes.

#include "support/FakePluginInstance.h"
#include "support/EditorFixture.h"
#include "support/EditorTestInstance.h"
#include "support/FakeUiServices.h"
#include "support/FifoTrap.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"
#include "ui/MainViewTestAccess.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "engine/PresetFile.h"
#include "engine/SettingsStore.h"
#include "ui/SelvaranPluginEditor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <typeinfo>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;

    // A base class rather than a member, because bases are built before members: listed first in
    // PresetFixture, it has the extension ready with its tempo when EditorFixture receives the
    // pointer, and outlives that base on the way down.
    struct TempoExtensionHolder
    {
        TestHelpers::TestMenuExtension extension;
        TempoExtensionHolder() { extension.tempo = 97.5; }
    };

    // A processor and its editor in a module folder of their own, with the
    // standalone's tempo controls.
    struct PresetFixture : private TempoExtensionHolder, TestHelpers::EditorFixture
    {
        PresetFixture() : EditorFixture (&extension) {}

        using TempoExtensionHolder::extension;
        juce::File presets() const { return getPresetsFolder(); }

        // Sets the value and state before the tab is added, so the session starts with them. The
        // core owns the instance after the move; the returned pointer is for looking at it and is
        // good only while its tab keeps it.
        FakePluginInstance* addFake (const juce::String& name, float value, int state)
        {
            FakePluginInstance::Options options;
            options.name = name;
            auto instance = std::make_unique<FakePluginInstance> (options);
            auto* raw = instance.get();
            raw->setParameterValueQuietly (0, value);
            raw->stateValue = state;
            TestHelpers::addTabWith (core(), std::move (instance));
            view().refreshFromCore();
            return raw;
        }

        // A session the user has worked on: two instances, changed since it
        // was last saved as Earlier.xml, which is the last and recent preset.
        juce::File makeWorkedOnSession()
        {
            // The session already has one tab, so these two bring it to three, the number the
            // tests below expect in the tab bar.
            addFake ("Alpha", 0.25f, 11);
            addFake ("Beta", 0.75f, 22);
            const auto earlier = presets().getChildFile ("Earlier.xml");
            EXPECT_TRUE (view().saveSessionToFile (earlier));
            // Marked after the save, which clears the dirty state. Saving also leaves dirty
            // tracking suppressed, so the next line makes sure that this explicit mark took hold.
            core().markSessionModified();
            EXPECT_TRUE (core().isSessionModified());
            view().refreshDirtyUiOnly(); // as the timer would
            return earlier;
        }

        // Runs the message loop for a while, so that posted calls and timers come due. Work the
        // view defers, such as the refresh after a load or a queued New Preset, is not done before
        // this.
        static void pump (int milliseconds = 50)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        }
    };

    // What must survive an operation that fails or is refused.
    struct SessionPicture
    {
        // Compared by address, so an instance replaced by an equal one counts as a change. An
        // empty tab gives a null entry here and none in the values and states.
        std::vector<const juce::AudioProcessor*> instances;
        std::vector<float> values;
        std::vector<juce::MemoryBlock> states;
        juce::StringArray tabNames;
        int selected = -1;
        bool dirty = false;
        juce::File presetFile;
        // The list is kept twice, as stored on disk and as the view's own store holds it, because
        // an operation could change one without the other.
        juce::StringArray recent, recentInView;
        juce::String lastPresetPath, lastPresetPathInView;

        bool operator== (const SessionPicture& o) const
        {
            // The floats are compared exactly on purpose: what was left alone reads back as the
            // same value.
            return instances == o.instances && values == o.values && states == o.states && tabNames == o.tabNames
                   && selected == o.selected && dirty == o.dirty && presetFile == o.presetFile && recent == o.recent
                   && lastPresetPath == o.lastPresetPath && recentInView == o.recentInView
                   && lastPresetPathInView == o.lastPresetPathInView;
        }
    };

    // Gives a failed comparison readable output. It leaves out the instance addresses, the state
    // blocks and the view's copies of the settings, so two pictures that differ just there print
    // the same text.
    std::ostream& operator<< (std::ostream& os, const SessionPicture& p)
    {
        os << "tabs [" << p.tabNames.joinIntoString (", ") << "] selected " << p.selected << " dirty " << p.dirty
           << " preset " << p.presetFile.getFullPathName() << " recent [" << p.recent.joinIntoString (", ")
           << "] last " << p.lastPresetPath << " values";
        for (auto v : p.values)
            os << ' ' << v;
        return os;
    }

    // Reads the session without changing it, so a test can take one picture before an operation
    // and one after, and compare the two.
    SessionPicture picture (PresetFixture& f)
    {
        auto& core = f.core();
        SessionPicture p;

        for (int i = 0; i < core.getNumTabs(); ++i)
        {
            const auto* tab = core.getTab (i);
            p.tabNames.add (tab->tabName);
            p.instances.push_back (tab->instance.get());

            if (tab->instance != nullptr)
            {
                // Takes the first parameter without a check, so an instance placed in these tests
                // needs at least one.
                p.values.push_back (tab->instance->getParameters()[0]->getValue());
                juce::MemoryBlock state;
                tab->instance->getStateInformation (state);
                p.states.push_back (state);
            }
        }

        p.selected = core.getSelectedTabIndex();
        p.dirty = core.isSessionModified();
        p.presetFile = core.getPresetFile();

        // What is on disk, and what the view's store remembers.
        const SettingsStore stored;
        // Read through a store made just now, so this is what was written to disk and not what the
        // view still has in memory.
        p.recent = stored.getRecentPresets();
        p.lastPresetPath = stored.getLastPresetPath();
        p.recentInView = f.access().settings().getRecentPresets();
        p.lastPresetPathInView = f.access().settings().getLastPresetPath();
        return p;
    }

    juce::File writeEmptyTabsPreset (const juce::File& file, const juce::StringArray& tabNames)
    {
        SessionState session;
        for (const auto& name : tabNames)
        {
            TabState tab;
            // The size before the add is the tab's own index: 0 for the first, 1 for the second.
            tab.index = session.tabs.size();
            tab.tabName = name;
            session.tabs.add (tab);
        }
        EXPECT_TRUE (PresetFile::writePresetFile (session, file));
        return file;
    }

    juce::StringArray tabNamesOf (PluginCore& core)
    {
        juce::StringArray names;
        for (int i = 0; i < core.getNumTabs(); ++i)
            names.add (core.getTab (i)->tabName);
        return names;
    }

    // Tells a real preset from the placeholder texts the tests put in its place. The session and
    // warnings that were read are thrown away.
    bool isReadablePreset (const juce::File& file)
    {
        SessionState session;
        juce::StringArray warnings;
        return PresetFile::readPresetFile (file, session, warnings);
    }
}

//==============================================================================
TEST (PresetPrompt, EachAnswerDoesWhatItsButtonSays)
{
    struct Case
    {
        const char* button;
        // The numbers don't follow the order of the buttons: Save is 1, Discard 2 and Cancel 0.
        int answer; // the framework's result number of the button
        bool goesOn, written, dirtyAfter;
    };

    for (const auto& c : { Case { "Save", 1, true, true, false },
                           Case { "Discard", 2, true, false, true },
                           Case { "Cancel", 0, false, false, true } })
    {
        SCOPED_TRACE (c.button);
        PresetFixture f;
        const auto earlier = f.makeWorkedOnSession();
        // Replaces the saved preset with text that can't be read as one. The file becomes readable
        // again only if the prompt really saves, which the check on c.written below relies on.
        ASSERT_TRUE (earlier.replaceWithText ("not yet saved again"));

        f.services.prompts.answers = { c.answer };
        EXPECT_EQ (f.view().promptToSaveIfNeeded(), c.goesOn);

        ASSERT_EQ (f.services.prompts.asked.size(), 1u);
        const auto& q = f.services.prompts.asked.front();
        EXPECT_EQ (q.title, "Unsaved Changes");
        EXPECT_EQ (q.text, "Save changes to the current preset before continuing?");
        EXPECT_EQ (q.buttons, (juce::StringArray { "Save", "Discard", "Cancel" }));
        EXPECT_EQ (q.icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (q.parent, f.editor.get());

        EXPECT_EQ (isReadablePreset (earlier), c.written);
        // Discard leaves the session dirty: the prompt just lets the caller go on, and it is the
        // caller that then replaces the session.
        EXPECT_EQ (f.core().isSessionModified(), c.dirtyAfter);
        EXPECT_TRUE (f.services.chooser.requests.empty()); // the preset file exists: no Save As
    }

    // A clean session is not asked about.
    PresetFixture clean;
    EXPECT_TRUE (clean.view().promptToSaveIfNeeded());
    EXPECT_TRUE (clean.services.prompts.asked.empty());
}

TEST (PresetPrompt, SaveWithACancelledChooserStopsTheCallerWithTheSessionUntouched)
{
    PresetFixture f;
    f.addFake ("Alpha", 0.25f, 11);
    f.addFake ("Beta", 0.75f, 22);
    ASSERT_TRUE (f.core().isSessionModified());
    // Without a preset file on disk, Save has to go through the chooser.
    ASSERT_FALSE (f.core().getPresetFile().existsAsFile());
    const auto before = picture (f);

    f.services.prompts.answers = { 1 }; // Save; the chooser then has no answer: cancelled

    // What New Preset's command does: ask first, then queue.
    if (f.view().promptToSaveIfNeeded())
        f.view().queueNewPreset();
    // Gives a New Preset that was queued by mistake the time to run, so that the picture below
    // would show it.
    f.pump();

    ASSERT_EQ (f.services.chooser.requests.size(), 1u);
    EXPECT_EQ (f.services.chooser.requests.front().title, "Save Selvaran preset");
    EXPECT_EQ (picture (f), before);
    // The first tab and the two fakes are still there.
    EXPECT_EQ (f.access().tabBar().getTabButtons().size(), 3);
    EXPECT_FALSE (TestHelpers::debugLogTexts ("[Preset] New Preset").joinIntoString ("\n").contains ("queued"));
}

//==============================================================================
TEST (PresetSave, AFailedSaveChangesNothing)
{
    struct Case
    {
        const char* name;
        bool existingTarget;
        int error;
        const char* leftAsItWas;
    };

    // The two targets fail in different places: the first while the data is written, the second
    // before a file can be made. The notice must tell them apart by its reason and by what it says
    // became of the file.
    for (const auto& c : { Case { "full disk over an existing preset", true, EFBIG, "The file on disk was left as it was." },
                           Case { "a folder that is a regular file", false, ENOTDIR, "No file was written." } })
    {
        SCOPED_TRACE (c.name);
        PresetFixture f;
        f.makeWorkedOnSession();

        juce::File target;
        juce::MemoryBlock targetBytes;

        if (c.existingTarget)
        {
            target = f.presets().getChildFile ("Live.xml");
            // The earlier content is kept in bytes, so the check at the end shows that the failed
            // write didn't cut or replace it.
            ASSERT_TRUE (target.replaceWithText ("<SelvaranPreset what=\"the user's earlier Live set\"/>"));
            target.loadFileAsData (targetBytes);
        }
        else
        {
            // A regular file stands where the target's folder would have to be, so the path can't
            // be made.
            const auto notAFolder = f.folder.get().getChildFile ("NotAFolder");
            ASSERT_TRUE (notAFolder.replaceWithText ("a file"));
            target = notAFolder.getChildFile ("Live.xml");
        }

        const auto before = picture (f);
        f.services.chooser.results = { { target } };

        {
            // Holds for root too: writes stop short as on a full disk.
            std::optional<TestHelpers::ScopedFileSizeLimit> limit;
            // The optional lets the limit start only in the full-disk case and end with this
            // block. Left on for longer, it would also stop other writes of the test process.
            if (c.existingTarget)
                limit.emplace (64);
            f.view().savePresetAs();
        }

        // The picture includes the recent list and the last preset path, so a target that couldn't
        // be saved must not turn up in either, on disk or in the view.
        EXPECT_EQ (picture (f), before);
        EXPECT_EQ (f.core().getStatusText(), "Preset save failed");
        // The name of the old preset and the mark for unsaved changes both stay, since the target
        // never became the session's file.
        EXPECT_EQ (f.access().presetComboBox().getText(), "Earlier *");

        // The user is told which file, why, and what became of it.
        const juce::String reason (std::strerror (c.error));
        ASSERT_EQ (f.services.notices.shown.size(), 1u);
        const auto& notice = f.services.notices.shown[0];
        EXPECT_EQ (notice.title, "Preset Not Saved");
        EXPECT_EQ (notice.icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (notice.text, "The preset \"Live.xml\" could not be saved.\n\nReason: " + reason + "\n\n" + c.leftAsItWas
                                    + " The session keeps its unsaved changes.");
        EXPECT_EQ (notice.parent, f.view().getDialogParent());

        // The full disk takes no log line either.
        if (! c.existingTarget)
            EXPECT_EQ (TestHelpers::debugLogTexts ("[Preset] saveSessionToFile failed").joinIntoString ("\n"),
                       "[Preset] saveSessionToFile failed | reason=" + reason);

        if (c.existingTarget)
        {
            juce::MemoryBlock after;
            target.loadFileAsData (after);
            EXPECT_EQ (after, targetBytes);
        }
        else
        {
            EXPECT_FALSE (target.exists());
        }
    }
}

TEST (PresetSave, SavingRemembersTheFileAndCleansTheSession)
{
    PresetFixture f;
    f.addFake ("Alpha", 0.25f, 11);
    // Differs from the 97.5 the fixture starts with, so the saved tempo must have been read from
    // the extension at the time of the save.
    f.extension.tempo = 133.0;

    const auto target = f.presets().getChildFile ("Live.xml");
    f.services.chooser.results = { { target } };
    f.view().savePreset(); // no preset file yet: Save As

    ASSERT_EQ (f.services.chooser.requests.size(), 1u);
    const auto& request = f.services.chooser.requests.front();
    EXPECT_EQ (request.title, "Save Selvaran preset");
    EXPECT_EQ (request.patterns, "*.xml");
    // With no preset remembered, the chooser starts in the presets folder with the name
    // "Untitled.xml".
    EXPECT_EQ (request.initialLocation, f.presets().getChildFile ("Untitled.xml"));
    EXPECT_NE (request.flags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_NE (request.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);

    SessionState saved;
    juce::StringArray warnings;
    ASSERT_TRUE (PresetFile::readPresetFile (target, saved, warnings));
    // The name inside the preset comes from the file name without its extension.
    EXPECT_EQ (saved.name, "Live");
    EXPECT_EQ (saved.hostTempoBpm, 133.0);
    EXPECT_EQ (saved.tabs.size(), 2);

    const auto now = picture (f);
    EXPECT_EQ (now.presetFile, target);
    EXPECT_FALSE (now.dirty);
    EXPECT_EQ (now.recent, juce::StringArray { target.getFullPathName() });
    EXPECT_EQ (now.lastPresetPath, target.getFullPathName());
    EXPECT_EQ (f.core().getStatusText(), "Preset saved");
    EXPECT_TRUE (f.core().isDirtyTrackingSuppressed());
    EXPECT_EQ (f.access().presetComboBox().getText(), "Live");

    // The next Save As starts beside the last preset, with its name.
    f.view().savePresetAs();
    // The chooser has no answer left, so this Save As is cancelled; just the place it started from
    // is of interest.
    EXPECT_EQ (f.services.chooser.requests.back().initialLocation, target);
}

// Callers act on Save's answer (the repair's summary claims a save by it).
TEST (PresetSave, TheAnswerSaysWhetherAFileWasWritten)
{
    struct Case
    {
        const char* name;
        const char* remembered;        // the session's preset file, or none
        bool rememberedExists;
        // Three meanings in one field: null stands for a cancelled chooser, an empty text for a
        // save that must not open the chooser, and other text for the file picked in it.
        const char* chosen;            // the Save As choice; nullptr: cancelled, none: not asked
        bool written;
    };

    for (const auto& c : { Case { "its file is there", "Live.xml", true, "", true },
                           Case { "its file was deleted: Save As writes that path", "Live.xml", false, "Live.xml", true },
                           Case { "its file was deleted: Save As writes another", "Live.xml", false, "Other.xml", true },
                           Case { "no file: Save As writes one", nullptr, false, "Live.xml", true },
                           Case { "its file was deleted: Save As cancelled", "Live.xml", false, nullptr, false },
                           Case { "Save As under a regular file", nullptr, false, "blocker/Live.xml", false } })
    {
        SCOPED_TRACE (c.name);
        PresetFixture f;
        f.addFake ("Alpha", 0.25f, 11);
        // Takes the name "blocker" in the presets folder, so the last case can't make a folder
        // there and its save fails.
        ASSERT_TRUE (f.presets().getChildFile ("blocker").replaceWithText ("not a folder"));

        if (c.remembered != nullptr)
        {
            const auto remembered = f.presets().getChildFile (c.remembered);
            // A real save makes the file and remembers it. Otherwise the path is put straight into
            // the core through the reference getPresetFile() returns, which leaves a session that
            // remembers a file that isn't there.
            if (c.rememberedExists)
                ASSERT_TRUE (f.view().saveSessionToFile (remembered));
            else
                f.core().getPresetFile() = remembered;
            // Needed after the save above, which cleans the session; without it the dirty check at
            // the end would hold without a second save.
            f.core().markSessionModified();
        }

        // Follows the file that should be written. It stays empty when the chooser is cancelled,
        // where nothing is written and it isn't looked at.
        juce::File target;
        if (c.chosen == nullptr)
            f.services.chooser.results = { {} };
        else if (*c.chosen != 0)
            f.services.chooser.results = { { target = f.presets().getChildFile (c.chosen) } };
        else
            target = f.presets().getChildFile (c.remembered);

        const auto answer = f.view().savePreset();

        EXPECT_EQ (answer, c.written);
        // The session is clean exactly when a file was written, so a cancelled or failed save
        // keeps the user's changes marked.
        EXPECT_EQ (f.core().isSessionModified(), ! c.written);
        // Only the case with an empty choice saves straight to its file; the five others open the
        // chooser once.
        EXPECT_EQ (f.services.chooser.requests.size(), c.chosen != nullptr && *c.chosen == 0 ? 0u : 1u);
        if (c.written)
        {
            EXPECT_TRUE (target.existsAsFile());
            EXPECT_EQ (f.core().getPresetFile(), target);
        }
    }
}

TEST (PresetSaveAs, TheExtensionIsForcedAndAnExistingPresetIsNotReplacedUnasked)
{
    struct Case
    {
        const char* chosen;
        const char* written;
        bool writtenExists; // before the save
        // -1 means that the question must not be asked; 1 stands for Replace and 0 for Cancel.
        int answer;         // to the replace question, when it is asked
        bool replaced;
    };

    // The last extension is replaced rather than added to, so "Live.v2" becomes "Live.xml".
    // "Live.XML" stays as it is, since letter case doesn't matter to the check.
    for (const auto& c : { Case { "x.txt", "x.xml", false, -1, true },
                           Case { "x", "x.xml", false, -1, true },
                           Case { "Live.XML", "Live.XML", false, -1, true },
                           Case { "Live.v2", "Live.xml", true, 0, false },
                           Case { "Live.txt", "Live.xml", true, 1, true } })
    {
        SCOPED_TRACE (c.chosen);
        PresetFixture f;
        f.addFake ("Alpha", 0.25f, 11);

        const auto chosen = f.presets().getChildFile (c.chosen);
        const auto written = f.presets().getChildFile (c.written);
        if (c.writtenExists)
            ASSERT_TRUE (written.replaceWithText ("an earlier preset of that name"));
        const auto before = picture (f);

        if (c.answer >= 0)
            f.services.prompts.answers = { c.answer };
        f.services.chooser.results = { { chosen } };
        f.view().savePresetAs();

        EXPECT_EQ (f.services.prompts.asked.size(), c.answer >= 0 ? 1u : 0u);
        if (c.answer >= 0 && ! f.services.prompts.asked.empty())
        {
            const auto& q = f.services.prompts.asked.front();
            // The chooser's own warning concerns the name the user picked. Here the forced
            // extension leads to another file, which needs a question of its own, with that file's
            // name in it.
            EXPECT_EQ (q.buttons, (juce::StringArray { "Replace", "Cancel" }));
            EXPECT_TRUE (q.text.contains (written.getFileName())) << q.text;
        }

        // A refused replacement leaves the placeholder text, which can't be read as a preset, so
        // this is false there.
        EXPECT_EQ (isReadablePreset (written), c.replaced);
        if (chosen != written)
            EXPECT_FALSE (chosen.exists());

        if (c.replaced)
        {
            EXPECT_EQ (f.core().getPresetFile(), written);
            EXPECT_FALSE (f.core().isSessionModified());
        }
        else
        {
            EXPECT_EQ (written.loadFileAsString(), "an earlier preset of that name");
            EXPECT_EQ (picture (f), before);
        }
    }
}

//==============================================================================
// A failed load opens its report in a window of its own.
TEST (PresetLoadOnScreen, AnUnreadablePresetLeavesTheSessionUntouched)
{
    struct Case
    {
        const char* name;
        const char* text; // null: no file at all
    };

    // The wrong root holds a well-formed tab named "Intruder": a reader that looked for tabs
    // without checking the root would bring it into the session.
    for (const auto& c : { Case { "malformed", "<SelvaranPreset><Tab index=\"0\"" },
                           Case { "wrong root", "<SomethingElse><Tab index=\"0\" tabName=\"Intruder\"/></SomethingElse>" },
                           Case { "empty", "" },
                           Case { "missing", nullptr } })
    {
        SCOPED_TRACE (c.name);
        PresetFixture f;
        f.makeWorkedOnSession();
        const auto before = picture (f);
        const auto comboText = f.access().presetComboBox().getText();

        const auto file = f.presets().getChildFile ("Broken.xml");
        if (c.text != nullptr)
            ASSERT_TRUE (file.replaceWithText (c.text));

        EXPECT_FALSE (f.view().loadSessionFromFile (file));
        // The report and the refresh come in later messages; the picture is taken after them, so a
        // late change would show too.
        f.pump();

        EXPECT_EQ (picture (f), before);
        EXPECT_EQ (f.core().getStatusText(), "Preset load failed");
        // Makes sure that the text taken before the load was the expected one, as the next line
        // compares against it.
        EXPECT_EQ (comboText, "Earlier *");
        EXPECT_EQ (f.access().presetComboBox().getText(), comboText);
        EXPECT_EQ (f.access().tabBar().getTabButtons().size(), 3);
        EXPECT_TRUE (TestHelpers::debugLogTexts ("[Preset] loadSessionFromFile").contains ("[Preset] loadSessionFromFile failed during parse/load"));
    }
}

// A FIFO chosen as a preset: the read would wait for a writer, with the
// message thread, for good.
TEST (PresetLoadOnScreen, AChosenFifoIsRefusedAtOnceAndTheReportSaysWhy)
{
    PresetFixture f;
    f.makeWorkedOnSession();
    const auto before = picture (f);
    // Made after the picture is taken and under an ordinary preset name, so nothing but the kind
    // of file gives it away.
    TestHelpers::FifoTrap fifo (f.presets().getChildFile ("Chosen.xml"));
    ASSERT_TRUE (fifo.wasMade());

    // The unsaved changes are let go (not saved), then the chooser gives the FIFO.
    f.services.prompts.answers = { 2 };
    f.services.chooser.results = { { fifo.file() } };
    // The time limit makes a blocked read a failed check, where a plain call would leave the test
    // hanging.
    EXPECT_TRUE (fifo.returnsWithin (1000, [&] { f.view().menuItemSelected (2006, 0); }));
    f.pump();

    EXPECT_EQ (picture (f), before);
    EXPECT_EQ (f.core().getStatusText(), "Preset load failed");
    EXPECT_TRUE (f.core().getPresetLoadReport().contains ("Reason: not a regular file")) << f.core().getPresetLoadReport();
    EXPECT_TRUE (fifo.isStillThere());
}

TEST (PresetLoad, ALoadRestoresTheFileAndCleansTheSession)
{
    PresetFixture f;
    f.addFake ("Alpha", 0.25f, 11);
    // Starts from the running session, so the fields not set below carry over, then changes the
    // tempo, the tabs and the selection.
    auto session = f.core().buildSessionState();
    session.hostTempoBpm = 88.0;
    session.tabs.clear();
    for (const auto* name : { "Drums", "Bass" })
    {
        TabState tab;
        tab.index = session.tabs.size();
        tab.tabName = name;
        session.tabs.add (tab);
    }
    // The second tab is chosen because 0 would also be the result of a selection that was never
    // restored.
    session.selectedTabIndex = 1;
    const auto file = f.presets().getChildFile ("Set.xml");
    ASSERT_TRUE (PresetFile::writePresetFile (session, file));

    // Leaves a solo, the routing view and a waiting startup report behind, three things of the old
    // session that the load has to clear. The assertions below prove they were there, so their
    // absence afterwards means something.
    f.view().toggleTabSolo (1);
    f.view().toggleRoutingView();
    f.markTabMissing (0);
    f.view().queueStartupReportIfNeeded();
    ASSERT_FALSE (f.access().soloedTabs().isEmpty());
    ASSERT_TRUE (f.access().isShowingRoutingView());
    ASSERT_TRUE (f.access().pendingStartupReport());

    ASSERT_TRUE (f.view().loadSessionFromFile (file));
    // The refresh is a later message, so right after the call returns the loading text is still
    // shown, although the load itself is over.
    EXPECT_EQ (f.access().statusLabel().getText(), "Loading Preset...\n\nPlease wait...");
    f.pump();

    EXPECT_EQ (tabNamesOf (f.core()), (juce::StringArray { "Drums", "Bass" }));
    EXPECT_EQ (f.core().getSelectedTabIndex(), 1);
    EXPECT_EQ (f.extension.tempo, 88.0);
    EXPECT_TRUE (f.access().soloedTabs().isEmpty());
    EXPECT_FALSE (f.access().isShowingRoutingView());
    EXPECT_FALSE (f.access().pendingStartupReport());

    const auto now = picture (f);
    EXPECT_EQ (now.presetFile, file);
    EXPECT_FALSE (now.dirty);
    EXPECT_EQ (now.recent, juce::StringArray { file.getFullPathName() });
    EXPECT_EQ (f.core().getStatusText(), "Preset loaded");
    EXPECT_EQ (f.access().presetComboBox().getText(), "Set");
    EXPECT_EQ (f.access().tabBar().getTabButtons().size(), 2);
    // The selected tab "Bass" has no plug-in, so the refresh ends on the text of an empty slot.
    EXPECT_EQ (f.access().statusLabel().getText(), "Empty slot - drop or click to load");
}

// A view opened after a restart starts the choosers beside the stored last
// preset, not beside the newest recent one.
TEST (PresetLoad, AfterARestartTheChoosersStartBesideTheStoredLastPreset)
{
    // The editor comes later: the settings have to be on disk before the view makes its own store
    // and reads them.
    TestHelpers::EditorFixture f { TestHelpers::EditorFixture::WithoutEditor {} };
    const auto live = getPresetsFolder().getChildFile ("Band/Live.xml");
    const auto other = getPresetsFolder().getChildFile ("Other.xml");
    ASSERT_TRUE (live.create());
    ASSERT_TRUE (other.create());

    {
        SettingsStore before;
        before.setLastPresetPath (live.getFullPathName());
        // Added last, so the newest recent preset and the stored last preset lie in different
        // folders and a mix-up shows in the chooser's path.
        before.addRecentPreset (other.getFullPathName());
    }

    f.createEditor();
    f.access().presets().loadPresetFromFile();
    ASSERT_EQ (f.services.chooser.requests.size(), 1u);
    // Loading starts in the last preset's folder. Save As below starts in the same folder but with
    // "Untitled.xml", because the session itself has no preset file yet.
    EXPECT_EQ (f.services.chooser.requests.back().initialLocation.getFullPathName(), live.getParentDirectory().getFullPathName());

    f.view().savePresetAs();
    ASSERT_EQ (f.services.chooser.requests.size(), 2u);
    EXPECT_EQ (f.services.chooser.requests.back().initialLocation.getFullPathName(),
               live.getParentDirectory().getChildFile ("Untitled.xml").getFullPathName());
}

TEST (PresetLoad, AnotherLoadOrNewPresetArrivingDuringALoadDoesNotRunInsideIt)
{
    PresetFixture f;
    const auto first = writeEmptyTabsPreset (f.presets().getChildFile ("First.xml"), { "One", "Two" });
    const auto second = writeEmptyTabsPreset (f.presets().getChildFile ("Second.xml"), { "Three" });

    // A New Preset queued just before, and a load posted: both come due in
    // the load's message pump.
    f.view().queueNewPreset();
    // Has three states: empty if the posted load never ran, false if it was refused and true if it
    // was accepted. Shared with the posted call, so it stays valid whenever that runs.
    auto nestedResult = std::make_shared<std::optional<bool>>();
    auto* view = &f.view();
    juce::MessageManager::callAsync ([view, second, nestedResult]
    {
        *nestedResult = view->loadSessionFromFile (second);
    });

    // Runs the message pump inside the load, which is where the two waiting messages arrive.
    EXPECT_TRUE (f.view().loadSessionFromFile (first));
    f.pump();

    ASSERT_TRUE (nestedResult->has_value()) << "the posted load never came due";
    EXPECT_FALSE (nestedResult->value());

    // Nothing of either ran between the first load's start and its end.
    const auto lines = TestHelpers::debugLogTexts ("[Preset");
    const auto start = lines.indexOf ("[Preset] loadSessionFromFile | file=" + first.getFullPathName());
    const auto end = lines.indexOf ("[Preset] deferred preset UI refresh queued | success=true");
    ASSERT_GE (start, 0) << lines.joinIntoString ("\n");
    // Both markers must be found and in this order, or the loop below would run over nothing and
    // pass.
    ASSERT_GT (end, start);
    for (int i = start + 1; i < end; ++i)
    {
        EXPECT_FALSE (lines[i].startsWith ("[Preset] loadSessionFromFile | file=")) << lines[i];
        EXPECT_FALSE (lines[i].startsWith ("[Preset] createNewPreset requested")) << lines[i];
        EXPECT_FALSE (lines[i].startsWith ("[PresetTeardown] 00 New Preset")) << lines[i];
    }

    EXPECT_TRUE (lines.contains ("[Preset] createNewPreset refused | a preset load is running"));
    // The refused requests are dropped, not put off: after the pump the session is still that of
    // the first file.
    EXPECT_EQ (tabNamesOf (f.core()), (juce::StringArray { "One", "Two" }));
    EXPECT_EQ (f.core().getPresetFile(), first);

    // Once the load is over the commands work again.
    EXPECT_TRUE (f.view().loadSessionFromFile (second));
    f.pump();
    EXPECT_EQ (tabNamesOf (f.core()), juce::StringArray { "Three" });
}

// A preset loaded while the user looks at the Recording view leaves it in
// front: neither the loading text nor the new session's panel covers it.
namespace
{
    // An editor with a display connection in the host's event loop, as a
    // hosted VST3 editor has: in while it lives, taken out when it goes.
    class ConnectedEditorInstance final : public EditorTestInstance
    {
    public:
        // Kept apart from the editor, so a call that arrives after the editor's end can still be
        // counted.
        struct Calls { int whileAlive = 0, afterDeletion = 0; bool alive = false; };

        class Editor final : public juce::AudioProcessorEditor
        {
        public:
            Editor (ConnectedEditorInstance& o) : juce::AudioProcessorEditor (o), owner (o)
            {
                setSize (300, 200);
                ++owner.editorsAlive;
                owner.calls->alive = true;
                // Captures the counter's address and a copy of the descriptor, not the editor, so
                // a call that comes late doesn't touch a deleted object.
                juce::LinuxEventLoop::registerFdCallback (connection, [calls = owner.calls.get(), fd = connection] (int)
                {
                    eventfd_t count = 0;
                    // Takes the count out of the descriptor, which would otherwise stay ready and
                    // be called again in each round. It doesn't wait, as the descriptor is opened
                    // non-blocking.
                    [[maybe_unused]] const auto r = ::read (fd, &count, sizeof (count));
                    ++(calls->alive ? calls->whileAlive : calls->afterDeletion);
                });
            }

            ~Editor() override
            {
                // Taken out of the loop before it is closed; the other way round, the loop would
                // still watch a number that is closed or already belongs to something else.
                juce::LinuxEventLoop::unregisterFdCallback (connection);
                ::close (connection);
                owner.calls->alive = false;
                --owner.editorsAlive;
            }

            // Something arrived on the connection.
            void signal() { eventfd_write (connection, 1); }

            ConnectedEditorInstance& owner;
            // Made by the member initializer, so it is open before the constructor's body
            // registers it.
            const int connection = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
        };

        ConnectedEditorInstance() : EditorTestInstance (FakePluginInstance::Options(), 300, 200) {}

        juce::AudioProcessorEditor* createEditor() override { return new Editor (*this); }

        // Outlives the instance: the loop may call late.
        std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    };
}

// A load run from a message (as the chooser's answer is) runs its short
// loop inside the round that message came in; the editor it clears has a
// connection that round still means to call. The connection goes only once
// no round can call it any more, and is never called after its editor.
TEST (PresetLoad, TheClearedEditorsConnectionOutlivesTheRoundTheLoadRanIn)
{
    PresetFixture f;
    auto created = std::make_unique<ConnectedEditorInstance>();
    auto* instance = created.get();
    // A share of its own, taken before the instance is handed over: the load destroys the
    // instance, and the counts are read after that.
    const auto calls = instance->calls;
    TestHelpers::placeInSelectedTab (f.core(), std::move (created));
    f.view().refreshFromCore();
    // Good only until the load clears the editor; the signal below is its last use.
    auto* editor = dynamic_cast<ConnectedEditorInstance::Editor*> (f.access().hostedEditorContainer().getEditor());
    ASSERT_NE (editor, nullptr);

    const auto file = writeEmptyTabsPreset (f.presets().getChildFile ("Other.xml"), { "One", "Two" });
    auto loaded = std::make_shared<std::optional<bool>>();
    auto* view = &f.view();
    juce::MessageManager::callAsync ([view, file, loaded] { *loaded = view->loadSessionFromFile (file); });

    // Ready in the same round as the message: the round takes both.
    editor->signal();
    f.pump (100);
    // A second run of the loop leaves room for a deletion that was put off, and for a call that
    // comes after it.
    f.pump (100);

    ASSERT_TRUE (loaded->has_value());
    EXPECT_TRUE (loaded->value());
    EXPECT_EQ (tabNamesOf (f.core()), (juce::StringArray { "One", "Two" }));
    EXPECT_EQ (f.access().hostedEditorContainer().getEditor(), nullptr);
    EXPECT_FALSE (calls->alive) << "the cleared editor was never deleted";
    // At least one call shows that the connection was really served, so the zero in the next line
    // isn't just the result of a signal that got lost.
    EXPECT_GE (calls->whileAlive, 1);
    EXPECT_EQ (calls->afterDeletion, 0);
}

TEST (PresetLoad, TheRecordingViewStaysInFrontOfTheLoadedSession)
{
    PresetFixture f;
    SessionState session;
    for (const auto* name : { "Drums", "Bass" })
    {
        TabState tab;
        tab.index = session.tabs.size();
        tab.tabName = name;
        session.tabs.add (tab);
    }
    const auto file = f.presets().getChildFile ("Set.xml");
    ASSERT_TRUE (PresetFile::writePresetFile (session, file));
    // Opened before the load, which then has to put its loading text and the new session behind
    // it.
    f.view().toggleRecordingView();
    auto access = f.access();
    ASSERT_TRUE (access.recordingView().isVisible());

    auto& recording = access.recordingView();
    const auto expectInFront = [&]
    {
        EXPECT_TRUE (recording.isVisible());
        // A higher child index lies further in front. Only visible siblings whose bounds overlap
        // the view are compared, since the others can't cover it.
        const auto front = f.view().getIndexOfChildComponent (&recording);
        for (auto* child : f.view().getChildren())
            if (child != &recording && child->isVisible() && child->getBounds().intersects (recording.getBounds()))
                EXPECT_LT (f.view().getIndexOfChildComponent (child), front) << typeid (*child).name();
    };

    // While the load runs, and once it is done.
    ASSERT_TRUE (f.view().loadSessionFromFile (file));
    // Checked before the loop runs again, while the refresh of the view is still waiting.
    expectInFront();
    f.pump (400);
    EXPECT_EQ (f.core().getPresetFile(), file);
    expectInFront();
}

//==============================================================================
TEST (PresetNew, LeavesOneEmptyUnsavedTabAndResizesTheWindowLater)
{
    for (const auto recordingViewOpen : { false, true })
    {
        SCOPED_TRACE (recordingViewOpen ? "Recording view open" : "no tool view");
        PresetFixture f;
        f.makeWorkedOnSession();
        // Neither the fixture's 97.5 nor the 120 a new preset is expected to set, so the reset is
        // seen to happen.
        f.extension.tempo = 140.0;
        f.markTabMissing (0);
        f.view().queueStartupReportIfNeeded();
        ASSERT_TRUE (f.access().pendingStartupReport());
        if (recordingViewOpen)
            f.view().toggleRecordingView();
        ASSERT_EQ (f.access().recordingView().isVisible(), recordingViewOpen);
        // Set apart from the 800 by 500 a new preset gives the window, so both outcomes can be
        // told from the size: shrunk, or kept because the Recording view is open.
        f.editor->setSize (1000, 700);
        // Drops the lines written while the session was prepared, so the steps collected below
        // belong to this New Preset.
        clearDebugLog();

        f.view().queueNewPreset();
        EXPECT_EQ (f.core().getNumTabs(), 3); // only queued
        // Longer than the usual pump, because the window is resized in a step of its own after the
        // reset.
        f.pump (400);

        EXPECT_EQ (tabNamesOf (f.core()), juce::StringArray { "Empty" });
        EXPECT_EQ (f.core().getSelectedInstance(), nullptr);
        EXPECT_EQ (f.core().getPresetFile(), juce::File());
        EXPECT_FALSE (f.core().isSessionModified());
        EXPECT_EQ (f.extension.tempo, 120.0);
        EXPECT_FALSE (f.access().pendingStartupReport());
        EXPECT_EQ (f.access().presetComboBox().getText(), "Untitled");
        EXPECT_EQ (f.access().tabBar().getTabButtons().size(), 1);

        EXPECT_EQ (f.editor->getWidth(), recordingViewOpen ? 1000 : 800);
        EXPECT_EQ (f.editor->getHeight(), recordingViewOpen ? 700 : 500);

        // The view's own steps, in order (the editor clear and the engine's
        // reset write theirs in between).
        const juce::StringArray ownSteps { "00", "09", "10", "19", "20", "21", "22", "23", "24", "25", "26" };
        juce::StringArray steps;
        // "[PresetTeardown] " is 17 characters long, so positions 17 and 18 hold the step number:
        // a line that goes on with "25" gives "25".
        for (const auto& line : TestHelpers::debugLogTexts ("[PresetTeardown]"))
            if (ownSteps.contains (line.substring (17, 19)))
                steps.add (line.substring (17, 19));
        // Step 26 comes before 25 because the resize is put off until the other steps are done. It
        // writes two lines when it runs and one when it is skipped, hence the second 25.
        EXPECT_EQ (steps.joinIntoString (" "), recordingViewOpen ? "00 09 10 19 20 21 22 23 24 26 25"
                                                                 : "00 09 10 19 20 21 22 23 24 26 25 25");
        const auto last = TestHelpers::debugLogTexts ("[PresetTeardown] 25").joinIntoString ("\n");
        EXPECT_TRUE (last.contains (recordingViewOpen ? "skipped | Recording View visible" : "resize returned")) << last;
    }
}

TEST (PresetRevert, WithoutAFileOnlyTheStatusElseAskedAndLoaded)
{
    PresetFixture f;
    f.addFake ("Alpha", 0.25f, 11);
    f.view().reloadCurrentPreset();
    EXPECT_TRUE (f.services.prompts.asked.empty());
    EXPECT_EQ (f.core().getStatusText(), "No saved preset to reload");

    const auto file = writeEmptyTabsPreset (f.presets().getChildFile ("Saved Set.xml"), { "Keys" });
    // Remembered without being loaded: the session still holds "Alpha", so the revert is visible
    // when its tab gives way to "Keys".
    f.core().getPresetFile() = file;
    const auto before = picture (f);

    // Used one after the other: the first revert is cancelled and the second confirmed.
    f.services.prompts.answers = { 0, 1 };
    f.view().reloadCurrentPreset();
    f.pump();
    ASSERT_EQ (f.services.prompts.asked.size(), 1u);
    const auto& q = f.services.prompts.asked.front();
    EXPECT_EQ (q.title, "Revert Preset");
    EXPECT_EQ (q.text, "Discard all unsaved changes and reload \"Saved Set\"?");
    EXPECT_EQ (q.buttons, (juce::StringArray { "Revert Changes", "Cancel" }));
    // Taken after the pump, so a load that was queued despite the cancel would show.
    EXPECT_EQ (picture (f), before);

    f.view().reloadCurrentPreset();
    f.pump();
    EXPECT_EQ (tabNamesOf (f.core()), juce::StringArray { "Keys" });
    EXPECT_FALSE (f.core().isSessionModified());
}

TEST (PresetDelete, AsksThenDeletesTheFileAndResetsTheSession)
{
    // No preset file: nothing, not even a log line.
    {
        PresetFixture f;
        f.addFake ("Alpha", 0.25f, 11);
        f.view().deleteCurrentPreset();
        EXPECT_TRUE (f.services.prompts.asked.empty());
        // The log holds no line of the command, so it returned before doing or noting anything.
        EXPECT_TRUE (TestHelpers::debugLogTexts ("[Preset] deleteCurrentPreset").isEmpty());
    }

    PresetFixture f;
    const auto earlier = f.makeWorkedOnSession();
    const auto other = f.presets().getChildFile ("Other.xml");
    ASSERT_TRUE (f.view().saveSessionToFile (other));
    // Points back to the first file although "Other.xml" was saved last and is the newest recent
    // preset. A delete that went by either of those would remove the wrong file.
    f.core().getPresetFile() = earlier;
    f.editor->setSize (1100, 800);
    const auto before = picture (f);

    f.services.prompts.answers = { 0 };
    f.view().deleteCurrentPreset();
    ASSERT_EQ (f.services.prompts.asked.size(), 1u);
    EXPECT_EQ (f.services.prompts.asked.front().title, "Delete Current Preset");
    EXPECT_EQ (f.services.prompts.asked.front().text, "Delete preset file?\n\n" + earlier.getFullPathName());
    EXPECT_EQ (f.services.prompts.asked.front().buttons, (juce::StringArray { "Delete", "Cancel" }));
    EXPECT_TRUE (earlier.existsAsFile());
    // Cancel changes nothing, and that includes the recent list, where both files must stay.
    EXPECT_EQ (picture (f), before);

    f.services.prompts.answers = { 1 };
    f.view().deleteCurrentPreset();
    f.pump();

    EXPECT_FALSE (earlier.exists());
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_EQ (tabNamesOf (f.core()), juce::StringArray { "Empty" });
    EXPECT_EQ (f.core().getPresetFile(), juce::File());
    // Read from disk by a new store: the deleted file has left the list, the other entry stays.
    EXPECT_EQ (SettingsStore().getRecentPresets(), juce::StringArray { other.getFullPathName() });
    EXPECT_EQ (f.core().getStatusText(), "Preset deleted");
    // The delete ends like a New Preset, with one empty tab and the window back from 1100 by 800
    // to 800 by 500.
    EXPECT_EQ (f.editor->getBounds().getWidth(), 800);
    EXPECT_EQ (f.editor->getBounds().getHeight(), 500);
    EXPECT_EQ (f.access().tabBar().getTabButtons().size(), 1);
}
