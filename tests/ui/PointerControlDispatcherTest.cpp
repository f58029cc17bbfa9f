// The controller numbers and knob choices of Pointer Control Settings as
// the next start finds them: a store loaded from the file, a dispatcher
// over it, and what each stored number then does to a recording pointer.

#include "support/FakeUiServices.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "engine/SettingsStore.h"
#include "platform/RecordingPointerKeyboard.h"
#include "tools/PointerControlEngine.h"
#include "ui/PointerControlDispatcher.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    struct Controller
    {
        int cc, value;
    };

    // A restarted program's dispatcher: made after the file was written.
    struct RestartedDispatcher
    {
        TestHelpers::ScopedFakeUiServices services;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        SettingsStore settings;
        RecordingPointerKeyboard input;
        PointerControlEngine pointer { input, [] { return 1000.0; } };
        juce::StringArray actions;
        std::unique_ptr<PointerControlDispatcher> dispatcher;

        explicit RestartedDispatcher (int tabs)
        {
            auto& core = processor.getPluginCore();

            {
                const TestHelpers::ScopedEngineLock lock (core);
                while (core.getNumTabs() < tabs)
                    core.addTab ("Tab " + juce::String (core.getNumTabs() + 1));
            }

            core.selectTab (0);

            input.pointer = { 250, 250 };
            pointer.setTargetBounds ({ 100, 100, 400, 300 });

            PointerControlDispatcher::Context context;
            context.selectTab = [this] (int tab) { actions.add ("tab " + juce::String (tab)); processor.getPluginCore().selectTab (tab); };
            context.showStatus = [this] (const juce::String& text) { actions.add (text); };
            context.isEditMode = [] { return true; };
            context.toleranceChanged = [] {};
            dispatcher = std::make_unique<PointerControlDispatcher> (processor.getPluginCore(), settings, pointer, context);
        }

        // What the events did: the pointer's calls and the view's, with each
        // warp told by the axis it moved along.
        juce::StringArray send (std::initializer_list<Controller> events)
        {
            input.take();
            actions.clear();
            auto last = input.pointer;

            for (const auto& e : events)
            {
                dispatcher->dispatch (e.cc, e.value);

                for (const auto& call : input.take())
                {
                    if (! call.startsWith ("warp "))
                    {
                        actions.add (call);
                        continue;
                    }

                    const auto at = input.pointer;
                    actions.add (at == last ? juce::String ("warp in place")
                                 : at.y == last.y ? juce::String ("warp along x")
                                 : at.x == last.x ? juce::String ("warp along y") : call);
                    last = at;
                }
            }

            return actions;
        }
    };

    juce::String described (const juce::StringArray& a) { return "[" + a.joinIntoString ("; ") + "]"; }
}

// Each function's number moved away from its default, one at a time: the
// stored number does that function's work and the default does nothing.
TEST (PointerControlDispatcher, AfterARestartEachStoredNumberDoesItsOwnFunction)
{
    struct Case
    {
        const char* what;
        void (SettingsStore::*store) (int);
        int defaultNumber;
        const char* expected;   // for the values 64, then 127
    };

    const Case cases[] = {
        { "X",            &SettingsStore::setPointerControlXccNumber,              24, "[warp along x; warp along x]" },
        { "Y",            &SettingsStore::setPointerControlYccNumber,              25, "[warp along y; warp along y]" },
        { "tab",          &SettingsStore::setPointerControlTabCcNumber,            27, "[tab 1; Selected tab 2 of 2]" },
        { "left button",  &SettingsStore::setPointerControlLeftMouseCcNumber,      52, "[left down]" },
        { "middle button", &SettingsStore::setPointerControlMiddleMouseCcNumber,   53, "[middle down]" },
        { "right button", &SettingsStore::setPointerControlRightMouseCcNumber,     54, "[right down]" },
        { "up key",       &SettingsStore::setPointerControlCursorUpKeyCcNumber,    55, "[cursorUp down]" },
        { "down key",     &SettingsStore::setPointerControlCursorDownKeyCcNumber,  56, "[cursorDown down]" },
        { "enter key",    &SettingsStore::setPointerControlEnterKeyCcNumber,       57, "[enter down]" },
        { "adjust",       &SettingsStore::setPointerControlAdjustCcNumber,         26, "[wheel 63]" },
        { "tolerance",    &SettingsStore::setPointerControlToleranceCcNumber,      22, "[Pointer tolerance: 93.0]" },
        { "sensitivity",  &SettingsStore::setPointerControlSensitivityCcNumber,    23, "[Adjust sensitivity: 10; Adjust sensitivity: 20]" },
    };

    constexpr int moved = 90;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TestHelpers::ScopedModuleFolder folder;
        (SettingsStore().*c.store) (moved);

        RestartedDispatcher restarted (2);
        EXPECT_EQ (described (restarted.send ({ { moved, 64 }, { moved, 127 } })), juce::String (c.expected));

        RestartedDispatcher again (2);
        EXPECT_EQ (described (again.send ({ { c.defaultNumber, 64 }, { c.defaultNumber, 127 } })), juce::String ("[]"));
    }
}

// The knob choices read at each event come from the file as well.
TEST (PointerControlDispatcher, AfterARestartTheStoredKnobModeMethodAndTabDelayApply)
{
    struct Case
    {
        const char* what;
        std::function<void (SettingsStore&)> store;
        int tabs;
        std::vector<Controller> events;
        const char* expected;
    };

    const Case cases[] = {
        // A single absolute value of the adjust knob only sets where it stands.
        { "absolute knobs",             [] (SettingsStore&) {},
          1, { { 26, 1 } }, "[]" },
        { "relative knobs (mode 2)",    [] (SettingsStore& s) { s.setPointerControlAdjustCcMode (2); },
          1, { { 26, 1 } }, "[wheel 1]" },
        { "relative knobs (mode 3)",    [] (SettingsStore& s) { s.setPointerControlAdjustCcMode (3); },
          1, { { 26, 65 } }, "[wheel 1]" },
        { "adjust by wheel",            [] (SettingsStore&) {},
          1, { { 26, 64 }, { 26, 66 } }, "[wheel 2]" },
        { "adjust by drag",             [] (SettingsStore& s) { s.setPointerControlAdjustMethod (2); },
          1, { { 26, 64 }, { 26, 66 } }, "[left down; move 0,-2]" },
        // Two steps at once: the second waits for the delay, unless it is 0.
        { "tab delay as by default",    [] (SettingsStore& s) { s.setPointerControlAdjustCcMode (2); },
          3, { { 27, 1 }, { 27, 1 } }, "[tab 1; Selected tab 2 of 3]" },
        { "no tab delay",               [] (SettingsStore& s) { s.setPointerControlAdjustCcMode (2); s.setPointerControlTabSwitchCooldownMs (0); },
          3, { { 27, 1 }, { 27, 1 } }, "[tab 1; Selected tab 2 of 3; tab 2; Selected tab 3 of 3]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TestHelpers::ScopedModuleFolder folder;

        {
            SettingsStore before;
            c.store (before);
        }

        RestartedDispatcher restarted (c.tabs);
        // Where a drag starts from is the pointer moves' business, not these choices'.
        juce::StringArray actions;
        for (const auto& e : c.events)
            for (const auto& a : restarted.send ({ e }))
                if (! a.startsWith ("warp"))
                    actions.add (a);
        EXPECT_EQ (described (actions), juce::String (c.expected));
    }
}
