// Every item of the main view's menus chosen as a user chooses it, on the
// virtual display: a real click on the menu's name, the pointer resting on
// each sub-menu's item, a real click on the item. Each row then checks what
// the command left for a user to see: files, windows, the status bar, the
// settings file, and what the prompts, choosers, notices and desktop opener
// were asked. One window serves a whole table, its rows in turn.

#include "support/EditorFixture.h"
#include "support/FakeUiServices.h"
#include "support/HostWindow.h"
#include "support/RealInput.h"
#include "support/RealMenus.h"
#include "support/RecordingDesktopOpener.h"
#include "support/StandaloneWindowFixture.h"
#include "support/TestHelpers.h"

#include "engine/DebugLog.h"
#include "engine/PresetFile.h"
#include "engine/SessionState.h"
#include "engine/SettingsStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
    using TestHelpers::EditorFixture;
    using TestHelpers::ScopedFakeUiServices;

    // The titles of what a command asked for or showed.
    struct SeenTitles
    {
        juce::StringArray choosers, questions, notices, windows;
    };

    // The view as a row found it, after the row's set-up.
    struct Before
    {
        int shownTabs, engineTabs;
    };

    struct Row
    {
        juce::StringArray path;                    // the menu, its sub-menus, the item
        std::function<void()> setUp;               // the state the item needs, or nothing
        SeenTitles seen;                           // exactly what it asked for and showed
        const char* preset;                        // the session's preset file after it, relative to the
                                                   // presets folder; "" none, nullptr as it was
        const char* status;                        // the status bar after it, or nullptr for any
        std::function<void (const Before&)> check; // the rest of the command's result, or nothing
    };

    juce::String joinedLines (const juce::StringArray& a) { return a.joinIntoString ("\n"); }

    template <typename Asked>
    juce::StringArray titlesFrom (size_t first, const std::vector<Asked>& v)
    {
        juce::StringArray titles;
        for (auto i = first; i < v.size(); ++i)
            titles.add (v[i].title);
        return titles;
    }

    // Runs rows through the real menus of one main view shown in a window.
    class MenuTable
    {
    public:
        MenuTable (MainView& v, PluginCore& c, juce::Component& w, ScopedFakeUiServices& s)
            : view (v), core (c), window (w), services (s)
        {
        }

        void run (const Row& row)
        {
            SCOPED_TRACE (row.path.joinIntoString (" > "));

            if (row.setUp != nullptr)
                row.setUp();

            const Before before { access.tabBar().getTabButtons().size(), core.getNumTabs() };
            const auto presetBefore = core.getPresetFile();
            const auto choosers = services.chooser.requests.size();
            const auto questions = services.prompts.asked.size();
            const auto notices = services.notices.shown.size();

            if (const auto error = RealMenus::choose (access.menuBar(), row.path); error.isNotEmpty())
            {
                ADD_FAILURE() << error;
                juce::PopupMenu::dismissAllActiveMenus();
                closeShownWindows();
                return;
            }

            // The command runs once the menu has gone; some finish a round later.
            for (int waited = 0; waited < 2000 && ! RealMenus::openWindows().isEmpty(); waited += 25)
                RealInput::settle (25);

            // A disabled item leaves it open.
            if (! RealMenus::openWindows().isEmpty())
            {
                ADD_FAILURE() << "the menu stayed open after the click";
                juce::PopupMenu::dismissAllActiveMenus();
            }

            RealInput::settle (150);

            EXPECT_EQ (joinedLines (titlesFrom (choosers, services.chooser.requests)), joinedLines (row.seen.choosers));
            EXPECT_EQ (joinedLines (titlesFrom (questions, services.prompts.asked)), joinedLines (row.seen.questions));
            EXPECT_EQ (joinedLines (titlesFrom (notices, services.notices.shown)), joinedLines (row.seen.notices));
            EXPECT_EQ (joinedLines (shownWindows()), joinedLines (row.seen.windows));

            const auto expectedPreset = row.preset == nullptr ? presetBefore
                                        : juce::String (row.preset).isEmpty() ? juce::File()
                                                                              : getPresetsFolder().getChildFile (row.preset);
            EXPECT_EQ (core.getPresetFile().getFullPathName(), expectedPreset.getFullPathName());

            if (row.status != nullptr)
                EXPECT_EQ (view.getStatusBarText().fromFirstOccurrenceOf ("  |  ", false, false), juce::String (row.status));

            if (row.check != nullptr)
                row.check (before);

            closeShownWindows();
        }

        // Every item of the menus by its path, but for the lists of preset
        // files (the Presets menu and Recent Presets).
        static std::set<juce::String> itemPaths (MainView& view)
        {
            std::set<juce::String> paths;
            const auto names = view.getMenuBarNames();

            for (int i = 0; i < names.size(); ++i)
                if (names[i] != "Presets")
                    addItemPaths (view.getMenuForIndex (i, names[i]), names[i], paths);

            return paths;
        }

        static std::set<juce::String> pathsOf (const std::vector<Row>& rows)
        {
            std::set<juce::String> paths;
            for (const auto& row : rows)
                if (row.path[0] != "Presets" && row.path[1] != "Recent Presets")
                    paths.insert (row.path.joinIntoString (" > "));
            return paths;
        }

    private:
        static void addItemPaths (const juce::PopupMenu& menu, const juce::String& path, std::set<juce::String>& paths)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();

                if (item.subMenu != nullptr && item.text != "Recent Presets")
                    addItemPaths (*item.subMenu, path + " > " + item.text, paths);
                else if (! item.isSeparator && item.subMenu == nullptr)
                    paths.insert (path + " > " + item.text);
            }
        }

        // The windows on the desktop a command may have opened, by title.
        juce::StringArray shownWindows() const
        {
            juce::StringArray titles;
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w != &window && w->isOnDesktop() && w->isVisible())
                    titles.add (w->getName());
            titles.sort (false);
            return titles;
        }

        // Closed as their close buttons close them, so the next row's menu is
        // not under them and no modal one blocks it.
        void closeShownWindows()
        {
            auto closed = false;

            for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            {
                if (auto* w = dynamic_cast<juce::DocumentWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
                    w != nullptr && w != &window && w->isVisible())
                {
                    w->closeButtonPressed();
                    closed = true;
                }
            }

            if (closed)
            {
                RealInput::settle (100);
                window.toFront (true);
            }

            // A passing status text (a backup's) gives way to the engine's again.
            services.clock.advance (2 * MainView::transientStatusMs);
        }

        MainView& view;
        PluginCore& core;
        MainViewTestAccess access { view };
        juce::Component& window;
        ScopedFakeUiServices& services;
    };

    // The tabs of the session in a preset file; -1 when it holds none.
    int tabsIn (const juce::File& file)
    {
        SessionState session;
        juce::StringArray warnings;
        return PresetFile::readPresetFile (file, session, warnings) ? session.tabs.size() : -1;
    }

    juce::File writePresetAt (const juce::String& relativePath)
    {
        const auto file = getPresetsFolder().getChildFile (relativePath);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (PresetFile::writePresetFile (SessionState(), file));
        return file;
    }

    bool hasDisplay()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && RealInput::isAvailable();
    }
}

