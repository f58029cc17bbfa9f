// The main view following the engine: the selected tab's plug-in editor
// embedded and the window fitted to it, the tool views in its place, faulted
// plug-ins left alone, and a host's state restore with an editor open.

#include "support/EditorFixture.h"
#include "support/EditorTestInstance.h"
#include "support/FakeSideButtons.h"
#include "support/FakeUiServices.h"
#include "support/HostWindow.h"
#include "support/RealInput.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"
#include "ui/MainViewTestAccess.h"

#include "engine/PluginProcessor.h"
#include "ui/HostedEditor.h"
#include "ui/SelvaranPluginEditor.h"

#include <gtest/gtest.h>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;

    // The fixture inherits EditorFixture's constructors, so a test can pass a menu extension
    // through it. The pointer from addInstance does not own the instance: the engine does, and the
    // pointer dangles once the engine drops that tab's plug-in.
    struct RefreshFixture : TestHelpers::EditorFixture
    {
        using EditorFixture::EditorFixture;

        // An instance with an editor of that size in a new tab (or the
        // selected one), kept by the engine.
        EditorTestInstance* addInstance (int width, int height, bool inSelectedTab = false,
                                         FakePluginInstance::ProcessFunction process = {})
        {
            FakePluginInstance::Options options;
            options.name = "With Editor";
            auto instance = std::make_unique<EditorTestInstance> (options, width, height, std::move (process));
            // The raw pointer is taken before either move below, because the unique_ptr is empty
            // afterwards.
            auto* raw = instance.get();
            if (inSelectedTab)
                TestHelpers::placeInSelectedTab (core(), std::move (instance));
            else
                TestHelpers::addTabWith (core(), std::move (instance));
            return raw;
        }
    };

    // The lines logged after a snapshot was taken. It cuts by count, so before must come from the
    // same tag, and the log must only have grown in between; a snapshot of another tag would cut
    // at the wrong place.
    juce::StringArray linesSince (const juce::StringArray& before, const juce::String& tag)
    {
        auto now = TestHelpers::debugLogTexts (tag);
        now.removeRange (0, before.size());
        return now;
    }

    // Reduces diagnostic lines to their step numbers: "[PluginLoadDiagnostic] 94 editor attach
    // returned | ..." becomes "94". One joined string lets a single comparison catch a missing,
    // repeated or reordered step.
    juce::String numbers (const juce::StringArray& lines)
    {
        juce::StringArray out;
        for (auto& line : lines)
            out.add (line.fromFirstOccurrenceOf ("] ", false, false).upToFirstOccurrenceOf (" ", false, false));
        return out.joinIntoString (" ");
    }
}

//==============================================================================
TEST (HostedEditorCreation, NullWhileTheInstanceAlreadyHasAnActiveEditor)
{
    TestHelpers::ScopedModuleFolder folder;
    EditorTestInstance instance ({}, 300, 200);

    auto first = HostedEditor::createEditorAndMakeActive (instance);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (instance.getActiveEditor(), first.get());

    // The framework's own call would hand back the active one a second time.
    EXPECT_EQ (HostedEditor::createEditorAndMakeActive (instance), nullptr);
    // The refused call must not have reached the instance's own editor creation either.
    EXPECT_EQ (instance.createEditorCalls.load(), 1);

    // The processor has to hear of the deletion while the editor still exists. That clears its
    // active editor, which the next creation depends on; JUCE's editor destructor also asserts
    // that the editor is no longer the active one.
    instance.editorBeingDeleted (first.get());
    first.reset();
    auto second = HostedEditor::createEditorAndMakeActive (instance);
    EXPECT_NE (second, nullptr);
    // The second editor is destroyed at the end of the scope, before the instance declared above
    // it, so the instance must let go of it here.
    instance.editorBeingDeleted (second.get());
}

