// The toolbar's items, their actions and colours, mapping the last touched
// parameter, and the pointer-map selector with its wheel over real map
// files in the test's own module folder.

#include "support/EditorFixture.h"
#include "support/FakePluginInstance.h"
#include "support/RealInput.h"
#include "support/TestHelpers.h"
#include "ui/MainViewTestAccess.h"

#include "engine/PresetFile.h"
#include "widgets/ButtonStyling.h"

#include <gtest/gtest.h>

namespace
{
    // The tests put a fake plug-in into the selected tab, act on the toolbar or the pointer-map
    // box, and compare status text, colours and engine state with what is expected. Most of them
    // call the view directly or trigger button clicks, while the on-screen test shows the editor
    // in a window and uses the real mouse. Engine changes made behind the view's back need a
    // refresh or a timer tick before the widgets are read. Colours are compared as eight hex
    // digits with alpha first, so opaque 0xff263238 reads "FF263238".
    juce::String hex (juce::Colour c)  { return c.toDisplayString (true); }

    struct ViewWithPlugin : TestHelpers::EditorFixture
    {
        // Borrowed pointer: the tab takes over the plug-in in the constructor, so nothing here may
        // delete it. Tests need it to say which plug-in a touched parameter belongs to.
        FakePluginInstance* instance = nullptr;

        ViewWithPlugin()
        {
            auto created = std::make_unique<FakePluginInstance> (FakePluginInstance::Options());
            // The address has to be read before the std::move below, because created gives up its
            // object there.
            instance = created.get();
            TestHelpers::placeInSelectedTab (core(), std::move (created));
            view().refreshFromCore();
        }

        // Returns what follows the first separator, so "X  |  Mapped" gives "Mapped". A text
        // without the separator gives an empty string, and a second separator would stay in the
        // result.
        juce::String status()  { return view().getStatusBarText().fromFirstOccurrenceOf ("  |  ", false, false); }

        // Calls the box's wheel handler directly, so no window or real pointer is needed. Only the
        // vertical delta is set; the braces zero the other wheel fields. The event carries the
        // real time, but the wheel test spaces its steps with the fixture's own clock.
        void wheelOverMapBox (float deltaY)
        {
            auto& box = access().pointerMapBox();
            juce::MouseWheelDetails wheel {};
            wheel.deltaY = deltaY;
            const auto now = juce::Time::getCurrentTime();
            const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                          0.0f, &box, &box, now, {}, now, 1, false);
            box.mouseWheelMove (event, wheel);
        }

        // Saves each name as a map of tab 0, and the last one saved ends up as the selected map. A
        // failed ASSERT leaves only this helper, not the calling test, and then the refresh is
        // skipped as well.
        void saveMaps (std::initializer_list<const char*> names)
        {
            for (auto* name : names)
                ASSERT_TRUE (core().savePointerMapAs (0, name, true)) << name;
            view().refreshFromCore();
        }
    };
}

