// The processor's state chunk as a host hands it back: what a good chunk
// restores, and what each kind of bad one does to the running session.

#include "engine/PluginProcessor.h"
#include "engine/PresetFile.h"
#include "engine/SettingsStore.h"
#include "engine/StateChunk.h"
#include "support/FakePluginInstance.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using Variant = SelvaranPluginProcessor::Variant;

    // A running session the bad chunks must leave alone: three tabs, the
    // second selected, the two MIDI flags away from their defaults.
    void setUpRunningSession (SelvaranPluginProcessor& processor)
    {
        auto& core = processor.getPluginCore();
        {
            const TestHelpers::ScopedProcessingSuspended suspended (processor);
            core.addTab ("Second");
            core.addTab ("Third");
        }
        // Index 1 is the middle tab, so a stray reset to 0 and a jump to the last tab both show up
        // in the checks.
        core.selectTab (1);
        processor.setSendGeneratedMidiToHost (false);
        processor.setMidiThruEnabled (true);
    }

    juce::MemoryBlock chunkOf (const juce::XmlElement& element)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (element, block);
        return block;
    }

    // Gives the text for the sessionDataXmlBase64 attribute, not a whole chunk. Its tabs are
    // called "Restored 0", "Restored 1" and so on, so they can't be mistaken for the tab named
    // "Empty" that an unreadable session leaves.
    juce::String sessionText (int tabs)
    {
        SessionState session;
        for (int i = 0; i < tabs; ++i)
        {
            TabState tab;
            tab.tabName = "Restored " + juce::String (i);
            session.tabs.add (tab);
        }

        return StateChunk::encodeSession (session);
    }

    class StateChunkRestore : public testing::Test
    {
    protected:
        // As a fixture member it is built before the test body and destroyed after it, so it
        // outlives the processors made there.
        TestHelpers::ScopedModuleFolder folder;
    };
}

TEST_F (StateChunkRestore, OurChunkIsTheFrameworksBinaryXmlOfOneElement)
{
    SelvaranPluginProcessor processor (Variant::plugin);
    setUpRunningSession (processor);

    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);

    const auto element = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getTagName(), "SELVARAN_STATE");

    // One joined string checks the names, their number and their order at once; adding, renaming
    // or moving an attribute fails here.
    juce::StringArray names;
    for (int i = 0; i < element->getNumAttributes(); ++i)
        names.add (element->getAttributeName (i));
    EXPECT_EQ (names.joinIntoString (" "),
               "sessionName currentPresetFile selectedTabIndex sendGeneratedMidiToHost midiThruEnabled sessionDataXmlBase64");
    EXPECT_EQ (element->getStringAttribute ("sessionName"), "Untitled");
    EXPECT_EQ (element->getStringAttribute ("currentPresetFile"), "");
    EXPECT_EQ (element->getIntAttribute ("selectedTabIndex"), 1);
    // Compared as text, so the flags must be written as 0 and 1; a bool read would also accept
    // other spellings.
    EXPECT_EQ (element->getStringAttribute ("sendGeneratedMidiToHost"), "0");
    EXPECT_EQ (element->getStringAttribute ("midiThruEnabled"), "1");

    // Byte for byte what the framework writes of the same element.
    EXPECT_EQ (chunk, chunkOf (*element));

    SessionState session;
    ASSERT_TRUE (StateChunk::decodeSession (element->getStringAttribute ("sessionDataXmlBase64"), session));
    EXPECT_EQ (session.tabs.size(), 3);
    EXPECT_EQ (session.hostTempoBpm, 120.0);
    EXPECT_EQ (processor.getRuntimeStats().getStateCalls.load(), 1);
}

