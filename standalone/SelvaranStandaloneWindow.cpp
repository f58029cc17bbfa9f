/*
 * Joins the processor, its editor and the audio devices into one program window, and stores the
 * session between runs. The constructor detaches the processor from the player, connects the play
 * head, tracker and recorders, and restores saved state before audio starts again; the editor,
 * session writer and device watch follow. The destructor undoes these links before the holder,
 * which owns the processor, goes. While the program runs, the menu extension leads menu commands
 * to dialogs or to the quit request, and the session writer calls back into storeRunningSession().
 */
#include "standalone/SelvaranStandaloneWindow.h"

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "engine/SettingsStore.h"
#include "engine/TempoRange.h"
#include "standalone/MidiInputDevices.h"
#include "standalone/StandaloneCommandLine.h"
#include "standalone/StandaloneSettingsDialogs.h"
#include "ui/SelvaranPluginEditor.h"

namespace
{
    // Null both without a holder and when the holder's processor is of another type, so one test
    // by the caller covers the two cases.
    SelvaranPluginProcessor* processorOf (juce::StandalonePluginHolder* holder)
    {
        return holder != nullptr ? dynamic_cast<SelvaranPluginProcessor*> (holder->processor.get()) : nullptr;
    }

    // Beside filterState: a restored state chunk counts as saved (in a host
    // it is the saved project), but our next start must know whether this
    // session was.
    const char* const sessionModifiedKey = "sessionModified";
}

//==============================================================================
StandaloneMenuExtension::StandaloneMenuExtension (juce::StandalonePluginHolder* h, StandalonePlayHead& head,
                                                  StandalonePlayHeadTracker& tracker, StandaloneMidiOutput& output)
    : holder (h), midiOutput (&output), playHead (head), tempoControls (processorOf (h), head, tracker)
{
}

StandaloneMenuExtension::~StandaloneMenuExtension() = default;

juce::StringArray StandaloneMenuExtension::getExtraMenuNames()                     { return {}; }
juce::PopupMenu StandaloneMenuExtension::getExtraMenuForName (const juce::String&) { return {}; }

// Items are added by exact menu name; a menu with another name is left as it is. The ids given
// here are the ones handleMenuItem() switches on.
void StandaloneMenuExtension::addMenuItems (const juce::String& menuName, juce::PopupMenu& menu)
{
    if (menuName == "Options")
    {
        menu.addItem (audioSettingsId, "Audio Settings");
    }
    else if (menuName == "MIDI")
    {
        menu.addItem (midiSettingsId, "MIDI Settings...");
        menu.addSeparator();
    }
    else if (menuName == "File")
    {
        menu.addSeparator();
        menu.addItem (quitId, "Quit");
    }
}

// True means the id is one of ours, even when there is no holder and nothing opens; false leaves
// the id to the caller.
bool StandaloneMenuExtension::handleMenuItem (int itemId)
{
    switch (itemId)
    {
        case audioSettingsId:
            if (holder != nullptr)
            {
                if (onAudioSettingsReached != nullptr)
                    onAudioSettingsReached();

                // The configuration list may be empty, so its first element is read only after the
                // size check. With an empty list, false and two zeros are passed along with the
                // processor.
                const auto& configurations = holder->channelConfiguration;
                const auto hasConfiguration = configurations.size() > 0;
                showAudioSettingsDialog (holder->deviceManager,
                                         getAudioSettingsChannelLimits (hasConfiguration,
                                                                        hasConfiguration ? configurations[0].numIns : 0,
                                                                        hasConfiguration ? configurations[0].numOuts : 0,
                                                                        holder->processor.get()),
                                         holder->getProcessorHasPotentialFeedbackLoop(), holder->getMuteInputValue(),
                                         onAudioSettingsReached);
            }
            return true;

        case midiSettingsId:
            if (holder != nullptr)
                showMidiSettingsDialog (*midiOutput, MidiInputDevices::forDeviceManager (holder->deviceManager),
                                        [h = holder] { h->saveAudioDeviceState(); });
            return true;

        case quitId:
            if (onQuit != nullptr)
                onQuit();
            else if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
            return true;

        default:
            return false;
    }
}