//==============================================================================
TEST (Toolbar, ItemsInOrderWithTheirLooksAndNothingForOtherIds)
{
    TestHelpers::EditorFixture f;
    auto access = f.access();
    // Fourteen entries: nine different buttons, with the spacer 10002 used five times between
    // them. The full set, the default set and the toolbar as built must all give this same
    // sequence.
    const juce::Array<int> order { 10001, 10002, 10003, 10002, 10009, 10010, 10002, 10004, 10002, 10005, 10006, 10007, 10002, 10008 };

    juce::Array<int> all, defaults, shown;
    access.toolbarFactory().getAllToolbarItemIds (all);
    access.toolbarFactory().getDefaultItemSet (defaults);
    for (int i = 0; i < access.toolbar().getNumItems(); ++i)
        shown.add (access.toolbar().getItemId (i));
    EXPECT_EQ (all, order);
    EXPECT_EQ (defaults, order);
    EXPECT_EQ (shown, order);

    // 10000 and 10011 sit just outside the used range of 10001 to 10010, so a range check that is
    // off by one shows up here. The unique_ptr frees a component that is returned against
    // expectation.
    for (auto id : { 0, 1, 10000, 10011, 9999, -10001 })
        EXPECT_EQ (std::unique_ptr<juce::ToolbarItemComponent> (access.toolbarFactory().createItem (id)), nullptr) << id;

    std::unique_ptr<juce::ToolbarItemComponent> spacer (access.toolbarFactory().createItem (10002));
    ASSERT_NE (spacer, nullptr);
    int preferred = 0, minimum = 0, maximum = 0;
    EXPECT_TRUE (spacer->getToolbarItemSizes (28, false, preferred, minimum, maximum));
    // Preferred, minimum and maximum are all 2, so the toolbar can neither stretch nor shrink the
    // spacer when it lays out its items.
    EXPECT_EQ (juce::Array<int> ({ preferred, minimum, maximum }), juce::Array<int> ({ 2, 2, 2 }));

    struct Row { int id; const char* tooltip; juce::uint32 colour; int glyphOffset; };
    for (auto row : { Row { 10001, "Toggle Routing View", 0xff263238, 0 },
                      Row { 10003, "Pointer Control Edit Mode", 0xff263238, 0 },
                      Row { 10004, "Clear all solo states", 0xff263238, 0 },
                      Row { 10005, "Save Preset", 0xff263238, 0 },
                      Row { 10006, "Save Preset As", 0xff263238, 0 },
                      Row { 10007, "Revert preset", 0xff263238, 0 },
                      Row { 10008, "MIDI Panic", 0xff8b2e2e, 1 },
                      Row { 10009, "Map Last Touched Parameter to Next Free Macro", 0xff263238, 0 },
                      Row { 10010, "Show Macro Mappings", 0xff263238, 0 } })
    {
        SCOPED_TRACE (row.id);
        auto* button = access.toolbarButton (row.id);
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getTooltip(), row.tooltip);
        EXPECT_EQ (hex (button->getBaseColour()), hex (juce::Colour (row.colour)));
        EXPECT_EQ (button->getGlyphYOffset(), row.glyphOffset);
        EXPECT_EQ (button->getWidth(), 30);
    }
}

// The dirty flag is changed in the engine and refreshDirtyUiOnly is then called by hand, so the
// result does not hang on the timer. Saving first gives a clean start for the baseline colours.
TEST (Toolbar, SaveButtonsTurnBlueWhileDirtyAndBackAfterASave)
{
    ViewWithPlugin f;
    auto access = f.access();
    auto& view = f.view();
    ASSERT_TRUE (view.saveSessionToFile (f.folder.get().getChildFile ("a.xml")));
    view.refreshDirtyUiOnly();

    // The order of ids fixes the order of the colours in the expected strings. The first two are
    // the save buttons, which change; revert, panic and routing are there to show that the dirty
    // state leaves them alone.
    const auto colours = [&]
    {
        juce::StringArray c;
        for (auto id : { 10005, 10006, 10007, 10008, 10001 })
            c.add (hex (access.toolbarButton (id)->getBaseColour()));
        return c.joinIntoString (" ");
    };

    EXPECT_EQ (colours(), "FF263238 FF263238 FF263238 FF8B2E2E FF263238");

    f.core().markSessionModified();
    view.refreshDirtyUiOnly();
    EXPECT_EQ (colours(), "FF3A7BD5 FF3A7BD5 FF263238 FF8B2E2E FF263238");

    // Drawn so too: the middle of the save button's band, clear of the glyph's edge.
    auto* save = access.toolbarButton (10005);
    // The snapshot runs the button's paint code into an image, which works without a window and
    // catches a button that stores the new base colour but does not draw it.
    const auto image = save->createComponentSnapshot (save->getLocalBounds());
    EXPECT_EQ (hex (image.getPixelAt (4, image.getHeight() / 2)), "FF3A7BD5");

    ASSERT_TRUE (view.saveSessionToFile (f.folder.get().getChildFile ("a.xml")));
    view.refreshDirtyUiOnly();
    EXPECT_EQ (colours(), "FF263238 FF263238 FF263238 FF8B2E2E FF263238");
}