// Anything that is not our chunk changes nothing; our chunk with a session
// that cannot be read leaves one empty tab but still sets the flags.
TEST_F (StateChunkRestore, BadChunksNeverCrashAndDoWhatTheirKindCalls)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        bool changesSession;
    };

    // The flags here are the opposite of those in setUpRunningSession and the index is 0 against
    // 1, so an applied chunk and an ignored one give different results. Empty data leaves the
    // attribute out altogether.
    const auto withSession = [] (const juce::String& data)
    {
        juce::XmlElement element ("SELVARAN_STATE");
        element.setAttribute ("selectedTabIndex", 0);
        element.setAttribute ("sendGeneratedMidiToHost", 1);
        element.setAttribute ("midiThruEnabled", 0);
        if (data.isNotEmpty())
            element.setAttribute ("sessionDataXmlBase64", data);
        return chunkOf (element);
    };

    // JUCE's encoding puts the byte count and a dot before the digits, so "<OtherPreset/>" begins
    // with "14.". Count and digits agree here, and what is wrong is the text itself.
    const auto base64Of = [] (const juce::String& text)
    {
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()).toBase64Encoding();
    };

    // The first byte is part of the magic number JUCE checks, so one changed byte makes a block
    // with a good session unreadable.
    juce::MemoryBlock wrongMagic = withSession (sessionText (2));
    static_cast<char*> (wrongMagic.getData())[0] ^= 0x55;
    // Here the header stays whole but the XML text breaks off before the element is closed, so
    // parsing fails.
    juce::MemoryBlock truncated = withSession (sessionText (2));
    truncated.setSize (truncated.getSize() / 2);

    // A digit carries six bits, so "AAAA" holds 3 bytes, far short of 100. The case after that one
    // goes the other way: the digits of a real two-tab session under a count of 2 bytes.
    const Case cases[] = {
        { "empty block", {}, false },
        { "four bytes", juce::MemoryBlock ("abcd", 4), false },
        { "wrong magic", wrongMagic, false },
        { "cut in half", truncated, false },
        { "another element", chunkOf (juce::XmlElement ("OTHER_STATE")), false },
        { "no session data", withSession ({}), true },
        { "no dot", withSession ("AAAA"), true },
        { "negative count", withSession ("-1.AAAA"), true },
        { "count beyond all memory", withSession ("4000000000.AAAA"), true },
        { "count the digits cannot fill", withSession ("100.AAAA"), true },
        { "count below the digits", withSession ("2." + sessionText (2).fromFirstOccurrenceOf (".", false, false)), true },
        { "not XML", withSession (base64Of ("this is not XML <")), true },
        { "another document", withSession (base64Of ("<OtherPreset/>")), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SelvaranPluginProcessor processor (Variant::plugin);
        setUpRunningSession (processor);
        auto& core = processor.getPluginCore();

        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());

        if (! c.changesSession)
        {
            EXPECT_EQ (core.getNumTabs(), 3);
            EXPECT_EQ (core.getSelectedTabIndex(), 1);
            EXPECT_FALSE (processor.getSendGeneratedMidiToHost());
            EXPECT_TRUE (processor.getMidiThruEnabled());
            continue;
        }

        ASSERT_EQ (core.getNumTabs(), 1);
        EXPECT_EQ (core.getTab (0)->tabName, "Empty");
        EXPECT_TRUE (processor.getSendGeneratedMidiToHost());
        EXPECT_FALSE (processor.getMidiThruEnabled());
        EXPECT_FALSE (core.isSessionModified());
    }
}

