// The MIDI monitor with a real processor: messages go in through its
// processBlock and come out of its monitor ring into the table.
#include "support/FakeUiServices.h"
#include "support/Rendering.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "engine/SettingsStore.h"
#include "tools/VstMidiMonitorComponent.h"
#include "tools/VstMidiMonitorWindow.h"

#include <gtest/gtest.h>

namespace
{
    // These tests drive the MIDI monitor from the processor's audio callback through to its table,
    // clipboard text, exported files and stored settings. A fixture owns the processor, the
    // settings, the fake dialogs and the monitor; messages go in through send() and reach the rows
    // only when the test calls timerCallback() itself. Clicks need settle() after them before
    // their effect can be checked. Settings have to be in place before make(), because the
    // component takes its filters and column widths from them when it is built. Row building and
    // CSV quoting are static and are tested without the processor.
    juce::MidiMessage raw (std::initializer_list<int> bytes)
    {
        std::vector<juce::uint8> data;
        for (auto b : bytes)
            data.push_back ((juce::uint8) b);
        return juce::MidiMessage (data.data(), (int) data.size());
    }

    // A click runs through the message loop.
    void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); }

    // Owns everything a monitor test needs. The monitor starts out null, so toggle(), button() and
    // any use of the monitor need make() first.
    struct MonitorFixture
    {
        // The members are built in this order and destroyed in reverse, so the module folder and
        // the fake services are in place before the processor and the settings are constructed,
        // and outlast them.
        TestHelpers::ScopedModuleFolder module;
        TestHelpers::ScopedFakeUiServices services;
        SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
        SettingsStore settings;
        std::unique_ptr<VstMidiMonitorComponent> monitor;

        MonitorFixture()
        {
            // The block size matches the 512 samples that send() passes to processBlock.
            processor.prepareToPlay (48000.0, 512);
        }

        ~MonitorFixture()
        {
            // The monitor refers to the processor, so it goes before releaseResources(). Left to
            // member destruction it would still be alive during that call, since members are
            // destroyed only after this body.
            monitor.reset();
            processor.releaseResources();
        }

        // Builds the monitor from the settings as they are now; later changes to the settings
        // object are not what the filter and width tests look at. Calling it again would replace
        // the monitor and leave earlier references dangling.
        VstMidiMonitorComponent& make()
        {
            monitor = std::make_unique<VstMidiMonitorComponent> (processor, settings);
            // With the timer running, a settle() could drain the ring between send() and the
            // check, and the row counts would depend on timing.
            monitor->stopTimer(); // the test drains by hand
            monitor->setSize (1000, 500);
            return *monitor;
        }

        // Plays the messages as one block of silent stereo audio. They stay in the processor's
        // ring until the monitor's timerCallback() or drainMonitorFifo() takes them out.
        void send (const std::vector<juce::MidiMessage>& messages)
        {
            juce::AudioBuffer<float> audio (2, 512);
            audio.clear();
            juce::MidiBuffer midi;
            int position = 0;
            // Four messages share each sample position, so 400 of them occupy positions 0 to 99.
            // The clamp keeps longer lists inside the 512-sample block, and MidiBuffer keeps
            // events of equal position in the order they were added, so the order sent is the
            // order received.
            for (const auto& m : messages)
                midi.addEvent (m, juce::jmin (511, position++ / 4));
            processor.processBlock (audio, midi);
        }

        // Finds a toggle by its visible text among the monitor's direct children, so a renamed
        // label breaks the tests here. A missing one throws, which GoogleTest reports as a
        // failure, instead of handing back a null to dereference.
        juce::ToggleButton& toggle (const juce::String& text)
        {
            for (auto* c : monitor->getChildren())
                if (auto* t = dynamic_cast<juce::ToggleButton*> (c); t != nullptr && t->getButtonText() == text)
                    return *t;
            throw std::runtime_error ("no toggle " + text.toStdString());
        }

        // Works like toggle(), but since ToggleButton derives from Button it would also match a
        // toggle with that text; the first child that fits wins.
        juce::Button& button (const juce::String& text)
        {
            for (auto* c : monitor->getChildren())
                if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == text)
                    return *b;
            throw std::runtime_error ("no button " + text.toStdString());
        }
    };
}

