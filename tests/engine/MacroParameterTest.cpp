#include "engine/PluginProcessor.h"
#include "engine/SessionState.h"
#include "engine/StateChunk.h"
#include "support/FakePluginInstance.h"
#include "support/ScopedModuleFolder.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;
    constexpr int fakeValueParameter = 0, fakeOtherParameter = 1;

    // What a host sees of the processor: parameter changes and gestures,
    // with the millisecond counter at which each arrived.
    struct HostRecorder final : juce::AudioProcessorListener
    {
        struct Event
        {
            char kind; // 'b' gesture begin, 'v' value, 'e' gesture end
            int index;
            float value;
            juce::uint32 time;
        };

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { add ('v', index, value); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ('b', index, 0.0f); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ('e', index, 0.0f); }

        void add (char kind, int index, float value)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            events.push_back ({ kind, index, value, juce::Time::getMillisecondCounter() });
        }

        std::vector<Event> take()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return std::exchange (events, {});
        }

        // "b5 v5=0.4 e5" for comparisons.
        static juce::String describe (const std::vector<Event>& list)
        {
            juce::StringArray parts;
            for (const auto& e : list)
                parts.add (juce::String::charToString (e.kind) + juce::String (e.index)
                           + (e.kind == 'v' ? "=" + juce::String (e.value, 2) : juce::String()));
            return parts.joinIntoString (" ");
        }

        std::mutex mutex;
        std::vector<Event> events;
    };

    void runMacroMessageLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    MacroMapping macroMapping (int macro, int tab, int parameter)
    {
        MacroMapping m;
        m.macroIndex = macro;
        m.tabIndex = tab;
        m.parameterIndex = parameter;
        return m;
    }

    // A processor with a fake effect in each of two tabs; macro 5 drives
    // "Value" of tab 0, macro 9 "Other" of tab 0, macro 20 "Value" of tab 1.
    // The feedback window stays open, as during pointer control.
    struct MacroSession
    {
        MacroSession()
        {
            auto& core = processor.getPluginCore();
            auto a = std::make_unique<FakePluginInstance> (FakePluginInstance::Options {});
            auto b = std::make_unique<FakePluginInstance> (FakePluginInstance::Options {});
            first = a.get();
            second = b.get();
            TestHelpers::placeInSelectedTab (core, std::move (a));
            TestHelpers::addTabWith (core, std::move (b));
            core.setMacroMappings ({ macroMapping (5, 0, fakeValueParameter), macroMapping (9, 0, fakeOtherParameter), macroMapping (20, 1, fakeValueParameter) });
            core.allowMacroFeedbackFor (600000);
            processor.addListener (&host);
        }

        ~MacroSession() { processor.removeListener (&host); }

        HostRecorder host;
        SelvaranPluginProcessor processor { Variant::plugin };
        FakePluginInstance* first = nullptr;
        FakePluginInstance* second = nullptr;
    };

    // Runs the message loop until the host has seen at least `count` events
    // (the poll that delivers them may be late on a loaded machine), then one
    // more poll period for anything that should not be there.
    std::vector<HostRecorder::Event> takeOnceSeen (HostRecorder& host, size_t count, int maximumMs = 2000)
    {
        const auto start = juce::Time::getMillisecondCounter();

        for (;;)
        {
            runMacroMessageLoop (2);
            const std::lock_guard<std::mutex> lock (host.mutex);
            if (host.events.size() >= count || juce::Time::getMillisecondCounter() - start > (juce::uint32) maximumMs)
                break;
        }

        runMacroMessageLoop (25);
        return host.take();
    }

    // Runs the message loop until the host has seen a gesture end, at most
    // the given time; returns the counter at that end, 0 when none came.
    juce::uint32 waitForGestureEnd (HostRecorder& host, int index, int maximumMs)
    {
        const auto start = juce::Time::getMillisecondCounter();

        while (juce::Time::getMillisecondCounter() - start < (juce::uint32) maximumMs)
        {
            runMacroMessageLoop (5);

            for (const auto& e : host.take())
                if (e.kind == 'e' && e.index == index)
                    return e.time;
        }

        return 0;
    }
}

