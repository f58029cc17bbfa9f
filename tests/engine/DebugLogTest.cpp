/*
 * Checks the debug log through the file it leaves on disk: how a line is formatted, which switch
 * lets it through, how the bytes are encoded, and how writing recovers when the file or its folder
 * has gone. The fixture gives each of its tests a module folder of its own and reads the log back
 * from the Settings folder inside it. The two switches belong to the process, not to the fixture,
 * so its destructor puts them back for the next test. As the time of writing cannot be known, a
 * line is checked in two parts: the time against a pattern, the rest exactly.
 */
#include "engine/BuildNames.h"
#include "engine/DebugLog.h"
#include "support/ScopedModuleFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

namespace
{
    class DebugLogTest : public testing::Test
    {
    protected:
        ~DebugLogTest() override
        {
            // The state a process starts in. The switch test checks for it before it sets
            // anything, so a test that left another state behind would make it fail.
            setDebugLogEnabled (true);
            setAdvancedDebugLogEnabled (false);
        }

        juce::File logFile() const { return folder.get().getChildFile ("Settings").getChildFile (BuildNames::debugLogFileName); }

        // The line feed that ends the last line yields one empty token, which is dropped. Other
        // empty lines are kept, so a stray one shows up in the count.
        juce::StringArray lines() const
        {
            juce::StringArray result;
            result.addTokens (logFile().loadFileAsString(), "\n", "");

            if (result.size() > 0 && result[result.size() - 1].isEmpty())
                result.remove (result.size() - 1);

            return result;
        }

        TestHelpers::ScopedModuleFolder folder;
    };