juce::Component* StandaloneMenuExtension::getToolbarComponent() { return &tempoControls; }
int StandaloneMenuExtension::getToolbarComponentWidth()          { return toolbarWidth; }
int StandaloneMenuExtension::getToolbarComponentHeight()         { return toolbarHeight; }
// The tempo is read from the play head but set through the tempo controls, so a change made here
// takes the same path as one made in the strip.
double StandaloneMenuExtension::getTempoBpm()                    { return playHead.getBpm(); }
double StandaloneMenuExtension::getDefaultTempoBpm()             { return tempoControls.getDefaultTempo(); }
void StandaloneMenuExtension::setTempoBpm (double bpm)           { tempoControls.setTempo (bpm, false); }

//==============================================================================
SelvaranStandaloneWindow::SelvaranStandaloneWindow (const juce::String& title,
                                                    std::unique_ptr<juce::StandalonePluginHolder> ownedHolder)
    : juce::DocumentWindow (title,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons),
      holder (std::move (ownedHolder)),
      menuExtension (holder.get(), playHead, tracker, midiOutput)
{
    // Quit from the menu and the close button meet in requestQuit(), so a single onQuitRequested
    // handler covers both.
    menuExtension.onQuit = [this] { requestQuit(); };
    setUsingNativeTitleBar (true);

    if (holder != nullptr)
        processor = dynamic_cast<SelvaranPluginProcessor*> (holder->processor.get());

    // Without our processor the window stays an empty frame: no play head is attached, and
    // mainView, the session writer and the device watch stay null. Methods that can be called
    // later have to allow for that.
    if (processor == nullptr)
    {
        centreWithSize (800, 500);
        return;
    }

    // From here to startAudio() no audio callback reaches the processor, so the play head,
    // recorders and extension can be connected without a block seeing them half set.
    stopAudio();
    playHead.setBpm (TempoRange::clamp (loadSettings().getDefaultTempoBpm()));
    restoreEnabledMidiInputs();

    if (auto* device = holder->deviceManager.getCurrentAudioDevice())
        playHead.setSampleRate (device->getCurrentSampleRate());

    processor->setPlayHead (&playHead);
    // The tracker gets both recorders before the processor gets the tracker, so it is complete by
    // the time the processor can call it.
    tracker.setAudioRecorder (&processor->getAudioRecorder());
    tracker.setMidiRecorder (&processor->getMidiRecorder());
    processor->setStandaloneAudioExtension (&tracker);
    restoreSessionModified();
    startAudio();

    auto editor = std::make_unique<SelvaranPluginEditor> (*processor, &menuExtension);

    // The cast result is assigned on each pass, so a child of another type sets mainView back to
    // null. It ends up non-null only when the loop stops at a match.
    for (auto* child : editor->getChildren())
        if ((mainView = dynamic_cast<MainView*> (child)) != nullptr)
            break;

    if (mainView != nullptr)
    {
        // The safe pointer turns null when the view is deleted, so a press that arrives after that
        // does nothing.
        menuExtension.getTempoControls().setOnToggleRecordingView ([view = juce::Component::SafePointer<MainView> (mainView)]
        {
            if (view != nullptr)
                view->toggleRecordingView();
        });
    }

    editor->setSize (editor->getWidth(), editor->getHeight() + 8);
    // Read before release(), which leaves the editor pointer null.
    const auto editorResizable = editor->isResizable();
    setContentOwned (editor.release(), true);
    setResizable (editorResizable, false);

    // The fixed minimum is a floor: a menu row needing 610 pixels raises the limit from 530 to
    // 610, while one needing 480 leaves it at 530. childBoundsChanged() uses the same value later.
    if (mainView != nullptr)
        windowMinimumWidth = juce::jmax (minimumWidth, mainView->getMenuRowMinimumWidth());

    setResizeLimits (windowMinimumWidth, 1, 32768, 32768);

    if (getWidth() < windowMinimumWidth)
        setSize (windowMinimumWidth, getHeight());

    centreWithSize (getWidth(), getHeight());

    // Without a settings file storeRunningSession() could write nothing, so no writer is created.
    // It starts this late because its callback needs the processor and the holder ready.
    if (holder->settings != nullptr)
    {
        sessionWriter = std::make_unique<StandaloneSessionWriter> (processor->getPluginCore(), [this] { return storeRunningSession(); });
        sessionWriter->start();
    }

    watchAudioDevice();
}

