// The watch over the audio device: a device that stops by itself is said
// until it is back, looked for every few seconds and reopened as it ran; a
// device the user chooses meanwhile ends the looking.

#include "standalone/AudioDeviceWatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using Condition = AudioDeviceWatch::Condition;

    // Names the same device on both sides and picks channels 0 and 1 explicitly, with the default
    // flags off. AudioDeviceSetup's == compares names, rate, buffer size, channels and those
    // flags, so a test that compares two setups checks all of what is set here.
    AudioDeviceWatch::Choice choice (const juce::String& type, const juce::String& device, double rate = 48000.0, int buffer = 256)
    {
        AudioDeviceWatch::Choice c;
        c.type = type;
        c.setup.outputDeviceName = device;
        c.setup.inputDeviceName = device;
        c.setup.sampleRate = rate;
        c.setup.bufferSize = buffer;
        c.setup.useDefaultInputChannels = c.setup.useDefaultOutputChannels = false;
        c.setup.outputChannels.setRange (0, 2, true);
        c.setup.inputChannels.setRange (0, 2, true);
        return c;
    }

    // Devices as the framework has them: closing keeps the choice, and a
    // failed open forgets the device's names.
    struct FakeDevices : AudioDeviceWatch::Devices
    {
        // What look() hands out. The watch changes it only through release() and reopen(); a test
        // writes to it directly to play the user choosing something in the meantime.
        AudioDeviceWatch::Seen now;
        bool there = false;
        juce::String openError;
        int releases = 0, looks = 0;
        std::vector<AudioDeviceWatch::Choice> opened;

        AudioDeviceWatch::Seen look() override { return now; }
        void release() override { ++releases; now.condition = Condition::none; }
        bool isThere (const AudioDeviceWatch::Choice&) override { ++looks; return there; }

        juce::String reopen (const AudioDeviceWatch::Choice& c) override
        {
            // Recorded before the outcome is known, so a failed try counts too.
            opened.push_back (c);

            if (openError.isNotEmpty())
            {
                // The type stays while both names go. That looks nearly the same as a user
                // choosing no device, and the watch has to tell the two apart.
                now.condition = Condition::none;
                now.choice.setup.outputDeviceName.clear();
                now.choice.setup.inputDeviceName.clear();
                return openError;
            }

            now = { Condition::running, c };
            return {};
        }

        void dies()
        {
            // What a device reads once its server is gone.
            now.condition = Condition::stopped;
            // Type, names and channels stay, but rate and buffer size now read 0. A reopen at
            // 48000 Hz and 256 samples can therefore only come from what was seen while the device
            // still ran.
            now.choice.setup.sampleRate = 0.0;
            now.choice.setup.bufferSize = 0;
        }
    };

    struct Rig
    {
        FakeDevices devices;
        // A clock moved by hand, so that seconds of outage pass without waiting.
        juce::uint32 time = 5000;
        juce::StringArray log, statuses, standing;
        // Declared after the devices, the clock and the lists it refers to: it is built last and
        // destroyed first, so its callbacks never meet a member that is gone. The three callbacks
        // take log lines, the standing status (an empty text clears it) and the passing messages.
        AudioDeviceWatch watch { devices,
                                 { [this] (const juce::String& line) { log.add (line); },
                                   [this] (const juce::String& text) { standing.add (text); },
                                   [this] (const juce::String& text) { statuses.add (text); } },
                                 [this] { return time; } };

        explicit Rig (const AudioDeviceWatch::Choice& running)
        {
            devices.now = { Condition::running, running };
            // One check while the device runs, so that the watch has a running choice to go back
            // to once the device dies.
            watch.check();
        }

        // Checked every half second, as the program's timer does.
        void runFor (int milliseconds)
        {
            for (int t = 0; t < milliseconds; t += 500)
            {
                // The clock moves before the check: runFor (2500) checks at 500, 1000, 1500, 2000
                // and 2500 ms, and a further runFor (500) checks at exactly 3000.
                time += 500;
                watch.check();
            }
        }

        // The last text sent is the one that stands. Nothing sent and a cleared status both read
        // as empty.
        juce::String standingNow() const { return standing.isEmpty() ? juce::String() : standing.strings.getLast(); }
    };
}

