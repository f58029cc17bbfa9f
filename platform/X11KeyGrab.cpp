// The framework's display connection, which makes the windows grabbed on.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "X11KeyGrab.h"
#include "X11EventQueue.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <vector>

namespace
{
    // X's KeyPress event type, a name the framework's header takes back.
    constexpr int keyPressEvent = 2;
}

struct X11KeyGrab::Connection
{
    Connection (Display* d, std::function<void()> press) : display (d), onPress (std::move (press))
    {
        // A lost server must not end the process from here: the framework's
        // own connection tells the program.
        XSetIOErrorExitHandler (display, [] (Display*, void* self) { static_cast<Connection*> (self)->lost = true; }, this);
    }

    ~Connection()
    {
        if (registered)
            juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));

        XCloseDisplay (display);
    }

    // Every variant of the modifiers the lock keys add: a grab matches the
    // modifier state exactly.
    std::vector<unsigned int> modifierVariants (unsigned int modifiers) const
    {
        unsigned int locks[3] { LockMask, maskOf (XK_Num_Lock), maskOf (XK_Scroll_Lock) };
        std::vector<unsigned int> variants { modifiers };

        for (const auto lock : locks)
        {
            if (lock == 0 || (lock & modifiers) != 0)
                continue;

            const auto count = variants.size();
            for (size_t i = 0; i < count; ++i)
                variants.push_back (variants[i] | lock);
        }

        return variants;
    }

    // The modifier bit a key is mapped to, or 0.
    unsigned int maskOf (KeySym sym) const
    {
        const auto code = XKeysymToKeycode (display, sym);
        auto* map = XGetModifierMapping (display);
        unsigned int mask = 0;

        if (map != nullptr && code != 0)
            for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
                for (int i = 0; i < map->max_keypermod; ++i)
                    if (map->modifiermap[modifier * map->max_keypermod + i] == code)
                        mask = 1u << modifier;

        if (map != nullptr)
            XFreeModifiermap (map);

        return mask;
    }

    void grab (::Window target, bool take)
    {
        for (const auto variant : modifierVariants (modifiers))
        {
            if (take)
                XGrabKey (display, keyCode, variant, target, False, GrabModeAsync, GrabModeAsync);
            else
                XUngrabKey (display, keyCode, variant, target);
        }
    }

    // Message thread, when the connection has something to read.
    static void readEvents (const std::weak_ptr<Connection>& weak)
    {
        // Kept open until the events are read, even if a press's handler
        // ends the grab.
        const auto self = weak.lock();

        while (self != nullptr && ! self->lost && ! self->closing && XPending (self->display) > 0)
        {
            XEvent event;
            XNextEvent (self->display, &event);

            if (event.type == keyPressEvent && event.xkey.keycode == self->keyCode && self->onPress != nullptr)
                self->onPress();
        }
    }

    Display* const display;
    const std::function<void()> onPress;
    KeyCode keyCode = 0;
    unsigned int modifiers = 0;
    bool registered = false, lost = false, closing = false;
};

X11KeyGrab::X11KeyGrab (const juce::KeyPress& k, std::function<void()> press)
    : key (k), onPress (std::move (press))
{
}

X11KeyGrab::~X11KeyGrab()
{
    // The grabs end with the connection.
    if (connection != nullptr)
        connection->closing = true;
}

bool X11KeyGrab::setWindow (unsigned long newWindow)
{
    if (newWindow == window)
        return connection != nullptr && newWindow != 0;

    if (connection == nullptr && newWindow != 0)
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;

        auto opened = std::make_shared<Connection> (display, onPress);
        const auto character = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
        // Latin-1 characters are their own key symbols.
        opened->keyCode = character >= 0x20 && character <= 0xff ? XKeysymToKeycode (display, (KeySym) character) : 0;

        if (opened->keyCode == 0)
            return false;

        const auto mods = key.getModifiers();
        opened->modifiers = (mods.isCtrlDown() ? ControlMask : 0u) | (mods.isShiftDown() ? ShiftMask : 0u)
                          | (mods.isAltDown() ? Mod1Mask : 0u);

        juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display),
                                                  [weak = std::weak_ptr<Connection> (opened)] (int) { Connection::readEvents (weak); });
        opened->registered = true;
        connection = std::move (opened);
    }

    if (connection == nullptr || connection->lost)
        return false;

    // A window just made may still wait in the framework's buffer. The
    // round trip may queue the framework's events unseen: it is told.
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* own = system->getDisplay())
        {
            {
                const juce::XWindowSystemUtilities::ScopedXLock lock;
                XSync (own, False);
            }
            X11EventQueue::wakeIfEventsWait();
        }

    if (window != 0)
        connection->grab ((::Window) window, false);

    window = newWindow;

    if (window != 0)
        connection->grab ((::Window) window, true);

    XSync (connection->display, False);
    return window != 0 && ! connection->lost;
}