TEST (MainViewHostedEditor, EmbedsTheSelectedTabsEditorAtTheTopLeftAndFitsTheWindow)
{
    RefreshFixture f;
    auto* instance = f.addInstance (600, 400, true);
    // Taken after the instance was added, so that lines logged while it was placed do not count
    // towards the refresh.
    const auto before = TestHelpers::debugLogTexts ("[PluginLoadDiagnostic]");

    f.view().refreshFromCore();
    RefreshFixture::settle();

    auto access = f.access();
    auto* hosted = access.hostedEditorContainer().getEditor();
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getParentComponent(), &access.hostedEditorContainer());
    EXPECT_EQ (hosted->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    EXPECT_TRUE (hosted->isVisible());
    // The window is the editor's size plus 40 px across and 150 px down: 600 + 40 = 640 and 400 +
    // 150 = 550.
    EXPECT_EQ (f.editor->getWidth(), 640);
    EXPECT_EQ (f.editor->getHeight(), 550);
    EXPECT_FALSE (access.loadPluginButton().isVisible());
    EXPECT_FALSE (access.statusLabel().isVisible());

    // The whole sequence of one refresh, in order. A step that is added, dropped or moved in the
    // view's refresh has to be changed here too.
    EXPECT_EQ (numbers (linesSince (before, "[PluginLoadDiagnostic]")), "80 81 83 84 90 91 92 93 94 99");
    EXPECT_TRUE (linesSince (before, "[PluginLoadDiagnostic]").contains ("[PluginLoadDiagnostic] 94 editor attach returned | width=600 | height=400"));

    // Every refresh makes the editor anew; the old one goes in the next round.
    f.view().refreshFromCore();
    // The count is already 2 before settle(), so the new editor is made within the refresh itself.
    // The number of living editors is checked after settle(), when the old one has gone.
    EXPECT_EQ (instance->createEditorCalls.load(), 2);
    RefreshFixture::settle();
    EXPECT_EQ (instance->editorsAlive.load(), 1);
    // The late deletion of the old editor must not take the active place away from the new one.
    EXPECT_EQ (instance->getActiveEditor(), access.hostedEditorContainer().getEditor());
}

TEST (MainViewHostedEditor, EditorGoesBackToItsOwnProcessorAfterTheSelectionMoved)
{
    RefreshFixture f;
    auto* first = f.addInstance (600, 400, true);
    // The first instance sits in tab 0 and this one in tab 1. The test selects tab 0 itself, so it
    // does not depend on which tab is selected after adding.
    auto* second = f.addInstance (300, 200);
    f.core().selectTab (0);
    f.view().refreshFromCore();
    ASSERT_NE (first->getActiveEditor(), nullptr);

    // The selection changes before the editor is cleared, as a tab click does.
    f.core().selectTab (1);
    // At this point the container still holds tab 0's editor while the engine already names tab 1.
    // The view must therefore remember whose editor it shows; asking the selected tab would report
    // the deletion to the wrong processor.
    f.view().refreshFromCore();
    RefreshFixture::settle();

    // Both checks concern the first instance: it was told of the deletion, and its editor is
    // really gone rather than merely detached.
    EXPECT_EQ (first->getActiveEditor(), nullptr);
    EXPECT_EQ (first->editorsAlive.load(), 0);
    EXPECT_EQ (second->getActiveEditor(), f.access().hostedEditorContainer().getEditor());
}

