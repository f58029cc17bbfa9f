// The menu bar of the main view with a real processor: every menu as it
// opens, with and without a standalone-like extension, the order in which a
// chosen item is offered around, the Debug switches in settings.xml, the
// Recent Presets items over real files, and the MIDI monitor window and the
// MIDI menu on the virtual display.

#include "support/EditorFixture.h"
#include "support/FakePluginInstance.h"
#include "support/RealInput.h"
#include "support/PixelChecks.h"
#include "support/RealMenus.h"
#include "support/Rendering.h"
#include "support/TestHelpers.h"

#include "engine/BuildNames.h"
#include "engine/DebugLog.h"
#include "engine/PresetFile.h"
#include "engine/SessionState.h"
#include "engine/SettingsStore.h"
#include "tools/VstMidiMonitorComponent.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <set>

namespace
{
    using TestHelpers::EditorFixture;

    // What the standalone program adds (its items, a separator before Quit)
    // and claims; the extra menus and claimed IDs are the test's.
    struct StandaloneLikeExtension : TestHelpers::TestMenuExtension
    {
        // Handed over unfiltered, so a test can put in empty, repeated or built-in names and see
        // what the view makes of them.
        juce::StringArray extraNames;
        // IDs answered with true, which ends the dispatch at the extension. Left empty, every item
        // is declined and goes on to the view's own handling.
        std::set<int> claimed;
        // IDs in the order they arrived, claimed or not, so a test can tell that an item was
        // offered exactly once.
        std::vector<int> offered;

        juce::StringArray getExtraMenuNames() override { return extraNames; }

        // The ID is 10100 whatever the name, so the text alone tells which menu was asked for:
        // "Tools" gives "10100 Extra Tools".
        juce::PopupMenu getExtraMenuForName (const juce::String& name) override
        {
            juce::PopupMenu menu;
            menu.addItem (10100, "Extra " + name);
            return menu;
        }

        // Appends to a menu the view is still building, so where these items end up shows when the
        // view makes the call: Quit comes last in File, while the MIDI and Options items come
        // first. Other names, such as "Help", get nothing.
        void addMenuItems (const juce::String& name, juce::PopupMenu& menu) override
        {
            if (name == "File")
            {
                menu.addSeparator();
                menu.addItem (10003, "Quit");
            }
            else if (name == "MIDI")
            {
                menu.addItem (10002, "MIDI Settings...");
                menu.addSeparator();
            }
            else if (name == "Options")
            {
                menu.addItem (10001, "Audio Settings");
            }
        }

        bool handleMenuItem (int id) override
        {
            // Recorded before the claim is looked up, so a declined ID leaves a trace too.
            offered.push_back (id);
            return claimed.count (id) > 0;
        }
    };

    // One line per entry, sub-menus indented below their name: "ID text",
    // "[off]" for a disabled item, "[x]" for a ticked one, "---" for a
    // separator.
    void describe (const juce::PopupMenu& menu, juce::StringArray& lines, const juce::String& indent = {})
    {
        // The iterator stays on one level here. Sub-menus are walked by the recursive call below,
        // which is what lets each level carry its own indent.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            // Tested before anything else, because a separator has no text or ID of its own and
            // would otherwise come out as an item line with ID 0.
            if (item.isSeparator)
            {
                lines.add (indent + "---");
                continue;
            }

            // The heading gets neither an ID nor the "[off]" and "[x]" marks, so a disabled
            // sub-menu looks the same as an enabled one in this text.
            if (item.subMenu != nullptr)
            {
                lines.add (indent + "> " + item.text);
                describe (*item.subMenu, lines, indent + "  ");
                continue;
            }

            // "[off]" is put before "[x]", so an item that is both disabled and ticked ends in
            // "[off] [x]". Expected lines must keep that order.
            lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " [off]")
                       + (item.isTicked ? " [x]" : ""));
        }
    }

    // Starts with an empty list and no indent, so two results can be compared whole.
    juce::StringArray describe (const juce::PopupMenu& menu)
    {
        juce::StringArray lines;
        describe (menu, lines);
        return lines;
    }

    // Returns a copy, so the result stays valid when the menu passed in was a temporary, as it is
    // in most calls here. Gives nullopt when no ordinary item has the ID.
    std::optional<juce::PopupMenu::Item> findItem (const juce::PopupMenu& menu, int id)
    {
        // The true makes the iterator go into sub-menus, where the 2500s and most of the 2600s
        // sit. Headings and separators are passed over, so an ID they happen to carry can't be
        // taken for an item.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == id && it.getItem().subMenu == nullptr && ! it.getItem().isSeparator)
                return it.getItem();

        return std::nullopt;
    }

    // Asks the view for the menu as the bar would. The view also notes which files the items stand
    // for, so a test calls this before it picks a preset by ID. A name that is not in the bar goes
    // in with index -1.
    juce::PopupMenu openMenu (MainView& view, const juce::String& name)
    {
        return view.getMenuForIndex (view.getMenuBarNames().indexOf (name), name);
    }

    // Writes a default session and creates the folders in the path first. A failed write marks the
    // test as failed but doesn't stop it: the file is returned either way.
    juce::File writePreset (const juce::String& relativePath)
    {
        const auto file = getPresetsFolder().getChildFile (relativePath);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (PresetFile::writePresetFile (SessionState(), file));
        return file;
    }

    // Makes one text of a whole menu, so a missing, extra or misplaced entry fails the comparison
    // just as a wrong label does.
    juce::String lines (const juce::StringArray& a) { return a.joinIntoString ("\n"); }
}