TEST_F (StateChunkRestore, DefaultsSelectionAndThePresetFileFollowTheChunk)
{
    // Both files exist, so the outside one is turned down for where it lies; the missing one gets
    // a case of its own.
    const auto inside = getPresetsFolder().getChildFile ("Live Set.xml");
    ASSERT_TRUE (inside.replaceWithText ("<SelvaranPreset/>"));
    const auto outside = folder.get().getChildFile ("Elsewhere").getChildFile ("Outside.xml");
    ASSERT_TRUE (outside.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (outside.replaceWithText ("<SelvaranPreset/>"));

    struct Case
    {
        const char* name;
        juce::String storedPreset; // null text: the attribute is left out
        int selectedTabIndex;
        juce::File expectedPreset;
        int expectedSelection;
    };

    // The last case asks for tab 9 of three, where valid indices run from 0 to 2, and ends on 2.
    // Its stored preset is empty, so the attribute is left out and no preset is expected.
    const Case cases[] = {
        { "preset inside the presets folder", toStoredPresetPath (inside), 1, inside, 1 },
        { "preset outside it", outside.getFullPathName(), 2, juce::File(), 2 },
        { "preset that no longer exists", "Presets/Gone.xml", 0, juce::File(), 0 },
        { "selection beyond the tabs keeps the restore's", {}, 9, juce::File(), 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        SessionState session;
        for (int i = 0; i < 3; ++i)
            session.tabs.add (TabState());
        session.selectedTabIndex = c.selectedTabIndex;

        juce::XmlElement element ("selvaran_state"); // the name's case does not matter
        // The blanks around the path are part of the test: the first case matches only if they are
        // trimmed.
        if (c.storedPreset.isNotEmpty())
            element.setAttribute ("currentPresetFile", "  " + c.storedPreset + " ");
        element.setAttribute ("selectedTabIndex", c.selectedTabIndex);
        element.setAttribute ("sessionDataXmlBase64", StateChunk::encodeSession (session));
        const auto block = chunkOf (element);

        SelvaranPluginProcessor processor (Variant::plugin);
        // The chunk carries neither flag, and both are set here against the values expected below.
        // A missing flag thus goes to its default, true for sending and false for thru, and does
        // not keep the running value.
        processor.setSendGeneratedMidiToHost (false);
        processor.setMidiThruEnabled (true);
        processor.setStateInformation (block.getData(), (int) block.getSize());

        auto& core = processor.getPluginCore();
        EXPECT_EQ (core.getNumTabs(), 3);
        EXPECT_EQ (core.getSelectedTabIndex(), c.expectedSelection);
        EXPECT_EQ (core.getPresetFile(), c.expectedPreset);
        EXPECT_TRUE (processor.getSendGeneratedMidiToHost());
        EXPECT_FALSE (processor.getMidiThruEnabled());
        EXPECT_FALSE (core.isSessionModified());
        EXPECT_TRUE (core.isDirtyTrackingSuppressed());
    }
}

// A host may hand the state over from a thread of its own while the message
// thread is busy with something that takes the callback lock: the restore
// must neither deadlock nor run hosted-instance work off the message thread.
TEST_F (StateChunkRestore, AChunkFromAnotherThreadIsRestoredOnTheMessageThread)
{
    SelvaranPluginProcessor source (Variant::plugin);
    {
        const TestHelpers::ScopedProcessingSuspended suspended (source);
        source.getPluginCore().addTab ("From Elsewhere");
    }
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    SelvaranPluginProcessor processor (Variant::plugin);
    // Set on the host thread and read on this one, hence atomic. It turns true only after
    // setStateInformation has returned.
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        done = true;
    });

    // Meanwhile the message thread takes and releases the lock, as the
    // program does around tab changes, and keeps its loop running.
    const auto start = juce::Time::getMillisecondCounter();
    while (! done.load() && juce::Time::getMillisecondCounter() - start < 10000)
    {
        {
            // The inner block releases the lock before messages are dispatched; holding it through
            // the loop could block a restore waiting for it on the other thread.
            const juce::ScopedLock lock (processor.getCallbackLock());
            juce::Thread::sleep (1);
        }
        // Work that the restore passes to the message thread gets its turn here; without this call
        // it would wait until the limit.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // Joining comes before the assertions because they may return early, and destroying a
    // std::thread that is still joinable ends the program.
    host.join();
    ASSERT_TRUE (done.load());
    ASSERT_EQ (processor.getPluginCore().getNumTabs(), 2);
    EXPECT_EQ (processor.getPluginCore().getTab (1)->tabName, "From Elsewhere");
}

// A host restores the project, then reads the parameters back: each macro
// gives what it had when saved, also when the running session had others.
// A chunk from before the values were kept leaves the running values.
TEST_F (StateChunkRestore, MacroValuesComeBackAsTheHostSavedThem)
{
    SelvaranPluginProcessor saved (Variant::plugin);
    // 0.75, 0.25 and 0.5 are exact in binary, so the checks below can compare floats with
    // EXPECT_EQ. Macro 5 is left alone here and so is saved as 0.
    saved.getParameters()[3]->setValueNotifyingHost (0.75f);
    saved.getParameters()[127]->setValueNotifyingHost (0.25f);

    juce::MemoryBlock chunk;
    saved.getStateInformation (chunk);

    // The same session from before the values were kept, and with every macro at 0.
    const auto element = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (element, nullptr);
    ASSERT_NE (element->getChildByName ("MacroValues"), nullptr);
    auto older = *element;
    older.deleteAllChildElements();
    auto allAtZero = older;
    // An empty MacroValues element is not the same as none: empty sets the macros to 0, while a
    // missing one leaves them as they run.
    allAtZero.createNewChildElement ("MacroValues");

    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
        // Macro 5 tells the cases apart: it runs at 0.5 before the restore, our chunk brings it to
        // 0 and the older one leaves it. Macros 3 and 127 are 0 in a new processor, hence the
        // older chunk's zeros.
        float macro3, macro127, macro5;
    };

    const Case cases[] {
        { "our chunk", chunk, 0.75f, 0.25f, 0.0f },
        { "an older chunk", chunkOf (older), 0.0f, 0.0f, 0.5f },
        { "every macro at 0", chunkOf (allAtZero), 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SelvaranPluginProcessor restored (Variant::plugin);
        restored.getParameters()[5]->setValueNotifyingHost (0.5f);
        restored.setStateInformation (c.chunk.getData(), (int) c.chunk.getSize());

        const auto& parameters = restored.getParameters();
        EXPECT_EQ (parameters[3]->getValue(), c.macro3);
        EXPECT_EQ (parameters[127]->getValue(), c.macro127);
        EXPECT_EQ (parameters[5]->getValue(), c.macro5) << "the running session's value";
        EXPECT_EQ (restored.getPluginCore().getMacroValue (3), c.macro3);
    }
}