//==============================================================================
TEST (MidiMonitor, ClassifiesEveryKindOfMessage)
{
    // One message with the row expected from it. Columns that do not apply to a kind of message
    // hold "-".
    struct Case
    {
        juce::MidiMessage message;
        const char* type;
        const char* ch;
        const char* data1;
        const char* data2;
        const char* description; // null: the framework's text
        juce::uint32 colour;
        // Each named category is a single bit, from 1 for notes to 256 for system common, while a
        // message of no known kind gets 0. Note On and Note Off share a bit, as do Aftertouch and
        // Ch Pressure.
        int category;
        const char* rawHex;
    };

    // Boundaries matter here. A note-on with velocity 0 counts as Note Off, and controllers 6 and
    // 99 are NRPN/RPN while 7 and 102 stay CC. A pitch bend joins its two 7-bit halves, so E0 7F
    // 7F gives 127 + 127 * 128 = 16383. The SysEx size leaves out F0 and a closing F7: the ten
    // bytes of the first case count as 8, a lone F0 as 0, and the unterminated F0 01 02 as 2.
    const Case cases[] = {
        { juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), "Note On", "3", "60", "100", nullptr, 0xff008000, 1, "92 3C 64" },
        { raw ({ 0x90, 61, 0 }), "Note Off", "1", "61", "0", nullptr, 0xffff0000, 1, "90 3D 00" },
        { juce::MidiMessage::noteOff (16, 62, (juce::uint8) 64), "Note Off", "16", "62", "64", nullptr, 0xffff0000, 1, "8F 3E 40" },
        { juce::MidiMessage::controllerEvent (1, 99, 5), "NRPN/RPN", "1", "99", "5", nullptr, 0xffffa500, 8, "B0 63 05" },
        { juce::MidiMessage::controllerEvent (2, 6, 127), "NRPN/RPN", "2", "6", "127", nullptr, 0xffffa500, 8, "B1 06 7F" },
        { juce::MidiMessage::controllerEvent (1, 7, 100), "CC", "1", "7", "100", nullptr, 0xffffff00, 4, "B0 07 64" },
        { juce::MidiMessage::controllerEvent (1, 102, 1), "CC", "1", "102", "1", nullptr, 0xffffff00, 4, "B0 66 01" },
        { juce::MidiMessage::pitchWheel (1, 0), "Pitch Bend", "1", "0", "-", nullptr, 0xff00ffff, 2, "E0 00 00" },
        { juce::MidiMessage::pitchWheel (1, 16383), "Pitch Bend", "1", "16383", "-", nullptr, 0xff00ffff, 2, "E0 7F 7F" },
        { juce::MidiMessage::aftertouchChange (4, 60, 33), "Aftertouch", "4", "60", "33", nullptr, 0xffffa500, 32, "A3 3C 21" },
        { juce::MidiMessage::channelPressureChange (5, 44), "Ch Pressure", "5", "44", "-", nullptr, 0xffffa500, 32, "D4 2C" },
        { juce::MidiMessage::programChange (6, 12), "Program", "6", "12", "-", nullptr, 0xff800080, 16, "C5 0C" },
        { raw ({ 0xf0, 1, 2, 3, 4, 5, 6, 7, 0x7e, 0xf7 }), "SysEx", "-", "8 bytes", "-", "System Exclusive", 0xff808080, 64,
          "F0 01 02 03 04 05 06 07 7E F7" },
        { raw ({ 0xf0 }), "SysEx", "-", "0 bytes", "-", "System Exclusive", 0xff808080, 64, "F0" },
        { raw ({ 0xf0, 1, 2 }), "SysEx", "-", "2 bytes", "-", "System Exclusive", 0xff808080, 64, "F0 01 02" },
        { raw ({ 0xf1, 0x11 }), "System", "-", "-", "-", "MIDI Time Code Quarter Frame", 0xffadd8e6, 256, "F1 11" },
        { raw ({ 0xf2, 1, 2 }), "System", "-", "-", "-", "Song Position Pointer", 0xffadd8e6, 256, "F2 01 02" },
        { raw ({ 0xf3, 4 }), "System", "-", "-", "-", "Song Select", 0xffadd8e6, 256, "F3 04" },
        { raw ({ 0xf6 }), "System", "-", "-", "-", "Tune Request", 0xffadd8e6, 256, "F6" },
        { raw ({ 0xf8 }), "Realtime", "-", "-", "-", "MIDI Clock", 0xffffa500, 128, "F8" },
        { raw ({ 0xfa }), "Realtime", "-", "-", "-", "Start", 0xff008000, 128, "FA" },
        { raw ({ 0xfb }), "Realtime", "-", "-", "-", "Continue", 0xffadff2f, 128, "FB" },
        { raw ({ 0xfc }), "Realtime", "-", "-", "-", "Stop", 0xffff0000, 128, "FC" },
        { raw ({ 0xfe }), "Realtime", "-", "-", "-", "Active Sensing", 0xffffff00, 128, "FE" },
        { raw ({ 0xff }), "Realtime", "-", "-", "-", "System Reset", 0xffff0000, 128, "FF" },
        { raw ({ 0xf9 }), "Other", "-", "-", "-", nullptr, 0xffffffff, 0, "F9" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rawHex);
        // The row is built straight from the message, with the source name passed in; no ring or
        // component takes part.
        const auto row = VstMidiMonitorComponent::makeMidiMonitorRow (c.message, "Host MIDI");
        EXPECT_EQ (row.type, c.type);
        EXPECT_EQ (row.ch, c.ch);
        EXPECT_EQ (row.data1, c.data1);
        EXPECT_EQ (row.data2, c.data2);
        EXPECT_EQ (row.description, c.description != nullptr ? juce::String (c.description) : c.message.getDescription());
        EXPECT_EQ (row.colour, c.colour);
        EXPECT_EQ (row.category, c.category);
        EXPECT_EQ (row.rawHex, c.rawHex);
        // The status keeps the channel bits: a note-on for channel 3 gives 0x92, which is 146, not
        // 0x90.
        EXPECT_EQ (row.status, (int) c.message.getRawData()[0]);
        EXPECT_EQ (row.source, "Host MIDI");
        // The time depends on when the row was made, so only its length can be fixed.
        EXPECT_EQ (row.time.length(), 8);
    }
}

