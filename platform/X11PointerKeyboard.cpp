#include "X11PointerKeyboard.h"
#include "XErrorHandlers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{
    // Xlib calls one process-wide handler when any connection breaks (the
    // framework's, in the standalone program, stops the message loop) and
    // then the connection's exit handler, which by default ends the process.
    // Ours are known here so the process-wide handler can pass only the
    // others on to whichever handler was there before.
    std::mutex ownDisplaysLock;
    std::vector<Display*> ownDisplays;
    XIOErrorHandler previousIOErrorHandler = nullptr;
    bool ioErrorHandlerInstalled = false;

    bool isOwnDisplay (Display* display)
    {
        std::lock_guard<std::mutex> lock (ownDisplaysLock);
        return std::find (ownDisplays.begin(), ownDisplays.end(), display) != ownDisplays.end();
    }

    int handleIOError (Display* display)
    {
        if (isOwnDisplay (display))
            return 0;

        return previousIOErrorHandler != nullptr ? previousIOErrorHandler (display) : 0;
    }

    void addOwnDisplay (Display* display)
    {
        {
            std::lock_guard<std::mutex> lock (ownDisplaysLock);
            ownDisplays.push_back (display);
        }

        // Installed once, when the first connection opens: by then the
        // framework has set up its own, which stays behind ours.
        if (! ioErrorHandlerInstalled)
        {
            previousIOErrorHandler = XSetIOErrorHandler (handleIOError);
            ioErrorHandlerInstalled = true;
            XErrorHandlers::ownHandlersChanged();
        }
    }

    void removeOwnDisplay (Display* display)
    {
        {
            std::lock_guard<std::mutex> lock (ownDisplaysLock);
            ownDisplays.erase (std::remove (ownDisplays.begin(), ownDisplays.end(), display), ownDisplays.end());

            if (! ownDisplays.empty())
                return;
        }

        // With the last connection gone the handler goes too: the plug-in
        // build may be unloaded while its host keeps running. A handler
        // installed after ours stays.
        if (ioErrorHandlerInstalled)
        {
            const auto current = XSetIOErrorHandler (previousIOErrorHandler);

            if (current != handleIOError)
                XSetIOErrorHandler (current);

            XErrorHandlers::ownHandlersChanged();

            previousIOErrorHandler = nullptr;
            ioErrorHandlerInstalled = false;
        }
    }
}

struct X11PointerKeyboard::Connection
{
    explicit Connection (Display* d) : display (d)
    {
        addOwnDisplay (display);
        XSetIOErrorExitHandler (display, [] (Display*, void* self) { static_cast<Connection*> (self)->lost = true; }, this);

        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        hasTestExtension = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor);

        // A warp crashes Xwayland 22.1 (under weston, with every X program of
        // the session), while it takes the test extension's absolute motion
        // as a mouse's. Debian 12's Xwayland has no extension that names it:
        // a Wayland session is known by its variable.
        const auto* wayland = std::getenv ("WAYLAND_DISPLAY");
        movesByTestExtension = hasTestExtension && wayland != nullptr && *wayland != 0;

        // A key this server's keyboard lacks has keycode 0, which the test
        // extension answers with an error: such a key is never sent.
        keyCodes[0] = XKeysymToKeycode (display, XK_Up);
        keyCodes[1] = XKeysymToKeycode (display, XK_Down);
        keyCodes[2] = XKeysymToKeycode (display, XK_Return);
    }

    ~Connection()
    {
        // Closing a lost connection only frees it.
        XCloseDisplay (display);
        removeOwnDisplay (display);
    }

    Window root() const     { return DefaultRootWindow (display); }

    // Waits until the server has handled everything sent; false when the
    // connection broke on the way.
    bool sync()
    {
        XSync (display, False);
        return ! lost;
    }

    Display* const display;
    bool lost = false;
    bool hasTestExtension = false;
    bool movesByTestExtension = false;
    KeyCode keyCodes[3] {};
};