// Taken apart in order: first what calls back into the window, then the audio, then the
// processor's links, then the editor, and last the holder. Moving a step up can leave a callback
// or the processor with a pointer to something already deleted.
SelvaranStandaloneWindow::~SelvaranStandaloneWindow()
{
    // This callback dereferences deviceWatch, so it is cleared before the watch is destroyed.
    menuExtension.onAudioSettingsReached = nullptr;
    deviceWatch.reset();
    sessionWriter.reset();
    const auto metronomeMode = tracker.metronomeMode.load();

    if (holder != nullptr)
        stopAudio();

    if (processor != nullptr)
    {
        processor->setStandaloneAudioExtension (nullptr);
        tracker.setAudioRecorder (nullptr);
        tracker.setMidiRecorder (nullptr);
        processor->setPlayHead (nullptr);
    }

    // The processor is told while the editor still exists; the editor itself is deleted by
    // clearContentComponent() below.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
        if (processor != nullptr)
            processor->editorBeingDeleted (editor);

    // The panic key's callback tests this pointer and the key grab outlives this body, so it must
    // not keep the address of a deleted view.
    mainView = nullptr;
    clearContentComponent();

    if (processor != nullptr)
        loadSettings().setMetronomeMode (metronomeMode);

    processor = nullptr;
    holder.reset();
}

void SelvaranStandaloneWindow::closeButtonPressed()
{
    requestQuit();
}

// The editor resizes itself to the selected plug-in's editor, and the
// window follows it without asking the constrainer: keep the minimum here.
void SelvaranStandaloneWindow::childBoundsChanged (juce::Component* child)
{
    juce::DocumentWindow::childBoundsChanged (child);

    // The setSize() may bring another call here, but the width then equals the minimum and the
    // condition fails, so it does not repeat.
    if (child == getContentComponent() && getWidth() < windowMinimumWidth)
        setSize (windowMinimumWidth, getHeight());
}

// Each native window the window gets (a change of title bar makes a new
// one) takes the panic key.
void SelvaranStandaloneWindow::parentHierarchyChanged()
{
    juce::DocumentWindow::parentHierarchyChanged();

    // Handle 0 stands for "no native window" and is passed on too, so that the grab does not stay
    // with a window that is gone. An unchanged handle returns early, which keeps repeated
    // hierarchy changes from taking the key again.
    auto* peer = isOnDesktop() ? getPeer() : nullptr;
    const auto handle = peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0ul;

    if (handle == panicKeyGrab.getWindow())
        return;

    const auto grabbed = panicKeyGrab.setWindow (handle);

    if (handle != 0)
        debugLog (juce::String ("[Keys] panic key Ctrl+Shift+P ") + (grabbed ? "taken for the window" : "not taken: no display or no such key"));
}