TEST (MidiMonitor, MessagesSentThroughTheProcessorAppearInTheTable)
{
    MonitorFixture f;
    auto& monitor = f.make();
    f.send ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), juce::MidiMessage::controllerEvent (2, 7, 3) });
    // Takes the place of the stopped timer: it moves what processBlock left in the ring into the
    // rows and updates the table.
    monitor.timerCallback();

    // The table's row count is compared as well as the list, because the header and the rows could
    // disagree if the table were not told of the change. Rows stand oldest first.
    ASSERT_EQ (monitor.getVisibleRows().size(), 2);
    EXPECT_EQ (monitor.getTable().getNumRows(), 2);
    EXPECT_EQ (monitor.getVisibleRows()[0].type, "Note On");
    EXPECT_EQ (monitor.getVisibleRows()[1].type, "CC");
    EXPECT_EQ (monitor.getVisibleRows()[1].source, "Host MIDI");
}

TEST (MidiMonitor, KeepsTheNewestThousandRowsOverSeveralDrains)
{
    MonitorFixture f;
    auto& monitor = f.make();

    // Each batch fits the ring (511); 1,200 in all, numbered by controller and value.
    for (int batch = 0; batch < 3; ++batch)
    {
        std::vector<juce::MidiMessage> messages;
        for (int i = 0; i < 400; ++i)
        {
            // A running number across the batches, split so that both parts fit MIDI data bytes:
            // 1199 becomes controller 20 + 9 = 29 with value 47. Controllers 20 to 29 also stay
            // clear of the numbers that are classed as NRPN/RPN.
            const auto n = batch * 400 + i;
            messages.push_back (juce::MidiMessage::controllerEvent (1, 20 + n / 128, n % 128));
        }
        f.send (messages);
        // Draining after each batch is needed, since 1,200 messages at once would overrun the ring
        // and the test would measure that loss instead of the row limit.
        monitor.timerCallback();
    }

    const auto& rows = monitor.getAllRows();
    ASSERT_EQ (rows.size(), 1000);
    // Reverses the split above: controller 29 and value 47 give 9 * 128 + 47 = 1199.
    auto numberOf = [] (const MidiMonitorRow& r) { return (r.data1.getIntValue() - 20) * 128 + r.data2.getIntValue(); };
    // Of 1,200 rows the oldest 200, numbered 0 to 199, are dropped, so the list now starts at 200.
    EXPECT_EQ (numberOf (rows.getFirst()), 200);
    EXPECT_EQ (numberOf (rows.getLast()), 1199);
    EXPECT_EQ (monitor.getVisibleRows().size(), 1000);
}