//==============================================================================
TEST (MenuWiringOnScreen, EachItemOfThePluginsMenusRunsItsCommand)
{
    ASSERT_TRUE (hasDisplay()) << "needs a display with the X test extension";

    EditorFixture f;
    TestHelpers::RecordingDesktopOpener opener;
    TestHelpers::HostWindow host (*f.editor);
    RealInput::settle (200);

    auto& core = f.core();
    auto access = f.access();
    auto& services = f.services;
    const auto presets = getPresetsFolder();
    const auto a = writePresetAt ("A.xml");
    writePresetAt ("Sub/B.xml");
    const auto saved = presets.getChildFile ("Saved.xml");
    const auto scanFolder = f.folder.get().getChildFile ("Scan");
    ASSERT_TRUE (scanFolder.createDirectory());

    const auto tabsAdded = [&] (int added)
    {
        return [&, added] (const Before& before)
        {
            EXPECT_EQ (core.getNumTabs(), before.engineTabs + added);
            EXPECT_EQ (access.tabBar().getTabButtons().size(), core.getNumTabs());
        };
    };
    const auto showsTabs = [&] (int count)
    {
        return [&, count] (const Before&)
        {
            EXPECT_EQ (core.getNumTabs(), count);
            EXPECT_EQ (access.tabBar().getTabButtons().size(), count);
        };
    };
    const auto unmodified = [&] { core.clearSessionModified(); };
    const auto chooserGives = [&] (const juce::File& file) { return [&, file] { services.chooser.results.push_back ({ file }); }; };
    const auto storedIs = [] (bool (SettingsStore::*getter)() const, bool value)
    {
        return [getter, value] (const Before&) { EXPECT_EQ ((SettingsStore().*getter)(), value); };
    };
    const auto pluginChooser = "Select a plugin to associate with the current tab";

    // In order: each row starts from what the rows above left.
    const std::vector<Row> rows {
        { { "File", "Load Preset..." }, [&] { unmodified(); chooserGives (a)(); },
          { { "Load Selvaran preset" }, {}, {}, {} }, "A.xml", "Preset loaded", nullptr },
        { { "File", "New Tab" }, nullptr, {}, nullptr, nullptr, tabsAdded (1) },
        { { "File", "Close Current Tab" }, nullptr, {}, nullptr, "Tab closed", tabsAdded (-1) },
        { { "File", "New Plugin..." }, nullptr, { { pluginChooser }, {}, {}, {} }, nullptr, nullptr, tabsAdded (1) },
        { { "File", "Replace Plugin..." }, nullptr, { { pluginChooser }, {}, {}, {} }, nullptr, nullptr, tabsAdded (0) },
        { { "File", "Save Preset As..." }, chooserGives (saved), { { "Save Selvaran preset" }, {}, {}, {} }, "Saved.xml",
          "Preset saved", [&] (const Before&) { EXPECT_EQ (tabsIn (saved), 2); } },
        // Written over the file it has, without asking where.
        { { "File", "Save Preset" }, [&]
          {
              ASSERT_TRUE (PresetFile::writePresetFile (SessionState(), saved));
              core.markSessionModified();
          },
          {}, nullptr, "Preset saved", [&] (const Before&)
          {
              EXPECT_EQ (tabsIn (saved), 2);
              EXPECT_FALSE (core.isSessionModified());
          } },
        { { "Presets", "Sub", "B" }, unmodified, {}, "Sub/B.xml", "Preset loaded", nullptr },
        { { "Presets", "Saved" }, unmodified, {}, "Saved.xml", "Preset loaded", showsTabs (2) },
        { { "File", "New Preset" }, unmodified, {}, "", nullptr, showsTabs (1) },
        { { "File", "Recent Presets", "Saved" }, unmodified, {}, "Saved.xml", "Preset loaded", showsTabs (2) },
        { { "File", "Delete Current Preset" }, [&] { services.prompts.answers = { 1 }; },
          { {}, { "Delete Current Preset" }, {}, {} }, "", "Preset deleted",
          [&] (const Before&) { EXPECT_FALSE (saved.exists()); } },
        { { "File", "Locate Missing Plugins..." }, nullptr, { {}, {}, { "Locate Missing Plugins" }, {} }, nullptr, nullptr, nullptr },
        { { "File", "Open Presets Folder" }, nullptr, {}, nullptr, nullptr, [&] (const Before&)
          {
              EXPECT_EQ (opener.opened, std::vector<juce::String> { presets.getFullPathName() });
          } },
        { { "File", "Presets Backup" }, nullptr, { {}, {}, { "Presets Backup Complete" }, {} }, nullptr,
          "Presets backup saved", [&] (const Before&)
          {
              EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, false, "*.zip").size(), 1);
          } },

        { { "MIDI", "MIDI Settings..." }, nullptr, { {}, {}, {}, { "MIDI Settings" } }, nullptr, nullptr, nullptr },
        { { "MIDI", "MIDI Monitor" }, nullptr, { {}, {}, {}, { "MIDI Monitor" } }, nullptr, nullptr, nullptr },
        // A tab the engine has and the strip does not show yet: the refresh shows it.
        { { "MIDI", "Refresh MIDI Devices" }, [&]
          {
              const TestHelpers::ScopedEngineLock lock (core);
              core.addTab ({});
          }, {}, nullptr, nullptr, [&] (const Before& before)
          {
              ASSERT_EQ (before.shownTabs + 1, before.engineTabs);
              EXPECT_EQ (core.getNumTabs(), before.engineTabs);
              EXPECT_EQ (access.tabBar().getTabButtons().size(), before.engineTabs);
          } },
        { { "MIDI", "Panic!   \t(Ctrl+Shift+P)" }, nullptr, {}, nullptr, "MIDI Panic queued", tabsAdded (0) },

        { { "Options", "Pointer Control Settings" }, nullptr, { {}, {}, {}, { "Pointer Control Settings" } }, nullptr, nullptr, nullptr },
        { { "Options", "Plugin Repairs", "Auto-Save Preset After Plugin Repair" }, nullptr, {}, nullptr, nullptr,
          storedIs (&SettingsStore::getAutoSaveAfterPluginRepair, true) },
        { { "Options", "Plugin Repairs", "Add Plugin Scan Folder..." }, chooserGives (scanFolder),
          { { "Select Plugin Scan Folder" }, {}, { "Plugin Scan Folder Added" }, {} }, nullptr, nullptr, [&] (const Before&)
          {
              EXPECT_EQ (SettingsStore().getPluginScanFolders(), juce::StringArray (scanFolder.getFullPathName()));
          } },
        { { "Options", "Plugin Repairs", "Show Plugin Scan Folders" }, nullptr, { {}, {}, { "Plugin Scan Folders" }, {} },
          nullptr, nullptr, [&] (const Before&)
          {
              ASSERT_FALSE (services.notices.shown.empty());
              EXPECT_TRUE (services.notices.shown.back().text.contains (scanFolder.getFullPathName()));
          } },
        { { "Options", "Plugin Repairs", "Clear Plugin Scan Folders" }, [&] { services.prompts.answers = { 1 }; },
          { {}, { "Clear Plugin Scan Folders" }, { "Plugin Scan Folders" }, {} }, nullptr, nullptr,
          [&] (const Before&) { EXPECT_TRUE (SettingsStore().getPluginScanFolders().isEmpty()); } },
        { { "Options", "Debug", "Enable Debug Logging" }, nullptr, {}, nullptr, nullptr,
          storedIs (&SettingsStore::getDebugLoggingEnabled, true) },
        { { "Options", "Debug", "Enable Advanced Debug Logging" }, nullptr, {}, nullptr, nullptr,
          storedIs (&SettingsStore::getAdvancedDebugLoggingEnabled, true) },
        { { "Options", "Debug", "Clear Debug Log On Startup" }, nullptr, {}, nullptr, nullptr,
          storedIs (&SettingsStore::getClearDebugLogOnStartup, false) },
        { { "Options", "Debug", "Clear Debug Log Now" }, [] { debugLog ("a line before the clear"); }, {}, nullptr, nullptr,
          [] (const Before&)
          {
              const auto texts = TestHelpers::debugLogTexts();
              EXPECT_FALSE (texts.contains ("a line before the clear")) << joinedLines (texts);
              EXPECT_TRUE (texts.contains ("Debug log cleared")) << joinedLines (texts);
          } },

        { { "Help", "Instructions" }, nullptr, { {}, {}, {}, { "SelvaranInterface Instructions" } }, nullptr, nullptr, nullptr },
        { { "Help", "Preset Load Report" }, nullptr, { {}, {}, {}, { "Preset Load Report" } }, nullptr, nullptr, nullptr },
        { { "Help", "About" }, nullptr, { {}, {}, {}, { "About SelvaranInterface" } }, nullptr, nullptr, nullptr },
    };

    MenuTable table (f.view(), core, host, services);
    for (const auto& row : rows)
        table.run (row);

    // A new item needs a row here.
    EXPECT_EQ (MenuTable::itemPaths (f.view()), MenuTable::pathsOf (rows));
}