//==============================================================================
TEST (MenuBar, ExtraNamesGoBetweenPresetsAndMidiOnceEachAndNeverReplaceABuiltInMenu)
{
    {
        // The inner scope ends this fixture before the next one is made, so the two never exist
        // together.
        EditorFixture plain;
        EXPECT_EQ (plain.view().getMenuBarNames(), juce::StringArray ({ "File", "Presets", "MIDI", "Options", "Help" }));
        // "Nope" has index -1, and the view must answer with an empty menu, not with one of its
        // own.
        EXPECT_TRUE (describe (openMenu (plain.view(), "Nope")).isEmpty());
    }

    StandaloneLikeExtension extension;
    // Of the five names two get through. "File" is built in, the empty one is dropped and the
    // second "Tools" is a repeat, but "file" differs in case and counts as a name of its own.
    extension.extraNames = { "File", "", "Tools", "Tools", "file" };
    EditorFixture f (&extension);
    auto& view = f.view();

    EXPECT_EQ (view.getMenuBarNames(), juce::StringArray ({ "File", "Presets", "Tools", "file", "MIDI", "Options", "Help" }));
    // The extension offers a "File" menu as well. Had it won, the first line would be "10100 Extra
    // File".
    EXPECT_EQ (describe (view.getMenuForIndex (0, "File"))[0], "2001 New Preset");
    EXPECT_EQ (describe (view.getMenuForIndex (2, "Tools")), juce::StringArray ("10100 Extra Tools"));
    EXPECT_EQ (describe (view.getMenuForIndex (3, "file")), juce::StringArray ("10100 Extra file"));
    // Index 9 lies past the seven names and the name is empty, which must give an empty menu too.
    EXPECT_TRUE (describe (view.getMenuForIndex (9, "")).isEmpty());
}

TEST (Menus, EachMenuWithAndWithoutAnExtension)
{
    // The common tail of both Options menus with untouched settings: no scan folder, so 2603 is
    // off; logging off, so 2501 is off; clearing on startup is on by default, so 2502 is ticked.
    const juce::StringArray repairsAndDebug {
        "---",
        "> Plugin Repairs",
        "  2600 Auto-Save Preset After Plugin Repair",
        "  ---",
        "  2601 Add Plugin Scan Folder...",
        "  2602 Show Plugin Scan Folders",
        "  2603 Clear Plugin Scan Folders [off]",
        "---",
        "> Debug",
        "  2500 Enable Debug Logging",
        "  2501 Enable Advanced Debug Logging [off]",
        "  2502 Clear Debug Log On Startup [x]",
        "  2503 Clear Debug Log Now",
    };

    // The state without any preset: Recent Presets holds a disabled placeholder that uses the ID
    // of the first real entry, 2100, and Delete Current Preset is off because the session has no
    // file.
    const juce::StringArray file {
        "2001 New Preset",
        "---",
        "2002 New Tab",
        "2003 Close Current Tab",
        "---",
        "2203 Replace Plugin...",
        "2204 New Plugin...",
        "---",
        "2004 Save Preset",
        "2005 Save Preset As...",
        "2006 Load Preset...",
        "> Recent Presets",
        "  2100 (No Recent Presets) [off]",
        "2604 Locate Missing Plugins...",
        "2200 Delete Current Preset [off]",
        "---",
        "2201 Open Presets Folder",
        "2205 Presets Backup",
    };

    auto fileWithQuit = file;
    fileWithQuit.addArray ({ "---", "10003 Quit" });

    juce::StringArray options { "2400 Pointer Control Settings" };
    options.addArray (repairsAndDebug);
    // The extension adds only 10001. Recording, 2605, is the view's own item, yet it appears only
    // when there is an extension.
    juce::StringArray optionsWithExtension { "10001 Audio Settings", "2400 Pointer Control Settings", "2605 Recording" };
    optionsWithExtension.addArray (repairsAndDebug);

    const juce::StringArray midiTail { "2009 MIDI Monitor", "2007 Refresh MIDI Devices", "---", "2008 Panic!   \t(Ctrl+Shift+P)" };
    // 2010 is the view's own settings item. With an extension it is left out, and 10002 takes its
    // place at the top.
    auto midi = juce::StringArray ({ "2010 MIDI Settings...", "---" });
    midi.addArray (midiTail);
    auto midiWithExtension = juce::StringArray ({ "10002 MIDI Settings...", "---" });
    midiWithExtension.addArray (midiTail);

    const juce::StringArray help { "2701 Instructions", "2700 Preset Load Report", "---", "9005 About" };
    // The placeholder has ID 30000, which is also the ID of the first preset once there is one. It
    // is disabled, so it can't be picked from the menu.
    const juce::StringArray presets { "30000 (No Presets Found) [off]" };

    struct Case
    {
        const char* menu;
        bool withExtension;
        juce::StringArray expected;
    };

    // Each menu is tried both ways. Presets and Help expect the same list twice, because this
    // extension adds nothing to them.
    for (const auto& c : { Case { "File", false, file },          Case { "File", true, fileWithQuit },
                           Case { "Presets", false, presets },    Case { "Presets", true, presets },
                           Case { "MIDI", false, midi },          Case { "MIDI", true, midiWithExtension },
                           Case { "Options", false, options },    Case { "Options", true, optionsWithExtension },
                           Case { "Help", false, help },          Case { "Help", true, help } })
    {
        SCOPED_TRACE (juce::String (c.menu) + (c.withExtension ? " with an extension" : " without an extension"));
        // Declared before the fixture that is given its address, so it is destroyed after it. The
        // same order is kept wherever the two are used together.
        StandaloneLikeExtension extension;
        EditorFixture f (c.withExtension ? &extension : nullptr);
        EXPECT_EQ (lines (describe (openMenu (f.view(), c.menu))), lines (c.expected));
    }
}

