#include "RealInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace RealInput
{
    namespace
    {
        Display* display()
        {
            // Our own connection, kept for the process: the framework's is its own.
            static Display* d = XOpenDisplay (nullptr);
            return d;
        }

        void flush()
        {
            XSync (display(), False);
        }
    }

    bool isAvailable()
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return display() != nullptr && XTestQueryExtension (display(), &eventBase, &errorBase, &major, &minor);
    }

    void moveTo (juce::Point<int> screenPosition)
    {
        const auto scale = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale;
        XTestFakeMotionEvent (display(), -1, juce::roundToInt (screenPosition.x * scale),
                              juce::roundToInt (screenPosition.y * scale), CurrentTime);
        flush();
    }

    void press (int button)
    {
        XTestFakeButtonEvent (display(), (unsigned int) button, True, CurrentTime);
        flush();
    }

    void release (int button)
    {
        XTestFakeButtonEvent (display(), (unsigned int) button, False, CurrentTime);
        flush();
    }

    void tapKey (const char* keySymbol, std::initializer_list<const char*> modifiers)
    {
        const auto keyCode = [] (const char* name) { return XKeysymToKeycode (display(), XStringToKeysym (name)); };

        for (auto* m : modifiers)
            XTestFakeKeyEvent (display(), keyCode (m), True, CurrentTime);
        XTestFakeKeyEvent (display(), keyCode (keySymbol), True, CurrentTime);
        XTestFakeKeyEvent (display(), keyCode (keySymbol), False, CurrentTime);
        for (auto it = std::rbegin (modifiers); it != std::rend (modifiers); ++it)
            XTestFakeKeyEvent (display(), keyCode (*it), False, CurrentTime);
        flush();
    }

    void clickOn (juce::Component& component, int button)
    {
        moveTo (component.getScreenBounds().getCentre());
        settle (30);
        press (button);
        settle (30);
        release (button);
        settle();
    }

    void settle (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    void takeFocus (juce::Component& window)
    {
        window.toFront (true);
        moveTo (window.getScreenBounds().getCentre());
        settle (100);
    }
}