TEST (MidiMonitor, FiltersPauseAndFreeze)
{
    MonitorFixture f;
    auto& monitor = f.make();
    // Six messages, each of a different kind: clock, note, plain controller, NRPN controller,
    // active sensing and program change. The counts below all follow from this list.
    const std::vector<juce::MidiMessage> mix { raw ({ 0xf8 }), juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1),
                                               juce::MidiMessage::controllerEvent (1, 7, 1), juce::MidiMessage::controllerEvent (1, 99, 1),
                                               raw ({ 0xfe }), juce::MidiMessage::programChange (1, 2) };

    // Hide Clock drops clocks for good; Hide Active Sense only hides what is stored.
    f.toggle ("Hide Clock").triggerClick(); settle();
    f.send (mix);
    monitor.timerCallback();
    // Six sent less the clock. Active sensing is among the five, because its own filter is off.
    EXPECT_EQ (monitor.getAllRows().size(), 5);
    f.toggle ("Hide Clock").triggerClick(); settle();
    EXPECT_EQ (monitor.getVisibleRows().size(), 5) << "switching it off brings no clock back";

    // Categories narrow the list; none on shows everything.
    f.toggle ("Note").triggerClick(); settle();
    f.toggle ("CC").triggerClick(); settle();
    juce::StringArray types;
    for (const auto& r : monitor.getVisibleRows())
        types.add (r.type);
    // The two categories add up rather than exclude each other, and controller 99 stays out
    // because NRPN/RPN is separate from CC.
    EXPECT_EQ (types, juce::StringArray ({ "Note On", "CC" }));
    f.toggle ("Note").triggerClick(); settle();
    f.toggle ("CC").triggerClick(); settle();
    EXPECT_EQ (monitor.getVisibleRows().size(), 5);

    // Pause discards; the ring is drained all the same.
    f.toggle ("Pause").triggerClick(); settle();
    f.send (mix);
    monitor.timerCallback();
    EXPECT_EQ (monitor.getAllRows().size(), 5);
    // An empty ring shows that the paused monitor took the messages out. If they had stayed, they
    // would turn up in the table once Pause is switched off.
    EXPECT_TRUE (f.processor.drainMonitorFifo().isEmpty());
    f.toggle ("Pause").triggerClick(); settle();

    // Freeze collects without touching the table, until it is switched off.
    f.toggle ("Freeze").triggerClick(); settle();
    f.send (mix);
    monitor.timerCallback();
    // The five from before and all six of this mix, since Hide Clock and Pause are both off by
    // now. The visible list keeps its old five until the freeze ends.
    EXPECT_EQ (monitor.getAllRows().size(), 11);
    EXPECT_EQ (monitor.getVisibleRows().size(), 5);
    f.toggle ("Freeze").triggerClick(); settle();
    EXPECT_EQ (monitor.getVisibleRows().size(), 11);

    // Clear, then a repaint of rows the table still has components for.
    monitor.getTable().selectRow (3);
    monitor.getTable().updateContent();
    f.button ("Clear").triggerClick(); settle();
    EXPECT_EQ (monitor.getTable().getNumRows(), 0);
    // Painting is the real check: row numbers from before the clear must not lead to reads from
    // the emptied list. The width is the one set in make().
    const auto image = Rendering::renderComponent (monitor);
    EXPECT_EQ (image.getWidth(), 1000);
}