// The items the program adds, in its own window; the rest are the plug-in's.
TEST (MenuWiringOnScreen, EachItemTheStandaloneAddsRunsItsCommand)
{
    ASSERT_TRUE (hasDisplay()) << "needs a display with the X test extension";

    std::set<juce::String> pluginPaths;
    {
        EditorFixture plugin;
        pluginPaths = MenuTable::itemPaths (plugin.view());
    }

    TestHelpers::StandaloneWindowFixture f;
    ScopedFakeUiServices services;
    auto* view = f.window->getMainView();
    ASSERT_NE (view, nullptr);
    f.window->setVisible (true);
    f.window->toFront (true);
    RealInput::settle (200);
    MainViewTestAccess access (*view);

    const std::vector<Row> rows {
        { { "Options", "Audio Settings" }, nullptr, { {}, {}, {}, { "Audio Settings" } }, nullptr, nullptr, nullptr },
        { { "MIDI", "MIDI Settings..." }, nullptr, { {}, {}, {}, { "MIDI Settings" } }, nullptr, nullptr, nullptr },
        { { "Options", "Recording" }, nullptr, {}, nullptr, nullptr, [&] (const Before&)
          {
              EXPECT_TRUE (access.recordingView().isShowing());
          } },
        { { "File", "Quit" }, nullptr, {}, nullptr, nullptr, [&] (const Before&) { EXPECT_EQ (f.quitRequests, 1); } },
    };

    MenuTable table (*view, f.processor().getPluginCore(), *f.window, services);
    for (const auto& row : rows)
        table.run (row);

    // A new item needs a row here or in the plug-in's table.
    const auto paths = MenuTable::pathsOf (rows);
    for (const auto& path : MenuTable::itemPaths (*view))
        EXPECT_TRUE (pluginPaths.count (path) > 0 || paths.count (path) > 0) << path;
    EXPECT_EQ (f.quitRequests, 1);
}
