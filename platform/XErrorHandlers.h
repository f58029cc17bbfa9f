#pragma once

#include <juce_core/juce_core.h>

// Xlib has one process-wide handler for X errors and one for a broken
// connection. The standalone program's are the framework's: it ignores an
// error and ends the message loop when the connection breaks. A plug-in's
// toolkit may put its own in front as it starts; GTK's end the process on any
// X error, a harmless one too (an atom no window manager has made yet, a
// window another client has just destroyed). These put the right ones back
// after the calls that run a plug-in's set-up code, and never call the
// replacements.
namespace XErrorHandlers
{
    // What a call into a plug-in replaced.
    struct Replaced
    {
        bool error = false, io = false;

        bool any() const noexcept { return error || io; }

        // The log line's text after its tag, naming the plug-in and the call.
        juce::String describe (const juce::String& pluginName, const juce::String& call) const;
    };

    // For the standalone program, once the framework has opened its display
    // (and put its handlers in place): the handlers in place now are the
    // ones kept in front from here on, whatever a plug-in put there since.
    void pinCurrent();
    bool isPinned();

    // Our own code put a handler in front on purpose: a pin moves to the
    // handlers in place now. Does nothing without a pin.
    void ownHandlersChanged();

    // Made before a call into a plug-in's set-up code (creation, prepare,
    // editor creation and attach).
    class Keeper
    {
    public:
        // Without a pin (the plug-in build, where the handlers are the
        // host's), reads the handlers in place before the call.
        Keeper();

        // Puts back, where they were replaced, the pinned handlers or else
        // those read when this was made. May be called after each of a run
        // of calls.
        Replaced putBackIfReplaced();

    private:
        using AnyFunction = void (*)();
        AnyFunction errorBefore = nullptr, ioBefore = nullptr;
    };
}