//==============================================================================
TEST (MacroParameters, TheProcessorOffers128ContinuousAutomatableMacros)
{
    SelvaranPluginProcessor processor (Variant::plugin);
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 128);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& parameter = *parameters[i];
        ASSERT_EQ (parameter.getName (100), juce::String::formatted ("Macro %03d", i + 1)) << i;
        ASSERT_TRUE (parameter.isAutomatable()) << i;
        ASSERT_FALSE (parameter.isDiscrete()) << i;
        ASSERT_EQ (parameter.getNumSteps(), 0x7fffffff) << i;
        ASSERT_EQ (parameter.getDefaultValue(), 0.0f) << i;
        ASSERT_EQ (parameter.getValue(), 0.0f) << i;
    }

    EXPECT_EQ (parameters[127]->getName (100), "Macro 128");
    EXPECT_EQ (parameters[0]->getName (4), "Macr");
    EXPECT_TRUE (parameters[0]->getLabel().isEmpty());

    struct TextCase
    {
        float value;
        int maximumLength;
        const char* text;
    };

    for (const auto& c : std::vector<TextCase> { { 0.25f, 10, "0.250" }, { 1.7f, 10, "1.000" }, { -3.0f, 10, "0.000" },
                                                 { 0.333333f, 3, "0.3" } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (parameters[3]->getText (c.value, c.maximumLength), c.text);
    }

    struct ValueCase
    {
        const char* text;
        float value;
    };

    for (const auto& c : std::vector<ValueCase> { { "0.35abc", 0.35f }, { "-2", 0.0f }, { "7", 1.0f }, { "abc", 0.0f }, { "0.5", 0.5f } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_FLOAT_EQ (parameters[3]->getValueForText (c.text), c.value);
    }
}

TEST (MacroParameters, AHostChangeMovesTheMappedParameterAndComesBackAsNoGesture)
{
    MacroSession session;
    auto& macro = *session.processor.getParameters()[9];

    // What the VST3 wrapper does with an automation point.
    macro.setValueNotifyingHost (0.7f);

    EXPECT_FLOAT_EQ (macro.getValue(), 0.7f);
    EXPECT_FLOAT_EQ (session.processor.getPluginCore().getMacroValue (9), 0.7f);
    EXPECT_FLOAT_EQ (session.first->getParameterValue (fakeOtherParameter), 0.7f);

    EXPECT_EQ (HostRecorder::describe (takeOnceSeen (session.host, 1)), "v9=0.70");
}

TEST (MacroParameters, EngineChangesReachTheHostInsideGesturesThatEndAfterAPause)
{
    MacroSession session;
    auto& core = session.processor.getPluginCore();

    session.first->reportParameterChange (fakeValueParameter, 0.4f);
    // Moved again behind the engine's back: the echo must not put 0.4 back.
    session.first->setParameterValueQuietly (fakeValueParameter, 0.9f);
    const auto setCalls = session.first->getSetValueCalls (fakeValueParameter);

    EXPECT_EQ (HostRecorder::describe (takeOnceSeen (session.host, 2)), "b5 v5=0.40");
    EXPECT_FLOAT_EQ (core.getMacroValue (5), 0.4f);
    EXPECT_FLOAT_EQ (session.first->getParameterValue (fakeValueParameter), 0.9f);
    EXPECT_EQ (session.first->getSetValueCalls (fakeValueParameter), setCalls);

    // Another macro while the gesture is open: that gesture ends first.
    session.first->reportParameterChange (fakeOtherParameter, 0.6f);
    const auto lastChange = juce::Time::getMillisecondCounter();
    EXPECT_EQ (HostRecorder::describe (takeOnceSeen (session.host, 3)), "e5 b9 v9=0.60");

    const auto ended = waitForGestureEnd (session.host, 9, 1000);
    ASSERT_NE (ended, 0u);
    EXPECT_GE (ended - lastChange, 300u);
    EXPECT_LT (ended - lastChange, 450u); // 300 to 350 ms, with room for a busy machine

    // Changes less than 300 ms apart keep one gesture open.
    juce::uint32 lastOfThree = 0;
    for (int i = 0; i < 3; ++i)
    {
        session.first->reportParameterChange (fakeOtherParameter, 0.1f * (float) (i + 1));
        lastOfThree = juce::Time::getMillisecondCounter();
        runMacroMessageLoop (150);
    }

    const auto endedAfterThree = waitForGestureEnd (session.host, 9, 1000);
    ASSERT_NE (endedAfterThree, 0u);
    EXPECT_GE (endedAfterThree - lastOfThree, 300u);
}

TEST (MacroParameters, ChangesPostedBeforeTheMessageThreadRunsReachTheHostAsTheLastOne)
{
    MacroSession session;

    session.first->reportParameterChange (fakeValueParameter, 0.1f);
    session.first->reportParameterChange (fakeValueParameter, 0.2f);
    session.second->reportParameterChange (fakeValueParameter, 0.3f);
    session.processor.macroChangedByEngine (128, 0.5f);
    session.processor.macroChangedByEngine (-1, 0.5f);

    EXPECT_EQ (HostRecorder::describe (takeOnceSeen (session.host, 2)), "b20 v20=0.30");
    EXPECT_EQ (session.processor.getPluginCore().getMacroValue (5), 0.0f);

    session.processor.macroChangedByEngine (128, 0.5f);
    session.processor.macroChangedByEngine (-1, 0.5f);
    runMacroMessageLoop (30);
    EXPECT_TRUE (session.host.take().empty());
}

TEST (MacroParameters, DestroyingTheProcessorEndsAnOpenGesture)
{
    HostRecorder host;
    {
        SelvaranPluginProcessor processor (Variant::plugin);
        processor.addListener (&host);
        processor.macroChangedByEngine (42, 0.5f);
        ASSERT_EQ (HostRecorder::describe (takeOnceSeen (host, 2)), "b42 v42=0.50");
    }

    EXPECT_EQ (HostRecorder::describe (host.take()), "e42");
}

// Two plug-in threads report changes of parameters mapped to two macros
// while the message thread hands pending changes to the host. Each thread
// reports values of its own (odd or even multiples of 1/8192), so a pair
// made of one report's macro and another's value shows.
TEST (MacroParameters, ConcurrentReportsReachTheHostOnlyAsReportedPairs)
{
    MacroSession session;
    constexpr int reportsPerThread = 40000;
    std::atomic<int> running { 2 };

    auto reporter = [&] (FakePluginInstance* instance, int firstStep)
    {
        for (int i = 0; i < reportsPerThread; ++i)
            instance->reportParameterChange (fakeValueParameter, (float) (firstStep + 2 * (i % 4096)) / 8192.0f);
        --running;
    };

    std::thread a (reporter, session.first, 1);  // macro 5, odd steps
    std::thread b (reporter, session.second, 2); // macro 20, even steps

    std::vector<HostRecorder::Event> received;
    while (running.load() > 0)
    {
        runMacroMessageLoop (1);
        for (const auto& e : session.host.take())
            received.push_back (e);
    }

    a.join();
    b.join();
    runMacroMessageLoop (30);
    for (const auto& e : session.host.take())
        received.push_back (e);

    int values[2] = { 0, 0 };
    for (const auto& e : received)
    {
        if (e.kind != 'v')
            continue;

        ASSERT_TRUE (e.index == 5 || e.index == 20) << e.index;
        const auto step = (int) std::lround (e.value * 8192.0f);
        ASSERT_FLOAT_EQ (e.value * 8192.0f, (float) step);
        ASSERT_EQ (step % 2, e.index == 5 ? 1 : 0) << "macro " << e.index << " got " << e.value;
        ++values[e.index == 5 ? 0 : 1];
    }

    EXPECT_GT (values[0] + values[1], 0);
}

// A plug-in's report, still waiting for the message thread when a host
// restores a state, belongs to the session that went: the macro keeps the
// restored value and the host hears nothing of it.
TEST (MacroParameters, AChangeReportedBeforeAStateRestoreIsNotHandedToTheHostAfterIt)
{
    TestHelpers::ScopedModuleFolder folder;
    MacroSession session;

    SessionState oneEmptyTab;
    oneEmptyTab.tabs.add (TabState());
    juce::XmlElement chunk ("SELVARAN_STATE");
    chunk.setAttribute ("sessionDataXmlBase64", StateChunk::encodeSession (oneEmptyTab));
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (chunk, block);

    session.first->reportParameterChange (fakeValueParameter, 0.4f);
    session.processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (HostRecorder::describe (takeOnceSeen (session.host, 1, 300)), "");
    EXPECT_EQ (session.processor.getPluginCore().getMacroValue (5), 0.0f);
    EXPECT_EQ (session.processor.getPluginCore().getNumTabs(), 1);
}
