// The standalone's MIDI output over a fake device: switches, the
// all-notes-off sequence, opening and reopening, and the audio thread's send.

#include "standalone/StandaloneMidiOutput.h"
#include "engine/DebugLog.h"
#include "engine/SettingsStore.h"
#include "support/FakeMidiOutputBackend.h"
#include "support/RecordingTestTools.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    using Backend = TestHelpers::FakeMidiOutputBackend;
    using Sent = Backend::Sent;

    std::vector<juce::uint8> controller (int channel, int number)
    {
        return { (juce::uint8) (0xb0 + channel - 1), (juce::uint8) number, 0 };
    }

    // The sequence every close and every switch-off sends: 16 channels in
    // ascending order, each with these controllers at 0.
    std::vector<std::vector<juce::uint8>> allNotesOffSequence()
    {
        std::vector<std::vector<juce::uint8>> sequence;

        for (int channel = 1; channel <= 16; ++channel)
            for (int number : { 64, 66, 67, 121, 123, 120 })
                sequence.push_back (controller (channel, number));

        return sequence;
    }

    std::vector<std::vector<juce::uint8>> bytesOf (const std::vector<Sent>& sent)
    {
        std::vector<std::vector<juce::uint8>> bytes;
        for (const auto& s : sent)
            bytes.push_back (s.bytes);
        return bytes;
    }

    int linesContaining (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addLines (getDebugLogFile().loadFileAsString());
        int count = 0;
        for (const auto& line : lines)
            count += line.contains (text) ? 1 : 0;
        return count;
    }

    juce::MidiBuffer notes (std::initializer_list<std::pair<int, int>> noteAndPosition)
    {
        juce::MidiBuffer buffer;
        for (const auto& [note, position] : noteAndPosition)
            buffer.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);
        return buffer;
    }

    struct MidiOutputTest : ::testing::Test
    {
        std::unique_ptr<StandaloneMidiOutput> makeOutput()
        {
            return std::make_unique<StandaloneMidiOutput> (std::make_unique<Backend> (log));
        }

        // Gives the sender thread time to send whatever is due.
        std::vector<Sent> sentAfterSettling (size_t expected)
        {
            TestHelpers::waitFor ([&] { return log->sentSoFar().size() >= expected; }, 2000);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            return log->sentSoFar();
        }

        TestHelpers::ScopedModuleFolder moduleFolder;
        std::shared_ptr<Backend::Log> log = std::make_shared<Backend::Log>();
    };
}

TEST_F (MidiOutputTest, SwitchingOffDropsWhatIsPendingAndSendsTheAllNotesOffSequenceInOrder)
{
    struct Switch
    {
        const char* name;
        void (StandaloneMidiOutput::*set) (bool);
        void (StandaloneMidiOutput::*send) (const juce::MidiBuffer&, double) noexcept;
        bool (SettingsStore::*stored)() const;
    };

    const Switch switches[] = {
        { "MIDI thru", &StandaloneMidiOutput::setMidiThru, &StandaloneMidiOutput::sendMidiThru,
          &SettingsStore::getStandaloneMidiThruEnabled },
        { "generated MIDI", &StandaloneMidiOutput::setSendGeneratedMidi, &StandaloneMidiOutput::sendGeneratedMidi,
          &SettingsStore::getStandaloneSendGeneratedMidiToOutput },
    };

    for (const auto& sw : switches)
    {
        SCOPED_TRACE (sw.name);
        log->clearSent();
        auto output = makeOutput();
        ASSERT_TRUE (output->setOutputDevice ("20-0", true));

        // Off: the block goes nowhere.
        (output.get()->*sw.send) (notes ({ { 60, 0 } }), 48000.0);

        // On sends nothing by itself and is stored.
        (output.get()->*sw.set) (true);
        EXPECT_TRUE ((loadSettings().*sw.stored)());
        EXPECT_TRUE (sentAfterSettling (0).empty());

        // Scheduled for later (the clock stands): pending when switched off.
        (output.get()->*sw.send) (notes ({ { 61, 0 }, { 62, 100 } }), 48000.0);
        (output.get()->*sw.set) (false);
        EXPECT_FALSE ((loadSettings().*sw.stored)());
        EXPECT_EQ (bytesOf (log->sentSoFar()), allNotesOffSequence());

        // What was pending never arrives, nor does anything sent while off.
        log->now = 5000.0;
        (output.get()->*sw.send) (notes ({ { 63, 0 } }), 48000.0);
        EXPECT_EQ (bytesOf (sentAfterSettling (96)), allNotesOffSequence());

        // Off again is stored again and sends nothing more.
        (output.get()->*sw.set) (false);
        EXPECT_EQ (log->sentSoFar().size(), 96u);

        output.reset(); // closing sends the sequence once more
        EXPECT_EQ (log->sentSoFar().size(), 192u);
    }
}

