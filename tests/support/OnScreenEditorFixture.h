#pragma once

#include "support/EditorFixture.h"
#include "support/FakePluginInstance.h"
#include "support/RealInput.h"
#include "support/TestHelpers.h"

#include <memory>
#include <vector>

namespace TestHelpers
{
    // A main view with a menu extension (as the standalone program has), a
    // tab for each instance given (the first selected), 1000 x 700 at (40,
    // 40) on the desktop and at the front: the real pointer and keys reach it
    // as a user's do.
    struct OnScreenEditorFixture : EditorFixture
    {
        TestMenuExtension menuExtension;
        std::vector<FakePluginInstance*> instances;

        explicit OnScreenEditorFixture (std::vector<std::unique_ptr<FakePluginInstance>> tabs)
            : EditorFixture (WithoutEditor {})
        {
            for (auto& tab : tabs)
            {
                instances.push_back (tab.get());
                if (instances.size() == 1)
                    placeInSelectedTab (core(), std::move (tab));
                else
                    addTabWith (core(), std::move (tab));
            }
            core().selectTab (0);

            createEditor (&menuExtension);
            editor->setSize (1000, 700);
            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (0);
            editor->setVisible (true);
            RealInput::takeFocus (*editor);
        }

        explicit OnScreenEditorFixture (const juce::StringArray& names = { "A", "B", "C" })
            : OnScreenEditorFixture (fakesNamed (names))
        {
        }

        // The editor goes before the extension it was given.
        ~OnScreenEditorFixture()
        {
            RealInput::release (1);
            RealInput::moveTo ({ 5, 5 });
            editor->removeFromDesktop();
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }

        static std::vector<std::unique_ptr<FakePluginInstance>> fakesNamed (const juce::StringArray& names)
        {
            std::vector<std::unique_ptr<FakePluginInstance>> fakes;
            for (const auto& name : names)
            {
                FakePluginInstance::Options options;
                options.name = name;
                fakes.push_back (std::make_unique<FakePluginInstance> (options));
            }
            return fakes;
        }

        // The tabs' plug-in names in order, "-" for an empty tab.
        juce::String tabNames()
        {
            juce::StringArray names;
            for (int i = 0; i < core().getNumTabs(); ++i)
                names.add (core().getTab (i)->instance != nullptr ? core().getTab (i)->instance->getName() : "-");
            return names.joinIntoString (" ");
        }

        // The status bar's transient text, without the program's prefix.
        juce::String status()
        {
            return view().getStatusBarText().fromFirstOccurrenceOf ("  |  ", false, false);
        }

        static void clickAt (juce::Point<int> screenPosition, int button = 1)
        {
            RealInput::moveTo (screenPosition);
            RealInput::settle (30);
            RealInput::press (button);
            RealInput::settle (30);
            RealInput::release (button);
            RealInput::settle (100);
        }

        // One notch of the wheel over the middle of the component.
        static void wheelOn (juce::Component& component, bool up)
        {
            RealInput::moveTo (component.getScreenBounds().getCentre());
            RealInput::settle (30);
            RealInput::turnWheel (up);
            RealInput::settle (100);
        }
    };
}