TEST (MidiMonitor, CopiesToTheClipboardAndExportsTheVisibleRows)
{
    MonitorFixture f;
    auto& monitor = f.make();

    f.button ("Copy All").triggerClick(); settle();
    // With no rows, Copy All still gives the header, with tabs between the columns and no line end
    // after it.
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "Time\tSource\tType\tCh\tData 1\tData 2\tDescription\tRaw Hex");

    // A field is quoted only if it holds a comma, a quote, a line feed or a carriage return.
    // Quotes inside are doubled, so say "hi" becomes "say ""hi""", and line breaks are kept as
    // they are.
    EXPECT_EQ (VstMidiMonitorComponent::quoteCsvField ("plain"), "plain");
    EXPECT_EQ (VstMidiMonitorComponent::quoteCsvField ("a,b"), "\"a,b\"");
    EXPECT_EQ (VstMidiMonitorComponent::quoteCsvField ("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ (VstMidiMonitorComponent::quoteCsvField ("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ (VstMidiMonitorComponent::quoteCsvField ("cr\rhere"), "\"cr\rhere\"");

    f.send ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), juce::MidiMessage::programChange (2, 5) });
    monitor.timerCallback();
    monitor.getTable().selectRow (1);
    f.button ("Copy Row").triggerClick(); settle();
    // The expected time and description are taken from the row itself, as neither is a fixed text
    // here. Copy Row gives the row alone, without the header.
    const auto row = monitor.getVisibleRows()[1];
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(),
               row.time + "\tHost MIDI\tProgram\t2\t5\t-\t" + row.description + "\tC1 05");

    TestHelpers::TemporaryFolder out;
    struct Case { const char* chosen; const char* written; bool tabs; };
    // A name without an extension gets .csv. Extensions are matched without regard to case and
    // kept as typed, and .txt switches the separator from comma to tab.
    for (const auto& c : { Case { "log", "log.csv", false }, Case { "log.CSV", "log.CSV", false }, Case { "LOG.TXT", "LOG.TXT", true } })
    {
        SCOPED_TRACE (c.chosen);
        // Queues the answer the fake chooser gives to the next request; it has to be there before
        // the click, as the export asks during settle().
        f.services.chooser.results.push_back ({ out.get().getChildFile (c.chosen) });
        f.button ("Export").triggerClick(); settle();

        const auto& request = f.services.chooser.requests.back();
        EXPECT_EQ (request.title, "Export visible MIDI monitor rows");
        EXPECT_EQ (request.patterns, "*.csv;*.txt");
        EXPECT_EQ (request.initialLocation.getFileName(), "midi-monitor-log.csv");
        EXPECT_NE (request.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (out.get().getChildFile (c.written).loadFileAsData (bytes));
        const auto text = bytes.toString();
        // The text must begin with the header itself, not with a UTF-8 byte order mark.
        EXPECT_FALSE (text.startsWith ("\xef\xbb\xbf"));
        const auto header = c.tabs ? juce::String ("Time\tSource\tType\tCh\tData 1\tData 2\tDescription\tRaw Hex")
                                   : juce::String ("Time,Source,Type,Ch,Data 1,Data 2,Description,Raw Hex");
        EXPECT_TRUE (text.startsWith (header + "\r\n")) << text;
        // Once each CRLF pair is removed, any line feed left over must have stood alone.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line end is CRLF";
        // The header and the two messages sent above.
        EXPECT_EQ (juce::StringArray::fromLines (text).size(), 3);
        EXPECT_TRUE (f.services.notices.shown.empty());
    }

    // A row whose description holds a comma and a quote, as CSV.
    MidiMonitorRow odd;
    odd.description = "a, \"b\"";
    odd.rawHex = "F0";
    // The description is the last column but one, so the quoted field is followed directly by the
    // raw hex.
    EXPECT_TRUE (VstMidiMonitorComponent::rowAsCsvLine (odd).endsWith (",\"a, \"\"b\"\"\",F0"));

    // A failed write says so.
    out.get().getChildFile ("file").replaceWithText ("x");
    // The parent of this path is the plain file just written, not a folder, so the export cannot
    // create its target there.
    f.services.chooser.results.push_back ({ out.get().getChildFile ("file/log.csv") });
    f.button ("Export").triggerClick(); settle();
    ASSERT_EQ (f.services.notices.shown.size(), 1u);
    EXPECT_EQ (f.services.notices.shown[0].title, "Export Failed");

    // Cancelled: nothing.
    f.button ("Export").triggerClick(); settle();
    EXPECT_EQ (f.services.notices.shown.size(), 1u);
}