TEST (MainViewHostedEditor, FaultedTabGetsNoEditorAndNoCall)
{
    RefreshFixture f;
    auto* instance = f.addInstance (600, 400, true, FakePluginInstance::throwing());
    // The editor is opened while the tab still works, so that the refreshes after the fault have
    // an editor to get rid of.
    f.view().refreshFromCore();
    ASSERT_NE (f.access().hostedEditorContainer().getEditor(), nullptr);

    // The throwing process function runs in this block, and the engine marks the tab as faulted.
    TestHelpers::prepareAndRunOneBlock (f.core());
    ASSERT_TRUE (f.core().isTabFaulted (f.core().getSelectedTabIndex()));
    // The counts are taken after the fault. Equal numbers later show that the refreshes did not
    // even ask the plug-in whether it has an editor.
    const auto hasEditorCalls = instance->hasEditorCalls.load();
    const auto createEditorCalls = instance->createEditorCalls.load();

    // The first refresh has to drop the existing editor and the second starts without one. Neither
    // may call into the plug-in.
    f.view().refreshFromCore();
    f.view().refreshFromCore();
    RefreshFixture::settle();

    auto access = f.access();
    // The container is empty although no editor was deleted: the view detaches the editor and
    // leaves the object alive.
    EXPECT_EQ (access.hostedEditorContainer().getEditor(), nullptr);
    EXPECT_EQ (instance->hasEditorCalls.load(), hasEditorCalls);
    EXPECT_EQ (instance->createEditorCalls.load(), createEditorCalls);
    // Deleting the editor it had would run the faulted plug-in's code.
    EXPECT_EQ (instance->editorsDeleted.load(), 0);

    EXPECT_TRUE (access.statusLabel().isVisible());
    EXPECT_TRUE (access.statusLabel().getText().contains ("Hosted plugin processing stopped after a fault"))
        << access.statusLabel().getText();
    EXPECT_FALSE (access.statusLabel().getText().contains ("does not provide an editor"));
    // With no editor to fit, the window takes its default size, not the 640 x 550 of the editor it
    // showed before.
    EXPECT_EQ (f.editor->getWidth(), 800);
    EXPECT_EQ (f.editor->getHeight(), 500);
}

