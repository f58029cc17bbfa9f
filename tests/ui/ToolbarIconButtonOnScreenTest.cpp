// A toolbar icon button under real pointer input on the virtual display:
// with a right-click callback, the right press and its release never reach
// the button; without one, the framework handles the right click as it
// handles it for any toolbar button.

#include "support/RealInput.h"
#include "widgets/ButtonStyling.h"

#include <gtest/gtest.h>

namespace
{
    // A window of its own on the screen holding one button.
    struct ButtonWindow : juce::Component
    {
        // Keeps only a reference, so the button must outlive the window.
        explicit ButtonWindow (juce::Button& b) : button (b)
        {
            addAndMakeVisible (button);
            // Setting the size calls resized(), which puts the button at (20, 20) in the window,
            // about (140, 140) on the screen, before the window is shown.
            setBounds (120, 120, 160, 80);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setVisible (true);
            toFront (false);
        }

        ~ButtonWindow() override { removeFromDesktop(); }

        void resized() override { button.setBounds (20, 20, 30, 29); }

        juce::Button& button;
    };

    struct Clicks
    {
        int clicks = 0, rightClicks = 0;
    };

    // iconButton is the same object as button, passed again by its own type because
    // juce::ToolbarButton has no onRightClick; it is null for a plain toolbar button. xButton is
    // an X button number.
    Clicks clickWith (juce::ToolbarButton& button, int xButton, ButtonStyling::ToolbarIconButton* iconButton, bool withCallback)
    {
        Clicks counted;
        button.onClick = [&counted] { ++counted.clicks; };

        if (iconButton != nullptr && withCallback)
            iconButton->onRightClick = [&counted] { ++counted.rightClicks; };

        ButtonWindow window (button);
        RealInput::settle (150);
        RealInput::clickOn (button, xButton);

        // Checked while the pointer is still over the button: a press that got through without its
        // release would leave it in buttonDown instead.
        EXPECT_EQ (button.getState(), juce::Button::buttonOver) << "the button is left hovered, not held";
        // (10, 10) is outside the window, whose corner is at (120, 120), so the next window,
        // opening at the same place, does not start with the pointer over its button.
        RealInput::moveTo ({ 10, 10 });
        RealInput::settle();
        // The lambda refers to the local counted, which ends with this call, while the button
        // lives on in the caller.
        button.onClick = nullptr;
        return counted;
    }

    std::unique_ptr<ButtonStyling::ToolbarIconButton> makeButton()
    {
        return std::make_unique<ButtonStyling::ToolbarIconButton> (1, "Record", ButtonStyling::saveIconGlyph(), 0, 30,
                                                                   nullptr, ButtonStyling::defaultButtonColour());
    }
}

TEST (ToolbarIconButtonOnScreen, RightClickCallbackSwallowsThePressAndItsRelease)
{
    ASSERT_TRUE (RealInput::isAvailable()) << "needs the virtual display with its test extension";

    constexpr int left = 1, right = 3;

    {
        SCOPED_TRACE ("right click with a callback");
        auto button = makeButton();
        const auto counted = clickWith (*button, right, button.get(), true);
        EXPECT_EQ (counted.rightClicks, 1);
        EXPECT_EQ (counted.clicks, 0);
    }

    {
        SCOPED_TRACE ("left click with a callback");
        auto button = makeButton();
        const auto counted = clickWith (*button, left, button.get(), true);
        EXPECT_EQ (counted.rightClicks, 0);
        EXPECT_EQ (counted.clicks, 1);
    }

    {
        SCOPED_TRACE ("right click without a callback: as the framework's own toolbar button");
        // The framework's own count is measured and not written in as a number, so the comparison
        // below holds whether or not it counts a right click as a click.
        juce::ToolbarButton plain (2, {}, std::make_unique<juce::DrawableRectangle>(), nullptr);
        const auto framework = clickWith (plain, right, nullptr, false);

        auto button = makeButton();
        const auto counted = clickWith (*button, right, button.get(), false);
        EXPECT_EQ (counted.clicks, framework.clicks);
        EXPECT_EQ (counted.rightClicks, 0);
    }
}