TEST (Menus, EnabledAndTickedStatesAreThoseOfTheMomentOfOpening)
{
    struct Case
    {
        const char* what;
        // Runs when the editor is already open, so a change that must be there when a view is made
        // has to reopen the editor itself.
        std::function<void (EditorFixture&)> change;
        const char* menu;
        int id;
        bool enabled, ticked;
    };

    // Changes written through a separate SettingsStore are followed by reopenEditor, so the menu
    // comes from a view made after the write. Those on the core or the view act on the open one.
    // For 2501 the two states have different sources: it is enabled by debug logging and ticked by
    // its own switch, so with only the advanced switch stored it is ticked but disabled.
    const Case cases[] = {
        { "preset file exists", [] (EditorFixture& f) { f.core().getPresetFile() = writePreset ("Current.xml"); },
          "File", 2200, true, false },
        { "preset file gone", [] (EditorFixture& f) { f.core().getPresetFile() = getPresetsFolder().getChildFile ("Gone.xml"); },
          "File", 2200, false, false },
        { "a scan folder", [] (EditorFixture& f) { SettingsStore().addPluginScanFolder (getModuleFolder().getFullPathName()); f.reopenEditor(); },
          "Options", 2603, true, false },
        { "auto-save after repair", [] (EditorFixture& f) { SettingsStore().setAutoSaveAfterPluginRepair (true); f.reopenEditor(); },
          "Options", 2600, true, true },
        { "logging stored on", [] (EditorFixture& f) { SettingsStore().setDebugLoggingEnabled (true); f.reopenEditor(); },
          "Options", 2500, true, true },
        { "logging on: advanced enabled", [] (EditorFixture& f) { SettingsStore().setDebugLoggingEnabled (true); f.reopenEditor(); },
          "Options", 2501, true, false },
        { "advanced stored on, logging off", [] (EditorFixture& f) { SettingsStore().setAdvancedDebugLoggingEnabled (true); f.reopenEditor(); },
          "Options", 2501, false, true },
        { "no clear on startup", [] (EditorFixture& f) { SettingsStore().setClearDebugLogOnStartup (false); f.reopenEditor(); },
          "Options", 2502, true, false },
        { "recording view shown", [] (EditorFixture& f) { f.view().toggleRecordingView(); },
          "Options", 2605, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StandaloneLikeExtension extension;
        // The extension is always passed, because 2605 in the last case would otherwise be missing
        // from the menu.
        EditorFixture f (&extension);
        c.change (f);

        // Opened after the change: enabled and ticked are fixed when a menu is built, so one
        // opened earlier would show the old state.
        const auto item = findItem (openMenu (f.view(), c.menu), c.id);
        ASSERT_TRUE (item.has_value());
        EXPECT_EQ (item->isEnabled, c.enabled);
        EXPECT_EQ (item->isTicked, c.ticked);
    }
}

// A view opened over a file with one stored switch moved ticks that item
// only, and the advanced log follows its own switch.
TEST (Menus, AViewOpenedAfterARestartTicksOnlyTheItemOfTheStoredSwitch)
{
    struct Case
    {
        const char* what;
        std::function<void()> store;
        const char* expected;   // "[off]" disabled, "[x]" ticked
    };

    // Each row after the first moves one switch away from its default, so any other difference
    // from the first row is a side effect. Debug logging has one: it also enables 2501.
    const Case cases[] = {
        { "defaults",                   [] {},                                                  "2500, 2501 [off], 2502 [x], 2600; advanced log off" },
        { "debug logging on",           [] { SettingsStore().setDebugLoggingEnabled (true); },  "2500 [x], 2501, 2502 [x], 2600; advanced log off" },
        { "advanced logging on",        [] { SettingsStore().setAdvancedDebugLoggingEnabled (true); }, "2500, 2501 [off] [x], 2502 [x], 2600; advanced log on" },
        { "no clear on startup",        [] { SettingsStore().setClearDebugLogOnStartup (false); }, "2500, 2501 [off], 2502, 2600; advanced log off" },
        { "auto-save after repair",     [] { SettingsStore().setAutoSaveAfterPluginRepair (true); }, "2500, 2501 [off], 2502 [x], 2600 [x]; advanced log off" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StandaloneLikeExtension extension;
        EditorFixture f (&extension);
        c.store();
        // The log switch belongs to the process, not to the view. Putting it off after the store
        // and before the reopening means that "on" below can come only from the reopening.
        setAdvancedDebugLogEnabled (false);
        f.reopenEditor();

        const auto menu = openMenu (f.view(), "Options");
        juce::StringArray items;
        // In the order of the expected text, since the four results are joined into one string.
        for (int id : { 2500, 2501, 2502, 2600 })
        {
            const auto item = findItem (menu, id);
            ASSERT_TRUE (item.has_value()) << id;
            items.add (juce::String (id) + (item->isEnabled ? "" : " [off]") + (item->isTicked ? " [x]" : ""));
        }

        EXPECT_EQ (items.joinIntoString (", ") + "; advanced log " + (isAdvancedDebugLogEnabled() ? "on" : "off"), juce::String (c.expected));
        // Put back off so that the next case, or the next test, doesn't start with this one's log
        // switch.
        setAdvancedDebugLogEnabled (false);
    }
}

//==============================================================================
TEST (MenuDispatch, TheExtensionFirstThenRecentPresetsThenThePresetsMenuThenTheCommands)
{
    struct Case
    {
        int id;
        bool claimed;
        const char* loads; // the preset file the session ends on, or "" for none
        int tabsAdded;
    };

    // With A and B on disk, 30000 and 30001 are the Presets items, while 29999 and 30002 lie just
    // outside them and load nothing. 2100 is the first recent preset, B. 2002 adds a tab. 2202 is
    // in none of the menus and does nothing. The claimed rows repeat an ID that otherwise works,
    // to show that the claim stops it.
    for (const auto& c : { Case { 30000, true, "", 0 },
                           Case { 30000, false, "A", 0 },
                           Case { 30001, false, "B", 0 },
                           Case { 29999, false, "", 0 },
                           Case { 30002, false, "", 0 },
                           Case { 2100, false, "B", 0 },
                           Case { 2100, true, "", 0 },
                           Case { 2002, false, "", 1 },
                           Case { 2002, true, "", 0 },
                           Case { 2202, false, "", 0 } })
    {
        SCOPED_TRACE (juce::String (c.id) + (c.claimed ? " claimed" : ""));
        StandaloneLikeExtension extension;
        if (c.claimed)
            extension.claimed.insert (c.id);
        EditorFixture f (&extension);

        const auto a = writePreset ("A.xml");
        const auto b = writePreset ("B.xml");
        // Only B is made recent, so 2100 and 30000 lead to different files and a mix-up of the two
        // lists would show.
        SettingsStore().addRecentPreset (b.getFullPathName());
        f.reopenEditor();
        // An item's ID is a place in the list made when its menu was opened, so both menus are
        // opened first: 30000 + 1 is B under Presets, 2100 + 0 is B under Recent Presets.
        openMenu (f.view(), "Presets");
        openMenu (f.view(), "File");
        ASSERT_EQ (f.access().presetBrowsing().getPresetMenuFiles(), juce::Array<juce::File> ({ a, b }));

        // Counted after the reopening, so the case checks only the tabs that the chosen item adds.
        const auto tabs = f.core().getNumTabs();
        f.view().menuItemSelected (c.id, 0);
        EditorFixture::settle();

        // Exactly one offer, also for IDs that the extension declines and for those nobody
        // handles.
        EXPECT_EQ (extension.offered, std::vector<int> { c.id });
        // An empty name stands for juce::File(), the state of a session into which nothing was
        // loaded.
        const auto expected = juce::String (c.loads).isEmpty() ? juce::File() : getPresetsFolder().getChildFile (juce::String (c.loads) + ".xml");
        EXPECT_EQ (f.core().getPresetFile(), expected);
        EXPECT_EQ (f.core().getNumTabs(), tabs + c.tabsAdded);
        // An ID that nobody handles passes silently, and so do the successful loads: no notice and
        // no question.
        EXPECT_TRUE (f.services.notices.shown.empty());
        EXPECT_TRUE (f.services.prompts.asked.empty());
    }
}

// The commands that can throw a session away ask first, as their buttons do.
TEST (MenuCommands, NewAndLoadAskAboutUnsavedChangesAndTheOthersReachTheirOperations)
{
    struct Case
    {
        int id;
        bool dirty;
        std::deque<int> answers;  // buttons of the unsaved-changes question: 1 Save, 2 Discard, 0 Cancel
        size_t questions, chooserRequests;
        bool sessionKept;         // still modified, with its tab's plug-in; else gone when cleared
    };

    // Discard means different things to the two commands. New Preset drops the session at once, so
    // the plug-in and the modified mark are gone. Load only goes on to the chooser, and when no
    // file comes back the session stays as it was, still modified. An unmodified session goes to
    // the chooser without a question.
    for (const auto& c : { Case { 2001, true, { 0 }, 1, 0, true },   // cancelled
                           Case { 2001, true, { 2 }, 1, 0, false },  // discarded
                           Case { 2006, true, { 0 }, 1, 0, true },
                           Case { 2006, true, { 2 }, 1, 1, true },   // the chooser returns nothing
                           Case { 2006, false, {}, 0, 1, true } })
    {
        SCOPED_TRACE (juce::String (c.id) + (c.dirty ? " dirty" : "") + " answer " + juce::String (c.answers.empty() ? -1 : c.answers.front()));
        EditorFixture f;
        // The plug-in marks the session: if the session is replaced, the selected tab has no
        // instance any more.
        TestHelpers::placeInSelectedTab (f.core(), std::make_unique<FakePluginInstance> (FakePluginInstance::Options()));
        // The plug-in was put into the core behind the view's back, so the view has to be told.
        f.view().refreshFromCore();
        // Set explicitly either way, so the case doesn't depend on whether the setup above marks
        // the session as modified.
        if (c.dirty)
            f.core().markSessionModified();
        else
            f.core().clearSessionModified();
        f.services.prompts.answers = c.answers;

        f.view().menuItemSelected (c.id, 0);
        EditorFixture::settle (250);

        EXPECT_EQ (f.services.prompts.asked.size(), c.questions);
        EXPECT_EQ (f.services.chooser.requests.size(), c.chooserRequests);
        // Both conditions are needed: in the last case the session is kept but was never modified,
        // so false is expected.
        EXPECT_EQ (f.core().isSessionModified(), c.dirty && c.sessionKept);
        EXPECT_EQ (f.core().getSelectedInstance() != nullptr, c.sessionKept);
    }

    StandaloneLikeExtension extension;
    EditorFixture f (&extension);
    // Chosen twice, as a toggle has to undo itself. 2600 below is tried in the same way.
    f.view().menuItemSelected (2605, 0);
    EXPECT_TRUE (f.access().recordingView().isVisible());
    f.view().menuItemSelected (2605, 0);
    EXPECT_FALSE (f.access().recordingView().isVisible());

    f.view().menuItemSelected (2600, 0);
    // Read through a new SettingsStore, so the value must have been stored and not just kept in
    // the view.
    EXPECT_TRUE (SettingsStore().getAutoSaveAfterPluginRepair());
    f.view().menuItemSelected (2600, 0);
    EXPECT_FALSE (SettingsStore().getAutoSaveAfterPluginRepair());
}

//==============================================================================
TEST (DebugMenu, TogglesAreKeptInTheSettingsFileAndSwitchTheLog)
{
    EditorFixture f;
    auto& view = f.view();

    // The steps share one view and one log, and each starts from the state the step before it
    // left. Adding, removing or moving a row changes what the later rows must expect.
    struct Step
    {
        int id;
        bool logging, advanced, clearOnStartup; // as stored in settings.xml
        bool logOn, advancedLogOn;               // the running log
        const char* logged;                      // the line the step logs, or nullptr for none
    };

    // Turning debug logging off takes the advanced switch with it, in the stored settings and in
    // the running log. Turning it on again, as in the fifth row, doesn't bring the advanced switch
    // back. 2502 changes only its own setting.
    const Step steps[] = {
        { 2500, true,  false, true,  true,  false, "Debug logging enabled" },
        { 2501, true,  true,  true,  true,  true,  "Advanced debug logging enabled" },
        { 2500, false, false, true,  false, false, nullptr }, // written only while the log is on
        { 2501, false, false, true,  false, false, nullptr }, // does nothing while logging is stored off
        { 2500, true,  false, true,  true,  false, "Debug logging enabled" },
        { 2502, true,  false, false, true,  false, nullptr },
        { 2501, true,  true,  false, true,  true,  "Advanced debug logging enabled" },
        { 2501, true,  false, false, true,  false, "Advanced debug logging disabled" },
    };

    // Reads the file anew on each call, so calls before and after a step can be compared.
    auto logLines = []
    {
        juce::StringArray l;
        l.addLines (getDebugLogFile().loadFileAsString());
        l.removeEmptyStrings();
        return l;
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.id) + " to logging " + (s.logging ? "on" : "off"));
        // The number of lines already there, so that the step's own lines are those that follow.
        // This works because no step in the table empties the log; 2503 is tried after the loop.
        const auto before = logLines().size();
        view.menuItemSelected (s.id, 0);

        // A new store for each step, so the values come from what the step wrote.
        const SettingsStore stored;
        EXPECT_EQ (stored.getDebugLoggingEnabled(), s.logging);
        EXPECT_EQ (stored.getAdvancedDebugLoggingEnabled(), s.advanced);
        EXPECT_EQ (stored.getClearDebugLogOnStartup(), s.clearOnStartup);
        EXPECT_EQ (isDebugLogEnabled(), s.logOn);
        EXPECT_EQ (isAdvancedDebugLogEnabled(), s.advancedLogOn);

        // Every step must find its item in the reopened menu, but the tick is compared for 2500
        // alone.
        const auto item = findItem (openMenu (view, "Options"), s.id);
        ASSERT_TRUE (item.has_value());
        if (s.id == 2500)
            EXPECT_EQ (item->isTicked, s.logging);

        auto added = logLines();
        added.removeRange (0, before);
        juce::StringArray switches;
        // Keeps the lines about the switches and ignores whatever else the step logged. The search
        // ignores case because "Debug logging enabled" starts with a capital, and it finds the
        // advanced lines as well. What stands before the first "| " is cut off, leaving the bare
        // message.
        for (const auto& line : added)
            if (line.containsIgnoreCase ("debug logging"))
                switches.add (line.fromFirstOccurrenceOf ("| ", false, false));

        EXPECT_EQ (switches, s.logged != nullptr ? juce::StringArray (s.logged) : juce::StringArray()) << added.joinIntoString ("\n");
    }

    // Logging is on after the last step, so this line reaches the file and gives the clear
    // something to remove.
    debugLog ("a line before the clear");
    view.menuItemSelected (2503, 0);
    juce::StringArray left;
    left.addLines (getDebugLogFile().loadFileAsString());
    left.removeEmptyStrings();
    // One line and not none: the log is emptied first and the message about it written afterwards.
    ASSERT_EQ (left.size(), 1) << left.joinIntoString ("\n");
    EXPECT_TRUE (left[0].endsWith ("Debug log cleared"));

    // Both switches outlast the fixture, so they are set for the tests that follow: advanced off,
    // the plain log on.
    setAdvancedDebugLogEnabled (false);
    setDebugLogEnabled (true);
}

