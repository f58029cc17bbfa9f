// The interface's questions and notices as the framework draws them, over
// the editor at 800 px and at its narrowest, on the virtual display: the
// icon lies wholly inside the window and clear of the text, the buttons and
// the fields; the text is not cut off; no alert is wider than the work area.
// With SVI_ALERT_SHOTS set to a folder, each alert is also captured there
// with the editor under it, for people to look at.

#include "support/PixelChecks.h"
#include "support/Rendering.h"
#include "support/ScopedModuleFolder.h"

#include "engine/PluginProcessor.h"
#include "ui/SelvaranPluginEditor.h"
#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace
{
    // The kind picks the call in showAndLook: question goes to ask, choice to askChoice, text to
    // askText and notice to the notices' show. A new kind needs a branch there, or it falls
    // through to ask as a plain question.
    enum class Kind { question, choice, text, notice };

    // The rows in allAlerts fill this by position, so the order of the fields matters, and a new
    // field belongs at the end with a default. Rows that stop early keep the defaults of the last
    // three fields.
    struct Alert
    {
        // Base name of the picture, also used in the failure trace. It must differ from row to
        // row: two alerts with the same name would share one picture file per width.
        const char* file;
        Kind kind;
        juce::MessageBoxIconType icon;
        juce::String title, text;
        juce::StringArray buttons;
        // Handed to the question as they are. A notice takes neither these nor the buttons.
        int width = 0, height = 0;
        // Becomes the question's returnAndEscapeKeys. The "plugin-drop" row turns it off.
        bool keys = true;
    };

    using Icon = juce::MessageBoxIconType;
    // This path has spaces, so it can be wrapped at them, unlike the result of longFolder.
    const juce::String longPath ("/home/someone/SelvaranInterface/Presets/Live Sets/2026 Autumn Tour/Encore - Strings and Pads.xml");

    // A scan folder of 390 characters, with no space to wrap at.
    juce::String longFolder (const juce::String& leaf)
    {
        // The start is 20 characters long. Ten parts of 19 characters (numbers 0 to 9) and nine of
        // 20 (10 to 18) bring it to exactly 390, where the loop ends.
        juce::String path ("/mnt/archive/someone");
        for (int i = 0; path.length() < 390; ++i)
            path << "/Sample_Libraries_" << i;
        // The end is cut to make room for the leaf, so the total stays 390 whatever the leaf's
        // length. With "/VST3" the first 385 characters stay, which turns the last part into
        // "/Sample_Librari" before the leaf is added.
        return path.substring (0, 390 - leaf.length()) + leaf;
    }

    // Each question and notice of the interface, with texts as they come.
    std::vector<Alert> allAlerts()
    {
        // Notices give an empty button list because showAndLook does not pass one on for them. The
        // two "-long" rows carry the unbroken 390-character folders, which put the width of the
        // window and the right edge of the text to the test.
        return {
            { "unsaved-changes", Kind::question, Icon::WarningIcon, "Unsaved Changes",
              "Save changes to the current preset before continuing?", { "Save", "Discard", "Cancel" } },
            { "revert-preset", Kind::question, Icon::WarningIcon, "Revert Preset",
              "Discard all unsaved changes and reload \"Encore - Strings and Pads\"?", { "Revert Changes", "Cancel" } },
            { "delete-current-preset", Kind::question, Icon::WarningIcon, "Delete Current Preset",
              "Delete preset file?\n\n" + longPath, { "Delete", "Cancel" } },
            { "replace-preset", Kind::question, Icon::WarningIcon, "Replace Preset",
              "Presets are saved as \"Encore.xml\", which already exists in\n/home/someone/SelvaranInterface/Presets\n\nReplace it?",
              { "Replace", "Cancel" } },
            { "select-shell-plugin", Kind::choice, Icon::QuestionIcon, "Select Shell Plugin",
              "This plugin file contains multiple plugins.\n\nChoose which one to load:", { "Load", "Cancel" }, 400, 300 },
            { "plugin-drop", Kind::question, Icon::QuestionIcon, "Plugin Drop",
              "Replace this tab's plugin:\nZamComp\n\nWith dropped plugin:\nZamEQ2.vst3\n\nWhat would you like to do?",
              { "Open New Tab", "Replace Plugin", "Cancel" }, 460, 250, false },
            { "clear-all-macro-mappings", Kind::question, Icon::WarningIcon, "Clear All Macro Mappings",
              "Delete all macro mappings?", { "Clear All", "Cancel" } },
            { "repair-missing-plugin", Kind::question, Icon::WarningIcon, "Repair Missing Plugin",
              "Missing plugin:\nZamComp\n\nLast known path:\n/usr/lib/vst3/ZamComp.vst3\n\nTab: Compressor",
              { "Locate", "Skip", "Cancel" } },
            { "plugin-repair-complete-question", Kind::question, Icon::InfoIcon, "Plugin Repair Complete",
              "Repaired: 1\nSkipped: 0\n\nSave the preset now?", { "Save Now", "Later" } },
            { "confirm-replacement-plugin", Kind::question, Icon::QuestionIcon, "Confirm Replacement Plugin",
              "Use this file as the replacement for:\nZamComp\n\nSelected:\n/usr/lib/vst3/ZamComp.vst3", { "Use Replacement", "Cancel" } },
            { "clear-plugin-scan-folders", Kind::question, Icon::WarningIcon, "Clear Plugin Scan Folders",
              "Remove all configured plugin scan folders?", { "Clear All", "Cancel" } },
            { "overwrite-pointer-map", Kind::question, Icon::WarningIcon, "Overwrite Pointer Map",
              "Overwrite this pointer map file?\n\nMap: ZamComp - Original\nFile: ZamComp/ZamComp - Original.xml", { "Overwrite", "Cancel" } },
            { "save-new-pointer-map", Kind::text, Icon::QuestionIcon, "Save New Pointer Map",
              "Enter a filename for the new external pointer map.\n\nExample: MySynth - Original Skin\n\n"
              "The file will be saved in the PointerMaps folder.", { "Save", "Cancel" } },
            { "overwrite-existing-pointer-map", Kind::question, Icon::WarningIcon, "Overwrite Existing Pointer Map",
              "A pointer map file with this name already exists:\n\nZamComp - Original\n\nOverwrite the existing file?",
              { "Overwrite", "Choose Another Name" } },
            { "delete-pointer-map", Kind::question, Icon::WarningIcon, "Delete Pointer Map",
              "Delete this pointer map file?\n\nMap: ZamComp - Original\nFile: ZamComp/ZamComp - Original.xml"
              "\n\nThis permanently deletes the map XML file from the PointerMaps folder.", { "Delete Map", "Cancel" } },
            { "rename-recording", Kind::text, Icon::QuestionIcon, "Rename WAV Recording",
              "Enter a new filename. The .wav extension will be retained.", { "Rename", "Cancel" } },
            { "delete-recording", Kind::question, Icon::WarningIcon, "Delete WAV Recording",
              "Move this recording to the Trash?\n\nRecording 2026-12-16 14-50-11.wav", { "Delete", "Cancel" } },
            { "file-already-exists", Kind::question, Icon::WarningIcon, "File Already Exists",
              "There's already a file called:\n\n/home/someone/SelvaranInterface/midi-monitor-log.csv\n\nAre you sure you want to overwrite it?",
              { "Overwrite", "Cancel" } },
            { "no-missing-plugins", Kind::notice, Icon::InfoIcon, "Locate Missing Plugins", "There are no unresolved missing plugins.", {} },
            { "plugin-repair-complete", Kind::notice, Icon::InfoIcon, "Plugin Repair Complete",
              "Repaired: 1\nSkipped: 0\n\nPreset was saved automatically.", {} },
            { "plugin-scan-folder-added", Kind::notice, Icon::InfoIcon, "Plugin Scan Folder Added", "Added:\n/home/someone/plugins", {} },
            { "plugin-scan-folders", Kind::notice, Icon::InfoIcon, "Plugin Scan Folders", "No plugin scan folders have been configured.", {} },
            { "plugin-scan-folder-added-long", Kind::notice, Icon::InfoIcon, "Plugin Scan Folder Added", "Added:\n" + longFolder ("/VST3"), {} },
            { "plugin-scan-folders-long", Kind::notice, Icon::InfoIcon, "Plugin Scan Folders",
              "Configured plugin scan folders:\n\n" + longFolder ("/VST3") + "\n/usr/lib/vst3\n" + longFolder ("/VST2"), {} },
            { "preset-not-found", Kind::notice, Icon::WarningIcon, "Preset Not Found", "The preset file no longer exists:\n\n" + longPath, {} },
            { "presets-backup-failed", Kind::notice, Icon::WarningIcon, "Presets Backup", "The Presets folder could not be found.", {} },
            { "presets-backup-complete", Kind::notice, Icon::InfoIcon, "Presets Backup Complete",
              "Presets backup saved:\n\n/home/someone/SelvaranInterface/Presets/Presets Backup 2026-12-16 14-50-11.zip", {} },
            { "plugin-load-failed", Kind::notice, Icon::WarningIcon, "Plugin Load Failed", "No plugin type found in file.", {} },
            { "plugin-open-failed", Kind::notice, Icon::WarningIcon, "Plugin Open Failed",
              "Selvaran could not open this plugin path:\n\n/home/someone/Downloads/NotAPlugin.vst3", {} },
            { "recording-active", Kind::notice, Icon::InfoIcon, "Recording Active", "Cancel or stop recording before deleting a completed file.", {} },
            { "invalid-recording-name", Kind::notice, Icon::WarningIcon, "Invalid Recording Name",
              "Enter a filename that does not contain any of these characters:\n\n\\  /  :  *  ?  \"  <  >  |", {} },
            { "recording-already-exists", Kind::notice, Icon::WarningIcon, "Recording Already Exists",
              "A recording named \"Take 1.wav\" already exists.", {} },
            { "export-failed", Kind::notice, Icon::WarningIcon, "Export Failed",
              "The MIDI monitor rows could not be written to:\n\n/home/someone/SelvaranInterface/midi-monitor-log.csv", {} },
            { "audio-recording-failed", Kind::notice, Icon::WarningIcon, "Audio Recording Failed", "No audio device is running.", {} },
            { "midi-output", Kind::notice, Icon::WarningIcon, "MIDI Output",
              "SVI could not open the selected MIDI output. It may already be in use by another application.", {} },
        };
    }

    // The frontmost alert that is showing, or null. The timer takes null to mean that it should
    // wait for another tick.
    juce::AlertWindow* findAlert()
    {
        auto& desktop = juce::Desktop::getInstance();
        // The desktop keeps its windows from back to front, so counting down meets the front one
        // first. With no windows the loop body does not run.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                if (alert->isShowing())
                    return alert;
        return nullptr;
    }

    // What the alert shows, read from its pixels: the icon's are tinted
    // (red for a warning, cyan otherwise), the text's are light. Children
    // (buttons, fields) are left out of both; the field labels the alert draws
// itself count as text.
    struct Seen
    {
        // Set by look alone. It stays false when the wait ran out, and then the other fields mean
        // nothing, so it has to be checked first.
        bool found = false;
        // The first two are in screen coordinates, while icon and text are in the alert's own, as
        // are the children below. The two sets must not be compared with each other.
        juce::Rectangle<int> screenBounds, workArea, icon, text;
        juce::Array<juce::Rectangle<int>> children;
        int width = 0, height = 0;
        bool iconAtEdge = false;
        int textInIcon = 0;   // light pixels within the icon's bounds
    };

    // Pixel positions are compared directly with the children's bounds, so the rendered image has
    // to have one pixel per component unit. The warning flag chooses which tint counts as the
    // icon.
    Seen look (juce::AlertWindow& alert, bool warning)
    {
        Seen seen;
        seen.found = true;
        seen.screenBounds = alert.getScreenBounds();
        // The lookup gives null only when there are no displays at all, which the test rules out
        // with its first assertion.
        seen.workArea = juce::Desktop::getInstance().getDisplays().getDisplayForRect (seen.screenBounds)->userArea;
        seen.width = alert.getWidth();
        seen.height = alert.getHeight();

        // Pixels under a listed child are skipped in the scan. A label left in this list would
        // hide the words beneath it from the text checks, and would count as a part that the icon
        // must stay clear of.
        for (auto* child : alert.getChildren())
            if (child->isVisible() && child->getWidth() > 0 && ! dynamic_cast<juce::Label*> (child))
                seen.children.add (child->getBounds());

        const auto image = Rendering::renderComponent (alert);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        // An icon pixel within this many pixels of a side counts as cut off. In an image 400 wide
        // those are columns 0 to 2 and 397 to 399.
        constexpr int edge = 3;
        // Kept until the scan ends, because the icon's bounds go on growing while it runs and
        // cannot be tested against before that.
        std::vector<juce::Point<int>> lightPixels;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const juce::Point<int> p (x, y);
                // Without this, a tinted button or the text in a field would be added to the
                // icon's or the message's bounds.
                if (std::any_of (seen.children.begin(), seen.children.end(), [p] (auto r) { return r.contains (p); }))
                    continue;

                const auto c = pixels.getPixelColour (x, y);
                const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
                // The tint is judged by the distance between channels, so greys and white never
                // match. For a warning (220, 80, 60) is tinted, as red leads both others by more
                // than 50. Otherwise (60, 200, 220) is, as green and blue both lead red by more
                // than 40.
                const auto tinted = warning ? (r > g + 50 && r > b + 50) : (g > r + 40 && b > r + 40);
                // The darkest channel decides, so (200, 200, 140) is not light. A pixel can be
                // both: in a warning (255, 200, 200) is tinted as well as light, and it goes to
                // the icon because that is tested first.
                const auto light = juce::jmin (r, g, b) > 150;
                const juce::Rectangle<int> dot (x, y, 1, 1);

                if (tinted)
                {
                    // This is the box around all tinted pixels, wherever they lie. With pixels
                    // from x 20 to 79 it spans 20 to 80, and one more at x 300 would stretch it to
                    // 301 and over the text.
                    seen.icon = seen.icon.isEmpty() ? dot : seen.icon.getUnion (dot);
                    if (x < edge || y < edge || x >= image.getWidth() - edge || y >= image.getHeight() - edge)
                        seen.iconAtEdge = true;
                }
                else if (light)
                {
                    seen.text = seen.text.isEmpty() ? dot : seen.text.getUnion (dot);
                    lightPixels.push_back (p);
                }
            }
        }

        // The icon's box is final here, so light pixels that were scanned before its last rows are
        // counted too.
        for (const auto& p : lightPixels)
            seen.textInIcon += seen.icon.contains (p) ? 1 : 0;

        return seen;
    }

    // Runs fn on the alert once it shows, then closes it; gives up after a
    // long while so that a prompt nobody answers cannot hang the run.
    struct WhenShown : private juce::Timer
    {
        // Called at most once, from the timer, while the alert is still open.
        std::function<void (juce::AlertWindow&)> fn;
        // waited is in milliseconds, added up by ticks and not measured. The other two count
        // ticks: those on which the alert was ready, and how many of these to let pass.
        int waited = 0, shown = 0, ticksBeforeLooking = 0;
        // Means that the waiting is over, also when it timed out and fn was not called.
        bool done = false;

        // The timer starts here, before the alert is asked for, because a question that blocks its
        // caller leaves no later chance to start it.
        WhenShown (std::function<void (juce::AlertWindow&)> f, int ticks) : fn (std::move (f)), ticksBeforeLooking (ticks) { startTimer (20); }
        ~WhenShown() override { stopTimer(); }

        void timerCallback() override
        {
            waited += 20;
            auto* alert = findAlert();

            // The alert is closed by ending its modal state, so it must have entered it first. A
            // width of 0 means that it has no layout to look at yet.
            if (alert != nullptr && alert->isCurrentlyModal() && alert->getWidth() > 0)
            {
                // A picture for people waits until the window has drawn
                // itself on the display; the checks read its own pixels.
                if (shown++ < ticksBeforeLooking)
                    return;

                // Stopped before fn runs, so that messages handled during fn cannot bring this
                // callback in a second time. The alert is closed last because fn needs it on the
                // display.
                stopTimer();
                fn (*alert);
                done = true;
                alert->exitModalState (0);
            }
            else if (waited > 10000)
            {
                stopTimer();
                done = true;
                if (alert != nullptr)
                    alert->exitModalState (0);
            }
        }
    };

    // Shows one alert, lets the timer look at it and close it, and returns what was seen. An empty
    // shot means no picture. The parent is the component the alert is shown over.
    Seen showAndLook (const Alert& a, juce::Component& parent, const juce::File& shot)
    {
        Seen seen;
        // The callback holds references to seen and the arguments. seen is declared before the
        // timer object and so outlives it.
        WhenShown when ([&] (juce::AlertWindow& alert)
        {
            // Only warnings are looked for in red; question and info icons are both looked for in
            // cyan.
            seen = look (alert, a.icon == Icon::WarningIcon);
            if (shot != juce::File())
            {
                // The picture for people shows the alert as it draws itself.
                juce::Image screen;
                // A failure here leaves just this callback. The timer still closes the alert
                // afterwards, and seen is already filled.
                ASSERT_TRUE (Rendering::captureScreen (screen).wasOk());
                EXPECT_TRUE (PixelChecks::showsAsDrawn (screen, alert, 8, alert.getWidth()));
                EXPECT_TRUE (Rendering::writePng (screen, shot).wasOk()) << shot.getFullPathName();
            }
        }, shot == juce::File() ? 0 : 10);

        if (a.kind == Kind::notice)
        {
            UiServices::Notice notice;
            notice.icon = a.icon;
            notice.title = a.title;
            notice.text = a.text;
            notice.parent = &parent;
            UiServices::notices().show (notice);

            // The timer fires only while messages are dispatched, so this loop runs them until it
            // is done. Its 600 rounds of 20 ms make 12 seconds, longer than the timer's own limit
            // of 10, so the timer gives up first.
            for (int i = 0; i < 600 && ! when.done; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

            // Otherwise findAlert could come upon this box again while the next alert is awaited.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the closed box goes
            return seen;
        }

        // Sets what the three kinds of question share; choice and text questions add their own
        // fields after it.
        auto fill = [&] (UiServices::Question& q)
        {
            q.icon = a.icon;
            q.title = a.title;
            q.text = a.text;
            q.buttons = a.buttons;
            q.parent = &parent;
            q.width = a.width;
            q.height = a.height;
            q.returnAndEscapeKeys = a.keys;
        };

        // The ask calls below have to last until the alert is closed: the timer object goes when
        // this function returns, and nothing here dispatches messages for it. The answers are
        // ignored, as only the layout matters.
        if (a.kind == Kind::choice)
        {
            UiServices::ChoiceQuestion q;
            fill (q);
            q.choiceName = "pluginChoice";
            q.choiceLabel = "Plugin:";
            q.items = { "Maker - One [FX] [VST3]", "Maker - Two [Synth] [VST3]" };
            UiServices::prompts().askChoice (q);
        }
        else if (a.kind == Kind::text)
        {
            UiServices::TextQuestion q;
            fill (q);
            q.fieldName = "name";
            q.fieldLabel = "Filename:";
            q.initialText = "ZamComp - Original";
            UiServices::prompts().askText (q);
        }
        else
        {
            UiServices::Question q;
            fill (q);
            UiServices::prompts().ask (q);
        }

        return seen;
    }
}