// The timer notices the dirty state changing. In Pointer Edit Mode it only
// recolours the toolbar, so the preset box keeps its mark until the next
// full refresh of the dirty state.
TEST (Toolbar, TheTimerFollowsTheDirtyStateAndInEditModeOnlyRecoloursTheToolbar)
{
    ViewWithPlugin f;
    auto access = f.access();
    auto& view = f.view();
    ASSERT_TRUE (view.saveSessionToFile (f.folder.get().getChildFile ("a.xml")));
    view.refreshDirtyUiOnly();
    // This tick runs while the session is clean, so each later tick sees exactly one change of the
    // dirty state since the one before.
    access.tick();

    const auto saveColour = [&] { return hex (access.toolbarButton (10005)->getBaseColour()); };
    const auto presetText = [&] { return access.presetComboBox().getText(); };
    const auto name = f.core().getSessionName();

    f.core().markSessionModified();
    access.tick();
    EXPECT_EQ (saveColour(), "FF3A7BD5");
    EXPECT_EQ (presetText(), name + " *");

    view.setPointerEditMode (true); // no overlay: the editor is not on screen
    // The flag is cleared only once edit mode is on. A tick outside edit mode updates the preset
    // box too, as the one above did, and the " *" would then be gone before it could be checked.
    f.core().clearSessionModified();
    access.tick();
    EXPECT_EQ (saveColour(), "FF263238");
    EXPECT_EQ (presetText(), name + " *");

    view.refreshDirtyUiOnly();
    EXPECT_EQ (presetText(), name);
    view.setPointerEditMode (false);
}

TEST (Toolbar, EditModeAndClearSoloButtonsShowTheirStateAndActOnClick)
{
    ViewWithPlugin f;
    auto access = f.access();
    auto* edit = access.toolbarButton (10003);
    ASSERT_NE (edit, nullptr);

    // triggerClick only posts a message, so the click has not happened when it returns. The settle
    // after it lets the message run; without that the checks would read the old state.
    edit->triggerClick();
    f.settle();
    EXPECT_TRUE (access.pointerEditMode());
    EXPECT_TRUE (edit->getToggleState());

    edit->triggerClick();
    f.settle();
    EXPECT_FALSE (access.pointerEditMode());
    EXPECT_FALSE (edit->getToggleState());

    // Left through the overlay's own way out, the button shows the mode off.
    f.view().setPointerEditMode (true);
    EXPECT_TRUE (edit->getToggleState());
    f.view().exitPointerEditMode();
    EXPECT_FALSE (access.pointerEditMode());
    EXPECT_FALSE (edit->getToggleState());
    EXPECT_EQ (f.status(), "Pointer Control Edit Mode closed");

    // Clear solos: drawn active (accent blue) exactly while a tab is soloed.
    auto* clear = access.toolbarButton (10004);
    // Each call paints the button afresh and reads one pixel near its left edge, so the colour
    // reflects the solo state at that moment, with no refresh in between.
    const auto fill = [clear]
    {
        const auto image = clear->createComponentSnapshot (clear->getLocalBounds());
        return hex (image.getPixelAt (4, image.getHeight() / 2));
    };
    EXPECT_EQ (fill(), "FF263238");
    f.view().toggleTabSolo (0);
    // Without a solo to begin with, the check for an empty list after the click would pass even if
    // the button did nothing.
    ASSERT_FALSE (access.soloedTabs().isEmpty());
    EXPECT_EQ (fill(), "FF3A7BD5");
    clear->triggerClick();
    f.settle();
    EXPECT_TRUE (access.soloedTabs().isEmpty());
    EXPECT_EQ (fill(), "FF263238");
}

