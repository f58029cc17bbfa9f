#pragma once

#include "standalone/AudioDeviceWatch.h"
#include "standalone/StandaloneMidiOutput.h"
#include "standalone/StandalonePlayHead.h"
#include "standalone/StandaloneSessionWriter.h"
#include "standalone/StandaloneTempoControls.h"
#include "platform/X11KeyGrab.h"
#include "ui/MainView.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

class SelvaranPluginProcessor;

// The standalone's items in the main view's menus and the tempo in its
// menu bar.
class StandaloneMenuExtension : public MainView::MenuExtension
{
public:
    enum CommandIds { audioSettingsId = 10001, midiSettingsId = 10002, quitId = 10003 };
    static constexpr int toolbarWidth = StandaloneTempoControls::stripWidth, toolbarHeight = StandaloneTempoControls::stripHeight;

    StandaloneMenuExtension (juce::StandalonePluginHolder* holder, StandalonePlayHead& playHead,
                             StandalonePlayHeadTracker& tracker, StandaloneMidiOutput& midiOutput);
    ~StandaloneMenuExtension() override;

    juce::StringArray getExtraMenuNames() override;
    juce::PopupMenu getExtraMenuForName (const juce::String& menuName) override;
    void addMenuItems (const juce::String& menuName, juce::PopupMenu& menu) override;
    bool handleMenuItem (int itemId) override;
    juce::Component* getToolbarComponent() override;
    int getToolbarComponentWidth() override;
    int getToolbarComponentHeight() override;
    double getTempoBpm() override;
    double getDefaultTempoBpm() override;
    void setTempoBpm (double bpm) override;

    StandaloneTempoControls& getTempoControls() noexcept { return tempoControls; }

    // Where "Quit" goes: the running application's quit request by default.
    std::function<void()> onQuit;
    // Audio Settings opening, and each press in its device selector.
    std::function<void()> onAudioSettingsReached;

private:
    juce::StandalonePluginHolder* holder;
    StandaloneMidiOutput* midiOutput;
    StandalonePlayHead& playHead;
    StandaloneTempoControls tempoControls;
};

// The standalone program's main window: it owns the framework's holder (the
// processor and the devices) and what the processor and the main view use
// only here: the MIDI output, the play head with its tracker and the menu
// extension.
class SelvaranStandaloneWindow : public juce::DocumentWindow
{
public:
    static constexpr int minimumWidth = 530;
    // 530, or wider when the menu names and the tempo strip need more (the
    // font's widths vary): every menu stays reachable.
    int getMinimumWidth() const noexcept { return windowMinimumWidth; }

    SelvaranStandaloneWindow (const juce::String& title, std::unique_ptr<juce::StandalonePluginHolder> holder);
    ~SelvaranStandaloneWindow() override;

    void closeButtonPressed() override;
    void childBoundsChanged (juce::Component* child) override;
    void parentHierarchyChanged() override;

    // The window's share of a clean shut-down, each step traced.
    void saveStateForShutdown();

    // The session, its unsaved-changes flag and the device state stored as
    // the shut-down stores them, while the audio plays on; what the session
    // writer does while the program runs. False when nothing was written.
    bool storeRunningSession();
    StandaloneSessionWriter* getSessionWriter() noexcept           { return sessionWriter.get(); }

    bool openPluginFile (const juce::String& path, bool openInNewTab);

    void restoreEnabledMidiInputs();
    void storeEnabledMidiInputs();

    // The session's unsaved-changes flag in the standalone properties, which
    // the state chunk does not carry.
    void restoreSessionModified();
    void storeSessionModified();

    juce::StandalonePluginHolder* getPluginHolder() noexcept       { return holder.get(); }
    MainView* getMainView() noexcept                               { return mainView; }
    StandaloneMenuExtension& getMenuExtension() noexcept           { return menuExtension; }
    StandalonePlayHead& getPlayHead() noexcept                     { return playHead; }
    StandalonePlayHeadTracker& getTracker() noexcept               { return tracker; }

    // Where the close button and "Quit" go: the running application's quit
    // request by default.
    std::function<void()> onQuitRequested;
    // Whether this copy stores the session between runs (one started beside
    // a copy that did not answer leaves it to that one); always when unset.
    std::function<bool()> mayStoreSession;

private:
    void requestQuit();
    void watchAudioDevice();
    void stopAudio();
    void startAudio();

    StandaloneMidiOutput midiOutput;
    StandalonePlayHead playHead;
    StandalonePlayHeadTracker tracker { playHead, midiOutput };
    std::unique_ptr<juce::StandalonePluginHolder> holder;
    StandaloneMenuExtension menuExtension;
    SelvaranPluginProcessor* processor = nullptr;
    MainView* mainView = nullptr;
    int windowMinimumWidth = minimumWidth;
    std::unique_ptr<StandaloneSessionWriter> sessionWriter;
    std::unique_ptr<AudioDeviceManagerWatch> deviceWatch;
    // The panic key for the whole window: a hosted editor under the pointer
    // would take it otherwise.
    X11KeyGrab panicKeyGrab { MainView::panicKey(), [this] { if (mainView != nullptr) mainView->sendMidiPanic(); } };
};
