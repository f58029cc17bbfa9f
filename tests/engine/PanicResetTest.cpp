// A panic resets the hosted instances that ran in its block. The audio pass
// only sends the releases and asks; the reset itself runs on the message
// thread, inside the fault guard, with the callback lock held.

#include "support/AllocationCounter.h"
#include "support/FakePluginInstance.h"
#include "support/TestAudioFormat.h"
#include "support/TestHelpers.h"

#include "engine/PluginProcessor.h"
#include "platform/LockOwnership.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <thread>

namespace
{
    using Fake = FakePluginInstance;
    using Variant = SelvaranPluginProcessor::Variant;

    using TestAudioFormat::sampleRate;
    constexpr int panicBlockSize = 64;

    std::unique_ptr<Fake> makePanicFake (const char* name, bool instrument)
    {
        Fake::Options options;
        options.name = name;
        options.isInstrument = instrument;
        return std::make_unique<Fake> (options, instrument ? Fake::constant (0.25f) : Fake::gain (1.0f));
    }

    void runPanicBlock (SelvaranPluginProcessor& processor)
    {
        juce::AudioBuffer<float> audio (2, panicBlockSize);
        audio.clear();
        juce::MidiBuffer midi;
        const juce::ScopedLock lock (processor.getCallbackLock());
        processor.processBlock (audio, midi);
    }

    struct ResetSeen
    {
        std::thread::id thread;
        bool lockHeld = false;
    };
}

TEST (PanicReset, RunsOnTheMessageThreadUnderTheLockNotInTheAudioPass)
{
    SelvaranPluginProcessor processor (Variant::plugin);
    auto& core = processor.getPluginCore();

    auto synth = makePanicFake ("Synth", true);
    auto effect = makePanicFake ("Effect", false);
    const std::array<Fake*, 2> kept { synth.get(), effect.get() };
    ResetSeen seen[2];

    for (int i = 0; i < 2; ++i)
    {
        kept[(size_t) i]->onReset = [&processor, &seen, i]
        {
            seen[i].thread = std::this_thread::get_id();
            seen[i].lockHeld = LockOwnership::isHeldByCurrentThread (processor.getCallbackLock());
        };
    }

    TestHelpers::placeInSelectedTab (core, std::move (synth));
    TestHelpers::addTabWith (core, std::move (effect));
    processor.prepareToPlay (sampleRate, panicBlockSize);

    core.queueMidiPanic();

    // The block runs on an audio thread of its own and resets nothing.
    std::thread audioThread ([&] { runPanicBlock (processor); });
    audioThread.join();

    for (auto* fake : kept)
        EXPECT_EQ (fake->resetCalls.load(), 0);
    EXPECT_TRUE (core.hasPendingInstanceResets());

    // The processor's own timer carries them out.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (core.hasPendingInstanceResets() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (kept[(size_t) i]->getName());
        EXPECT_EQ (kept[(size_t) i]->resetCalls.load(), 1);
        EXPECT_EQ (seen[i].thread, std::this_thread::get_id());
        EXPECT_TRUE (seen[i].lockHeld);
    }

    // Once only.
    core.carryOutPendingInstanceResets();
    for (auto* fake : kept)
        EXPECT_EQ (fake->resetCalls.load(), 1);

    processor.releaseResources();
}