TEST (Toolbar, MapLastTouchedParameterOutcomes)
{
    ViewWithPlugin f;
    auto& core = f.core();
    auto* map = f.access().toolbarButton (10009);
    ASSERT_NE (map, nullptr);

    // Clicks, lets the posted click run, and returns the status text, so each outcome below can be
    // checked in one line.
    const auto click = [&]
    {
        map->triggerClick();
        f.settle();
        return f.status();
    };

    EXPECT_EQ (click(), "No last touched parameter detected");
    EXPECT_TRUE (core.getMacroMappings().isEmpty());

    core.setLastTouchedParameter (f.instance, 0, 0.3f);
    const auto description = core.getLastTouchedDescription();
    ASSERT_TRUE (description.isNotEmpty());
    EXPECT_EQ (click(), "Mapped " + description + " to Macro 001");
    EXPECT_EQ (core.getMacroMappings().size(), 1);

    // A successful mapping does not forget the touched parameter: this second click still refers
    // to parameter 0 and is turned down as a duplicate, not as "No last touched parameter
    // detected".
    EXPECT_EQ (click(), "That parameter is already mapped for this tab");
    EXPECT_EQ (core.getMacroMappings().size(), 1);

    // A second parameter goes to the next free macro, numbered from 1 with three digits.
    core.setLastTouchedParameter (f.instance, 1, 0.3f);
    EXPECT_EQ (click(), "Mapped " + core.getLastTouchedDescription() + " to Macro 002");

    // Uses up macro indices 0 to 127, all on parameter 1 of tab 0. Parameter 2 is touched
    // afterwards because it is in no mapping, so the refusal can only come from the lack of a free
    // slot and not from a duplicate.
    juce::Array<MacroMapping> full;
    for (int i = 0; i < 128; ++i)
    {
        MacroMapping m;
        m.macroIndex = i;
        m.tabIndex = 0;
        m.parameterIndex = 1;
        full.add (m);
    }
    core.setMacroMappings (full);
    core.setLastTouchedParameter (f.instance, 2, 0.3f);
    EXPECT_EQ (click(), "No free macro slots available");
    EXPECT_EQ (core.getMacroMappings().size(), 128);
}

//==============================================================================
namespace
{
    // An instrument that counts the panics it gets, and the editor in a
    // window of its own on the virtual screen.
    struct OnScreenToolbar : TestHelpers::EditorFixture
    {
        // Counts the panics the fake instrument receives. It is atomic so that it can be raised
        // while audio is processed and read by the test.
        std::atomic<int> allNotesOff { 0 };
        FakePluginInstance* instance = nullptr;

        OnScreenToolbar()
        {
            FakePluginInstance::Options options;
            options.isInstrument = true;
            auto created = std::make_unique<FakePluginInstance> (options, FakePluginInstance::countAllNotesOff (allNotesOff));
            instance = created.get();
            TestHelpers::placeInSelectedTab (core(), std::move (created));
            // Playback is prepared so that the panic test can run audio blocks through the
            // processor; the destructor releases it again.
            processor.prepareToPlay (48000.0, 64);
            view().refreshFromCore();

            editor->setTopLeftPosition (40, 40);
            // A style of 0 asks for a plain window without a title bar or border. The editor has
            // to be on the desktop and visible before it can take the keyboard focus.
            editor->addToDesktop (0);
            editor->setVisible (true);
            RealInput::takeFocus (*editor);
        }

        ~OnScreenToolbar()
        {
            // The window is taken down while the editor still exists, before the base fixture's
            // members are destroyed.
            editor->removeFromDesktop();
            processor.releaseResources();
        }

        juce::String status()  { return view().getStatusBarText().fromFirstOccurrenceOf ("  |  ", false, false); }

        // Reads the file back and counts its tabs. A file that cannot be read gives -1, which no
        // expected count can equal and which differs from the 0 of a readable session without
        // tabs.
        int savedTabs (const juce::File& file)
        {
            SessionState saved;
            juce::StringArray warnings;
            return PresetFile::readPresetFile (file, saved, warnings) ? (int) saved.tabs.size() : -1;
        }
    };
}

