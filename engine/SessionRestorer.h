#pragma once

#include "MacroBank.h"
#include "RestoreGuard.h"
#include "SessionState.h"
#include "TabList.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Session capture and restore: the running tabs into SessionState and back,
// with the restore's safety rules. Moved files are searched for, quarantined
// plug-ins are skipped, each load is covered by the load marker, and a
// plug-in that cannot come back leaves a problem tab that keeps what it was
// restored from, so saving again loses nothing. Each deviation becomes a
// warning line for the load report. It also keeps the editor window size
// that travels with the session.
//
// Message thread, except that a host may ask for the capture from its own
// thread. The plug-ins themselves are scanned, loaded and disposed of by the
// engine it restores into.
class SessionRestorer
{
public:
    // What the restore asks of that engine.
    struct Engine
    {
        virtual ~Engine() = default;

        virtual bool scanPluginFile (const juce::String& path, juce::OwnedArray<juce::PluginDescription>& types,
                                     juce::String& error) = 0;
        virtual bool loadPluginIntoSelectedTab (const juce::PluginDescription& description) = 0;
        virtual void addTab (const juce::String& name) = 0;
        // The selected tab's instance goes, under the callback lock.
        virtual void unloadSelectedTab() = 0;
        // A torn-down tab's listener, then its instance (released first).
        virtual void detachListener (TabSlot& tab) = 0;
        virtual void disposeTabInstance (TabSlot& tab, const juce::String& context) = 0;

        virtual bool loadSelectedPointerMap (int tabIndex) = 0;
        virtual juce::File resolveSelectedPointerMapFile (int tabIndex) const = 0;
        virtual juce::Array<juce::File> findMatchingPointerMaps (int tabIndex) const = 0;

        virtual void setStatusText (const juce::String& text) = 0;
    };

    SessionRestorer (TabList& tabs, RestoreGuard& guard, MacroBank& macros, Engine& engine);

    //==============================================================================
    // The capture never calls a faulted instance: such a tab is captured from
    // the description and state kept in it. A problem tab is captured from
    // the identity it was restored from.
    TabState buildTabState (int index) const;
    SessionState buildSessionState (const juce::String& name) const;

    // Every tab and its instance go, with the teardown's numbered log lines;
    // the selection, the window size and the macros start again.
    void tearDown (const juce::String& contextPrefix);

    // The new tabs are found, created, given their state and prepared while
    // the old ones still play; the old ones are torn down last. Always ends
    // with at least one tab and a valid selection.
    void restoreSessionState (const SessionState& session, juce::StringArray& warnings);
    // False for a skipped, missing or failed plug-in.
    bool restoreTab (int index, const TabState& state, juce::StringArray& warnings);
    // The restore's load of one plug-in file into the selected tab, with the
    // quarantine rules.
    bool loadPluginForRestore (const juce::File& file, const PluginIdentity& identity);
    void markProblemTab (int index, const PluginIdentity& identity, bool missing, const juce::String& message);

    //==============================================================================
    void setSavedWindowSize (int width, int height);
    int getSavedWindowWidth() const noexcept            { return savedWindowWidth; }
    int getSavedWindowHeight() const noexcept           { return savedWindowHeight; }
    bool hasSavedWindowBounds() const noexcept          { return savedWindowBoundsValid; }

private:
    void disposeTabList (juce::OwnedArray<TabSlot>& list, const juce::String& contextPrefix);
    void resetSessionWideState();
    void reportRestoredPointerMap (int index, const TabState& state, const juce::String& savedPath,
                                   const juce::String& savedName, juce::StringArray& warnings);

    TabList& tabs;
    RestoreGuard& guard;
    MacroBank& macros;
    Engine& engine;

    int savedWindowWidth = 800, savedWindowHeight = 500;
    bool savedWindowBoundsValid = false;

    JUCE_DECLARE_NON_COPYABLE (SessionRestorer)
};
