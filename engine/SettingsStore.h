#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <vector>

// A MIDI device as the settings remember it. The identifier alone is not
// enough: on Linux it is an ALSA client and port number, which follows card
// order and changes for software ports on every run. The name is empty in
// files written before names were kept.
struct StoredMidiDevice
{
    juce::String identifier;
    juce::String name;
};

// Every persistent preference of the program, in "settings.xml" in the
// "Settings" folder beside the running module, with "settings-backup.xml"
// beside it.
//
// A store loads the file when it is created; getters read its copy of the
// document. Each setter re-reads the file, applies its change to what it read
// and writes the whole document back, so that a store kept for a long time
// never undoes keys another store wrote since it was loaded. Nothing is
// written on destruction. A file that cannot be read is kept aside under a
// time-stamped name before anything writes over it. Message thread only.
class SettingsStore
{
public:
    // Loads the settings file (see loadSettings).
    SettingsStore();
    ~SettingsStore();

    SettingsStore (SettingsStore&&) noexcept;
    SettingsStore& operator= (SettingsStore&&) noexcept;

    // Writes this store's document as it is. The setters already save; this
    // is for a caller that has just loaded and wants the file rewritten.
    // A failed write leaves the files as they were; it is logged and told
    // to the user (SaveProblems), and its reason comes back here.
    juce::Result saveSettings();

    // How the last write of this store went: a setter's, or saveSettings'.
    const juce::Result& getLastWriteResult() const noexcept { return lastWrite; }

    //==============================================================================
    bool getDebugLoggingEnabled() const;
    void setDebugLoggingEnabled (bool enabled);
    bool getAdvancedDebugLoggingEnabled() const;
    void setAdvancedDebugLoggingEnabled (bool enabled);
    bool getClearDebugLogOnStartup() const;
    void setClearDebugLogOnStartup (bool clear);

    int getWindowX() const;
    int getWindowY() const;
    void setWindowPosition (int x, int y);

    int getRoutingWindowWidth() const;
    int getRoutingWindowHeight() const;
    void setRoutingWindowSize (int width, int height);
    void clearRoutingWindowSize();

    // A full path inside the presets folder, or empty.
    juce::String getLastPresetPath() const;
    void setLastPresetPath (const juce::String& path);

    juce::String getMidiDevice() const;
    void setMidiDevice (const juce::String& name);

    juce::String getStandaloneMidiOutputDeviceIdentifier() const;
    // Forgets the device's name: the identifier alone is matched, as in old files.
    void setStandaloneMidiOutputDeviceIdentifier (const juce::String& identifier);
    StoredMidiDevice getStandaloneMidiOutputDevice() const;
    // An empty identifier removes both keys.
    void setStandaloneMidiOutputDevice (const StoredMidiDevice& device);
    bool getStandaloneSendGeneratedMidiToOutput() const;
    void setStandaloneSendGeneratedMidiToOutput (bool send);
    bool getStandaloneMidiThruEnabled() const;
    void setStandaloneMidiThruEnabled (bool enabled);

    juce::String getAudioDevice() const;
    void setAudioDevice (const juce::String& name);
    juce::String getAudioDeviceState() const;
    void setAudioDeviceState (const juce::String& xmlText);

    double getDefaultTempoBpm() const;
    void setDefaultTempoBpm (double bpm);
    int getMetronomeMode() const;
    void setMetronomeMode (int mode);
    int getRecordingCountInMode() const;
    void setRecordingCountInMode (int mode);

    bool getMidiRecordingModeSelected() const;
    void setMidiRecordingModeSelected (bool selected);
    bool getRecordExternalMidiNotes() const;
    bool getRecordExternalMidiControllers() const;
    bool getRecordHostedMidiOutput() const;
    void setMidiRecordingSources (bool notes, bool controllers, bool hostedOutput);

    bool getAutoSaveAfterPluginRepair() const;
    void setAutoSaveAfterPluginRepair (bool autoSave);

    juce::String getMidiAutoAssignMode() const;
    void setMidiAutoAssignMode (const juce::String& mode);

    //==============================================================================
    int getPointerControlXccNumber() const;
    void setPointerControlXccNumber (int cc);
    int getPointerControlYccNumber() const;
    void setPointerControlYccNumber (int cc);
    int getPointerControlAdjustCcNumber() const;
    void setPointerControlAdjustCcNumber (int cc);
    int getPointerControlTabCcNumber() const;
    void setPointerControlTabCcNumber (int cc);
    int getPointerControlTabSwitchCooldownMs() const;
    void setPointerControlTabSwitchCooldownMs (int milliseconds);
    int getPointerControlLeftMouseCcNumber() const;
    void setPointerControlLeftMouseCcNumber (int cc);
    int getPointerControlMiddleMouseCcNumber() const;
    void setPointerControlMiddleMouseCcNumber (int cc);
    int getPointerControlRightMouseCcNumber() const;
    void setPointerControlRightMouseCcNumber (int cc);
    int getPointerControlCursorUpKeyCcNumber() const;
    void setPointerControlCursorUpKeyCcNumber (int cc);
    int getPointerControlCursorDownKeyCcNumber() const;
    void setPointerControlCursorDownKeyCcNumber (int cc);
    int getPointerControlEnterKeyCcNumber() const;
    void setPointerControlEnterKeyCcNumber (int cc);
    int getPointerControlToleranceCcNumber() const;
    void setPointerControlToleranceCcNumber (int cc);
    int getPointerControlSensitivityCcNumber() const;
    void setPointerControlSensitivityCcNumber (int cc);

