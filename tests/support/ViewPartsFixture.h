#pragma once

#include "support/EditorFixture.h"
#include "support/FakePluginInstance.h"
#include "support/FakeUiServices.h"
#include "support/RecordingDesktopOpener.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "engine/PresetFile.h"
#include "engine/SessionState.h"
#include "engine/SettingsStore.h"
#include "ui/BypassAndSoloMirror.h"
#include "ui/HostedEditorPanel.h"
#include "ui/MenuModel.h"
#include "ui/PluginLoadWorkflow.h"
#include "ui/PresetBrowsing.h"
#include "ui/PresetWorkflow.h"
#include "ui/TabStrip.h"

#include <gtest/gtest.h>

#include <memory>

namespace TestHelpers
{
    // The main view's parts over a real processor and settings file, with no
    // view: a plain component stands in for it, and whatever the parts ask of
    // the view is written down by name, in order, beside the questions,
    // choosers and notices they showed. The hosted editor panel's clear is
    // written down as "clearHostedEditor".
    struct ViewPartsFixture
    {
        ScopedModuleFolder folder;
        ScopedFakeUiServices services;
        RecordingDesktopOpener opener;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        SettingsStore settings;
        BypassAndSoloMirror mirror;
        juce::ComboBox dropdown;
        std::unique_ptr<juce::Component> view = std::make_unique<juce::Component>();

        juce::StringArray calls;
        bool routingPage = false, recordingPage = false;
        std::function<void()> whileLoadingPanelShows; // runs inside a load, as its message pump would
        juce::Array<juce::Component::SafePointer<juce::DialogWindow>> dialogs;

        std::unique_ptr<HostedEditorPanel> editorPanel;
        std::unique_ptr<TabStrip> tabs;
        std::unique_ptr<PresetWorkflow> workflow;
        std::unique_ptr<PluginLoadWorkflow> pluginLoading;
        std::unique_ptr<PresetBrowsing> browsing;
        std::unique_ptr<MenuModel> menus;

        explicit ViewPartsFixture (MainView::MenuExtension* extension = nullptr)
        {
            const auto nothing = [] {};
            const auto no = [] { return false; };
            editorPanel = std::make_unique<HostedEditorPanel> (context(), HostedEditorPanel::Actions {
                no, no, no, [] { return 0; }, nothing, note ("clearHostedEditor"), nothing, nothing });

            tabs = std::make_unique<TabStrip> (context(), mirror, *editorPanel, TabStrip::Actions {
                note ("replacePlugin"), nothing, nothing, nothing, nothing, nothing });

            workflow = std::make_unique<PresetWorkflow> (context(), extension, mirror, *editorPanel, *tabs, PresetWorkflow::Actions {
                note ("refreshDirtyUi"),
                [this] { calls.add ("showLoadingPanel"); if (whileLoadingPanelShows) whileLoadingPanelShows(); },
                note ("refreshResettingUi"),
                [this] { return routingPage; }, [this] { return recordingPage; },
                note ("leaveRoutingPage"),
                [this] (bool pending) { calls.add (pending ? "startupReport pending" : "startupReport cleared"); },
                note ("noteDirtyState"), note ("locateMissingPlugins") });

            pluginLoading = std::make_unique<PluginLoadWorkflow> (context(), *editorPanel, *tabs, *workflow);

            browsing = std::make_unique<PresetBrowsing> (context(), dropdown, *workflow, PresetBrowsing::Actions {
                note ("refreshDirtyUi") });

            menus = std::make_unique<MenuModel> (context(), extension, *workflow, *browsing, *tabs, *pluginLoading,
                                                 MenuModel::Commands {
                note ("showMidiSettings"), note ("sendMidiPanic"), note ("toggleRecordingView"), note ("showAbout"),
                [this] { return recordingPage; }, note ("refreshDirtyUi") });
        }

        ~ViewPartsFixture()
        {
            // The stand-in goes first, so messages the parts posted find it gone.
            view.reset();
            for (auto& dialog : dialogs)
                delete dialog.getComponent();
            menus.reset();
        }

        PluginCore& core() { return processor.getPluginCore(); }

        // What a preset load shows the view in its own round; its refresh
        // comes in a later message.
        static constexpr const char* loadSteps = "showLoadingPanel\nclearHostedEditor\nnoteDirtyState";

        // A session with something to lose: only one with a plug-in in it
        // counts as modified.
        void makeSessionModified()
        {
            if (! core().isSessionModified())
                TestHelpers::addTabWith (core(), std::make_unique<FakePluginInstance> (FakePluginInstance::Options()));
            core().markSessionModified();
        }

        // The next command that may lose the session asks "Unsaved Changes";
        // the answer is Discard (go on) or Cancel.
        void answerUnsavedChanges (bool letGo)
        {
            makeSessionModified();
            services.prompts.answers.push_back (letGo ? 2 : 0);
        }

        // What happened since the last call, one entry a line: the parts'
        // calls, then the titles of the questions, choosers and notices.
        juce::String takeObserved()
        {
            auto lines = calls;
            for (const auto& q : services.prompts.asked)     lines.add ("question: " + q.title);
            for (const auto& r : services.chooser.requests)  lines.add ("chooser: " + r.title);
            for (const auto& n : services.notices.shown)     lines.add ("notice: " + n.title);
            for (const auto& path : opener.opened)           lines.add ("open: " + juce::File (path).getFileName());
            calls.clear();
            services.prompts.asked.clear();
            services.chooser.requests.clear();
            services.notices.shown.clear();
            opener.opened.clear();
            return lines.joinIntoString ("\n");
        }

        // A loadable preset (an empty session) below the presets folder.
        static juce::File writePreset (const juce::String& relativePath)
        {
            const auto file = getPresetsFolder().getChildFile (relativePath);
            EXPECT_TRUE (file.getParentDirectory().createDirectory());
            EXPECT_TRUE (PresetFile::writePresetFile (SessionState(), file));
            return file;
        }

        static void settle (int milliseconds = 40) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    private:
        std::function<void()> note (const char* name)
        {
            return [this, name] { calls.add (name); };
        }

        MainViewContext context()
        {
            return { processor, settings, *view,
                     [this] { return view.get(); },
                     [this] (const juce::String& text) { calls.add ("status " + text); },
                     [this] { calls.add ("refresh"); },
                     [this] (juce::DialogWindow* window)
                     {
                         calls.add ("dialog " + (window != nullptr ? window->getName() : juce::String ("none")));
                         dialogs.add (window);
                     } };
        }
    };
}