TEST (PanicReset, AResetThatFaultsFaultsOnlyItsTab)
{
    struct Case
    {
        const char* name;
        std::function<void()> fault;
    };

    const Case cases[] = {
        { "throws", [] { throw std::runtime_error ("reset failure"); } },
        { "crashes", [] { *reinterpret_cast<volatile int*> (uintptr_t { 16 }) = 1; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SelvaranPluginProcessor processor (Variant::plugin);
        auto& core = processor.getPluginCore();

        auto faulty = makePanicFake ("Faulty", false);
        auto healthy = makePanicFake ("Healthy", false);
        auto& faultyRef = *faulty;
        auto& healthyRef = *healthy;
        faulty->onReset = c.fault;

        TestHelpers::placeInSelectedTab (core, std::move (faulty));
        TestHelpers::addTabWith (core, std::move (healthy));
        processor.prepareToPlay (sampleRate, panicBlockSize);

        core.queueMidiPanic();
        runPanicBlock (processor);
        core.carryOutPendingInstanceResets();

        EXPECT_TRUE (core.isTabFaulted (0));
        EXPECT_FALSE (core.isTabFaulted (1));
        EXPECT_EQ (core.getTab (0)->counters.processingFaultsCaught.load(), 1);
        EXPECT_EQ (healthyRef.resetCalls.load(), 1);

        // The faulted instance takes no further part.
        const auto callsBefore = faultyRef.processCalls.load();
        core.consumeEngineStateChanged();
        runPanicBlock (processor);
        EXPECT_EQ (faultyRef.processCalls.load(), callsBefore);
        EXPECT_EQ (healthyRef.processCalls.load(), callsBefore + 1);

        core.selectTab (0);
        EXPECT_EQ (core.getStatusText(), "Hosted plugin processing stopped after a fault");
        processor.releaseResources();
    }
}

TEST (PanicReset, AReplacedInstanceIsNotResetForItsPredecessor)
{
    SelvaranPluginProcessor processor (Variant::plugin);
    auto& core = processor.getPluginCore();
    TestHelpers::placeInSelectedTab (core, makePanicFake ("Old", false));
    processor.prepareToPlay (sampleRate, panicBlockSize);

    core.queueMidiPanic();
    runPanicBlock (processor);
    ASSERT_TRUE (core.hasPendingInstanceResets());

    auto replacement = makePanicFake ("New", false);
    auto& replacementRef = *replacement;
    TestHelpers::placeInSelectedTab (core, std::move (replacement));
    core.carryOutPendingInstanceResets();

    EXPECT_EQ (replacementRef.resetCalls.load(), 0);
    processor.releaseResources();
}

// The framework's VST2 host swaps the MIDI buffer it is given with one of its
// own every block. The engine writes the next block's input into whatever came
// back, so it puts a reserved buffer in place of a foreign one.
TEST (PanicReset, ABufferSwappedInByTheWrapperIsNotGrownOnTheAudioThread)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is unavailable in sanitizer builds";

    SelvaranPluginProcessor processor (Variant::plugin);
    auto& core = processor.getPluginCore();

    juce::MidiBuffer wrapperBuffer; // small, as the wrapper's own is
    FakePluginInstance::Options options;
    options.name = "Swapper";
    options.isInstrument = true;
    TestHelpers::placeInSelectedTab (core, std::make_unique<Fake> (options, [&wrapperBuffer] (Fake&, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        audio.clear();
        midi.swapWith (wrapperBuffer);
        wrapperBuffer.clear();
    }));
    processor.prepareToPlay (sampleRate, panicBlockSize);

    juce::AudioBuffer<float> audio (2, panicBlockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (2048);

    const auto block = [&]
    {
        audio.clear();
        midi.clear();
        const juce::ScopedLock lock (processor.getCallbackLock());
        processor.processBlock (audio, midi);
    };

    for (int i = 0; i < 4; ++i)
        block();

    juce::int64 counted = 0;

    // Each panic gives the tab 96 release messages, more than the wrapper's
    // buffer has ever held; two blocks in a row land on either side of the swap.
    for (int p = 0; p < 2; ++p)
    {
        core.queueMidiPanic();
        const auto before = AllocationCounter::getCount();
        {
            const AllocationCounter::ScopedArm arm;
            block();
        }
        counted += AllocationCounter::getCount() - before;
        core.carryOutPendingInstanceResets();
    }

    EXPECT_EQ (counted, 0);
    processor.releaseResources();
}