void SelvaranStandaloneWindow::requestQuit()
{
    if (onQuitRequested != nullptr)
        onQuitRequested();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

// Detaches the processor from the player; the device itself stays open. When the call returns, the
// player's callback no longer uses the processor. The holder must not be null, which callers check
// first.
void SelvaranStandaloneWindow::stopAudio()
{
    holder->player.setProcessor (nullptr);
}

// Attaching again lets the player prepare the processor for the current sample rate and block size
// before it is played.
void SelvaranStandaloneWindow::startAudio()
{
    holder->player.setProcessor (holder->processor.get());
}

// The writer goes first so that it cannot store in the middle of these steps, and the audio stops
// before the state is read. The trace lines around each slow step show which one was under way if
// a hosted plug-in hangs or crashes here.
void SelvaranStandaloneWindow::saveStateForShutdown()
{
    if (holder == nullptr)
        return;

    // The shut-down stores the session itself, once the audio has stopped.
    sessionWriter.reset();

    debugLog ("[Shutdown] audio stop begin");
    stopAudio();
    debugLog ("[Shutdown] audio stop returned");

    storeEnabledMidiInputs();

    debugLog ("[Shutdown] hosted plugin state save begin");
    holder->savePluginState();
    storeSessionModified();
    debugLog ("[Shutdown] hosted plugin state save returned");

    debugLog ("[Shutdown] audio device state save begin");
    holder->saveAudioDeviceState();
    debugLog ("[Shutdown] audio device state save returned");
}

bool SelvaranStandaloneWindow::storeRunningSession()
{
    auto* settings = holder != nullptr ? holder->settings.get() : nullptr;

    if (settings == nullptr || processor == nullptr)
        return false;

    // Asked before the capture, so a copy that may not store leaves its settings untouched, in
    // memory as well as on disk.
    if (mayStoreSession != nullptr && ! mayStoreSession())
        return true;

    // The capture takes no lock and leaves the audio running (a write is never
    // heard); the settings write is atomic, as every settings write is.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::MemoryBlock chunk;
    processor->getStateInformationAsItPlays (chunk);
    // The same key and Base64 form the framework's holder uses for its own saved state, so the
    // next start restores this chunk as it would one from a shut-down.
    settings->setValue ("filterState", chunk.toBase64Encoding());
    storeSessionModified();
    holder->saveAudioDeviceState();
    // Splits the two times in the trace: captureMs covers the state, its encoding and the device
    // state, writeMs only the storing of the properties. Stamps of 100, 130 and 135 give 30 and 5.
    const auto captured = juce::Time::getMillisecondCounterHiRes();

    const auto stored = StandaloneCommandLine::storeProperties (*settings);
    const auto written = juce::Time::getMillisecondCounterHiRes();

    debugLogAdvanced ("[Session] running session stored | stored=" + juce::String (trueOrFalse (stored))
                      + " | chunkBytes=" + juce::String ((juce::int64) chunk.getSize())
                      + " | captureMs=" + juce::String (captured - started, 2)
                      + " | writeMs=" + juce::String (written - captured, 2));
    return stored;
}

// Only sets the value in the properties; writing them to disk is left to the caller's later steps.
// The holder must not be null.
void SelvaranStandaloneWindow::storeSessionModified()
{
    if (auto* settings = holder->settings.get(); settings != nullptr && processor != nullptr)
        settings->setValue (sessionModifiedKey, processor->getPluginCore().isSessionModified());
}

// Only for the session the holder restored: files named on the command line
// start a fresh one.
void SelvaranStandaloneWindow::restoreSessionModified()
{
    // The flag counts only beside a stored chunk, since alone it describes no session. It is only
    // ever raised here, so a missing or false value leaves the engine's own state as it is.
    auto* settings = holder->settings.get();

    if (settings != nullptr && settings->containsKey ("filterState") && settings->getBoolValue (sessionModifiedKey))
        processor->getPluginCore().markSessionModified();
}

// A device that stops by itself is said in the engine's status line until
// it is back, and looked for again.
void SelvaranStandaloneWindow::watchAudioDevice()
{
    // The reports hold the engine by reference, which works because the destructor resets the
    // watch before the holder and its processor go. The view is held by a safe pointer instead, as
    // it may be missing or deleted earlier.
    auto& core = processor->getPluginCore();
    const auto repaintStatus = [view = juce::Component::SafePointer<MainView> (mainView)]
    {
        if (view != nullptr)
            view->repaint();
    };

    deviceWatch = std::make_unique<AudioDeviceManagerWatch> (holder->deviceManager, AudioDeviceWatch::Reports {
        [] (const juce::String& line) { debugLog (line); },
        [&core, repaintStatus] (const juce::String& text) { core.setStandingStatusText (text); repaintStatus(); },
        [&core, repaintStatus] (const juce::String& text) { core.setStatusText (text); repaintStatus(); } });

    // Opening the audio settings or pressing in the device selector makes the watch look at once,
    // without waiting for its own next look.
    menuExtension.onAudioSettingsReached = [this] { deviceWatch->lookNow(); };
}

bool SelvaranStandaloneWindow::openPluginFile (const juce::String& path, bool openInNewTab)
{
    if (holder == nullptr || mainView == nullptr)
        return false;

    // The audio is detached for the whole load, so no block is processed while plug-ins change. It
    // starts again whether or not the file opened, so a failed load does not leave the program
    // silent.
    stopAudio();
    const auto opened = mainView->openPluginPathExternally (path, openInNewTab);
    startAudio();
    return opened;
}

void SelvaranStandaloneWindow::restoreEnabledMidiInputs()
{
    MidiInputDevices::forDeviceManager (holder->deviceManager)->restoreEnabledInputs (loadSettings().getEnabledMidiDeviceRecords());
}

void SelvaranStandaloneWindow::storeEnabledMidiInputs()
{
    // Replaces the stored list with the inputs enabled at this moment; restoreEnabledMidiInputs()
    // reads the same setting at the next start.
    loadSettings().setEnabledMidiDeviceRecords (MidiInputDevices::forDeviceManager (holder->deviceManager)->getEnabledAvailableInputRecords());
}