// Each toolbar button clicked with the mouse, once, with what the user then
// sees or the engine then holds.
TEST (ToolbarOnScreen, EachButtonClickedRunsItsCommand)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs the virtual display with its test extension";
    OnScreenToolbar f;
    auto access = f.access();
    auto& core = f.core();
    const auto first = f.folder.get().getChildFile ("First.xml");
    const auto second = f.folder.get().getChildFile ("Second.xml");
    // Routing is asked first, so the answer "macros" also proves that the routing page is no
    // longer showing.
    const auto showing = [&access]
    {
        return juce::String (access.routingView().isShowing() ? "routing" : access.macroMappingsView().isShowing() ? "macros" : "tab");
    };

    // One step of the session: before is optional and may be left empty, while check is called
    // without a test and must be given.
    struct Row
    {
        const char* name;
        int button;
        std::function<void()> before, check;
    };

    // The rows share one editor and build on each other, so their order matters. The tab count
    // shows it: one tab at first, two after the solo row, three after "save writes the same file",
    // four just before the revert, and three again once it has reloaded the saved file.
    const Row rows[] {
        { "routing view on", 10001, {}, [&] { EXPECT_EQ (showing(), "routing"); } },
        { "routing view off", 10001, {}, [&] { EXPECT_EQ (showing(), "tab"); } },
        { "routing view again", 10001, {}, [&] { EXPECT_EQ (showing(), "routing"); } },
        { "macro mappings take its place", 10010, {}, [&] { EXPECT_EQ (showing(), "macros"); } },
        { "macro mappings off", 10010, {}, [&] { EXPECT_EQ (showing(), "tab"); } },
        { "edit mode on", 10003, {}, [&]
          {
              EXPECT_TRUE (access.pointerEditMode());
              EXPECT_TRUE (access.toolbarButton (10003)->getToggleState());
          } },
        { "edit mode off", 10003, {}, [&]
          {
              EXPECT_FALSE (access.pointerEditMode());
              EXPECT_FALSE (access.toolbarButton (10003)->getToggleState());
          } },
        { "map the last touched parameter", 10009,
          [&] { core.setLastTouchedParameter (f.instance, 0, 0.3f); },
          [&]
          {
              ASSERT_EQ (core.getMacroMappings().size(), 1);
              EXPECT_EQ (core.getMacroMappings()[0].parameterIndex, 0);
              EXPECT_EQ (f.status(), "Mapped " + core.getLastTouchedDescription() + " to Macro 001");
          } },
        { "clear the solos", 10004,
          [&]
          {
              f.view().newTab();
              // Soloing the new tab 1 bypasses tab 0, which gives the click something to undo.
              // That is why a second tab is needed here.
              f.view().toggleTabSolo (1);
              ASSERT_TRUE (core.isTabBypassed (0));
          },
          [&]
          {
              EXPECT_TRUE (core.getSoloedTabs().isEmpty());
              EXPECT_FALSE (core.isTabBypassed (0));
          } },
        { "MIDI panic", 10008, {}, [&]
          {
              // The count is read only after two blocks have run, so a panic that is delivered
              // during processing has arrived. More than one is accepted, as just the fact of
              // arrival matters.
              TestHelpers::runSilentBlocks (f.processor, 2);
              EXPECT_GT (f.allNotesOff.load(), 0);
          } },
        // The fake could not be made again by a load, so the saved session
        // holds empty tabs only.
        { "save without a file asks for one", 10005,
          [&]
          {
              {
                  // Processing is suspended while the plug-in is taken out of the tab, and the
                  // braces end that before the button is clicked. No later row uses f.instance,
                  // which refers to the plug-in removed here.
                  const TestHelpers::ScopedProcessingSuspended suspended (f.processor);
                  core.clearTab (0);
              }
              // The chooser's answer is queued before the click, because the save asks for it
              // while the click is handled.
              f.services.chooser.results.push_back ({ first });
          },
          [&]
          {
              EXPECT_EQ (f.services.chooser.requests.size(), 1u);
              EXPECT_EQ (f.savedTabs (first), 2);
              EXPECT_FALSE (core.isSessionModified());
          } },
        { "save writes the same file", 10005,
          [&] { f.view().newTab(); },
          [&]
          {
              // Still one request in total: the session already has a file, so this save opened no
              // chooser. "Save as" then raises the count to two.
              EXPECT_EQ (f.services.chooser.requests.size(), 1u);
              EXPECT_EQ (f.savedTabs (first), 3);
              EXPECT_FALSE (core.isSessionModified());
          } },
        { "save as", 10006,
          [&] { f.services.chooser.results.push_back ({ second }); },
          [&]
          {
              EXPECT_EQ (f.services.chooser.requests.size(), 2u);
              EXPECT_EQ (f.savedTabs (second), 3);
              EXPECT_EQ (core.getPresetFile(), second);
          } },
        { "revert", 10007,
          [&]
          {
              f.view().newTab();
              f.services.prompts.answers.push_back (1);
          },
          [&]
          {
              ASSERT_FALSE (f.services.prompts.asked.empty());
              EXPECT_EQ (f.services.prompts.asked.back().title, "Revert Preset");
              EXPECT_EQ (core.getNumTabs(), 3);
              EXPECT_FALSE (core.isSessionModified());
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Calling an empty std::function throws, so rows without a preparation are skipped here.
        if (row.before)
            row.before();
        auto* button = access.toolbarButton (row.button);
        ASSERT_NE (button, nullptr);
        RealInput::clickOn (*button, 1);
        f.settle (60);
        row.check();
    }
}

//==============================================================================
TEST (PointerMapBox, TextsFollowTheTabAndItsMaps)
{
    {
        // The inner block destroys this editor before the next fixture is built, so the two never
        // exist together.
        TestHelpers::EditorFixture empty;
        auto& box = empty.access().pointerMapComboBox();
        EXPECT_EQ (box.getText(), "Map: None");
        EXPECT_FALSE (box.isEnabled());
    }

    ViewWithPlugin f;
    auto& box = f.access().pointerMapComboBox();
    EXPECT_EQ (box.getText(), "Map: None") << "a plug-in without maps";
    EXPECT_FALSE (box.isEnabled());

    f.saveMaps ({ "Alpha", "Beta" });
    EXPECT_TRUE (box.isEnabled());
    EXPECT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getText(), "Beta") << "the tab's own map is the selected entry";

    // The tab's map is gone from the folder: its name stays, with no entries.
    PluginCore::getPointerMapsFolder().deleteRecursively();
    // The folder was deleted directly on disk, so the view has to be told to read it again.
    f.view().refreshFromCore();
    EXPECT_EQ (box.getNumItems(), 0);
    EXPECT_FALSE (box.isEnabled());
    EXPECT_EQ (box.getText(), "Map: Beta");
}