TEST_F (MidiOutputTest, ChoosingDevices)
{
    auto output = makeOutput();
    log->failing.add ("30-0");

    ASSERT_TRUE (output->setOutputDevice ("  20-0 ", true));
    EXPECT_EQ (output->getIdentifier(), "20-0");
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDeviceIdentifier(), "20-0");
    EXPECT_EQ (linesContaining ("[StandaloneMidiOutput] MIDI output opened | identifier=20-0"), 1);

    // The same device again: not reopened, not silenced, not logged.
    EXPECT_TRUE (output->setOutputDevice ("20-0", true));
    EXPECT_EQ (log->opensOf ("20-0"), 1);
    EXPECT_TRUE (log->sentSoFar().empty());
    EXPECT_EQ (linesContaining ("MIDI output opened"), 1);

    // One that cannot be opened leaves the old one open and chosen.
    EXPECT_FALSE (output->setOutputDevice ("30-0", true));
    EXPECT_EQ (linesContaining ("[StandaloneMidiOutput] Could not open MIDI output | identifier=30-0"), 1);
    EXPECT_EQ (output->getIdentifier(), "20-0");
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDeviceIdentifier(), "20-0");
    EXPECT_TRUE (log->sentSoFar().empty());
    output->setMidiThru (true);
    output->sendMidiThru (notes ({ { 64, 0 } }), 48000.0);
    log->now = 2000.0;
    auto sent = sentAfterSettling (1);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].device, "20-0");

    // Another device: the old one is silenced and closed before the new one takes over.
    log->clearSent();
    ASSERT_TRUE (output->setOutputDevice ("21-0", false));
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDeviceIdentifier(), "20-0"); // not persisted
    sent = log->sentSoFar();
    ASSERT_EQ (sent.size(), 96u);
    EXPECT_EQ (sent.front().device, "20-0");
    EXPECT_EQ (sent.back().device, "20-0");

    // "No MIDI Output" closes it and clears the stored choice.
    log->clearSent();
    EXPECT_TRUE (output->setOutputDevice ("", true));
    EXPECT_EQ (output->getIdentifier(), "");
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDeviceIdentifier(), "");
    EXPECT_EQ (bytesOf (log->sentSoFar()), allNotesOffSequence());
    output->sendMidiThru (notes ({ { 65, 0 } }), 48000.0);

    // Nothing open: the destructor sends nothing.
    output.reset();
    EXPECT_EQ (sentAfterSettling (96).size(), 96u);
}

TEST_F (MidiOutputTest, ASavedDeviceThatIsAbsentIsKeptAndOpensWhenItComesBack)
{
    {
        auto settings = loadSettings();
        settings.setStandaloneMidiOutputDeviceIdentifier ("24-0");
        settings.setStandaloneMidiThruEnabled (true);
    }

    auto output = makeOutput();
    EXPECT_EQ (log->opensOf ("24-0"), 0);
    EXPECT_EQ (output->getIdentifier(), "24-0");
    EXPECT_TRUE (output->getMidiThru());
    EXPECT_FALSE (output->reopenSavedOutput());
    EXPECT_EQ (loadSettings().getStandaloneMidiOutputDeviceIdentifier(), "24-0");

    // Plugged in: "Refresh Devices" opens it without a new choice.
    log->available.add ("24-0");
    EXPECT_TRUE (output->reopenSavedOutput());
    EXPECT_TRUE (output->reopenSavedOutput());
    EXPECT_EQ (log->opensOf ("24-0"), 1);

    output->sendMidiThru (notes ({ { 66, 0 } }), 48000.0);
    log->now = 2000.0;
    EXPECT_EQ (sentAfterSettling (1).size(), 1u);

    // Unplugged again: closed (silenced first), still chosen.
    log->available.clear();
    EXPECT_FALSE (output->reopenSavedOutput());
    EXPECT_EQ (log->sentSoFar().size(), 97u);
    EXPECT_EQ (output->getIdentifier(), "24-0");

    // A second program start finds it present and opens it at once.
    output.reset();
    log->available.add ("24-0");
    auto restarted = makeOutput();
    EXPECT_EQ (log->opensOf ("24-0"), 2);
}

TEST_F (MidiOutputTest, BlocksAreScheduledAtNowPlusOneMillisecondPlusTheirPosition)
{
    auto output = makeOutput();
    ASSERT_TRUE (output->setOutputDevice ("20-0", false));
    output->setSendGeneratedMidi (true);

    // Nothing is sent for an empty block or a rate of 0.
    output->sendGeneratedMidi ({}, 48000.0);
    output->sendGeneratedMidi (notes ({ { 60, 0 } }), 0.0);
    output->sendGeneratedMidi (notes ({ { 60, 0 } }), -1.0);

    // At 1000 ms: due at 1001, 1001 + 480 / 48 = 1011 and 1001 + 4410 / 44.1 = 1101.
    output->sendGeneratedMidi (notes ({ { 61, 0 }, { 62, 480 } }), 48000.0);
    output->sendGeneratedMidi (notes ({ { 63, 4410 } }), 44100.0);

    struct Step { double now; std::vector<int> notesSent; };
    const Step steps[] = {
        { 1000.9, {} },
        { 1001.0, { 61 } },
        { 1010.99, { 61 } },
        { 1011.0, { 61, 62 } },
        { 1100.9, { 61, 62 } },
        { 1101.0, { 61, 62, 63 } },
    };

    for (const auto& step : steps)
    {
        log->now = step.now;
        const auto sent = sentAfterSettling (step.notesSent.size());
        std::vector<int> sentNotes;
        for (const auto& s : sent)
            sentNotes.push_back (s.bytes[1]);
        EXPECT_EQ (sentNotes, step.notesSent) << "at " << step.now;
    }

    // An event sorted in before a later one still goes out at its own time.
    log->clearSent();
    log->now = 3000.0;
    output->sendGeneratedMidi (notes ({ { 70, 4800 } }), 48000.0); // due at 3101
    output->sendGeneratedMidi (notes ({ { 71, 0 } }), 48000.0);    // due at 3001
    log->now = 3050.0;
    auto sent = sentAfterSettling (1);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].bytes[1], 71);
}

