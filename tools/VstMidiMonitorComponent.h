#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class SelvaranPluginProcessor;
class SettingsStore;

// One message of the monitor's table.
struct MidiMonitorRow
{
    // Category bits, which the category toggles match.
    enum Category
    {
        note = 1, pitchBend = 2, controller = 4, nrpnRpn = 8, program = 16,
        aftertouch = 32, sysEx = 64, realtime = 128, systemCommon = 256
    };

    juce::String time, source, type, ch, data1, data2, description, rawHex;
    juce::uint32 colour = 0;
    int status = -1;
    int category = 0;
};

// The MIDI monitor's content: the messages that reach the processor, one
// row each, taken from the processor's monitor ring twenty times a second.
// The processor and the settings store are owned elsewhere and outlive it.
class VstMidiMonitorComponent : public juce::Component,
                                public juce::Timer,
                                public juce::TableListBoxModel,
                                public juce::Button::Listener
{
public:
    static constexpr int maxRows = 1000;

    VstMidiMonitorComponent (SelvaranPluginProcessor& processor, SettingsStore& settings);
    ~VstMidiMonitorComponent() override;

    void resized() override;
    void timerCallback() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;

    void buttonClicked (juce::Button*) override;

    static MidiMonitorRow makeMidiMonitorRow (const juce::MidiMessage& message, const juce::String& source);
    static bool isNrpnRpnController (int controller);
    static juce::String rowAsTabSeparatedLine (const MidiMonitorRow& row);
    static juce::String rowAsCsvLine (const MidiMonitorRow& row);
    static juce::String quoteCsvField (const juce::String& field);

    juce::String rowsAsTabSeparatedText (bool includeHeader) const;
    // The visible rows as the export writes them into the file: CSV, or
    // tab-separated text for a ".txt" file, with CRLF line ends.
    juce::String exportTextFor (const juce::File& file) const;
    void exportVisibleRows();
    bool isMonitorRowVisible (const MidiMonitorRow& row) const;
    void rebuildVisibleRows();
    bool isMonitorScrolledToBottom() const;
    void saveMonitorState (int width, int height);
    void updatePauseFreezeColours();
    void updateFilterToggleColours();

    const juce::Array<MidiMonitorRow>& getAllRows() const noexcept     { return allRows; }
    const juce::Array<MidiMonitorRow>& getVisibleRows() const noexcept { return visibleRows; }
    juce::TableListBox& getTable() noexcept                            { return table; }

private:
    void refreshTable();
    juce::Array<juce::ToggleButton*> filterToggles();

    juce::TextButton clearButton { "Clear" };
    juce::ToggleButton pauseToggle { "Pause" }, freezeToggle { "Freeze" };
    juce::TextButton copyRowButton { "Copy Row" }, copyAllButton { "Copy All" }, exportButton { "Export" };
    juce::ToggleButton hideClockToggle { "Hide Clock" }, hideActiveSenseToggle { "Hide Active Sense" },
                       noteToggle { "Note" }, pitchBendToggle { "Pitch Bend" }, ccToggle { "CC" },
                       nrpnRpnToggle { "NRPN/RPN" }, programToggle { "Program Change" },
                       aftertouchToggle { "Aftertouch / Ch Pressure" }, sysExToggle { "SysEx" },
                       realtimeToggle { "Realtime / Transport" }, systemCommonToggle { "System Common" };
    juce::TableListBox table;
    juce::Array<MidiMonitorRow> allRows;
    juce::Array<MidiMonitorRow> visibleRows;
    bool followTail = true;
    SelvaranPluginProcessor* processor;
    SettingsStore* settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VstMidiMonitorComponent)
};