TEST (PointerMapBox, WheelStepsOncePer120msAndNeedsTwoMaps)
{
    ViewWithPlugin f;
    auto& core = f.core();
    auto& clock = f.services.clock;

    f.saveMaps ({ "Alpha" });
    const auto before = f.status();
    f.wheelOverMapBox (-1.0f);
    EXPECT_EQ (core.getSelectedPointerMapName (0), "Alpha");
    EXPECT_EQ (f.status(), before) << "one map: the wheel does nothing";

    // Alpha from the first call is kept, which makes three maps. Saving leaves Gamma selected, so
    // Alpha is chosen again below to start the steps from the first entry.
    f.saveMaps ({ "Beta", "Gamma" });
    core.selectPointerMapByRelativePath (0, "Alpha.xml");
    f.view().refreshFromCore();
    ASSERT_EQ (core.getSelectedPointerMapName (0), "Alpha");

    // Five notches inside 120 ms: one step, down is the next map.
    clock.advance (1000);
    // The notches fall at 0, 20, 40, 60 and 80 ms. Their deltas add up to -1.0, yet the selection
    // moves from Alpha to Beta only and does not run on to Gamma.
    for (int i = 0; i < 5; ++i)
    {
        f.wheelOverMapBox (-0.2f);
        clock.advance (20);
    }
    EXPECT_EQ (core.getSelectedPointerMapName (0), "Beta");
    EXPECT_EQ (f.status(), "Pointer map: Beta");
    EXPECT_EQ (f.access().pointerMapComboBox().getText(), "Beta");

    clock.advance (40);   // 120 ms after the step
    f.wheelOverMapBox (0.3f);
    EXPECT_EQ (core.getSelectedPointerMapName (0), "Alpha") << "up is the previous map";

    // Exactly 120 ms after the last step is enough for the next. Alpha is the first of the three
    // maps, so going up from it lands on the last, Gamma.
    clock.advance (120);
    f.wheelOverMapBox (0.3f);
    EXPECT_EQ (core.getSelectedPointerMapName (0), "Gamma") << "and wraps round";

    // The wait is over before this event, so the selection stays because of the zero delta and not
    // because of the time limit.
    clock.advance (120);
    f.wheelOverMapBox (0.0f);
    EXPECT_EQ (core.getSelectedPointerMapName (0), "Gamma") << "no delta, no step";
}