    float getPointerControlXSnapWeight() const;
    void setPointerControlXSnapWeight (float weight);
    float getPointerControlYSnapWeight() const;
    void setPointerControlYSnapWeight (float weight);

    int getPointerControlOverlayTransparency() const;
    void setPointerControlOverlayTransparency (int transparency);
    bool getPointerControlShowCrosshair() const;
    void setPointerControlShowCrosshair (bool show);
    int getPointerControlPointSize() const;
    void setPointerControlPointSize (int size);
    int getPointerControlAdjustSensitivity() const;
    void setPointerControlAdjustSensitivity (int sensitivity);
    int getPointerControlAdjustCcMode() const;
    void setPointerControlAdjustCcMode (int mode);
    int getPointerControlAdjustMethod() const;
    void setPointerControlAdjustMethod (int method);
    int getPointerControlDragReturnDelayMs() const;
    void setPointerControlDragReturnDelayMs (int milliseconds);
    bool getPointerControlSnapXEnabled() const;
    void setPointerControlSnapXEnabled (bool enabled);
    bool getPointerControlSnapYEnabled() const;
    void setPointerControlSnapYEnabled (bool enabled);

    juce::Colour getPointerControlCrosshairColour() const;
    void setPointerControlCrosshairColour (juce::Colour colour);
    juce::Colour getPointerControlPointColour() const;
    void setPointerControlPointColour (juce::Colour colour);
    juce::Colour getPointerControlPreviewColour() const;
    void setPointerControlPreviewColour (juce::Colour colour);
    juce::Colour getPointerControlFreeZoneColour() const;
    void setPointerControlFreeZoneColour (juce::Colour colour);

    //==============================================================================
    int getMidiMonitorWindowWidth() const;
    int getMidiMonitorWindowHeight() const;
    void setMidiMonitorWindowSize (int width, int height);

    bool getMidiMonitorHideClock() const;
    bool getMidiMonitorHideActiveSense() const;
    bool getMidiMonitorShowNote() const;
    bool getMidiMonitorShowPitchBend() const;
    bool getMidiMonitorShowCc() const;
    bool getMidiMonitorShowNrpnRpn() const;
    bool getMidiMonitorShowProgramChange() const;
    bool getMidiMonitorShowAftertouch() const;
    bool getMidiMonitorShowSysEx() const;
    bool getMidiMonitorShowRealtime() const;
    bool getMidiMonitorShowSystemCommon() const;
    void setMidiMonitorFilters (bool hideClock, bool hideActiveSense, bool showNote, bool showPitchBend,
                                bool showCc, bool showNrpnRpn, bool showProgramChange, bool showAftertouch,
                                bool showSysEx, bool showRealtime, bool showSystemCommon);

    // Column 1 (time) to 8 (raw hex); any other column gives defaultWidth.
    int getMidiMonitorColumnWidth (int column, int defaultWidth) const;
    void setMidiMonitorColumnWidths (int time, int source, int type, int channel,
                                     int data1, int data2, int description, int rawHex);

    //==============================================================================
    // Full paths, newest first, at most 10, all inside the presets folder.
    juce::StringArray getRecentPresets() const;
    void addRecentPreset (const juce::String& path);
    void clearRecentPresets();
    void removeMissingRecentPresets();

    juce::StringArray getEnabledMidiDevices() const;
    void setEnabledMidiDevices (const juce::StringArray& identifiers);
    // With their names; entries without an identifier are left out.
    std::vector<StoredMidiDevice> getEnabledMidiDeviceRecords() const;
    void setEnabledMidiDeviceRecords (const std::vector<StoredMidiDevice>& devices);

    juce::StringArray getPluginScanFolders() const;
    void setPluginScanFolders (const juce::StringArray& folders);
    void addPluginScanFolder (const juce::String& path);
    void removePluginScanFolder (const juce::String& path);

private:
    void loadSettings();
    void update (const std::function<void (juce::XmlElement&)>& change);

    std::unique_ptr<juce::XmlElement> root;
    juce::Result lastWrite = juce::Result::ok();
};

// A freshly loaded store.
SettingsStore loadSettings();

// When a load found neither the settings file nor its backup readable (and
// kept them aside), the sentence that tells the user so; once per such load,
// empty afterwards. Any thread.
juce::String takeSettingsNotReadNotice();

//==============================================================================
// Folders beside the running module; the Settings and presets folders are
// created whenever they are asked for.
juce::File getModuleFolder();
juce::File getSettingsFile();
juce::File getPresetsFolder();

// A preset is remembered by its path relative to the module folder, and only
// inside the presets folder; any other stored path lands on the file of the
// same name directly inside the presets folder.
juce::String toStoredPresetPath (const juce::File& file);
juce::File resolveStoredPresetPath (const juce::String& text);

// A hosted plug-in's path relative to the module folder (it may climb with
// ".." segments); empty when there is no relative form.
juce::String makeModuleRelativePath (const juce::File& file);
juce::File resolveModuleRelativePath (const juce::String& text);

// "C:\Plugins\A.vst3" -> "\Plugins\A.vst3"; anything else unchanged.
juce::String stripDriveLetter (const juce::String& text);

// The first of the relative and the absolute path that still exists (a file,
// or a ".vst3" bundle folder); an empty file when neither does.
juce::File locateMovedFile (const juce::String& absolutePath,
                            const juce::String& relativePath,
                            const juce::String& driveFlexiblePath);