TEST_F (MidiOutputTest, TheAudioThreadDropsABlockWhileTheOutputIsBusyAndNeverWaits)
{
    auto output = makeOutput();
    ASSERT_TRUE (output->setOutputDevice ("20-0", false));
    output->setMidiThru (true);
    std::atomic<bool> held { false }, release { false };
    std::thread messageThread ([&]
    {
        output->runWithOutputLockHeld ([&]
        {
            held = true;
            while (! release.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
    });

    ASSERT_TRUE (TestHelpers::waitFor ([&] { return held.load(); }));
    const auto start = std::chrono::steady_clock::now();
    output->sendMidiThru (notes ({ { 60, 0 } }), 48000.0);
    const auto took = std::chrono::steady_clock::now() - start;
    release = true;
    messageThread.join();

    EXPECT_LT (took, std::chrono::milliseconds (50));
    output->sendMidiThru (notes ({ { 61, 0 } }), 48000.0);
    log->now = 10000.0;
    const auto sent = sentAfterSettling (1);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].bytes[1], 61);
}

TEST_F (MidiOutputTest, ReadingTheIdentifierNeverMakesABlockDrop)
{
    auto output = makeOutput();
    ASSERT_TRUE (output->setOutputDevice ("20-0", false));
    output->setMidiThru (true);
    log->realClock = true;

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    std::thread reader ([&]
    {
        while (! done.load())
        {
            if (output->getIdentifier() == "20-0")
                ++reads;
        }
    });

    ASSERT_TRUE (TestHelpers::waitFor ([&] { return reads.load() > 100; }));
    constexpr int blocks = 20000;
    const auto block = notes ({ { 60, 0 } });

    for (int i = 0; i < blocks; ++i)
    {
        output->sendMidiThru (block, 48000.0);

        // Paced by the sender, so that the schedule ring never fills; a
        // dropped block shows as a burst that never arrives whole.
        if (i % 500 == 499 && ! TestHelpers::waitFor ([&] { return log->sentSoFar().size() >= (size_t) i + 1; }, 3000))
            break;
    }

    done = true;
    reader.join();
    EXPECT_EQ (sentAfterSettling (blocks).size(), (size_t) blocks);
}

// The next start comes back with the device and each switch as they were
// chosen, and each switch lets its own path through, not the other's.
TEST_F (MidiOutputTest, ARestartRestoresTheDeviceAndEachSwitchOnItsOwn)
{
    struct Case
    {
        const char* what;
        bool thru, generated;
    };

    const Case cases[] = {
        { "both off", false, false },
        { "MIDI thru on", true, false },
        { "generated MIDI on", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TestHelpers::ScopedModuleFolder caseFolder;
        log = std::make_shared<Backend::Log>();
        log->available.add ("20-0");
        log->names["20-0"] = "Synth Port";

        {
            auto first = makeOutput();
            ASSERT_TRUE (first->setOutputDevice ("20-0", true));
            first->setMidiThru (c.thru);
            first->setSendGeneratedMidi (c.generated);
        }

        log->clearSent();
        auto restarted = makeOutput();
        EXPECT_EQ (log->opensOf ("20-0"), 2);
        EXPECT_EQ (restarted->getIdentifier(), "20-0");
        // The stored name finds the device under another number.
        juce::Array<juce::MidiDeviceInfo> renumbered;
        renumbered.add ({ "Other Port", "20-0" });
        renumbered.add ({ "Synth Port", "31-0" });
        EXPECT_EQ (restarted->findSavedDevice (renumbered), "31-0");
        EXPECT_EQ (restarted->getMidiThru(), c.thru);
        EXPECT_EQ (restarted->getSendGeneratedMidi(), c.generated);

        restarted->sendMidiThru (notes ({ { 60, 0 } }), 48000.0);
        restarted->sendGeneratedMidi (notes ({ { 61, 0 } }), 48000.0);
        log->now = 5000.0;
        std::vector<int> expected;
        if (c.thru)
            expected.push_back (60);
        if (c.generated)
            expected.push_back (61);

        std::vector<int> sentNotes;
        for (const auto& s : sentAfterSettling (expected.size()))
            sentNotes.push_back (s.bytes[1]);
        EXPECT_EQ (sentNotes, expected);
    }
}
