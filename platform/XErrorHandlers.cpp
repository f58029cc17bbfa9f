#include "XErrorHandlers.h"

#include <X11/Xlib.h>

#include <mutex>

// The framework loads libX11 at run time; it is the same library this is
// linked with, so the handlers set here are the ones it set.
namespace
{
    std::mutex handlersLock;
    bool pinned = false;
    XErrorHandler pinnedError = nullptr;
    XIOErrorHandler pinnedIO = nullptr;

    // Xlib reads a handler only by replacing it: these stand in for the
    // moment in between, so an error then is not fatal.
    int ignoreError (Display*, XErrorEvent*) { return 0; }
    int ignoreIOError (Display*) { return 0; }

    // With handlersLock held.
    XErrorHandler readError()
    {
        const auto current = XSetErrorHandler (ignoreError);
        XSetErrorHandler (current);
        return current;
    }

    XIOErrorHandler readIOError()
    {
        const auto current = XSetIOErrorHandler (ignoreIOError);
        XSetIOErrorHandler (current);
        return current;
    }

    void pinWhatIsInPlace()
    {
        pinnedError = readError();
        pinnedIO = readIOError();
        pinned = true;
    }
}

namespace XErrorHandlers
{
    juce::String Replaced::describe (const juce::String& pluginName, const juce::String& call) const
    {
        const auto which = error && io ? "X error and I/O error handlers" : error ? "X error handler" : "X I/O error handler";
        return juce::String (which) + " replaced by the plugin, put back | plugin=" + pluginName + " | call=" + call;
    }

    void pinCurrent()
    {
        const std::lock_guard<std::mutex> lock (handlersLock);
        pinWhatIsInPlace();
    }

    bool isPinned()
    {
        const std::lock_guard<std::mutex> lock (handlersLock);
        return pinned;
    }

    void ownHandlersChanged()
    {
        const std::lock_guard<std::mutex> lock (handlersLock);

        if (pinned)
            pinWhatIsInPlace();
    }

    Keeper::Keeper()
    {
        const std::lock_guard<std::mutex> lock (handlersLock);

        if (pinned)
            return;

        errorBefore = reinterpret_cast<AnyFunction> (readError());
        ioBefore = reinterpret_cast<AnyFunction> (readIOError());
    }

    Replaced Keeper::putBackIfReplaced()
    {
        const std::lock_guard<std::mutex> lock (handlersLock);

        const auto wantedError = pinned ? pinnedError : reinterpret_cast<XErrorHandler> (errorBefore);
        const auto wantedIO = pinned ? pinnedIO : reinterpret_cast<XIOErrorHandler> (ioBefore);

        Replaced replaced;

        // Setting is the read: one call each, no moment without the wanted one.
        if (wantedError != nullptr)
            replaced.error = XSetErrorHandler (wantedError) != wantedError;

        if (wantedIO != nullptr)
            replaced.io = XSetIOErrorHandler (wantedIO) != wantedIO;

        return replaced;
    }
}
