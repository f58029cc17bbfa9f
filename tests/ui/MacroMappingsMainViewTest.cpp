// The Macro Mappings page inside the real main view: its requests change the
// engine's mapping list, say so in the status bar and come back as the
// page's new rows.
#include "support/EditorFixture.h"
#include "support/FakePluginInstance.h"
#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Each test builds one of these afresh, with two mappings in the engine and the page already
    // open. A request goes in through the page, by a button's onClick or by dragRow, and its
    // effect is read back from both ends: engineList asks the core, pageList asks the page's rows.
    // A request that stops halfway therefore shows up as two different strings.
    struct MacroPageFixture : TestHelpers::EditorFixture
    {
        FakePluginInstance* instance = nullptr;

        // One fake plug-in; its parameters 0 and 1 on Macro 001 and 002.
        MacroPageFixture()
        {
            FakePluginInstance::Options options;
            options.name = "Comp";
            auto fake = std::make_unique<FakePluginInstance> (options);
            // The raw pointer is taken before the move below leaves fake empty. Tests need it to
            // say whose parameter was touched.
            instance = fake.get();
            TestHelpers::placeInSelectedTab (core(), std::move (fake));

            for (int parameter : { 0, 1 })
            {
                // The mapping call takes whatever was touched last, so the touch has to come first
                // in each round. Two rounds give "0:0 1:1", the list the tests start from.
                core().setLastTouchedParameter (instance, parameter, 0.5f);
                core().mapLastTouchedToMacro();
            }

            view().toggleMacroMappingsView();
        }

        MacroMappingsView& page() { return access().macros(); }

        // "macro:parameter" per mapping, in the engine's order.
        juce::String engineList()
        {
            juce::StringArray s;
            for (const auto& m : core().getMacroMappings())
                s.add (juce::String (m.macroIndex) + ":" + juce::String (m.parameterIndex));
            return s.joinIntoString (" ");
        }

        // Written in the same form as engineList, so one expected string serves for both. Macro
        // indexes count from 0 here: "0:0" is Macro 001 on parameter 0.
        juce::String pageList()
        {
            juce::StringArray s;
            for (const auto& m : page().getVisibleMappings())
                s.add (juce::String (m.macroIndex) + ":" + juce::String (m.parameterIndex));
            return s.joinIntoString (" ");
        }

        juce::String status()
        {
            // Keeps what follows the first separator in the status bar. Without a separator the
            // result is empty, so a comparison with a message then fails.
            return view().getStatusBarText().fromFirstOccurrenceOf ("  |  ", false, false);
        }

        // Takes the row at fromRow by its middle and releases it yInRow pixels below the top of
        // toRow. The page wants the macro index as key and screen positions, so both are worked
        // out from the row numbers here.
        void dragRow (int fromRow, int toRow, int yInRow)
        {
            auto& p = page();
            const auto key = p.getVisibleMappings()[fromRow].macroIndex;
            const auto at = [&p] (int row, int y) { return p.getRow (row)->localPointToGlobal (juce::Point<int> (300, y)); };
            p.beginRowDrag (key, at (fromRow, MacroMappingsView::rowHeight / 2));
            p.endRowDrag (key, at (toRow, yInRow));
            // The move request is posted, not raised inside endRowDrag. The message loop must run
            // before either list is read.
            settle();
        }
    };
}

