// The standalone's "MIDI Settings" and "Audio Settings" contents over the
// real MIDI output (its device through a fake back end), fake MIDI inputs
// and the framework's device manager: the output choices, a failed open,
// the stored input list, the list's height, the mute row and the dialogs.

#include "standalone/StandaloneMidiOutput.h"
#include "standalone/StandaloneSettingsDialogs.h"
#include "engine/SettingsStore.h"
#include "support/FakeMidiOutputBackend.h"
#include "support/FakeUiServices.h"
#include "support/HostWindow.h"
#include "support/PixelChecks.h"
#include "support/RealInput.h"
#include "support/Rendering.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

namespace
{
    using TestHelpers::FakeMidiOutputBackend;

    // The system's MIDI inputs as the test sets them; which are on is
    // shared with the test after the settings component took the fake.
    class FakeMidiInputs final : public MidiInputDevices
    {
    public:
        // Held by a shared pointer because the settings component takes ownership of the fake
        // itself, while the test still has to change the devices and read the enabled ones.
        struct State
        {
            juce::Array<juce::MidiDeviceInfo> devices;
            juce::StringArray enabled;
        };

        explicit FakeMidiInputs (std::shared_ptr<State> s) : state (std::move (s)) {}

        juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return state->devices; }
        bool isInputEnabled (const juce::String& id) override          { return state->enabled.contains (id); }

        // Newly enabled identifiers go to the end, so the array is in the order of enabling and
        // not in that of the devices.
        void setInputEnabled (const juce::String& id, bool on) override
        {
            if (on)
                state->enabled.addIfNotAlreadyThere (id);
            else
                state->enabled.removeString (id);
        }

    private:
        std::shared_ptr<State> state;
    };

    // What the MIDI settings need, with fakes for the user interface, the module folder and the
    // devices. Constructing it makes the output but not the component, so a test can still change
    // the log, the inputs or the settings before it calls open(). The members are ordered for
    // destruction: the window goes before the component it shows, the component before the output
    // it refers to, and the fakes go last.
    struct MidiDialog
    {
        // The saved output is in the settings before the output is made, as
        // at start-up.
        explicit MidiDialog (juce::StringArray outputs = {}, const juce::String& savedOutput = {},
                             juce::Array<juce::MidiDeviceInfo> inputDevices = {})
        {
            log->available = outputs;
            inputs->devices = inputDevices;
            loadSettings().setStandaloneMidiOutputDeviceIdentifier (savedOutput);
            output = std::make_unique<StandaloneMidiOutput> (std::make_unique<FakeMidiOutputBackend> (log));
        }

        // In a window on the display, for real clicks.
        StandaloneMidiSettingsComponent& open()
        {
            component = std::make_unique<StandaloneMidiSettingsComponent> (*output, std::make_unique<FakeMidiInputs> (inputs),
                                                                           [this] { ++deviceStateSaves; });
            window = std::make_unique<TestHelpers::HostWindow> (*component);
            // Gives the new window time to appear before a test clicks in it or reads its layout.
            RealInput::settle (50);
            return *component;
        }

        // Lists the rows of the output choice and checks on the way that their ids run from 1
        // without gaps. The tests rely on this when they select by id: 1 is "No MIDI Output" and 2
        // is the first device.
        juce::StringArray choiceTexts() const
        {
            juce::StringArray texts;
            auto& box = component->getOutputChoice();
            for (int i = 0; i < box.getNumItems(); ++i)
            {
                EXPECT_EQ (box.getItemId (i), i + 1);
                texts.add (box.getItemText (i));
            }
            return texts;
        }

        TestHelpers::ScopedFakeUiServices ui;
        TestHelpers::ScopedModuleFolder moduleFolder;
        std::shared_ptr<FakeMidiOutputBackend::Log> log = std::make_shared<FakeMidiOutputBackend::Log>();
        std::shared_ptr<FakeMidiInputs::State> inputs = std::make_shared<FakeMidiInputs::State>();
        std::unique_ptr<StandaloneMidiOutput> output;
        std::unique_ptr<StandaloneMidiSettingsComponent> component;
        std::unique_ptr<TestHelpers::HostWindow> window;
        int deviceStateSaves = 0;
    };

    // A left click through the X server on a button that shows on the display.
    void click (juce::Button& button)
    {
        // A failed ASSERT leaves only this function, not the test that called it, so the checks
        // after a click still run and may fail as a consequence.
        ASSERT_TRUE (RealInput::isAvailable()) << "needs a display with the test extension";
        ASSERT_TRUE (button.isShowing());
        // A window just shown takes a while to get its input; a click sent
        // before then is lost on a busy machine.
        ASSERT_TRUE (RealInput::moveOnto (button)) << "the pointer never reached the button";
        RealInput::clickOn (button, 1);
        // Takes the pointer off the button, so that no hover state stays behind, and then lets the
        // click be handled before the caller checks its effect.
        RealInput::moveTo ({ 5, 5 });
        RealInput::settle (20);
    }

    // A processor with a stereo input and output bus.
    struct StereoProcessor final : juce::AudioProcessor
    {
        // The channel limits are read from the bus layout alone, so the rest are the smallest
        // overrides that make the class usable.
        StereoProcessor()
            : juce::AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                     .withOutput ("Out", juce::AudioChannelSet::stereo())) {}
        const juce::String getName() const override { return "Stereo"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    // The names become the texts of the toggles, and the identifiers are what the settings store.
    juce::Array<juce::MidiDeviceInfo> twoInputs()
    {
        juce::Array<juce::MidiDeviceInfo> devices;
        devices.add ({ "Keys", "20-0" });
        devices.add ({ "Pads", "24-0" });
        return devices;
    }
}

