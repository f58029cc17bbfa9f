/*
 * Sends the framework's hidden window an empty client message when Xlib's queue already holds
 * events, so the framework reads them.
 */
#include "X11EventQueue.h"

// The framework's window system and its display connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
    // The framework's hidden window: what reaches it is dropped unread.
    extern ::Window juce_messageWindowHandle;
}
#endif

namespace X11EventQueue
{
    void wakeIfEventsWait()
    {
       #if JUCE_LINUX || JUCE_BSD
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = system != nullptr ? system->getDisplay() : nullptr;

        // Xlib takes window 0 as PointerWindow: the message would go to the window under the
        // pointer.
        if (display == nullptr || juce::juce_messageWindowHandle == 0)
            return;

        const juce::XWindowSystemUtilities::ScopedXLock lock;

        // This mode only counts, without reading the connection or flushing.
        if (XEventsQueued (display, QueuedAlready) == 0)
            return;

        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.window = juce::juce_messageWindowHandle;
        wake.xclient.format = 32;
        XSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
        // XSendEvent only buffers the request; XSync would wait for a reply and could queue more
        // events.
        XFlush (display);
       #endif
    }
}