//==============================================================================
TEST (RecentPresetsMenu, ListsTheExistingFilesAndAnItemLoadsTheFileItShowed)
{
    EditorFixture f;
    auto& view = f.view();
    const auto first = writePreset ("First.xml");
    const auto second = writePreset ("Second.xml");
    const auto third = writePreset ("Third.xml");
    // Each load puts its file at the top of the recent list, so loading in reverse gives First,
    // Second, Third.
    for (const auto& file : { third, second, first })
        ASSERT_TRUE (view.loadSessionFromFile (file));

    // The second is gone before the menu opens: the third moves up.
    ASSERT_TRUE (second.deleteFile());
    juce::StringArray all;
    describe (openMenu (view, "File"), all);
    // The lines after the heading are the sub-menu. The third one checked is already the next File
    // item, which shows that the deleted file left neither an entry nor a gap.
    EXPECT_EQ (all[all.indexOf ("> Recent Presets") + 1], "  2100 First");
    EXPECT_EQ (all[all.indexOf ("> Recent Presets") + 2], "  2101 Third");
    EXPECT_EQ (all[all.indexOf ("> Recent Presets") + 3], "2604 Locate Missing Plugins...");

    // Second was the stored entry at place 1, but the menu showed Third there, and what the menu
    // showed counts.
    view.menuItemSelected (2101, 0);
    EXPECT_EQ (f.core().getPresetFile(), third);

    // Gone after the menu opened: its item loads nothing, and the next item
    // still loads its own file, not the one after the gap.
    ASSERT_TRUE (writePreset ("Second.xml").existsAsFile());
    // Loading the rewritten Second puts it on top again, which gives the order second, third,
    // first checked below.
    ASSERT_TRUE (view.loadSessionFromFile (second));
    // The text is not needed. The call is made for the file list the view keeps from it.
    describe (openMenu (view, "File"));
    ASSERT_EQ (f.access().presetBrowsing().getRecentPresetMenuFiles(), juce::Array<juce::File> ({ second, third, first }));
    ASSERT_TRUE (second.deleteFile());

    // The load above left Second as the current file, the very file 2100 stands for. It is emptied
    // so that a load can be told from none.
    f.core().getPresetFile() = juce::File();
    view.menuItemSelected (2100, 0);
    EXPECT_EQ (f.core().getPresetFile(), juce::File());
    view.menuItemSelected (2101, 0);
    EXPECT_EQ (f.core().getPresetFile(), third);
    // The menu has not been opened since, so 2102 still counts in the list of that opening,
    // whatever the load of Third did to the stored order.
    view.menuItemSelected (2102, 0);
    EXPECT_EQ (f.core().getPresetFile(), first);
    // One past the three items: nothing is loaded and First stays current.
    view.menuItemSelected (2103, 0);
    EXPECT_EQ (f.core().getPresetFile(), first);
    // Picking the item of a vanished file is passed over without a notice.
    EXPECT_TRUE (f.services.notices.shown.empty());
}