TEST (MidiSettingsOnScreen, OutputChoicesListTheDevicesAndTheStoredOne)
{
    // With two devices the rows are 1 for none, 2 for 20-0 and 3 for 24-0. A stored device that is
    // not among them gets a row of its own at the end, here 4, which is selected but disabled.
    const juce::String unavailable ("Saved MIDI output (unavailable)");
    struct Case { const char* name; juce::StringArray available; const char* saved; juce::StringArray texts; int selected; bool lastDisabled; };
    const Case cases[] = {
        { "nothing at all", {}, "", { "No MIDI Output" }, 1, false },
        { "the stored device", { "20-0", "24-0" }, "24-0", { "No MIDI Output", "Device 20-0", "Device 24-0" }, 3, false },
        { "no stored device", { "20-0", "24-0" }, "", { "No MIDI Output", "Device 20-0", "Device 24-0" }, 1, false },
        { "a saved device that is gone", { "20-0", "24-0" }, "30-0", { "No MIDI Output", "Device 20-0", "Device 24-0", unavailable }, 4, true },
        { "identifiers match case-sensitively", { "A-1" }, "a-1", { "No MIDI Output", "Device A-1", unavailable }, 3, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiDialog dialog (c.available, c.saved);
        auto& box = dialog.open().getOutputChoice();

        EXPECT_EQ (dialog.choiceTexts(), c.texts);
        EXPECT_EQ (box.getSelectedId(), c.selected);
        // The last row is the one for a missing device if there is one. Otherwise it is a device
        // or "No MIDI Output", and those can be chosen.
        EXPECT_EQ (box.isItemEnabled (box.getNumItems()), ! c.lastDisabled);
        // A missing device stays the output's choice: opening the dialog must not replace it by
        // none.
        EXPECT_EQ (dialog.output->getIdentifier(), c.saved);
    }
}

// The saved output remembers its name: the choice shows the device that
// has it now, and a number that another device took is not offered as it.
TEST (MidiSettingsOnScreen, TheSavedOutputIsShownUnderItsNameNotItsOldNumber)
{
    const juce::String unavailable ("Saved MIDI output (unavailable)");
    struct Case { const char* name; std::map<juce::String, juce::String> names; juce::StringArray texts; int selected; };
    // The saved output is "Synth A" at 20-0 in both cases. In the first it has moved to 24-0, so
    // row 3 is selected although the saved number points to row 2. In the second no device has the
    // name, so the row for a missing device is added as row 4.
    const Case cases[] = {
        { "renumbered", { { "20-0", "Synth B" }, { "24-0", "Synth A" } }, { "No MIDI Output", "Synth B", "Synth A" }, 3 },
        { "its number taken by another", { { "20-0", "Synth B" }, { "24-0", "Synth C" } },
          { "No MIDI Output", "Synth B", "Synth C", unavailable }, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiDialog dialog;
        dialog.log->available = { "20-0", "24-0" };
        dialog.log->names = c.names;
        loadSettings().setStandaloneMidiOutputDevice ({ "20-0", "Synth A" });
        // The output made by MidiDialog's constructor saw neither the devices nor the saved name,
        // so a new one is made after both are in place.
        dialog.output = std::make_unique<StandaloneMidiOutput> (std::make_unique<FakeMidiOutputBackend> (dialog.log));

        auto& box = dialog.open().getOutputChoice();
        EXPECT_EQ (dialog.choiceTexts(), c.texts);
        EXPECT_EQ (box.getSelectedId(), c.selected);
        // Port 20-0 now belongs to "Synth B", and opening it would send the user's MIDI to the
        // wrong device.
        EXPECT_EQ (dialog.log->opensOf ("20-0"), 0);
    }
}

TEST (MidiSettingsOnScreen, ChoosingAnOutputOpensAndStoresItAndAFailureGoesBack)
{
    MidiDialog dialog ({ "20-0", "24-0" }, "20-0");
    // The device stays in the list and only opening it fails, so it can still be chosen.
    dialog.log->failing.add ("24-0");
    auto& box = dialog.open().getOutputChoice();
    ASSERT_EQ (box.getSelectedId(), 2);

    // The port is held by another program: back to the open one, with the alert.
    box.setSelectedId (3, juce::sendNotificationSync);
    // Row 2 is 20-0, the output that was open before the attempt. The display, the output and the
    // settings must all agree on it again.
    EXPECT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (dialog.output->getIdentifier(), "20-0");
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDeviceIdentifier(), "20-0");
    // Still none and two devices: the failure must not leave a row for a missing device behind.
    EXPECT_EQ (dialog.choiceTexts().size(), 3);
    ASSERT_EQ (dialog.ui.notices.shown.size(), 1u);
    EXPECT_EQ (dialog.ui.notices.shown[0].title, "MIDI Output");
    EXPECT_EQ (dialog.ui.notices.shown[0].text,
               "SVI could not open the selected MIDI output. It may already be in use by another application.");
    EXPECT_EQ (dialog.ui.notices.shown[0].icon, juce::MessageBoxIconType::WarningIcon);

    // "No MIDI Output" closes the port and forgets the choice.
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (dialog.output->getIdentifier(), "");
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDeviceIdentifier(), "");

    // With the port free again the same row works, and the count of notices stays at 1 because a
    // success shows none.
    dialog.log->failing.clear();
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (dialog.output->getIdentifier(), "24-0");
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDeviceIdentifier(), "24-0");
    EXPECT_EQ (dialog.ui.notices.shown.size(), 1u);

    // A failure with a saved device that is gone returns to its entry.
    MidiDialog gone ({ "20-0" }, "30-0");
    // Here the rows are 1 for none, 2 for 20-0 and 3 for the saved device that is gone. There was
    // no open output to go back to, so the choice has to return to row 3 and not to none.
    gone.log->failing.add ("20-0");
    auto& goneBox = gone.open().getOutputChoice();
    goneBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (goneBox.getSelectedId(), 3);
    EXPECT_EQ (goneBox.getText(), "Saved MIDI output (unavailable)");
    EXPECT_EQ (gone.ui.notices.shown.size(), 1u);
}