TEST (AlertLayoutOnScreen, EveryAlertShowsItsIconWhollyAndClearOfTextAndButtons)
{
    ASSERT_TRUE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr) << "needs a display";

    // The order of these three matters: they are destroyed in reverse, the editor before its
    // processor and the folder last.
    TestHelpers::ScopedModuleFolder folder;
    SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
    auto editor = std::make_unique<SelvaranPluginEditor> (processor, nullptr);
    // The editor needs a window of its own to have a place on the screen for the alerts to lie
    // over.
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);

    const auto* shotsVariable = std::getenv ("SVI_ALERT_SHOTS");
    // An unset or empty variable gives an empty File, which stands for no pictures from here on.
    // The folder should be an absolute path, as juce::File expects.
    const auto shots = shotsVariable != nullptr && *shotsVariable != 0 ? juce::File (juce::String::fromUTF8 (shotsVariable)) : juce::File();
    if (shots != juce::File())
        shots.createDirectory();

    for (const int width : { 800, SelvaranPluginEditor::minimumWidth })
    {
        editor->setBounds (60, 60, width, 480);
        // Lets the window take its new size before an alert is placed over it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        for (const auto& a : allAlerts())
        {
            SCOPED_TRACE (juce::String (a.file) + " over " + juce::String (width) + " px");
            // The width is part of the name, as in "unsaved-changes-800.png", so the second round
            // does not write over the first.
            const auto shot = shots == juce::File() ? juce::File() : shots.getChildFile (juce::String (a.file) + "-" + juce::String (width) + ".png");
            const auto seen = showAndLook (a, *editor, shot);

            ASSERT_TRUE (seen.found);
            EXPECT_TRUE (seen.workArea.contains (seen.screenBounds)) << seen.screenBounds.toString() << " in " << seen.workArea.toString();
            // An empty box intersects nothing and holds no pixels, so the icon checks below would
            // pass without an icon.
            ASSERT_FALSE (seen.icon.isEmpty());
            EXPECT_FALSE (seen.iconAtEdge) << "icon cut off: " << seen.icon.toString();
            EXPECT_EQ (seen.textInIcon, 0) << "text over the icon " << seen.icon.toString();

            // Stays at the alert's height when no child reaches the bottom quarter; the text may
            // then go down to the lower edge.
            int firstButtonTop = seen.height;
            for (const auto& child : seen.children)
            {
                EXPECT_FALSE (seen.icon.intersects (child)) << "icon " << seen.icon.toString() << ", part " << child.toString();
                EXPECT_TRUE (juce::Rectangle<int> (seen.width, seen.height).contains (child)) << "part cut off: " << child.toString();
                // Tells buttons from fields by position. In an alert 200 high, a child ending at
                // 180 is past 150 and counts as a button, while a field ending at 140 does not.
                // The topmost such child sets the limit for the text.
                if (child.getBottom() > seen.height * 3 / 4)
                    firstButtonTop = juce::jmin (firstButtonTop, child.getY());
            }

            // getRight lies one past the last light pixel. In an alert 400 wide, text whose last
            // pixel is at x 395 gives 396 and passes; one at 396 gives 397 and fails.
            EXPECT_LT (seen.text.getRight(), seen.width - 3) << "text cut off at the right: " << seen.text.toString();
            // Equality is allowed because the bottom is exclusive too: text ending at 150 and a
            // button starting at 150 touch but do not overlap.
            EXPECT_LE (seen.text.getBottom(), firstButtonTop) << "text runs into the buttons: " << seen.text.toString();
        }
    }

    // Has to come while the editor still exists, so that the processor does not keep it as its
    // active editor once the end of the scope destroys it.
    processor.editorBeingDeleted (editor.get());
}