TEST (MidiMonitor, ExportAsksBeforeTheAddedExtensionReplacesAFile)
{
    MonitorFixture f;
    f.make();
    TestHelpers::TemporaryFolder out;
    const auto existing = out.get().getChildFile ("log.csv");

    // The answer 1 stands for "Overwrite" and 0 for "Cancel", although "Overwrite" is the first
    // button. The export asks only when it added the extension itself: the chooser was asked about
    // "log", so its own overwrite warning never covered "log.csv".
    struct Case { const char* chosen; std::deque<int> answers; bool asked, replaced; };
    for (const auto& c : { Case { "log", { 0 }, true, false }, Case { "log", { 1 }, true, true },
                           Case { "log.csv", {}, false, true } }) // the chooser itself asked
    {
        SCOPED_TRACE (juce::String (c.chosen) + " answer " + (c.answers.empty() ? "none" : juce::String (c.answers.front())));
        // Written anew for each case, since a case that replaces the file would otherwise leave
        // the next one without the text it compares with.
        ASSERT_TRUE (existing.replaceWithText ("keep me"));
        f.services.prompts.asked.clear();
        f.services.prompts.answers = c.answers;
        f.services.chooser.results.push_back ({ out.get().getChildFile (c.chosen) });
        f.button ("Export").triggerClick(); settle();

        // Stops the test before asked[0] is read from an empty list.
        ASSERT_EQ (f.services.prompts.asked.size(), c.asked ? 1u : 0u);
        if (c.asked)
        {
            EXPECT_TRUE (f.services.prompts.asked[0].text.contains (existing.getFullPathName()));
            EXPECT_EQ (f.services.prompts.asked[0].buttons, juce::StringArray ({ "Overwrite", "Cancel" }));
        }
        EXPECT_EQ (existing.loadFileAsString() != "keep me", c.replaced);
        // A second file would mean that the name without its extension had been written too.
        EXPECT_EQ (out.get().getNumberOfChildFiles (juce::File::findFiles), 1) << "nothing else written";
    }
}

// The chooser's and the question's modal loops, in which the host closes the
// window holding the monitor.
TEST (MidiMonitor, ExportLeavesAMonitorDeletedWhileItsDialogWasOpenAlone)
{
    // Stands in for both the chooser and the question, and runs a callback while either is "open".
    // It then answers as if the user had gone ahead, with a file or with 1 for Overwrite, so an
    // export that did not notice the monitor had gone would carry on and write.
    struct TearingDown final : public UiServices::ChooserService, public UiServices::PromptService
    {
        std::function<void()> whileChoosing, whileAsking;
        juce::File result;
        juce::Array<juce::File> choose (const UiServices::ChooserRequest&) override { whileChoosing(); return { result }; }
        int ask (const UiServices::Question&) override                             { whileAsking(); return 1; }
        UiServices::ChoiceAnswer askChoice (const UiServices::ChoiceQuestion&) override { return {}; }
        UiServices::TextAnswer askText (const UiServices::TextQuestion&) override     { return {}; }
    };

    for (const auto inChooser : { true, false })
    {
        SCOPED_TRACE (inChooser ? "in the chooser" : "in the overwrite question");
        MonitorFixture f;
        f.make();
        TestHelpers::TemporaryFolder out;
        const auto target = out.get().getChildFile ("log.csv");
        ASSERT_TRUE (target.replaceWithText ("keep me"));

        TearingDown dialogs;
        const auto tearDown = [&f] { f.monitor.reset(); };
        // The first round deletes the monitor in the chooser. The second lets the chooser pass
        // with an empty callback, as calling an unset std::function would throw, so that the
        // deletion happens in the question.
        dialogs.whileChoosing = inChooser ? std::function<void()> (tearDown) : [] {};
        dialogs.whileAsking = tearDown;
        // Chosen without an extension while log.csv exists, which is what makes the export reach
        // the overwrite question.
        dialogs.result = out.get().getChildFile ("log");
        // Replaces the fixture's chooser and prompts for this scope but keeps its notices, so that
        // a wrongly shown message would still be recorded.
        const UiServices::ScopedOverride override (&dialogs, &f.services.notices, &dialogs, nullptr);

        // Called directly rather than through the button. When it returns, the object it was
        // called on no longer exists, so after the dialog it must not touch its members.
        f.monitor->exportVisibleRows();
        EXPECT_EQ (f.monitor, nullptr);
        EXPECT_EQ (target.loadFileAsString(), "keep me");
        EXPECT_TRUE (f.services.notices.shown.empty());
    }
}