TEST (MidiSettingsOnScreen, TogglingInputsStoresExactlyTheEnabledAvailableInputs)
{
    MidiDialog dialog ({}, {}, twoInputs());
    dialog.inputs->enabled = { "24-0" };
    // The stored list and the inputs that are on differ on purpose: the first click rewrites the
    // list from the inputs present, and 99-0 drops out of it.
    loadSettings().setEnabledMidiDevices ({ "99-0", "24-0" });   // 99-0 is unplugged
    auto& list = dialog.open().getInputList();

    const auto& toggles = list.getToggles();
    ASSERT_EQ (toggles.size(), 2);
    EXPECT_EQ (toggles[0]->getButtonText(), "Keys");
    EXPECT_EQ (toggles[1]->getButtonText(), "Pads");
    EXPECT_FALSE (toggles[0]->getToggleState());
    EXPECT_TRUE (toggles[1]->getToggleState());
    EXPECT_EQ (toggles[0]->getTooltip(), "Enable or disable this MIDI input device.");
    // Showing the inputs is no change, so opening the dialog must not save the device state.
    EXPECT_EQ (dialog.deviceStateSaves, 0);

    struct Step { int toggle; juce::StringArray stored; };
    // The steps build on each other, starting with 24-0 on. The first click turns 20-0 on as well,
    // and the stored list follows the order of the devices, although the fake holds 24-0 first.
    // The next two clicks turn 24-0 and then 20-0 off.
    const Step steps[] = {
        { 0, { "20-0", "24-0" } },
        { 1, { "20-0" } },
        { 0, {} },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.stored.joinIntoString (","));
        click (*toggles[step.toggle]);
        EXPECT_EQ (loadSettings().getEnabledMidiDevices(), step.stored);
    }

    EXPECT_EQ (dialog.inputs->enabled.size(), 0);
    // One save for each click, whether it turned an input on or off.
    EXPECT_EQ (dialog.deviceStateSaves, 3);
}

