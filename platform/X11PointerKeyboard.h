#pragma once

#include "platform/PointerKeyboard.h"

#include <functional>
#include <memory>

// The X11 desktop's pointer and keyboard. The test extension (XTest) presses
// buttons and keys, turns the wheel (buttons 4 and 5, one press and release
// per notch) and moves relatively; absolute moves warp the pointer, except on
// a Wayland session (WAYLAND_DISPLAY set), where Xwayland takes them as the
// test extension's motion. Each call waits until the server has done it.
//
// It opens a connection of its own on its first call, so constructing it
// needs no display. Without a display every call fails. When its connection
// is lost, Xlib would end the process; this layer keeps it alive instead and
// every later call fails without touching the connection again.
class X11PointerKeyboard : public PointerKeyboard
{
public:
    // Logical to physical screen pixels and back; empty functions use the
    // framework's displays (the identity at a scale of 1).
    struct Scaling
    {
        std::function<juce::Point<int> (juce::Point<int>)> toPhysical, toLogical;
    };

    // A null name takes the DISPLAY environment variable.
    explicit X11PointerKeyboard (const char* displayName = nullptr, Scaling scaling = {});
    ~X11PointerKeyboard() override;

    bool getPointerPosition (juce::Point<int>& position) override;
    bool setPointerPosition (juce::Point<int> position) override;
    bool setButton (Button button, bool down) override;
    bool turnWheel (int notches) override;
    bool moveBy (int dx, int dy) override;
    bool setKey (Key key, bool down) override;
    void showPointer() override;

    // False before the first call, without a display, and once the connection is lost.
    bool isConnected() const noexcept;

private:
    struct Connection;

    Connection* connect();
    juce::Point<int> toPhysical (juce::Point<int>) const;
    juce::Point<int> toLogical (juce::Point<int>) const;

    const juce::String displayName;
    const bool useEnvironment;
    const Scaling scaling;
    std::unique_ptr<Connection> connection;
    bool triedToConnect = false;

    JUCE_DECLARE_NON_COPYABLE (X11PointerKeyboard)
};