TEST (AudioDeviceWatch, AStoppedDeviceIsSaidUntilItIsBackThenReopenedAsItRan)
{
    const auto jack = choice ("JACK", "system");
    Rig rig (jack);
    EXPECT_TRUE (rig.log.isEmpty());

    // Twice: the second outage is watched as the first.
    for (int outage = 0; outage < 2; ++outage)
    {
        SCOPED_TRACE (outage);
        rig.log.clearQuick();
        rig.statuses.clearQuick();
        // Logs, messages, openings and looks start afresh in each round, but releases runs on.
        // That is why it is compared with the round's number below.
        rig.devices.opened.clear();
        rig.devices.there = false;
        rig.devices.looks = 0;

        rig.devices.dies();
        rig.watch.check();
        EXPECT_TRUE (rig.watch.isLooking());
        // 0 before the first outage's first try, 1 before the second's: each outage lets the
        // device go once, although it is looked for twice.
        EXPECT_EQ (rig.devices.releases, outage) << "let go while it may still be stopping";
        EXPECT_EQ (rig.standingNow(), "Audio device stopped: JACK system");
        EXPECT_EQ (rig.log, juce::StringArray ("[AudioDevice] Audio device stopped: JACK system | looking for it every 3 s"));

        // Nothing is tried before the interval; then each interval once.
        rig.runFor (2500);
        EXPECT_EQ (rig.devices.looks, 0);
        rig.runFor (500);
        EXPECT_EQ (rig.devices.looks, 1);
        EXPECT_EQ (rig.devices.releases, outage + 1) << "the dead device is let go at the first try";
        rig.runFor (2500);
        // 5500 ms have passed since the stop, and the second try is due at 6000.
        EXPECT_EQ (rig.devices.looks, 1);
        EXPECT_TRUE (rig.devices.opened.empty()) << "opened while not there";
        EXPECT_EQ (rig.standingNow(), "Audio device stopped: JACK system") << "the status stays while it is gone";

        rig.devices.there = true;
        rig.runFor (500);
        ASSERT_EQ (rig.devices.opened.size(), 1u);
        const auto& opened = rig.devices.opened.front();
        EXPECT_EQ (opened.type, "JACK");
        // dies() zeroed the rate and buffer size in what look() returns, so a reopen from the
        // current reading would fail here.
        EXPECT_TRUE (opened.setup == jack.setup) << "reopened at " << opened.setup.sampleRate << " Hz, "
                                                 << opened.setup.bufferSize << " samples";
        EXPECT_FALSE (rig.watch.isLooking());
        EXPECT_EQ (rig.standingNow(), "");
        EXPECT_EQ (rig.statuses, juce::StringArray ("Audio device reopened: JACK system"));
        // 2500 + 500 + 2500 + 500 ms since the check that noticed the stop, measured on the
        // hand-moved clock.
        EXPECT_EQ (rig.log[1], "[AudioDevice] Audio device reopened: JACK system | after 6.0 s");

        // Back and running: no more looking.
        rig.runFor (10000);
        // The two looks are those at 3 s, which found nothing, and at 6 s, which led to the
        // reopen. Ten more seconds would have room for three others.
        EXPECT_EQ (rig.devices.looks, 2);
        EXPECT_EQ (rig.log.size(), 2);
    }
}

// The Rig has seen the device run before each row starts, and none of the rows passes through the
// stopped condition. Without it no change of condition may start the looking, not even from
// running to none.
TEST (AudioDeviceWatch, OnlyADeviceThatRanAndStoppedIsLookedFor)
{
    struct Case { const char* what; Condition first, then; };
    const Case cases[] = {
        { "no device chosen",                       Condition::none,    Condition::none },
        { "the device closed (none chosen after it)", Condition::running, Condition::none },
        { "running on",                             Condition::running, Condition::running },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig (choice ("ALSA", "default"));
        rig.devices.now.condition = c.first;
        rig.watch.check();
        rig.devices.now.condition = c.then;
        // More than three intervals, so a watch that had wrongly begun to look would show in the
        // counters.
        rig.runFor (10000);

        EXPECT_FALSE (rig.watch.isLooking());
        EXPECT_EQ (rig.devices.releases, 0);
        EXPECT_EQ (rig.devices.looks, 0);
        EXPECT_TRUE (rig.log.isEmpty()) << rig.log.joinIntoString ("\n");
        EXPECT_TRUE (rig.standing.isEmpty());
    }
}

