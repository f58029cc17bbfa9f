/*
 * Calls SecondStart::handOver while a copy of the program is silent, absent or answering, and
 * checks the choice it returns. Scripted prompts give the user's answer and record the question,
 * so a test can also prove that nothing was asked. A temporary runtime folder holds the lock and
 * socket, which keeps a copy really running on the machine out of the result.
 */
#include "SingleInstanceRig.h"
#include "standalone/SecondStart.h"
#include "support/FakeUiServices.h"

using namespace SingleInstanceRig;

// A running copy that does not answer: the start asks, names the copy's
// process, and does what the answer says, within the limit.
TEST (SecondStart, ACopyThatDoesNotAnswerLeavesTheChoiceToTheUser)
{
    const struct { int answer; SecondStart::Choice choice; } cases[] {
        { 1, SecondStart::Choice::startAnyway },
        { 0, SecondStart::Choice::quit },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        // The folder must be set up first: the primary puts its lock and socket there, and
        // handOver finds them through the environment.
        ScopedRuntimeFolder runtime;
        UnansweringPrimary primary (runtime.temp.get(), "SelvaranInterface", UnansweringPrimary::Behaviour::acceptsSilently, 31337);

        TestHelpers::ScriptedPrompts prompts;
        prompts.answers = { c.answer };
        const UiServices::ScopedOverride services (&prompts, nullptr, nullptr, nullptr);

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ (SecondStart::handOver ("SelvaranInterface", "/a.vst3"), c.choice);
        EXPECT_LE (elapsedSince (start), SingleInstance::answerLimitMs + 1000);

        ASSERT_EQ (prompts.asked.size(), 1u);
        const auto& question = prompts.asked.front();
        EXPECT_EQ (question.title, "SelvaranInterface Not Responding");
        EXPECT_TRUE (question.text.contains ("(process 31337)")) << question.text;
        EXPECT_EQ (question.buttons, juce::StringArray ({ "Start Anyway", "Quit" }));
    }
}

TEST (SecondStart, AnAnsweringCopyOrNoneAtAllAsksNothing)
{
    TestHelpers::ScriptedPrompts prompts;
    const UiServices::ScopedOverride services (&prompts, nullptr, nullptr, nullptr);
    ScopedRuntimeFolder runtime;

    EXPECT_EQ (SecondStart::handOver ("SelvaranInterface", "/a.vst3"), SecondStart::Choice::startAlone);

    juce::StringArray received;
    auto primary = SingleInstance::tryBecomePrimary ("SelvaranInterface", [&] (const juce::String& line) { received.add (line); });
    ASSERT_NE (primary, nullptr);

    // The primary lives in this same process, so handOver runs on another thread while this one
    // keeps delivering messages.
    EXPECT_EQ (whileDispatching ([] { return SecondStart::handOver ("SelvaranInterface", "/b.vst3"); }),
               SecondStart::Choice::handedOver);
    // A line may still be on its way to the callback when handOver returns.
    dispatchFor (100);
    EXPECT_EQ (received, juce::StringArray ("/b.vst3"));
    EXPECT_TRUE (prompts.asked.empty());
}

TEST (SecondStart, TheQuestionNamesTheProcessOnlyWhenItIsKnown)
{
    EXPECT_TRUE (SecondStart::makeQuestion ("SelvaranInterface32", 77).text.startsWith ("SelvaranInterface32 is already running (process 77), "));
    // A process id of 0 means unknown, and the parenthesis is dropped.
    EXPECT_TRUE (SecondStart::makeQuestion ("SelvaranInterface32", 0).text.startsWith ("SelvaranInterface32 is already running, "));
}