TEST (MidiSettingsOnScreen, TheInputListIsSizedByItsDevices)
{
    struct Case { int devices; int height; };
    // With devices the height is 32 for each plus 12: 44 for one, 76 for two and 300 for nine.
    // Without any it is a fixed 54, which leaves room for the notice.
    const Case cases[] = { { 0, 54 }, { 1, 44 }, { 2, 76 }, { 9, 300 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.devices);
        juce::Array<juce::MidiDeviceInfo> devices;
        for (int i = 0; i < c.devices; ++i)
            devices.add ({ "Input " + juce::String (i), juce::String (20 + i) + "-0" });

        MidiDialog dialog ({}, {}, devices);
        auto& component = dialog.open();
        auto& list = component.getInputList();

        EXPECT_EQ (list.getHeight(), c.height);
        // The same 14 pixels stay free at each count, so the toggles do not change their width
        // when the list outgrows the viewport.
        EXPECT_EQ (list.getWidth(), component.getInputViewport().getWidth() - 14);

        // Rows are 32 apart and 26 high, which leaves 6 pixels between them. With two devices the
        // second row covers 38 to 64, and 12 more pixels make up the height of 76.
        for (int i = 0; i < c.devices; ++i)
            EXPECT_EQ (list.getToggles()[i]->getBounds(), juce::Rectangle<int> (10, 6 + 32 * i, list.getWidth() - 20, 26)) << i;

        // The panel, its outline, and without devices the notice in light text.
        const auto image = Rendering::renderComponent (list);
        // This point lies above the first toggle, which starts at y = 6, and to the right of its
        // end, 10 pixels before the edge. It therefore shows the bare panel at any number of
        // devices.
        EXPECT_EQ (image.getPixelAt (list.getWidth() - 5, 3), juce::Colour (0xff33404a));
        EXPECT_NE (image.getPixelAt (0, list.getHeight() / 2), juce::Colour (0xff33404a));

        // The inset of 12 pixels keeps the outline out of the count. With devices the light pixels
        // come from the toggles, without them from the notice, so some are expected in each case.
        int lightPixels = 0;
        for (int x = 12; x < list.getWidth() - 12; ++x)
            for (int y = 12; y < list.getHeight() - 12; ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.8f)
                    ++lightPixels;
        EXPECT_EQ (lightPixels > 0, true) << "text drawn";
    }
}