TEST (MidiMonitor, TheCloseButtonStoresTheWindowStateAndTheComponentReadsIt)
{
    MonitorFixture f;
    // The first two widths lie outside the accepted range and come out as 1000 and 24 below.
    // Column ids start at 1, so the first argument belongs to column 1.
    f.settings.setMidiMonitorColumnWidths (3000, 10, 110, 40, 60, 60, 260, 145);
    f.settings.setMidiMonitorFilters (true, false, false, false, true, false, false, false, false, false, false);
    auto& monitor = f.make();
    EXPECT_EQ (monitor.getTable().getHeader().getColumnWidth (1), 1000);
    EXPECT_EQ (monitor.getTable().getHeader().getColumnWidth (2), 24);
    EXPECT_TRUE (f.toggle ("Hide Clock").getToggleState());
    EXPECT_TRUE (f.toggle ("CC").getToggleState());
    // A category toggle shows its state in its text colour as well: its own colour when on, white
    // when off.
    EXPECT_EQ (f.toggle ("CC").findColour (juce::ToggleButton::textColourId).getARGB(), 0xff56d364u);
    EXPECT_EQ (f.toggle ("Note").findColour (juce::ToggleButton::textColourId), juce::Colours::white);

    // The note filter and the width of column 7 are changed after loading, so finding them in the
    // store later proves that closing saved the current state and not the loaded one.
    f.toggle ("Note").triggerClick(); settle();
    monitor.getTable().getHeader().setColumnWidth (7, 333);

    VstMidiMonitorWindow window ("MIDI Monitor", juce::Colour (0xff555555), juce::DocumentWindow::closeButton, f.settings, false);
    // The fixture's unique_ptr keeps ownership of the monitor; an owning window would delete it a
    // second time.
    window.setContentNonOwned (&monitor, false);
    // Below the minimum on purpose: the stored size is expected to be 940 by 384, not 700 by 300.
    window.setSize (700, 300);
    window.closeButtonPressed();
    window.clearContentComponent();

    // A separate store object, so the values must have been saved beyond the one the window was
    // given.
    SettingsStore stored;
    EXPECT_EQ (stored.getMidiMonitorWindowWidth(), 940);
    EXPECT_EQ (stored.getMidiMonitorWindowHeight(), 384);
    EXPECT_TRUE (stored.getMidiMonitorShowNote());
    EXPECT_TRUE (stored.getMidiMonitorHideClock());
    EXPECT_EQ (stored.getMidiMonitorColumnWidth (7, 0), 333);

    // A stored 3000 opens the window 2000 wide (the virtual screen is too
    // small to show that, so the window's own limits are checked).
    stored.setMidiMonitorWindowSize (3000, 5000);
    EXPECT_EQ (juce::jmax (940, SettingsStore().getMidiMonitorWindowWidth()), 2000);
    EXPECT_EQ (juce::jmax (384, SettingsStore().getMidiMonitorWindowHeight()), 1400);
}

// A monitor opened after a restart shows each stored filter on its own
// toggle and each stored width on its own column.
TEST (MidiMonitor, AMonitorOpenedAfterARestartShowsEachStoredFilterAndWidth)
{
    // In the same order as the arguments of setMidiMonitorFilters, since the index below serves
    // for both.
    const char* const toggles[] = { "Hide Clock", "Hide Active Sense", "Note", "Pitch Bend", "CC", "NRPN/RPN",
                                    "Program Change", "Aftertouch / Ch Pressure", "SysEx", "Realtime / Transport",
                                    "System Common" };

    for (int on = 0; on < 11; ++on)
    {
        SCOPED_TRACE (toggles[on]);
        MonitorFixture f;
        bool stored[11] = {};
        // With one filter on per round, two filters swapped between saving, loading and showing
        // would light the wrong toggle. With several on, a swap could go unseen.
        stored[on] = true;
        SettingsStore().setMidiMonitorFilters (stored[0], stored[1], stored[2], stored[3], stored[4], stored[5],
                                               stored[6], stored[7], stored[8], stored[9], stored[10]);
        // The fixture's store was constructed before the filters were written. A new one takes its
        // place, as after a restart, and this has to happen before make().
        f.settings = SettingsStore();
        f.make();

        for (int i = 0; i < 11; ++i)
            EXPECT_EQ (f.toggle (toggles[i]).getToggleState(), i == on) << toggles[i];
    }

    MonitorFixture f;
    // Eight different widths, all inside the accepted range, so column n must show exactly 200 + n
    // and a mix-up of two columns is caught.
    SettingsStore().setMidiMonitorColumnWidths (201, 202, 203, 204, 205, 206, 207, 208);
    f.settings = SettingsStore();
    auto& header = f.make().getTable().getHeader();

    for (int column = 1; column <= 8; ++column)
        EXPECT_EQ (header.getColumnWidth (column), 200 + column) << "column " << column;
}