TEST (RecentPresetsMenu, AHandEditedListOf150GivesTenItemsAndLeavesDeleteCurrentPresetAlone)
{
    EditorFixture f;
    juce::Array<juce::File> files;
    // More than 100 files, because 2100 + 100 is 2200, the ID of Delete Current Preset: a menu
    // that listed them all would run into the IDs of other commands. The padded names, 000 to 149,
    // make a file's number its place in the list.
    for (int i = 0; i < 150; ++i)
        files.add (writePreset ("Recent " + juce::String (i).paddedLeft ('0', 3) + ".xml"));

    // A settings file written by hand (or by another program): the list's
    // own cap applies only when an entry is added.
    SettingsStore().addRecentPreset (files[0].getFullPathName());
    // The entry just added makes sure that the settings file and its list element exist to be
    // edited.
    auto xml = juce::parseXML (getSettingsFile());
    ASSERT_NE (xml, nullptr);
    auto* list = xml->getChildByName (BuildNames::recentPresetsElement);
    ASSERT_NE (list, nullptr);
    // Takes out that one entry, so the list holds the 150 files in order and no repeat of the
    // first.
    list->deleteAllChildElements();
    for (const auto& file : files)
        list->createNewChildElement ("Preset")->setAttribute ("path", toStoredPresetPath (file));
    ASSERT_TRUE (xml->writeTo (getSettingsFile()));
    f.reopenEditor();
    // The view's own settings hold all 150, so the limit of ten seen below is set by the menu and
    // not by reading the file.
    ASSERT_EQ (f.access().settings().getRecentPresets().size(), 150);

    // An existing current file is what enables Delete Current Preset, so its line can be checked
    // below without "[off]".
    f.core().getPresetFile() = files[0];
    juce::StringArray all;
    describe (openMenu (f.view(), "File"), all);
    const auto start = all.indexOf ("> Recent Presets") + 1;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (all[start + i], "  " + juce::String (2100 + i) + " " + files[i].getFileNameWithoutExtension());
    // The eleventh recent file would stand here if the menu went beyond ten.
    EXPECT_EQ (all[start + 10], "2604 Locate Missing Plugins...");
    // Compares whole lines, so a disabled item, whose line ends in "[off]", would not match.
    EXPECT_TRUE (all.contains ("2200 Delete Current Preset"));

    // The last item, 2100 + 9, gives files[9].
    f.view().menuItemSelected (2109, 0);
    EXPECT_EQ (f.core().getPresetFile(), files[9]);
    // 2110 has no item, though the stored list does have an entry at place 10. It must load
    // nothing, so files[9] stays.
    f.view().menuItemSelected (2110, 0);
    EXPECT_EQ (f.core().getPresetFile(), files[9]);
}