X11PointerKeyboard::X11PointerKeyboard (const char* name, Scaling s)
    : displayName (name != nullptr ? juce::String (name) : juce::String()),
      useEnvironment (name == nullptr),
      scaling (std::move (s))
{
}

X11PointerKeyboard::~X11PointerKeyboard() = default;

bool X11PointerKeyboard::isConnected() const noexcept
{
    return connection != nullptr && ! connection->lost;
}

X11PointerKeyboard::Connection* X11PointerKeyboard::connect()
{
    if (! triedToConnect)
    {
        triedToConnect = true;

        if (auto* display = XOpenDisplay (useEnvironment ? nullptr : displayName.toRawUTF8()))
            connection = std::make_unique<Connection> (display);
    }

    return isConnected() ? connection.get() : nullptr;
}

juce::Point<int> X11PointerKeyboard::toPhysical (juce::Point<int> p) const
{
    if (scaling.toPhysical)
        return scaling.toPhysical (p);

    return juce::Desktop::getInstance().getDisplays().logicalToPhysical (p.toFloat()).roundToInt();
}

juce::Point<int> X11PointerKeyboard::toLogical (juce::Point<int> p) const
{
    if (scaling.toLogical)
        return scaling.toLogical (p);

    return juce::Desktop::getInstance().getDisplays().physicalToLogical (p.toFloat()).roundToInt();
}

bool X11PointerKeyboard::getPointerPosition (juce::Point<int>& position)
{
    auto* c = connect();

    if (c == nullptr)
        return false;

    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;

    // False when the pointer is on another screen of the server, or when the
    // connection broke during the query.
    if (! XQueryPointer (c->display, c->root(), &rootReturn, &child, &rootX, &rootY, &windowX, &windowY, &mask) || c->lost)
        return false;

    position = toLogical ({ rootX, rootY });
    return true;
}

bool X11PointerKeyboard::setPointerPosition (juce::Point<int> position)
{
    auto* c = connect();

    if (c == nullptr)
        return false;

    const auto physical = toPhysical (position);

    if (c->movesByTestExtension)
        XTestFakeMotionEvent (c->display, DefaultScreen (c->display), physical.x, physical.y, CurrentTime);
    else
        XWarpPointer (c->display, None, c->root(), 0, 0, 0, 0, physical.x, physical.y);

    return c->sync();
}

bool X11PointerKeyboard::setButton (Button button, bool down)
{
    auto* c = connect();

    if (c == nullptr || ! c->hasTestExtension)
        return false;

    const unsigned int xButton = button == Button::left ? 1u : (button == Button::middle ? 2u : 3u);
    XTestFakeButtonEvent (c->display, xButton, down ? True : False, CurrentTime);
    return c->sync();
}

bool X11PointerKeyboard::turnWheel (int notches)
{
    auto* c = connect();

    if (c == nullptr || ! c->hasTestExtension)
        return false;

    // Button 4 turns away from the user, 5 towards.
    const unsigned int xButton = notches > 0 ? 4u : 5u;

    for (int i = std::abs (notches); --i >= 0;)
    {
        XTestFakeButtonEvent (c->display, xButton, True, CurrentTime);
        XTestFakeButtonEvent (c->display, xButton, False, CurrentTime);
    }

    return c->sync();
}

bool X11PointerKeyboard::moveBy (int dx, int dy)
{
    auto* c = connect();

    if (c == nullptr || ! c->hasTestExtension)
        return false;

    XTestFakeRelativeMotionEvent (c->display, dx, dy, CurrentTime);
    return c->sync();
}

bool X11PointerKeyboard::setKey (Key key, bool down)
{
    auto* c = connect();

    if (c == nullptr || ! c->hasTestExtension)
        return false;

    const auto keyCode = c->keyCodes[(int) key];

    if (keyCode == 0)
        return false;

    XTestFakeKeyEvent (c->display, keyCode, down ? True : False, CurrentTime);
    return c->sync();
}

void X11PointerKeyboard::showPointer()
{
    // X has no pointer counter to raise: a pointer is hidden per window by
    // the program that owns it (XFixes undoes only the caller's own hiding),
    // so there is nothing another program could undo.
}
