#pragma once

// Xlib reads off the framework's display connection whatever the server has
// sent while it waits for the reply to a round trip (the framework's own
// window-state check behind Component::isShowing() is one), and keeps it in
// its queue. The framework reads that queue only when the connection has
// something new to read, so an idle program left such an event (a window
// manager's close request, a key) there until the next input came.
namespace X11EventQueue
{
    // When events wait in the queue, has the framework read them soon: a
    // message to the framework's own hidden window makes the connection
    // readable, and the framework takes everything queued with it. No
    // round trip. Message thread; does nothing without a display.
    void wakeIfEventsWait();
}