//==============================================================================
TEST (MidiMonitorOnScreen, MadeOnceAtTheStoredSizeHiddenOnCloseAndShownAgainAsItWas)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs a display";

    struct Case
    {
        int storedWidth, storedHeight, width, height;
    };

    // Zero means that nothing is stored and gives 940 by 384. 1200 by 500 is used as stored. 600
    // by 300 is below the smallest size the window allows and comes up as 940 by 384.
    for (const auto& c : { Case { 0, 0, 940, 384 }, Case { 1200, 500, 1200, 500 }, Case { 600, 300, 940, 384 } })
    {
        SCOPED_TRACE (juce::String (c.storedWidth) + "x" + juce::String (c.storedHeight));
        // Starts without an editor, so the size is in the settings before any view is made.
        EditorFixture f { EditorFixture::WithoutEditor {} };
        if (c.storedWidth > 0)
            SettingsStore().setMidiMonitorWindowSize (c.storedWidth, c.storedHeight);
        f.createEditor();
        // Where a 1200 px window fits around its centre, 12 px inside the screen.
        f.editor->setTopLeftPosition (240, 150);

        // Goes through the desktop's windows by type and name, hidden ones included as long as
        // they are on the desktop, so a second window left behind would be counted.
        auto countMonitors = []
        {
            auto n = 0;
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* w = dynamic_cast<VstMidiMonitorWindow*> (juce::Desktop::getInstance().getComponent (i)))
                    n += w->getName() == "MIDI Monitor" ? 1 : 0;
            return n;
        };

        // Nothing is made with the editor: the window comes with the first choice of the item.
        EXPECT_EQ (f.access().midiMonitorWindow(), nullptr);
        f.view().menuItemSelected (2009, 0);
        RealInput::settle (100);

        auto* window = f.access().midiMonitorWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isOnDesktop());
        EXPECT_TRUE (window->isVisible());
        EXPECT_EQ (countMonitors(), 1);
        EXPECT_EQ (window->getWidth(), c.width);
        EXPECT_EQ (window->getHeight(), c.height);
        // One pixel is allowed because halving an odd width or height rounds.
        EXPECT_LE (window->getBounds().getCentre().getDistanceFrom (f.editor->getScreenBounds().getCentre()), 1);
        EXPECT_TRUE (window->isUsingNativeTitleBar());
        EXPECT_TRUE (window->isResizable());
        EXPECT_EQ (window->getBackgroundColour().getARGB(), 0xff555555u);
        // Of the three title bar buttons only the close button is there; the two checks below want
        // their bits to be zero.
        EXPECT_EQ (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasCloseButton,
                   juce::ComponentPeer::windowHasCloseButton);
        EXPECT_EQ (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMinimiseButton, 0);
        EXPECT_EQ (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton, 0);
        ASSERT_NE (window->getConstrainer(), nullptr);
        // These limits are why the stored 600 by 300 can't be kept.
        EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 940);
        EXPECT_EQ (window->getConstrainer()->getMinimumHeight(), 384);
        EXPECT_EQ (window->getConstrainer()->getMaximumWidth(), 2000);
        EXPECT_EQ (window->getConstrainer()->getMaximumHeight(), 1400);
        EXPECT_NE (dynamic_cast<VstMidiMonitorComponent*> (window->getContentComponent()), nullptr);

        // Closed, moved and sized meanwhile: the same window comes back as it is.
        window->closeButtonPressed();
        // Closing hides the window without deleting it, so the pointer taken above may still be
        // used.
        EXPECT_FALSE (window->isVisible());
        // Inside the limits but away from the editor's centre and from the stored size, so
        // centring or sizing it again when it is shown would be noticed.
        window->setBounds (30, 40, 1000, 420);
        f.view().menuItemSelected (2009, 0);
        RealInput::settle (100);

        // The same address and still a count of one: the window was shown again, not made anew.
        EXPECT_EQ (f.access().midiMonitorWindow(), window);
        EXPECT_TRUE (window->isVisible());
        EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (30, 40, 1000, 420));
        EXPECT_EQ (countMonitors(), 1);
    }
}