    // Day and hour have no leading zero, and the hour runs from 1 to 12, so "04 Dec" or
    // "0:05:09am" does not match.
    const std::regex timePrefix ("^([1-9]|[12][0-9]|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                                 "([1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9](am|pm)");

    bool isLine (const juce::String& line, const juce::String& separatorAndText)
    {
        // The match points into the string it was made from, so the text is held in a local rather
        // than passed as a temporary.
        std::smatch match;
        const auto text = line.toStdString();
        // Everything after the time must be equal, so extra characters between the time and the
        // text, or after it, fail too.
        return std::regex_search (text, match, timePrefix)
               && text.substr ((size_t) match.length (0)) == separatorAndText.toStdString();
    }
}

TEST (DebugLogFormat, LocalTimeOnATwelveHourClock)
{
    struct Case { int year, month, day, hours, minutes, seconds; const char* expected; };

    // juce::Time counts months from 0, so 11 is December and 4 is May. The hours cover both turns
    // of the clock: 0 gives 12am, 12 gives 12pm and 13 gives 1pm.
    const Case cases[] = {
        { 2026, 11, 14,  4, 28, 26, "14 Dec 2026 4:28:26am" },
        { 2026, 11, 14,  0,  5,  9, "14 Dec 2026 12:05:09am" },
        { 2026, 11, 14, 12,  5,  0, "14 Dec 2026 12:05:00pm" },
        { 2026, 11, 14, 23, 59, 59, "14 Dec 2026 11:59:59pm" },
        { 2027,  0,  1,  9,  7,  3, "1 Jan 2027 9:07:03am" },
        { 2027,  4, 31, 13, 0, 10,  "31 May 2027 1:00:10pm" },
    };

    for (const auto& c : cases)
    {
        // The last argument takes the fields as local time. The formatter prints local time as
        // well, so the expected texts hold in any time zone.
        const juce::Time time (c.year, c.month, c.day, c.hours, c.minutes, c.seconds, 0, true);
        EXPECT_EQ (formatDebugLogLine (time, "[Tabs] selectTab | tabIndex=2", false),
                   juce::String (c.expected) + " | [Tabs] selectTab | tabIndex=2\n");
        EXPECT_EQ (formatDebugLogLine (time, "[PointerControl] moved", true),
                   juce::String (c.expected) + " | [ADV] [PointerControl] moved\n");
    }
}

TEST_F (DebugLogTest, SwitchesDecideWhichLinesAreWritten)
{
    // On from the start of the process, without anyone switching it on.
    EXPECT_TRUE (isDebugLogEnabled());
    EXPECT_FALSE (isAdvancedDebugLogEnabled());

    struct Case { bool plain, advanced; bool expectPlain, expectAdvanced; };

    // The advanced switch adds to the plain one and does nothing alone: with plain off and
    // advanced on, neither line is written.
    const Case cases[] = {
        { true,  false, true,  false },
        { true,  true,  true,  true },
        { false, true,  false, false },
        { false, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("plain ") + (c.plain ? "on" : "off") + ", advanced " + (c.advanced ? "on" : "off"));
        // Removes the lines of the case before, so the count below is this case's own.
        clearDebugLog();
        setDebugLogEnabled (c.plain);
        setAdvancedDebugLogEnabled (c.advanced);
        EXPECT_EQ (isDebugLogEnabled(), c.plain);
        EXPECT_EQ (isAdvancedDebugLogEnabled(), c.advanced);

        debugLog ("[Startup] plain");
        debugLogAdvanced ("[Window] advanced");

        if (! c.expectPlain && ! c.expectAdvanced)
        {
            // With nothing to write, the file is not even created.
            EXPECT_FALSE (logFile().exists());
            continue;
        }

        const auto written = lines();
        // Adds up to 1 or 2. Being an ASSERT, it also keeps the indexing below in range.
        ASSERT_EQ (written.size(), (int) c.expectPlain + (int) c.expectAdvanced);
        EXPECT_TRUE (isLine (written[0], " | [Startup] plain")) << written[0];

        if (c.expectAdvanced)
            EXPECT_TRUE (isLine (written[1], " | [ADV] [Window] advanced")) << written[1];
    }
}

TEST_F (DebugLogTest, FileIsUtf8WithLineFeedsAndNoMark)
{
    // The literal is split before the "e" because a hex escape takes in all the hex digits that
    // follow, and e is one.
    debugLog (juce::String (juce::CharPointer_UTF8 ("[MIDI] Gr\xc3\xbc\xc3\x9f" "e")));
    debugLog ("[MIDI] second");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (logFile().loadFileAsData (bytes));
    const auto text = bytes.toString();

    // 0xef is the first byte of a UTF-8 byte order mark.
    EXPECT_NE ((unsigned char) bytes[0], 0xef);
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.endsWithChar ('\n'));
    EXPECT_TRUE (bytes.toString().contains (juce::CharPointer_UTF8 ("| [MIDI] Gr\xc3\xbc\xc3\x9f" "e\n")));
    EXPECT_EQ (lines().size(), 2);
}

TEST_F (DebugLogTest, ClearingAndDeletedFoldersAreRecoveredByTheNextLine)
{
    clearDebugLog();                                  // nothing there yet: no error
    EXPECT_FALSE (logFile().exists());

    debugLog ("[Startup] one");
    debugLog ("[Startup] two");
    EXPECT_EQ (lines().size(), 2);

    clearDebugLog();
    EXPECT_FALSE (logFile().exists());
    debugLog ("[Startup] three");
    // The expected array is made from the first line itself, so this holds just when there is
    // exactly one line; the next check looks at its text.
    EXPECT_EQ (lines(), juce::StringArray (lines()[0]));
    EXPECT_TRUE (lines()[0].endsWith ("[Startup] three"));

    // Takes away the folder as well as the file, so the next line has to create both.
    ASSERT_TRUE (folder.get().getChildFile ("Settings").deleteRecursively());
    debugLog ("[Startup] four");
    ASSERT_EQ (lines().size(), 1);
    EXPECT_TRUE (isLine (lines()[0], " | [Startup] four"));

    // A log renamed by the user keeps its lines; the next one starts a new file.
    const auto kept = logFile().getSiblingFile ("kept.log");
    ASSERT_TRUE (logFile().moveFileTo (kept));
    debugLog ("[Startup] five");
    ASSERT_EQ (lines().size(), 1);
    EXPECT_TRUE (isLine (lines()[0], " | [Startup] five"));
    EXPECT_TRUE (kept.loadFileAsString().endsWith ("[Startup] four\n"));
}

TEST_F (DebugLogTest, LinesFromManyThreadsStayWhole)
{
    constexpr int numThreads = 8, linesPerThread = 1000;
    // Off by default; without it the odd-numbered half of the lines would be missing.
    setAdvancedDebugLogEnabled (true);

    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([t]
        {
            for (int i = 0; i < linesPerThread; ++i)
            {
                // The numbers let the reader below tell which thread wrote a line and where it
                // stood in that thread's run.
                const auto text = "[Tabs] thread=" + juce::String (t) + " line=" + juce::String (i);

                if (i % 2 == 0)
                    debugLog (text);
                else
                    debugLogAdvanced (text);
            }
        });

    for (auto& thread : threads)
        thread.join();

    const auto written = lines();
    ASSERT_EQ (written.size(), numThreads * linesPerThread);

    // The index expected next from each thread. A lost, repeated or reordered line breaks the
    // sequence: after line=4 of a thread, only its line=5 passes.
    std::vector<int> nextLine (numThreads, 0);
    const std::regex pattern (" \\| (\\[ADV\\] )?\\[Tabs\\] thread=([0-9]+) line=([0-9]+)");

    for (auto& line : written)
    {
        const auto text = line.toStdString();
        std::smatch prefix, body;
        ASSERT_TRUE (std::regex_search (text, prefix, timePrefix) && prefix.position (0) == 0) << text;

        const auto rest = text.substr ((size_t) prefix.length (0));
        // The whole remainder has to match, so two lines run into one, or one cut short, fail
        // here.
        ASSERT_TRUE (std::regex_match (rest, body, pattern)) << text;

        const auto thread = std::stoi (body[2].str());
        const auto index = std::stoi (body[3].str());
        // The pattern accepts any number, so this guards the indexing below.
        ASSERT_TRUE (thread >= 0 && thread < numThreads) << text;

        // Each thread's lines arrive whole, once, in its own order.
        EXPECT_EQ (index, nextLine[(size_t) thread]) << text;
        // Odd lines went through debugLogAdvanced, so they alone carry the [ADV] mark.
        EXPECT_EQ (body[1].matched, index % 2 == 1) << text;
        nextLine[(size_t) thread] = index + 1;
    }
}