//==============================================================================
TEST (MainViewToolViews, RoutingTakesTheSavedSizeWithinLimitsAndReturnsToTheFittedOne)
{
    // With saved false no size is stored at all, and width and height serve merely as the trace
    // text.
    struct Case { bool saved; int width, height; int expectedWidth, expectedHeight; };
    // Widths are held within 500 to 1600 and heights within 300 to 1000. So 1024 x 700 passes
    // unchanged, 200 x 150 is raised to 500 x 300, and with nothing saved the default 800 x 500
    // applies.
    const Case cases[] = {
        { false, 0, 0, 800, 500 },
        { true, 1024, 700, 1024, 700 },
        { true, 100000, 100000, 1600, 1000 }, // a crafted preset's size
        { true, 200, 150, 500, 300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        RefreshFixture f;
        auto* instance = f.addInstance (600, 400, true);
        if (c.saved)
            f.core().setSavedWindowSize (c.width, c.height);
        f.view().refreshFromCore();
        RefreshFixture::settle();
        // The window must first be fitted to the editor; otherwise the size checked after the
        // toggle might just be the one it had from the start.
        ASSERT_EQ (f.editor->getBounds().getWidth(), 640);

        f.view().toggleRoutingView();
        auto access = f.access();
        EXPECT_EQ (f.editor->getWidth(), c.expectedWidth);
        EXPECT_EQ (f.editor->getHeight(), c.expectedHeight);
        EXPECT_TRUE (access.routingView().isVisible());
        EXPECT_FALSE (access.hostedEditorContainer().isVisible());
        // The container lets go of its editor during the toggle, but the object itself is gone
        // only after settle(), hence the separate check of editorsAlive below.
        EXPECT_EQ (access.hostedEditorContainer().getEditor(), nullptr);
        RefreshFixture::settle();
        EXPECT_EQ (instance->editorsAlive.load(), 0);

        f.view().toggleRoutingView();
        RefreshFixture::settle();
        EXPECT_FALSE (access.routingView().isVisible());
        EXPECT_TRUE (access.hostedEditorContainer().isVisible());
        ASSERT_NE (access.hostedEditorContainer().getEditor(), nullptr);
        // Leaving the view fits the window to the new editor again. The saved size, even one as
        // large as 1600 x 1000 after limiting, does not stick.
        EXPECT_EQ (f.editor->getWidth(), 640);
        EXPECT_EQ (f.editor->getHeight(), 550);
    }
}

TEST (MainViewToolViews, MacroMappingsViewReplacesTheEditorAndGivesItBack)
{
    RefreshFixture f;
    f.addInstance (600, 400, true);
    f.view().refreshFromCore();

    f.view().toggleMacroMappingsView();
    auto access = f.access();
    EXPECT_TRUE (access.macroMappingsView().isVisible());
    // This view drops the editor, as Routing does; the recording view below merely hides it.
    EXPECT_EQ (access.hostedEditorContainer().getEditor(), nullptr);
    EXPECT_EQ (f.editor->getWidth(), 800);
    EXPECT_EQ (f.editor->getHeight(), 500);

    // Routing takes its place; toggling Routing off brings the editor back.
    f.view().toggleRoutingView();
    EXPECT_FALSE (access.macroMappingsView().isVisible());
    f.view().toggleRoutingView();
    ASSERT_NE (access.hostedEditorContainer().getEditor(), nullptr);
    EXPECT_EQ (f.editor->getWidth(), 640);
}

TEST (MainViewToolViews, RecordingViewKeepsTheSameEditorHiddenAndShowsItAgain)
{
    // Declared before the fixture, so that it outlives the view, which is given its address.
    TestHelpers::TestMenuExtension extension;
    RefreshFixture f (&extension);
    auto* instance = f.addInstance (600, 400, true);
    f.view().refreshFromCore();
    auto access = f.access();
    auto* hosted = access.hostedEditorContainer().getEditor();
    ASSERT_NE (hosted, nullptr);

    // Unlike the other two tool views, this one keeps the editor object. The pointer comparisons
    // below would fail if it were made anew, even at the same size.
    f.view().toggleRecordingView();
    EXPECT_TRUE (access.recordingView().isVisible());
    EXPECT_FALSE (access.hostedEditorContainer().isVisible());
    EXPECT_EQ (f.editor->getWidth(), 800);

    // A refresh meanwhile leaves the editor as it is.
    f.view().refreshFromCore();
    EXPECT_EQ (access.hostedEditorContainer().getEditor(), hosted);

    f.view().toggleRecordingView();
    EXPECT_FALSE (access.recordingView().isVisible());
    EXPECT_TRUE (access.hostedEditorContainer().isVisible());
    EXPECT_EQ (access.hostedEditorContainer().getEditor(), hosted);
    // One creation covers the first refresh, the refresh under the recording view and both
    // toggles. A plug-in's editor therefore keeps its own state while the recording view is open.
    EXPECT_EQ (instance->createEditorCalls.load(), 1);
    EXPECT_EQ (f.editor->getWidth(), 640);
}

//==============================================================================
TEST (MainViewRouting, MidiChannelTextNamesTheAssignedChannels)
{
    struct Case { juce::StringArray assignments; const char* expected; };
    // "All" wins wherever it stands in the list. Channels are sorted as numbers, so 10 comes after
    // 2, where a text sort would put it first. 16 is accepted, while 0, 17 and unknown text are
    // dropped, which can leave "None".
    const Case cases[] = {
        { { "MIDI Ch: All" }, "MIDI Ch: All" },
        { { "MIDI Ch: 4", "MIDI Ch: All" }, "MIDI Ch: All" },
        { {}, "MIDI Ch: None" },
        { { "MIDI Ch: 16" }, "MIDI Ch: 16" },
        { { "MIDI Ch: 3", "MIDI Ch: 1" }, "MIDI Ch: 1 and 3" },
        { { "MIDI Ch: 10", "MIDI Ch: 2", "MIDI Ch: 1" }, "MIDI Ch: 1, 2 and 10" },
        { { "MIDI Ch: 17", "MIDI Ch: 0", "Something" }, "MIDI Ch: None" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MainView::midiChannelText (c.assignments), juce::String (c.expected))
            << c.assignments.joinIntoString (", ");
}

TEST (MainViewRouting, ModulesFollowTheTabsAssignmentsAndSolo)
{
    RefreshFixture f;
    f.addInstance (300, 200);
    auto& core = f.core();
    // Tab 1 first loses "All" and then gains 3 and 1. They are added in descending order, so the
    // expected "1 and 3" also shows the sorting. Tab 0 is left alone and must still read "MIDI Ch:
    // All".
    core.setMidiAssignment (1, "MIDI Ch: All", false);
    core.setMidiAssignment (1, "MIDI Ch: 3", true);
    core.setMidiAssignment (1, "MIDI Ch: 1", true);
    f.view().refreshFromCore();

    const auto& modules = f.access().routingModules();
    ASSERT_EQ (modules.size(), 2);
    EXPECT_EQ (modules[0].midiChannelText, "MIDI Ch: All");
    EXPECT_EQ (modules[1].midiChannelText, "MIDI Ch: 1 and 3");
    EXPECT_EQ (modules[1].tabIndex, 1);
    // Kind and description are compared with what the engine reports, so this test checks that
    // they are passed on, not how they are worded.
    EXPECT_EQ (modules[1].kind, core.getTabListModel().getEntry (1).type);
    EXPECT_EQ (modules[1].routingDescription, core.getRoutingDescription (1));
}

//==============================================================================
// A host restores its project while our window shows a plug-in's editor: the
// editor must go before the instance it belongs to.
TEST (MainViewStateRestore, HostedEditorGoesBeforeTheRestoreAndTheNewSessionShowsAfter)
{
    RefreshFixture f;
    bool destroyedWithEditorAlive = false;
    auto* instance = f.addInstance (600, 400, true);
    // The restore destroys the instance, so it reports through this flag instead of being asked
    // afterwards. The pointer instance must not be used once setStateInformation has run.
    instance->destroyedWithEditorAlive = &destroyedWithEditorAlive;
    f.view().refreshFromCore();
    ASSERT_NE (f.access().hostedEditorContainer().getEditor(), nullptr);

    // A chunk of a session with one empty tab.
    juce::MemoryBlock chunk;
    {
        // A fresh processor supplies a real chunk without any hand-written format, and it is gone
        // again before the restore starts.
        SelvaranPluginProcessor other (Variant::plugin);
        other.getStateInformation (chunk);
    }

    // The whole log is taken, not one tag, because the order of lines from two different tags is
    // compared below.
    const auto before = TestHelpers::debugLogTexts();
    f.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    RefreshFixture::settle();

    EXPECT_FALSE (destroyedWithEditorAlive);
    auto access = f.access();
    EXPECT_EQ (access.hostedEditorContainer().getEditor(), nullptr);
    EXPECT_EQ (f.core().getNumTabs(), 1);
    EXPECT_EQ (access.tabBar().getTabButtons().size(), 1);
    EXPECT_TRUE (access.loadPluginButton().isVisible());
    EXPECT_EQ (access.statusLabel().getText(), "Empty slot - drop or click to load");

    const auto lines = linesSince (before, {});
    const auto cleared = lines.indexOf ("[PresetTeardown] 08 editor clear complete");
    const auto refreshed = lines.indexOf ("[PluginLoadDiagnostic] 82 default parent editor resize returned");
    // indexOf gives -1 for a missing line. Without this check, a missing teardown line would still
    // let the next one pass; together they prove that both lines exist and stand in this order.
    EXPECT_GE (cleared, 0);
    EXPECT_GT (refreshed, cleared);
}

TEST (MainViewStateRestore, ABlockThatIsNoStateChunkLeavesTheEditorAlone)
{
    RefreshFixture f;
    f.addInstance (600, 400, true);
    f.view().refreshFromCore();
    auto* hosted = f.access().hostedEditorContainer().getEditor();

    const char junk[] = "not a state chunk";
    // sizeof counts the terminating null too, so the processor gets 18 bytes that are no state.
    f.processor.setStateInformation (junk, (int) sizeof (junk));
    // The same pointer means that the block was rejected before the view was told to clear its
    // editor.
    EXPECT_EQ (f.access().hostedEditorContainer().getEditor(), hosted);
}

TEST (MainViewStateRestore, TheViewStopsListeningWhenItGoes)
{
    TestHelpers::ScopedModuleFolder folder;
    TestHelpers::ScopedFakeUiServices services;
    SelvaranPluginProcessor processor (Variant::plugin);
    {
        SelvaranPluginEditor editor (processor, nullptr);
        // The editor registers its view as listener while it is being built, without waiting for a
        // first refresh.
        EXPECT_NE (processor.getStateRestoreListener(), nullptr);
        processor.editorBeingDeleted (&editor);
    }
    EXPECT_EQ (processor.getStateRestoreListener(), nullptr);

    // This restore runs with no view left. A listener that had stayed registered would be called
    // here after its destruction.
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

//==============================================================================
// The side buttons are read at every tick, whatever else holds, so a press
// made while the map could not change is not taken for a new one later.
TEST (MainViewSideButtons, HeldStatesAreKeptAtEveryTickEvenWhenNothingMayChange)
{
    RefreshFixture f;
    TestHelpers::FakeSideButtons buttons;
    auto access = f.access();

    // No plug-in is loaded in this fixture, so no editor shows and the press cannot step a map.
    // Its state must be recorded all the same.
    buttons.held.back = true;
    access.tick();
    // Both buttons are read with one query per tick.
    EXPECT_EQ (buttons.queries, 1);
    EXPECT_TRUE (access.sideButtonBackWasDown());
    EXPECT_FALSE (access.sideButtonForwardWasDown());

    buttons.held = { false, true };
    // The second tick runs in pointer edit mode, with the buttons swapped: back let go, forward
    // held. Both stored states must follow.
    f.view().setPointerEditMode (true);
    access.tick();
    EXPECT_FALSE (access.sideButtonBackWasDown());
    EXPECT_TRUE (access.sideButtonForwardWasDown());
}

// The side buttons step through the tab's maps on a press: a held button
// steps once, and both pressed in the same tick step nowhere. They act only
// while the editor shows, so the view is in a window on the display; the
// buttons are pressed through the X server, away from the window.
TEST (MainViewSideButtonsOnScreen, APressStepsTheMapOnceAndBothAtOnceNotAtAll)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
    RefreshFixture f;
    f.addInstance (600, 400, true);
    // B is selected out of three maps, so an unwanted step in either direction changes the name.
    for (auto* name : { "A", "B", "C" })
        ASSERT_TRUE (f.core().savePointerMapAs (0, name, true)) << name;
    ASSERT_TRUE (f.core().selectPointerMapByRelativePath (0, "B.xml"));
    f.view().refreshFromCore();

    TestHelpers::HostWindow window (*f.editor);
    auto access = f.access();
    ASSERT_NE (access.hostedEditorContainer().getEditor(), nullptr);
    ASSERT_TRUE (access.hostedEditorContainer().getEditor()->isShowing());

    RealInput::moveTo ({ 5, 5 });
    // The wanted state of both buttons before a tick, and the map that must be selected after it.
    struct Step { const char* name; bool back, forward; const char* selected; };
    // A step needs a button that is down now and was up at the last tick. In the third row back is
    // down without forward, but it was down before, so nothing moves. After all are let go, back
    // goes from B to A; forward then goes from A to B and, while held, must not go on to C.
    const Step steps[] = {
        { "both pressed in one tick", true, true, "B" },
        { "both still held", true, true, "B" },
        { "forward let go, back still held", true, false, "B" },
        { "all let go", false, false, "B" },
        { "back pressed", true, false, "A" },
        { "back held", true, false, "A" },
        { "back held on", true, false, "A" },
        { "let go", false, false, "A" },
        { "forward pressed", false, true, "B" },
        { "forward held", false, true, "B" },
    };

    // Buttons 8 and 9; both change before the view's next tick.
    bool back = false, forward = false;
    // Sends an event just when the wanted state differs from the held one, so "held" rows press
    // nothing a second time. The flag is passed by reference and remembers the state for the next
    // row.
    const auto hold = [] (int button, bool& held, bool wanted)
    {
        if (held != wanted)
            wanted ? RealInput::press (button) : RealInput::release (button);
        held = wanted;
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        hold (8, back, step.back);
        hold (9, forward, step.forward);
        // The button events need a moment to take effect at the X server before the tick reads
        // them.
        RealInput::settle (50);
        access.tick();
        EXPECT_EQ (f.core().getSelectedPointerMapName (0), step.selected);
    }

    // The last row leaves forward pressed, and the X server would keep it down for later tests.
    // The loop uses EXPECT, so a failed step still gets here.
    hold (8, back, false);
    hold (9, forward, false);
    RealInput::settle (50);
}
