#pragma once

#include "platform/PointerKeyboard.h"

// A pointer and keyboard for tests: records every call as a line of text,
// and reports a pointer that follows its own moves (or not, or cannot be
// read at all) as the test sets it.
class RecordingPointerKeyboard : public PointerKeyboard
{
public:
    juce::StringArray calls;                // e.g. "warp 200,100", "left down", "wheel 3", "move 0,-2", "enter up"
    juce::Point<int> pointer;               // what getPointerPosition reports
    bool readable = true;                   // false: every read fails
    bool followsMoves = true;               // warps and relative moves change `pointer`
    int timesShown = 0;

    bool getPointerPosition (juce::Point<int>& position) override
    {
        if (! readable)
            return false;

        position = pointer;
        return true;
    }

    bool setPointerPosition (juce::Point<int> position) override
    {
        calls.add ("warp " + juce::String (position.x) + "," + juce::String (position.y));

        if (followsMoves)
            pointer = position;

        return true;
    }

    bool setButton (Button button, bool down) override
    {
        static const char* const names[] = { "left", "middle", "right" };
        calls.add (juce::String (names[(int) button]) + (down ? " down" : " up"));
        return true;
    }

    bool turnWheel (int notches) override
    {
        calls.add ("wheel " + juce::String (notches));
        return true;
    }

    bool moveBy (int dx, int dy) override
    {
        calls.add ("move " + juce::String (dx) + "," + juce::String (dy));

        if (followsMoves)
            pointer += { dx, dy };

        return true;
    }

    bool setKey (Key key, bool down) override
    {
        static const char* const names[] = { "cursorUp", "cursorDown", "enter" };
        calls.add (juce::String (names[(int) key]) + (down ? " down" : " up"));
        return true;
    }

    void showPointer() override     { ++timesShown; }

    // The calls so far, emptied.
    juce::StringArray take()
    {
        auto result = calls;
        calls.clear();
        return result;
    }
};