TEST (MidiSettingsOnScreen, RefreshDevicesFindsNewDevicesAndReopensTheSavedOutput)
{
    // The saved port is missing at first, so the output starts closed with its choice remembered.
    MidiDialog dialog ({}, "30-0");
    auto& component = dialog.open();
    EXPECT_EQ (dialog.choiceTexts(), juce::StringArray ({ "No MIDI Output", "Saved MIDI output (unavailable)" }));
    EXPECT_EQ (component.getInputList().getToggles().size(), 0);

    // The saved port and an input are plugged in.
    dialog.log->available = { "20-0", "30-0" };
    // The component already holds the fakes that read these lists, but its rows stay as they are
    // until the button is clicked.
    dialog.inputs->devices = twoInputs();
    click (component.getRefreshButton());

    // Opened once, by the refresh. The row for a missing device is gone again, and the saved one
    // is selected as an ordinary row.
    EXPECT_EQ (dialog.log->opensOf ("30-0"), 1);
    EXPECT_EQ (dialog.choiceTexts(), juce::StringArray ({ "No MIDI Output", "Device 20-0", "Device 30-0" }));
    EXPECT_EQ (component.getOutputChoice().getSelectedId(), 3);
    EXPECT_EQ (component.getInputList().getToggles().size(), 2);
    EXPECT_EQ (component.getInputList().getHeight(), 76);
}

TEST (MidiSettingsOnScreen, TheSwitchesShowAndSetTheOutputsChoices)
{
    MidiDialog dialog ({ "20-0" }, "20-0");
    // Switched on before the component is made, so a toggle that merely showed its default would
    // not pass for both switches.
    dialog.output->setSendGeneratedMidi (true);
    auto& component = dialog.open();
    EXPECT_TRUE (component.getSendGeneratedToggle().getToggleState());
    EXPECT_FALSE (component.getMidiThruToggle().getToggleState());

    click (component.getMidiThruToggle());
    click (component.getSendGeneratedToggle());
    // Each click flips its own switch, one on and one off, so a mix-up of the two would show. The
    // output takes the new state at once and the settings keep it.
    EXPECT_TRUE (dialog.output->getMidiThru());
    EXPECT_FALSE (dialog.output->getSendGeneratedMidi());
    EXPECT_TRUE (loadSettings().getStandaloneMidiThruEnabled());
    EXPECT_FALSE (loadSettings().getStandaloneSendGeneratedMidiToOutput());
}

TEST (MidiSettingsOnScreen, TheDialogLaysOutItsGroupsAndDrawsTheDarkScheme)
{
    MidiDialog dialog ({ "20-0", "24-0" }, "24-0", twoInputs());
    dialog.inputs->enabled = { "20-0" };
    auto& c = dialog.open();
    // The positions and pixels below hold for this size alone, hence the assertion.
    ASSERT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 500, 500));

    // The parts share their margins: the groups run from 14 to 486, the second one starts 10 below
    // the end of the first at 230, and the button ends at 486 both across and down, which leaves
    // 14 to the edge.
    EXPECT_EQ (c.getOutputGroup().getBounds(), juce::Rectangle<int> (14, 14, 472, 216));
    EXPECT_EQ (c.getOutputChoice().getBounds(), juce::Rectangle<int> (122, 38, 350, 30));
    EXPECT_EQ (c.getSendGeneratedToggle().getBounds(), juce::Rectangle<int> (28, 72, 444, 26));
    EXPECT_EQ (c.getMidiThruToggle().getBounds(), juce::Rectangle<int> (28, 102, 444, 26));
    EXPECT_EQ (c.getInformationLabel().getBounds(), juce::Rectangle<int> (28, 134, 444, 82));
    EXPECT_EQ (c.getInputGroup().getBounds(), juce::Rectangle<int> (14, 240, 472, 206));
    EXPECT_EQ (c.getInputViewport().getBounds(), juce::Rectangle<int> (26, 262, 448, 172));
    EXPECT_EQ (c.getRefreshButton().getBounds(), juce::Rectangle<int> (356, 456, 130, 30));

    // Too small for its parts: nothing goes negative.
    c.setSize (120, 60);
    // In the full layout the input group starts at y = 240, far below the 60 pixels there are
    // here, so a height worked out as what is left over would come out below zero.
    for (auto* child : c.getChildren())
        EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);
    // Back to full size, since the pixels below are looked up at fixed positions.
    c.setSize (500, 500);

    const auto image = Rendering::renderComponent (c);
    EXPECT_EQ (image.getPixelAt (4, 4), juce::Colour (0xff4a4a4a));
    EXPECT_EQ (image.getPixelAt (20, 60), juce::Colour (0xff575757));     // the group's panel
    EXPECT_EQ (image.getPixelAt (20, 300), juce::Colour (0xff575757));
    // The list starts at y = 262 and is 76 high for two inputs. Its last toggle ends at 326 and
    // the list itself at 338, so 334 is bare panel. Across, 455 lies between the end of the
    // toggles at 450 and that of the list at 460.
    EXPECT_EQ (image.getPixelAt (455, 334), juce::Colour (0xff33404a));   // the input list, below its toggles
    Rendering::keepPicture (image, "midi-settings.png");
}

