#pragma once

#include "support/FakeUiServices.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"
#include "ui/MainViewTestAccess.h"

#include "engine/PluginProcessor.h"
#include "ui/SelvaranPluginEditor.h"

#include <memory>

namespace TestHelpers
{
    // A menu extension with the row component, sizes and tempo a test sets.
    class TestMenuExtension : public MainView::MenuExtension
    {
    public:
        juce::Component* component = nullptr;
        int width = 0, height = 24;
        double tempo = 120.0, defaultTempo = 120.0;

        juce::StringArray getExtraMenuNames() override                     { return {}; }
        juce::PopupMenu getExtraMenuForName (const juce::String&) override { return {}; }
        void addMenuItems (const juce::String&, juce::PopupMenu&) override {}
        bool handleMenuItem (int) override                                 { return false; }
        juce::Component* getToolbarComponent() override                   { return component; }
        int getToolbarComponentWidth() override                            { return width; }
        int getToolbarComponentHeight() override                           { return height; }
        double getTempoBpm() override                                      { return tempo; }
        double getDefaultTempoBpm() override                               { return defaultTempo; }
        void setTempoBpm (double bpm) override                             { tempo = bpm; }
    };

    // A processor and its editor, in a module folder of their own, with the
    // interface's prompts, notices, chooser and clock in the test's hands.
    struct EditorFixture
    {
        ScopedModuleFolder folder;
        ScopedFakeUiServices services;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        MainView::MenuExtension* extension = nullptr;
        std::unique_ptr<SelvaranPluginEditor> editor;

        explicit EditorFixture (MainView::MenuExtension* menuExtension = nullptr)
            : extension (menuExtension),
              editor (std::make_unique<SelvaranPluginEditor> (processor, extension))
        {
        }

        // For a test that sets the processor up before the editor exists.
        struct WithoutEditor {};
        explicit EditorFixture (WithoutEditor) {}

        void createEditor (MainView::MenuExtension* menuExtension = nullptr)
        {
            extension = menuExtension;
            editor = std::make_unique<SelvaranPluginEditor> (processor, extension);
        }

        // The host closes the editor and opens it again; the new view reads
        // the settings file afresh.
        void reopenEditor()
        {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
            createEditor (extension);
        }

        ~EditorFixture()
        {
            if (editor != nullptr)
                processor.editorBeingDeleted (editor.get());
            editor.reset();
        }

        MainView& view()             { return editor->getMainView(); }
        MainViewTestAccess access()  { return MainViewTestAccess (view()); }
        PluginCore& core()           { return processor.getPluginCore(); }

        // The tab's plug-in missing, as a restore that could not find its
        // file leaves it.
        void markTabMissing (int index)
        {
            PluginIdentity identity;
            identity.pluginName = "Vanished";
            identity.pluginPath = "/gone/Vanished.vst3";
            const TestHelpers::ScopedEngineLock lock (core());
            core().markProblemTab (index, identity, true, "Vanished.vst3 was not found");
        }

        // Posted messages (a re-front and fit after an attach, a deferred
        // refresh) run.
        static void settle (int milliseconds = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }
    };
}
