// The hosted editor's container on its own, on a plain view: what it asks of
// the view around it when it attaches and clears an editor, and how it waits
// for a round no nested loop touched.

#include "support/EditorTestInstance.h"
#include "support/FakeUiServices.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "engine/SettingsStore.h"
#include "platform/NextEventLoopRound.h"
#include "ui/HostedEditorPanel.h"

#include <gtest/gtest.h>

namespace
{
    struct PanelFixture
    {
        TestHelpers::ScopedModuleFolder folder;
        TestHelpers::ScopedFakeUiServices services;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        SettingsStore settings;
        juce::Component view;
        EditorTestInstance* instance = nullptr;

        bool toolViewShown = false;
        int refreshes = 0, attached = 0, cleared = 0;

        HostedEditorPanel panel {
            MainViewContext { processor, settings, view, [this] { return &view; }, [] (const juce::String&) {},
                              [this] { ++refreshes; } },
            HostedEditorPanel::Actions { [this] { return toolViewShown; }, [] { return false; }, [] { return false; },
                                         [] { return 0; }, [this] { ++attached; }, [this] { ++cleared; }, [] {}, [] {} }
        };

        PanelFixture()
        {
            auto created = std::make_unique<EditorTestInstance> (FakePluginInstance::Options(), 600, 400);
            instance = created.get();
            TestHelpers::placeInSelectedTab (processor.getPluginCore(), std::move (created));
            view.setSize (800, 500);
            view.addAndMakeVisible (panel);
        }

        ~PanelFixture()
        {
            panel.clearHostedEditor();
            panel.deleteRetiringEditors();
        }

        static void settle (int ms = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
    };
}

TEST (HostedEditorPanel, AttachesTheSelectedTabsEditorAndTellsItsInstanceWhenItGoes)
{
    PanelFixture f;
    f.panel.refreshHostedEditor();

    auto* editor = f.panel.getEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getParentComponent(), &f.panel);
    EXPECT_EQ (editor->getPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (f.panel.getLastEditorWidth(), 600);
    EXPECT_EQ (f.panel.getLastEditorHeight(), 400);
    EXPECT_EQ (f.attached, 1);
    EXPECT_EQ (f.instance->getActiveEditor(), editor);

    const auto clearsBefore = f.cleared; // each refresh clears first
    f.panel.clearHostedEditor();
    EXPECT_EQ (f.panel.getEditor(), nullptr);
    // The instance no longer names an editor that is gone, and the editor
    // went at once: no nested loop ran.
    EXPECT_EQ (f.instance->getActiveEditor(), nullptr);
    EXPECT_EQ (f.instance->editorsAlive.load(), 0);
    EXPECT_EQ (f.panel.getLastEditorWidth(), 0);
    EXPECT_EQ (f.cleared, clearsBefore + 1);
}

TEST (HostedEditorPanel, MakesNoEditorWhileAToolPageShows)
{
    PanelFixture f;
    f.toolViewShown = true;
    f.panel.refreshHostedEditor();

    EXPECT_EQ (f.panel.getEditor(), nullptr);
    EXPECT_EQ (f.instance->createEditorCalls.load(), 0);
    EXPECT_EQ (f.attached, 0);
}

TEST (HostedEditorPanel, WaitsForARoundNoNestedLoopTouched)
{
    // An attach asked for from inside a nested loop comes later, as a
    // refresh of the whole view.
    {
        PanelFixture f;
        {
            const NextEventLoopRound::NestedLoopScope nested;
            f.panel.refreshHostedEditor();
        }
        EXPECT_EQ (f.panel.getEditor(), nullptr);
        EXPECT_TRUE (f.panel.isAttachPending());
        EXPECT_EQ (f.instance->createEditorCalls.load(), 0);

        f.settle();
        EXPECT_FALSE (f.panel.isAttachPending());
        EXPECT_EQ (f.refreshes, 1);
    }

    // A clear that a prompt may follow in the same round leaves the editor
    // for a later round; without the warning it goes at once.
    for (const auto warned : { true, false })
    {
        SCOPED_TRACE (warned ? "prompt may follow" : "no prompt");
        PanelFixture f;
        f.panel.refreshHostedEditor();
        ASSERT_NE (f.panel.getEditor(), nullptr);

        if (warned)
        {
            const HostedEditorPanel::NestedLoopMayFollow mayFollow (f.panel);
            f.panel.clearHostedEditor();
        }
        else
        {
            f.panel.clearHostedEditor();
        }

        EXPECT_EQ (f.panel.getEditor(), nullptr);
        EXPECT_EQ (f.instance->getActiveEditor(), nullptr);
        EXPECT_EQ (f.instance->editorsAlive.load(), warned ? 1 : 0);

        f.settle();
        EXPECT_EQ (f.instance->editorsAlive.load(), 0);
    }
}