TEST (AudioDeviceWatch, ADeviceChosenWhileLookingEndsTheLooking)
{
    // The type stays JACK and only the names are empty, so the "no device" row differs from the
    // lost device by its missing name.
    auto none = choice ("JACK", "");
    // A null status means that no passing message is expected. Only choosing the lost device again
    // counts as a reopening and gets one.
    struct Case { const char* what; AudioDeviceWatch::Choice chosen; Condition condition; const char* line; const char* status; };
    // The last row picks JACK system at 44100 Hz and 512 samples instead of 48000 and 256. It
    // still counts as the same device, so a changed rate or buffer size does not make it another.
    const Case cases[] = {
        { "another type", choice ("ALSA", "default"), Condition::running,
          "[AudioDevice] no longer looking for JACK system | another device was chosen: ALSA default", nullptr },
        { "no device", none, Condition::none,
          "[AudioDevice] no longer looking for JACK system | no device was chosen", nullptr },
        { "the same device again", choice ("JACK", "system", 44100.0, 512), Condition::running,
          "[AudioDevice] Audio device reopened: JACK system | chosen again", "Audio device reopened: JACK system" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig (choice ("JACK", "system"));
        rig.devices.dies();
        rig.watch.check();
        // Two checks, well before the first try at 3000 ms. The choice below is therefore noticed
        // by an ordinary check and not by a try.
        rig.runFor (1000);

        rig.devices.now = { c.condition, c.chosen };
        // With the old device there again, a watch that kept looking would reopen it over the
        // user's choice, and the counts at the end would show it.
        rig.devices.there = true;
        rig.runFor (500);

        EXPECT_FALSE (rig.watch.isLooking());
        EXPECT_EQ (rig.standingNow(), "");
        // Entry 0 is the line about the stop.
        EXPECT_EQ (rig.log[1], c.line);
        EXPECT_EQ (rig.statuses, c.status != nullptr ? juce::StringArray (c.status) : juce::StringArray());

        // The user's choice is left alone.
        rig.runFor (10000);
        EXPECT_EQ (rig.devices.looks, 0);
        EXPECT_TRUE (rig.devices.opened.empty());
    }
}

TEST (AudioDeviceWatch, AReopenThatFailsIsTriedAgainAndItsErrorLoggedOnce)
{
    const auto jack = choice ("JACK", "system");
    Rig rig (jack);
    rig.devices.dies();
    rig.watch.check();

    rig.devices.there = true;
    rig.devices.openError = "No such device: system";
    // Tries fall due at 3000, 6000 and 9000 ms, and each one finds the device there and fails to
    // open it.
    rig.runFor (9000);
    EXPECT_EQ (rig.devices.opened.size(), 3u);
    EXPECT_TRUE (rig.watch.isLooking()) << "a failed open that forgot the names is no choice of the user's";
    EXPECT_EQ (rig.standingNow(), "Audio device stopped: JACK system");
    // Three failures leave a single error line after the one about the stop; the same error is not
    // logged at each try.
    EXPECT_EQ (rig.log, juce::StringArray ({ "[AudioDevice] Audio device stopped: JACK system | looking for it every 3 s",
                                             "[AudioDevice] JACK system is there again but did not open | No such device: system" }));

    rig.devices.openError.clear();
    rig.runFor (3000);
    ASSERT_EQ (rig.devices.opened.size(), 4u);
    // The failed opens wiped the names in what look() returns, so the fourth try, at 12 s, must
    // use the choice kept from before the stop.
    EXPECT_TRUE (rig.devices.opened.back().setup == jack.setup);
    EXPECT_FALSE (rig.watch.isLooking());
    EXPECT_EQ (rig.statuses, juce::StringArray ("Audio device reopened: JACK system"));
}

TEST (AudioDeviceWatch, LookingNowTriesAtOnceOnlyWhileTheDeviceIsGone)
{
    Rig rig (choice ("JACK", "system"));
    // The device still runs, so there is nothing to look for and the call does nothing.
    rig.watch.lookNow();
    EXPECT_EQ (rig.devices.looks, 0);

    rig.devices.dies();
    rig.watch.check();
    rig.time += 100;
    // At 5100 ms on the clock, 100 ms after the stop, when the regular try is still far off.
    rig.watch.lookNow();
    EXPECT_EQ (rig.devices.looks, 1);

    // The next try is an interval after that one.
    rig.runFor (2500);
    EXPECT_EQ (rig.devices.looks, 1);
    rig.runFor (500);
    EXPECT_EQ (rig.devices.looks, 2);

    rig.devices.there = true;
    // The clock has not moved since the try at 8100 ms, so this opening comes from the call alone
    // and not from the interval.
    rig.watch.lookNow();
    EXPECT_EQ (rig.devices.opened.size(), 1u);
    EXPECT_FALSE (rig.watch.isLooking());
}

//==============================================================================
// The watch on the framework's device manager, with a device type of our
// own whose card can die and go away.
namespace
{
    struct FakeCard final : juce::AudioIODevice
    {
        FakeCard() : juce::AudioIODevice ("Card", "Fake") {}

        juce::StringArray getOutputChannelNames() override  { return { "L", "R" }; }
        juce::StringArray getInputChannelNames() override   { return { "L", "R" }; }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
        int getDefaultBufferSize() override                 { return 512; }

        // Always succeeds, since an empty string means no error, and keeps what was asked for so
        // that a test can compare it. Inputs come before outputs.
        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double sampleRate, int size) override
        {
            opened = true;
            rate = sampleRate;
            bufferSize = size;
            activeIns = ins;
            activeOuts = outs;
            return {};
        }

        void close() override                      { stop(); opened = false; }
        bool isOpen() override                     { return opened; }
        void start (juce::AudioIODeviceCallback* c) override { if (c != nullptr) c->audioDeviceAboutToStart (this); callback = c; }
        // The callback is taken out before it is told, so a card that died and is then closed
        // reports its stop once and not twice.
        void stop() override                       { if (auto* c = std::exchange (callback, nullptr)) c->audioDeviceStopped(); }
        bool isPlaying() override                  { return callback != nullptr; }
        juce::String getLastError() override       { return {}; }
        // Reads 0 once the card is closed, as the rate does, while the members keep the last
        // values asked for.
        int getCurrentBufferSizeSamples() override { return opened ? bufferSize : 0; }
        double getCurrentSampleRate() override     { return opened ? rate : 0.0; }
        int getCurrentBitDepth() override          { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
        juce::BigInteger getActiveInputChannels() const override  { return activeIns; }
        int getOutputLatencyInSamples() override   { return 0; }
        int getInputLatencyInSamples() override    { return 0; }

        // As a JACK device does when its server goes.
        void dies() { stop(); opened = false; }

        bool opened = false;
        double rate = 0.0;
        int bufferSize = 0;
        juce::BigInteger activeIns, activeOuts;
        juce::AudioIODeviceCallback* callback = nullptr;
    };

    struct FakeCardType final : juce::AudioIODeviceType
    {
        FakeCardType() : juce::AudioIODeviceType ("Fake") {}

        // Plugging or unplugging shows only after a scan. Until then the old names are still
        // listed and createDevice() still accepts them.
        void scanForDevices() override                         { names = plugged ? juce::StringArray ("Card") : juce::StringArray(); }
        juce::StringArray getDeviceNames (bool) const override { return names; }
        int getDefaultDeviceIndex (bool) const override        { return 0; }
        bool hasSeparateInputsAndOutputs() const override      { return false; }
        int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? names.indexOf (d->getName()) : -1; }

        juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
        {
            // The output name decides, and the input name counts only when there is no output. A
            // name missing from the last scan gives no device.
            if (! names.contains (output.isNotEmpty() ? output : input))
                return nullptr;
            ++created;
            // The caller owns the new card. last only points to it and is left dangling once the
            // manager deletes the card.
            return last = new FakeCard();
        }

        bool plugged = true;
        juce::StringArray names;
        FakeCard* last = nullptr;
        int created = 0;
    };

    struct FakeCardManager final : juce::AudioDeviceManager
    {
        // Null until the manager first builds its list of types. The manager owns the type, and
        // this pointer only lets a test reach it.
        FakeCardType* type = nullptr;

        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
        {
            // The only type there is, so the tests never touch the machine's real audio devices.
            types.add (type = new FakeCardType());
        }
    };

    struct ManagerRig
    {
        // The order matters: devices refers to the manager and watch to devices, so each is built
        // after what it uses and destroyed before it.
        FakeCardManager manager;
        AudioDeviceManagerDevices devices { manager };
        juce::uint32 time = 1000;
        juce::StringArray log, standing;
        AudioDeviceWatch watch { devices,
                                 { [this] (const juce::String& line) { log.add (line); },
                                   [this] (const juce::String& text) { standing.add (text); },
                                   [] (const juce::String&) {} },
                                 [this] { return time; } };

        ManagerRig()
        {
            // Makes the manager create its types, which sets manager.type and scans for the card.
            manager.getAvailableDeviceTypes();
            manager.setCurrentAudioDeviceType ("Fake", true);
            auto setup = manager.getAudioDeviceSetup();
            setup.outputDeviceName = setup.inputDeviceName = "Card";
            setup.sampleRate = 44100.0;
            setup.bufferSize = 256;
            setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
            setup.inputChannels.clear();
            // Input 1 alone but both outputs, so a reopen that mixed up the two sides or fell back
            // to the default channels would be noticed. The buffer of 256 differs from the card's
            // default of 512 for the same reason.
            setup.inputChannels.setBit (1);
            setup.outputChannels.clear();
            setup.outputChannels.setRange (0, 2, true);
            // The true marks this as the user's own choice, which the manager then stores and
            // createStateXml() returns.
            EXPECT_EQ (manager.setAudioDeviceSetup (setup, true), "");
            watch.check();
        }

        void runFor (int milliseconds)
        {
            for (int t = 0; t < milliseconds; t += 500)
            {
                time += 500;
                watch.check();
            }
        }
    };
}