TEST (MacroMappingsMainView, EachRequestChangesTheEnginesListAndSaysSo)
{
    struct Case
    {
        const char* name;
        std::function<void (MacroPageFixture&)> request;
        const char* list;
        // Null stands for the one message that can't be written down beforehand, as it contains
        // the core's own description of the parameter.
        const char* status;
    };

    // A move carries the parameters along and leaves the macro numbers in order: dragging row 0
    // past row 1 turns "0:0 1:1" into "0:1 1:0", so Macro 002 now holds parameter 0.
    const std::vector<Case> cases {
        { "delete Macro 002 with its row's button", [] (MacroPageFixture& f) { f.page().getRow (1)->deleteButton.onClick(); },
          "0:0", "Deleted Macro 002" },
        { "drag Macro 001 below Macro 002", [] (MacroPageFixture& f) { f.dragRow (0, 1, 40); },
          "0:1 1:0", "Moved mapping to Macro 002" },
        { "undo a delete", [] (MacroPageFixture& f)
          {
              f.page().getRow (0)->deleteButton.onClick();
              // A failed ASSERT leaves only this lambda. The checks after the request still run.
              ASSERT_TRUE (f.page().isUndoEnabled());
              f.page().getUndoButton().onClick();
          },
          "0:0 1:1", "Restored previous macro mappings" },
        { "replace Macro 001 with the last touched parameter", [] (MacroPageFixture& f)
          {
              // Parameter 2 has no mapping yet, so the replacement goes through and Macro 001
              // changes from "0:0" to "0:2".
              f.core().setLastTouchedParameter (f.instance, 2, 0.3f);
              f.page().getRow (0)->replaceButton.onClick();
          },
          "0:2 1:1", nullptr },
        { "replace with a parameter mapped already", [] (MacroPageFixture& f)
          {
              // Parameter 1 already sits on Macro 002. The list must stay as it was, and only the
              // status text tells that the request was refused.
              f.core().setLastTouchedParameter (f.instance, 1, 0.3f);
              f.page().getRow (0)->replaceButton.onClick();
          },
          "0:0 1:1", "That parameter is already mapped for this tab" },
        { "clear all, answered Clear All", [] (MacroPageFixture& f)
          {
              // The answer has to be waiting before the click that asks the question. Answers
              // count from 1 in button order: 1 is Clear All, 2 is Cancel.
              f.services.prompts.answers = { 1 };
              f.page().getClearAllButton().onClick();
          },
          "", "Cleared all macro mappings" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MacroPageFixture f;
        // Some cases expect the starting list again at the end, which means something only if it
        // was there at the start.
        ASSERT_EQ (f.engineList(), "0:0 1:1");
        ASSERT_EQ (f.pageList(), "0:0 1:1");

        c.request (f);

        EXPECT_EQ (f.engineList(), c.list);
        EXPECT_EQ (f.pageList(), c.list) << "the refresh gives the page the new list";
        // Compared with the core instead of a fixed value, since some requests leave something to
        // undo and others may not.
        EXPECT_EQ (f.page().isUndoEnabled(), f.core().canUndoMacroMappingEdit());
        if (c.status != nullptr)
            EXPECT_EQ (f.status(), c.status);
        else
            EXPECT_EQ (f.status(), "Replaced Macro 001 with " + f.core().getLastTouchedDescription());
    }
}

TEST (MacroMappingsMainView, ClearAllAsksFirst)
{
    MacroPageFixture f;
    f.services.prompts.answers = { 2 };
    f.page().getClearAllButton().onClick();

    // An ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ (f.services.prompts.asked.size(), 1u);
    const auto& question = f.services.prompts.asked.front();
    EXPECT_EQ (question.title, "Clear All Macro Mappings");
    EXPECT_EQ (question.text, "Delete all macro mappings?");
    EXPECT_EQ (question.buttons, juce::StringArray ({ "Clear All", "Cancel" }));
    EXPECT_EQ (f.engineList(), "0:0 1:1") << "cancelled";

    // Nothing to clear: no question.
    f.core().clearMacroMappings();
    // The core was changed directly and not through the page, so the page is told by hand before
    // its button is tried on an empty list.
    f.view().refreshFromCore();
    f.page().getClearAllButton().onClick();
    EXPECT_EQ (f.services.prompts.asked.size(), 1u);
}

// In the main view, every mapping's row shows its box and its texts, the
// orphan's included.
TEST (MacroMappingsMainView, EveryRowShowsItsBoxAndItsTexts)
{
    MacroPageFixture f;
    f.editor->setSize (1000, 560);
    for (int parameter : { 2 })
    {
        f.core().setLastTouchedParameter (f.instance, parameter, 0.5f);
        f.core().mapLastTouchedToMacro();
    }
    // An orphan has a macro and a parameter but no tab, marked by a tabIndex of -1.
    MacroMapping orphan;
    orphan.macroIndex = 40;
    orphan.tabIndex = -1;
    orphan.parameterIndex = 7;
    auto list = f.core().getMacroMappings();
    list.add (orphan);
    f.core().setMacroMappings (list);
    f.view().refreshFromCore();
    // Two mappings from the fixture, one mapped above and the orphan. The fixed count also keeps
    // the loop below from passing with no rows.
    ASSERT_EQ (f.page().getNumRows(), 4);
    ASSERT_TRUE (f.page().isShowing() || f.page().isVisible());

    const auto image = Rendering::renderComponent (*f.editor);
    for (int i = 0; i < f.page().getNumRows(); ++i)
    {
        SCOPED_TRACE ("row " + juce::String (i));
        auto* row = f.page().getRow (i);
        // The picture is of the whole editor, so the row's bounds are converted to the editor's
        // coordinates before pixels are read.
        const auto box = f.editor->getLocalArea (row, row->getLocalBounds());
        // The box's fill at the left of its handle.
        EXPECT_TRUE (PixelChecks::filledWith (image, { box.getX() + 3, box.getCentreY() - 4, 4, 8 }, juce::Colour (0xff243b55)));

        // The macro and the parameter always; the tab and the plug-in while
        // the mapping has a tab (an orphan shows a dash there).
        const auto orphan = row->getMapping().tabIndex < 0;
        for (auto* label : { &row->macroLabel, &row->tabLabel, &row->pluginLabel, &row->parameterLabel })
            if (! orphan || label == &row->macroLabel || label == &row->parameterLabel)
                EXPECT_TRUE (PixelChecks::holdsText (image, f.editor->getLocalArea (label, label->getLocalBounds()), juce::Colours::white))
                    << label->getText();
    }
    Rendering::keepPicture (image, "macro-mappings-view.png");
}
