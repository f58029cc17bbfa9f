// What the Instructions say the tab commands do, done: every sentence that
// says a command loads "into the selected tab" or opens "a new tab" has each
// command it names run on a real view with real plug-ins, and the tabs
// checked after it.

#include "support/EditorFixture.h"
#include "support/TestHelpers.h"

#include "tools/InstructionsContent.h"

#include <gtest/gtest.h>

namespace
{
    enum class Claim { none, newTab, selectedTab };

    Claim claimOf (const juce::String& sentence)
    {
        const auto newTab = sentence.containsIgnoreCase ("a new tab") || sentence.containsIgnoreCase ("new tabs");
        const auto selected = sentence.containsIgnoreCase ("into the selected tab");

        if (newTab && selected)
            ADD_FAILURE() << "says both, so neither can be checked: \"" << sentence << "\"";

        return newTab ? Claim::newTab : selected ? Claim::selectedTab : Claim::none;
    }

    // A page's sentences: its lines, cut after a full stop that ends a
    // sentence (not one of an ellipsis, as in "New Plugin... and").
    juce::StringArray sentencesOf (const juce::String& text)
    {
        juce::StringArray sentences;
        for (const auto& line : juce::StringArray::fromLines (text))
        {
            int from = 0;
            for (int i = 1; i + 1 < line.length(); ++i)
                if (line[i] == '.' && line[i + 1] == ' ' && line[i - 1] != '.')
                {
                    sentences.add (line.substring (from, i + 1).trim());
                    from = i + 2;
                }
            sentences.add (line.substring (from).trim());
        }
        sentences.removeEmptyStrings();
        return sentences;
    }

    // Two tabs, the effect in the first, the second empty, the first selected.
    struct TabsFixture : TestHelpers::EditorFixture
    {
        const juce::File synth { SVI_TEST_SYNTH_VST3 };

        TabsFixture()
        {
            EXPECT_TRUE (core().loadPluginFileIntoSelectedTab (SVI_TEST_EFFECT_VST3));
            core().refreshTabs();
            view().refreshFromCore();
            view().menuItemSelected (2002, 0); // File > New Tab
            view().selectTab (0);
            settle();
        }

        static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

        // The tabs' plug-in names, "<none>" for an empty one, joined by ", ".
        juce::String tabInstances()
        {
            juce::StringArray names;
            for (int i = 0; i < core().getNumTabs(); ++i)
            {
                auto* slot = core().getTab (i);
                names.add (slot != nullptr && slot->instance != nullptr ? slot->instance->getName() : juce::String ("<none>"));
            }
            return names.joinIntoString (", ");
        }
    };

    // A command a sentence can name: the words that name it, whether it
    // loads the file the user picks, the tab selected before it, and how to
    // run it.
    struct Command
    {
        const char* named;
        bool loadsPickedFile;
        int selectedBefore;
        std::function<void (TabsFixture&)> run;
    };

    const std::vector<Command>& commands()
    {
        static const std::vector<Command> all {
            { "File > New Plugin...", true, 0, [] (TabsFixture& f)
              {
                  f.services.chooser.results = { { f.synth } };
                  f.view().menuItemSelected (2204, 0);
              } },
            { "File > Replace Plugin...", true, 0, [] (TabsFixture& f)
              {
                  f.services.chooser.results = { { f.synth } };
                  f.view().menuItemSelected (2203, 0);
              } },
            // Shown while the selected tab is empty.
            { "\"Click to Load Plugin...\" button", true, 1, [] (TabsFixture& f)
              {
                  f.services.chooser.results = { { f.synth } };
                  auto& button = f.access().loadPluginButton();
                  EXPECT_TRUE (button.isVisible());
                  EXPECT_EQ (button.getButtonText(), "Click to Load Plugin...");
                  button.triggerClick();
              } },
            // The drop onto a tab that holds a plug-in, answered "Open New Tab".
            { "dropped", true, 0, [] (TabsFixture& f)
              {
                  f.services.prompts.answers = { 1 };
                  f.view().filesDropped ({ f.synth.getFullPathName() }, 10, 20);
                  ASSERT_EQ (f.services.prompts.asked.size(), 1u);
                  EXPECT_EQ (f.services.prompts.asked.front().buttons[0], "Open New Tab");
              } },
            // What the program's window does with the files of a second start.
            { "already running", true, 0, [] (TabsFixture& f)
              {
                  EXPECT_TRUE (f.view().openPluginPathExternally (f.synth.getFullPathName(), true));
              } },
            { "File > New Tab", false, 0, [] (TabsFixture& f) { f.view().menuItemSelected (2002, 0); } },
            { "+ button", false, 0, [] (TabsFixture& f) { f.access().tabBar().getAddTabButton().triggerClick(); } },
            { "tab's New Tab", false, 0, [] (TabsFixture& f) { f.view().handleTabContextCommand (2300, 0); } },
        };
        return all;
    }
}

TEST (InstructionsTabCommands, EachCommandASentenceNamesLoadsWhereItSays)
{
    SVI_REQUIRE_PLUGINS (SVI_TEST_SYNTH_VST3, SVI_TEST_EFFECT_VST3);

    const juce::StringArray before { "SviTestEffect", "<none>" };
    juce::StringArray commandsRun;

    for (const auto& topic : buildInstructionTopics())
    {
        for (const auto& sentence : sentencesOf (topic.text))
        {
            const auto claim = claimOf (sentence);
            if (claim == Claim::none)
                continue;

            bool namesACommand = false;

            for (const auto& command : commands())
            {
                if (! sentence.contains (command.named))
                    continue;

                namesACommand = true;
                commandsRun.addIfNotAlreadyThere (command.named);
                SCOPED_TRACE (topic.title + ": \"" + sentence + "\": " + command.named);

                TabsFixture f;
                ASSERT_EQ (f.tabInstances(), before.joinIntoString (", "));
                if (command.selectedBefore != 0)
                {
                    f.view().selectTab (command.selectedBefore);
                    f.settle();
                }
                ASSERT_EQ (f.core().getSelectedTabIndex(), command.selectedBefore);

                command.run (f);
                f.settle();

                // A new tab goes at the end and is selected; the selected
                // tab is the one that changes otherwise. No other tab changes.
                auto expected = before;
                const auto picked = command.loadsPickedFile ? juce::String ("SviTestSynth") : juce::String ("<none>");
                const auto selected = claim == Claim::newTab ? before.size() : command.selectedBefore;
                if (claim == Claim::newTab)
                    expected.add (picked);
                else
                    expected.set (selected, picked);

                EXPECT_EQ (f.tabInstances(), expected.joinIntoString (", "));
                EXPECT_EQ (f.core().getSelectedTabIndex(), selected);
                EXPECT_EQ (f.core().getTabListModel().getSelectedIndex(), selected);
                EXPECT_EQ (f.access().tabBar().getTabButtons().size(), expected.size());
                EXPECT_TRUE (f.services.notices.shown.empty());
            }

            EXPECT_TRUE (namesACommand) << topic.title << ": names no command this test can run: \"" << sentence << "\"";
        }
    }

    // The pages do say where New Plugin..., Replace Plugin... and a drop load.
    for (auto* named : { "File > New Plugin...", "File > Replace Plugin...", "dropped" })
        EXPECT_TRUE (commandsRun.contains (named)) << named;
}