TEST (AudioDeviceManagerWatch, ACardThatDiesAndComesBackIsReopenedAsItRanAndTheUsersChoiceStays)
{
    ManagerRig rig;
    auto* first = rig.manager.type->last;
    ASSERT_NE (first, nullptr);
    ASSERT_TRUE (first->isPlaying());
    // Taken while all is well and compared at the end, since a reopen goes through the same
    // manager and could overwrite the stored choice.
    const auto chosen = rig.manager.createStateXml()->toString();

    rig.manager.type->plugged = false;
    first->dies();
    rig.watch.check();
    EXPECT_EQ (rig.standing.joinIntoString ("|"), "Audio device stopped: Fake Card");
    EXPECT_EQ (rig.manager.getCurrentAudioDevice(), first) << "let go only at the first try";

    // Gone at the first try: let go, its names kept, looked for on.
    rig.runFor (3000);
    // The manager has deleted the first card by now, so first must not be used from here on.
    EXPECT_EQ (rig.manager.getCurrentAudioDevice(), nullptr);
    // Still only the original card: a name missing from the scan creates no new one.
    EXPECT_EQ (rig.manager.type->created, 1);
    EXPECT_TRUE (rig.watch.isLooking()) << rig.log.joinIntoString ("\n");

    rig.manager.type->plugged = true;
    rig.runFor (3000);
    ASSERT_EQ (rig.manager.type->created, 2);
    auto* second = rig.manager.type->last;
    ASSERT_EQ (rig.manager.getCurrentAudioDevice(), second);
    EXPECT_TRUE (second->isPlaying());
    EXPECT_EQ (second->rate, 44100.0);
    EXPECT_EQ (second->bufferSize, 256);
    // Outputs 0 and 1 are bits 1 + 2 = 3, and input 1 alone is bit value 2, as the rig chose them.
    EXPECT_EQ (second->activeOuts.toInteger(), 3);
    EXPECT_EQ (second->activeIns.toInteger(), 2);
    EXPECT_FALSE (rig.watch.isLooking());
    EXPECT_EQ (rig.standing.strings.getLast(), "");
    EXPECT_EQ (rig.manager.createStateXml()->toString(), chosen) << "the stored choice is the user's";
}

TEST (AudioDeviceManagerWatch, EveryChannelSwitchedOffIsNoStoppedDevice)
{
    ManagerRig rig;
    auto setup = rig.manager.getAudioDeviceSetup();
    setup.inputChannels.clear();
    setup.outputChannels.clear();
    ASSERT_EQ (rig.manager.setAudioDeviceSetup (setup, true), "");
    ASSERT_NE (rig.manager.getCurrentAudioDevice(), nullptr);
    // The device is there but does not play, which by itself looks like a device that stopped.
    // Here the user switched off its channels, so the watch must not take it for an outage.
    ASSERT_FALSE (rig.manager.getCurrentAudioDevice()->isPlaying());

    // Long enough for two tries, had the watch begun to look.
    rig.runFor (6000);
    EXPECT_FALSE (rig.watch.isLooking());
    EXPECT_TRUE (rig.log.isEmpty()) << rig.log.joinIntoString ("\n");
}