//==============================================================================
TEST (AudioSettingsOnScreen, TheMuteRowShowsOnlyWithAFeedbackLoopAndTheHeightFollows)
{
    // Both runs make the same checks. They differ in the space above the device selector, which is
    // taken up only when there is a feedback loop to warn of.
    for (const auto feedbackLoop : { false, true })
    {
        SCOPED_TRACE (feedbackLoop ? "feedback loop" : "no feedback loop");
        juce::AudioDeviceManager manager;
        juce::Value mute (false);
        StandaloneAudioSettingsComponent c (manager, 2, 2, feedbackLoop, mute);
        c.setSize (500, 550);
        c.setToRecommendedSize();

        auto& selector = c.getDeviceSelector();
        const auto r = selector.getItemHeight();
        // Half a row of space and then the toggle's own row. With rows of 24 pixels the toggle
        // would cover 12 to 36 and the selector start at 36.
        const auto top = feedbackLoop ? r + r / 2 : 0;
        EXPECT_EQ (c.getWidth(), 500);
        EXPECT_EQ (selector.getY(), top);
        EXPECT_EQ (c.getHeight(), selector.getHeight() + top);
        // The component is in no window yet, so nothing in it counts as showing and the visible
        // flag decides.
        EXPECT_EQ (c.getMuteToggle().isShowing() || c.getMuteToggle().isVisible(), feedbackLoop);
        EXPECT_EQ (c.getFeedbackLabel().isVisible(), feedbackLoop);

        // The selector lays itself out anew (as on a device change) and
        // takes another height; the content fits itself to it.
        const auto before = selector.getHeight();
        selector.setItemHeight (r + 10);
        // Without a real change of height the next check would pass even if the content never
        // followed the selector.
        ASSERT_GT (selector.getHeight(), before);
        const auto newTop = feedbackLoop ? (r + 10) + (r + 10) / 2 : 0;
        EXPECT_EQ (c.getHeight(), selector.getHeight() + newTop);
        // The bounds checked below are worked out from r, so the old row height has to come back
        // first.
        selector.setItemHeight (r);
        c.setToRecommendedSize();

        if (feedbackLoop)
        {
            EXPECT_EQ (c.getMuteToggle().getBounds(), juce::Rectangle<int> (175, r / 2, 300, r));
            EXPECT_EQ (c.getFeedbackLabel().getAttachedComponent(), &c.getMuteToggle());
            // The label ends exactly where the toggle begins, so the two read as one row.
            EXPECT_EQ (c.getFeedbackLabel().getRight(), c.getMuteToggle().getX());

            // The holder's value and the toggle are one.
            {
                // The window has a scope of its own: it is needed for the real click and is gone
                // before the component is rendered below.
                TestHelpers::HostWindow window (c);
                RealInput::settle (50);
                click (c.getMuteToggle());
            }
            EXPECT_TRUE ((bool) mute.getValue());
            // The value is now changed from its other side. No messages are delivered in between,
            // so the toggle has to read the shared value itself and cannot wait for a
            // notification.
            mute.setValue (false);
            EXPECT_FALSE (c.getMuteToggle().getToggleState());

            // The warning's text beside the toggle, on the dialog's grey.
            const auto image = Rendering::renderComponent (c);
            EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff4a4a4a));
            auto& label = c.getFeedbackLabel();
            // Looks for the label's own text colour, so a label that is visible but draws nothing
            // would fail.
            EXPECT_TRUE (PixelChecks::holdsText (image, label.getBounds(), label.findColour (juce::Label::textColourId)));
            Rendering::keepPicture (image, "audio-settings.png");
        }
    }
}

