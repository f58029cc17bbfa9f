/*
 * Finds JUCE's pop-up menu windows on the desktop, looks up their items by accessible title, and
 * moves and clicks the real pointer on them. Waiting is done by polling in waitFor(), which runs
 * the message loop between looks, so menus can open meanwhile. choose() follows a whole path from
 * the menu bar to the final click, while pick() acts on a pop-up that is already open. The
 * component pointers handed out are not owned by the caller and are of use only while their menu
 * is open.
 */
#include "RealMenus.h"

#include "RealInput.h"

namespace RealMenus
{
    namespace
    {
        constexpr int timeoutMs = 3000, pollMs = 25;

        // A pop-up takes no release in its first 250 ms (the release of the
        // press that opened it); a little more, for a loaded machine.
        constexpr juce::uint32 popupIgnoresReleasesMs = 300;

        // Looks before it waits, so something already there is returned without delay. At the
        // limit it returns the last empty result, which for the pointers used here is null. 3000
        // ms in steps of 25 gives at most 121 looks.
        template <typename Find>
        auto waitFor (Find find)
        {
            for (int waited = 0;; waited += pollMs)
            {
                if (auto found = find(); found || waited >= timeoutMs)
                    return found;

                RealInput::settle (pollMs);
            }
        }

        void click()
        {
            RealInput::press (1);
            RealInput::settle (30);
            RealInput::release (1);
            RealInput::settle();
        }
    }

    juce::Array<juce::Component*> openWindows()
    {
        juce::Array<juce::Component*> windows;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
                windows.add (c);

        return windows;
    }

    juce::Component* waitForOpen()
    {
        // getLast() of an empty array is null, which waitFor() takes as "not yet". A pop-up that
        // was open before the call satisfies it at once.
        return waitFor ([] { return openWindows().getLast(); });
    }

    // The framework gives each item its text as its accessible title.
    juce::Component* findItem (const juce::String& text)
    {
        const auto windows = openWindows();

        // Backwards, so that when a menu and its sub-menu both hold the text, the sub-menu's item
        // is found.
        for (int i = windows.size(); --i >= 0;)
            for (auto* item : windows[i]->getChildren())
                if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                    return item;

        return nullptr;
    }

    bool pick (const juce::String& text)
    {
        auto* item = findItem (text);

        if (item == nullptr)
            return false;

        RealInput::moveTo (item->getScreenBounds().getCentre());
        // When the pop-up opened is not known here, so the full time is waited; choose() waits
        // only for what is left of it.
        RealInput::settle ((int) popupIgnoresReleasesMs);
        click();
        return true;
    }

    juce::Component* openByClick (juce::MenuBarComponent& bar, const juce::String& menuName)
    {
        auto* model = bar.getModel();
        // Relies on the bar's children being in the order of the model's names. An unknown name
        // gives index -1, and getChildComponent() answers that with null.
        auto* name = model != nullptr ? bar.getChildComponent (model->getMenuBarNames().indexOf (menuName)) : nullptr;

        if (name == nullptr)
            return nullptr;

        RealInput::clickOn (*name, 1);
        return waitForOpen();
    }

    juce::String choose (juce::MenuBarComponent& bar, const juce::StringArray& path)
    {
        if (path.size() < 2)
            return "a path needs a menu and an item";

        if (openByClick (bar, path[0]) == nullptr)
            return "the " + path[0] + " menu did not open";

        auto openedAt = juce::Time::getMillisecondCounter();

        // For { "File", "Recent", "a.wav" }, i = 1 rests on "Recent" until its sub-menu opens, and
        // i = 2 clicks "a.wav".
        for (int i = 1; i < path.size(); ++i)
        {
            auto* item = waitFor ([&] { return findItem (path[i]); });

            if (item == nullptr)
                return "no item \"" + path[i] + "\" in the open menus";

            const auto centre = item->getScreenBounds().getCentre();
            RealInput::moveTo (centre);

            if (i + 1 < path.size())
            {
                // Counted after the move but still in time: moveTo() does not run the message
                // loop, so the framework cannot have opened the sub-menu yet.
                const auto before = openWindows().size();
                auto* subMenu = waitFor ([before] { return openWindows().size() > before ? openWindows().getLast() : nullptr; });

                if (subMenu == nullptr)
                    return "the " + path[i] + " sub-menu did not open";

                // The newest pop-up has its own period of ignoring releases, so the clock starts
                // again.
                openedAt = juce::Time::getMillisecondCounter();

                // Into the sub-menu along the item's row: the pointer crosses
                // no other item of this menu, which would close the sub-menu.
                RealInput::moveTo ({ subMenu->getScreenBounds().getX() + 8, centre.y });
                RealInput::settle (30);
                continue;
            }

            RealInput::settle (40);

            // The unsigned subtraction stays right when the counter wraps. If 120 ms have passed,
            // about eight more polls of 25 ms follow.
            while (juce::Time::getMillisecondCounter() - openedAt < popupIgnoresReleasesMs)
                RealInput::settle (pollMs);

            click();
        }

        return {};
    }
}
