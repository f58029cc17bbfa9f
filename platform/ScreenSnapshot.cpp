/*
 * Asks the X server whether a compositing manager runs, and copies part of the root window into an
 * image. take converts the logical area to physical pixels, clips it to the root window, fetches
 * that part and writes it pixel by pixel at its place in an image of the full area. Its connection
 * closes on return, while compositorRuns keeps one in selectionConnection.
 */
#include "ScreenSnapshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    struct Connection
    {
        Connection() : display (XOpenDisplay (nullptr)) {}
        ~Connection()    { if (display != nullptr) XCloseDisplay (display); }

        Display* const display;
    };

    // One colour channel of a pixel, by the visual's mask, as 8 bits.
    juce::uint8 channelOf (unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;

        // Expects the mask's set bits to be adjacent. Mask 0x7e0 gives shift 5 and 6 bits, so a
        // full 63 becomes 63 * 255 / 63 = 255; a 10-bit 1023 is cut to 1023 >> 2 = 255.
        int shift = 0, bits = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        while (((mask >> (shift + bits)) & 1) != 0)
            ++bits;

        const auto value = (pixel & mask) >> shift;
        return (juce::uint8) (bits >= 8 ? value >> (bits - 8) : (value * 255) / ((1ul << bits) - 1));
    }
}

ScreenSnapshot& ScreenSnapshot::current()
{
    static X11ScreenSnapshot system;
    return OverridableSeam<ScreenSnapshot>::current (system);
}

//==============================================================================
struct X11ScreenSnapshot::SelectionConnection
{
    Connection connection;
    Atom selection = None;
};

// Both are defined here, where SelectionConnection is complete, because the unique_ptr has to be
// able to delete it.
X11ScreenSnapshot::X11ScreenSnapshot() = default;
X11ScreenSnapshot::~X11ScreenSnapshot() = default;

bool X11ScreenSnapshot::compositorRuns()
{
    // Only a connection that opened is stored, so after a failure the next call tries again.
    if (selectionConnection == nullptr)
    {
        auto opened = std::make_unique<SelectionConnection>();

        // No display to read either: the window is left as it is.
        if (opened->connection.display == nullptr)
            return true;

        const auto name = "_NET_WM_CM_S" + juce::String (DefaultScreen (opened->connection.display));
        // False has the atom made if it does not exist yet, so the owner query gets a valid name
        // even when no manager ever used it.
        opened->selection = XInternAtom (opened->connection.display, name.toRawUTF8(), False);
        selectionConnection = std::move (opened);
    }

    // One round trip: the owner is whoever holds the selection now.
    return XGetSelectionOwner (selectionConnection->connection.display, selectionConnection->selection) != None;
}

juce::Image X11ScreenSnapshot::take (juce::Rectangle<int> screenArea)
{
    const auto area = juce::Desktop::getInstance().getDisplays().logicalToPhysical (screenArea);
    if (area.isEmpty())
        return {};

    Connection c;
    if (c.display == nullptr)
        return {};

    const auto root = DefaultRootWindow (c.display);
    XWindowAttributes rootAttributes {};
    if (XGetWindowAttributes (c.display, root, &rootAttributes) == 0)
        return {};

    // The server refuses an area that leaves the root window.
    const auto onScreen = area.getIntersection ({ rootAttributes.width, rootAttributes.height });
    if (onScreen.isEmpty())
        return {};

    auto* pixels = XGetImage (c.display, root, onScreen.getX(), onScreen.getY(), (unsigned int) onScreen.getWidth(),
                              (unsigned int) onScreen.getHeight(), AllPlanes, ZPixmap);
    if (pixels == nullptr)
        return {};

    // The image's own masks come first; a zero one is replaced by the root visual's.
    const auto* visual = rootAttributes.visual;
    const auto red = pixels->red_mask != 0 ? pixels->red_mask : visual->red_mask;
    const auto green = pixels->green_mask != 0 ? pixels->green_mask : visual->green_mask;
    const auto blue = pixels->blue_mask != 0 ? pixels->blue_mask : visual->blue_mask;

    // Sized to the whole area and cleared to black, which is what stays wherever the area leaves
    // the screen.
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        // An area starting at x = -10 is clipped to start at 0, so the offset is 10 and columns 0
        // to 9 stay black.
        const auto offset = onScreen.getPosition() - area.getPosition();

        for (int y = 0; y < onScreen.getHeight(); ++y)
            for (int x = 0; x < onScreen.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (pixels, x, y);
                data.setPixelColour (x + offset.x, y + offset.y,
                                     juce::Colour (channelOf (pixel, red), channelOf (pixel, green), channelOf (pixel, blue)));
            }
    }

    // XGetImage's result is ours to free; no return lies between the null check and here.
    XDestroyImage (pixels);
    return image;
}