TEST (AudioSettingsOnScreen, ChannelLimitsComeFromTheConfigurationOrTheBuses)
{
    struct Case { const char* name; bool hasConfig; int ins, outs; bool withProcessor; int expectedIns, expectedOuts; };
    // Without a configuration the 5 and 5 are ignored and the limits are 0. Negative counts are
    // raised to 0. With a processor the two channels of each stereo bus replace the configured 1
    // and 4.
    const Case cases[] = {
        { "nothing", false, 5, 5, false, 0, 0 },
        { "the first configuration", true, 1, 4, false, 1, 4 },
        { "never below 0", true, -1, -3, false, 0, 0 },
        { "the buses win", true, 1, 4, true, 2, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StereoProcessor processor;

        // The processor exists in each case but is passed only where the case asks for it, so null
        // covers the start without one.
        const auto limits = getAudioSettingsChannelLimits (c.hasConfig, c.ins, c.outs, c.withProcessor ? &processor : nullptr);
        EXPECT_EQ (limits.inputs, c.expectedIns);
        EXPECT_EQ (limits.outputs, c.expectedOuts);
    }
}

TEST (SettingsDialogsOnScreen, BothOpenAsynchronouslyAsFixedDarkDialogs)
{
    MidiDialog dialog ({ "20-0" }, {}, twoInputs());
    juce::AudioDeviceManager manager;
    juce::Value mute (false);

    // Searches by title among the windows on the desktop, because the calls that open the dialogs
    // give nothing back here. Null means that no such dialog is open, and the end of the test
    // relies on that.
    const auto findDialog = [] (const juce::String& title) -> juce::DialogWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (w->getName() == title)
                    return w;
        return nullptr;
    };

    showMidiSettingsDialog (*dialog.output, std::make_unique<FakeMidiInputs> (dialog.inputs), {});
    // Opened without waiting for the first dialog to close, so both calls must return at once.
    showAudioSettingsDialog (manager, { 2, 2 }, true, mute);

    struct Expected { const char* title; bool midi; };
    for (const auto& e : { Expected { "MIDI Settings", true }, Expected { "Audio Settings", false } })
    {
        SCOPED_TRACE (e.title);
        auto* window = findDialog (e.title);
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isShowing());
        // With false this asks whether the window is modal at all. Two modal dialogs are open and
        // just one can be in front, so the default question would fail for the other.
        EXPECT_TRUE (window->isCurrentlyModal (false));
        EXPECT_FALSE (window->isResizable());
        EXPECT_TRUE (window->isUsingNativeTitleBar());
        EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff4a4a4a));

        auto* content = window->getContentComponent();
        // Checked both ways for each window, so contents swapped between the two titles would be
        // found.
        EXPECT_EQ (dynamic_cast<StandaloneMidiSettingsComponent*> (content) != nullptr, e.midi);
        EXPECT_EQ (dynamic_cast<StandaloneAudioSettingsComponent*> (content) != nullptr, ! e.midi);
        // Called directly and not through a key press, so the result does not depend on which
        // dialog has the keyboard focus.
        EXPECT_TRUE (window->escapeKeyPressed());
    }

    // Their Escape handling closed both; they delete themselves.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (findDialog ("MIDI Settings"), nullptr);
    EXPECT_EQ (findDialog ("Audio Settings"), nullptr);
}