TEST (MenusOnScreen, MidiMenuOpensBelowItsNameWithItsItems)
{
    ASSERT_TRUE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && RealInput::isAvailable())
        << "needs a display with the X test extension";

    EditorFixture f;
    f.editor->setTopLeftPosition (60, 60);
    // Style flags of 0 ask for a window without title bar or frame, so the position set above is
    // that of the editor's own top left corner.
    f.editor->addToDesktop (0);
    f.editor->setVisible (true);
    // A menu stays open only while our process has the focus (there is no
    // window manager to give it).
    f.editor->toFront (true);
    RealInput::settle (200);

    auto& bar = f.access().menuBar();
    // Without an extension the names are File, Presets, MIDI, Options and Help, so child 2 is
    // MIDI. Another name before it would move the index.
    ASSERT_EQ (bar.getNumChildComponents(), 5);
    auto* midiName = bar.getChildComponent (2);
    auto* popup = RealMenus::openByClick (bar, "MIDI");
    // Time for the menu to be drawn before the screen is captured.
    RealInput::settle (200);

    ASSERT_NE (popup, nullptr) << "no menu window opened";

    juce::Image screen;
    const auto captured = Rendering::captureScreen (screen);
    ASSERT_TRUE (captured.wasOk()) << captured.getErrorMessage();

    const auto nameArea = midiName->getScreenBounds();
    const auto menuArea = popup->getScreenBounds();
    // The menu's left edge belongs under the name's left edge and its top at the name's bottom,
    // give or take 4 px.
    EXPECT_NEAR (menuArea.getX(), nameArea.getX(), 4);
    EXPECT_NEAR (menuArea.getY(), nameArea.getBottom(), 4);
    // Four items and two separators, one of them between the settings and the monitor.
    EXPECT_GT (menuArea.getHeight(), 4 * 18);
    EXPECT_GT (menuArea.getWidth(), 120);

    // On the screen: the menu as it draws itself, its items' text in it, and
    // beside it the main view's menu row as the view draws it.
    EXPECT_TRUE (PixelChecks::showsAsDrawn (screen, *popup, 8, menuArea.getWidth()));
    // The area is taken in by 4 px on each side, so that the menu's edge is not searched for text.
    EXPECT_TRUE (PixelChecks::holdsText (screen, menuArea.reduced (4), popup->findColour (juce::PopupMenu::textColourId)));
    // A strip of the menu row, 40 px wide, starting 200 px to the right of the MIDI name and kept
    // 2 px away from the row's top and bottom.
    const auto row = juce::Rectangle<int> (nameArea.getRight() + 200, nameArea.getY() + 2, 40, nameArea.getHeight() - 4);
    // The strip is in screen coordinates but the rendered picture starts at the editor's corner,
    // so the editor's position is taken off: with the editor at 60, 60, screen x 300 is picture x
    // 240.
    EXPECT_TRUE (PixelChecks::same (screen, row, Rendering::renderComponent (*f.editor), row - f.editor->getScreenPosition()));
    // The same strip moved into the foot of the menu, 6 px from its left and 2 px above its
    // bottom. If the capture showed no menu there, the two could look alike.
    EXPECT_TRUE (PixelChecks::differ (screen, row, screen, row.withPosition (menuArea.getX() + 6, menuArea.getBottom() - row.getHeight() - 2),
                                      row.getWidth() * row.getHeight()))
        << "the menu's face differs from the row beside it";
    Rendering::keepPicture (screen, "midi-menu-open.png");

    // True means that a menu was still open up to here, so the capture and the checks were made on
    // a live one. It is closed before the editor leaves the desktop.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    RealInput::settle (100);
    f.editor->removeFromDesktop();
}
