/*
 * Checks how a command line becomes a list of plug-in paths, and how a set of properties survives
 * being written as text and read back. The path tests put real files, folders and links in a
 * temporary folder, because whether a path counts as found depends on the disk. The same line goes
 * through one function that keeps lost paths, marked, and one that returns only what can be
 * opened. The property tests start from a set with old values in it, or write one out and restore
 * it, then look at what is left and what was reported as refused.
 */
#include "standalone/StandaloneCommandLine.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Plug-in-looking files and folders in a temporary folder.
    struct PluginFiles
    {
        // Must stay the first member: the initialisers below call make(), which needs the folder
        // to exist.
        TestHelpers::TemporaryFolder temp;
        juce::File withSpaces = make ("My Plugins/Big Synth.vst3", true);
        juce::File bundle     = make ("Effect.vst3", true);
        juce::File upperCase  = make ("LOUD.VST3", true);
        juce::File module     = make ("kars.so", false);
        juce::File wrongType  = make ("notes.txt", false);

        // A folder stands for a plug-in bundle, an empty file for a single module. Parent folders
        // such as "My Plugins" are created on the way.
        juce::File make (const juce::String& name, bool folder) const
        {
            auto file = temp.get().getChildFile (name);
            folder ? (void) file.createDirectory() : (void) file.create();
            return file;
        }

        juce::String path (const juce::File& f) const { return f.getFullPathName(); }
    };
}

TEST (StandaloneCommandLine, KeepsExistingPluginPathsInOrderOnce)
{
    PluginFiles files;
    // Named but never created.
    const auto missing = files.temp.get().getChildFile ("Gone.vst3").getFullPathName();

    struct Case { const char* what; juce::String commandLine; juce::StringArray expected; };
    // The duplicate row writes the path once plain and once in quotes, so doubles are found after
    // the quotes are gone. The .dll row creates its file, so it is left out for its extension and
    // not because it is missing.
    const Case cases[] {
        { "a quoted path with spaces is one path",
          files.path (files.withSpaces).quoted(), { files.path (files.withSpaces) } },
        { "a bundle folder and a VST2 module, in command-line order",
          files.path (files.module) + " " + files.path (files.bundle), { files.path (files.module), files.path (files.bundle) } },
        { "the same path twice opens once",
          files.path (files.bundle) + " " + files.path (files.bundle).quoted(), { files.path (files.bundle) } },
        { "the extension in capitals",
          files.path (files.upperCase), { files.path (files.upperCase) } },
        { "wrong extension and a missing path are skipped",
          files.path (files.wrongType) + " " + missing + " " + files.path (files.bundle), { files.path (files.bundle) } },
        { "tabs and line breaks separate too",
          files.path (files.bundle) + "\t" + files.path (files.module) + "\r\n", { files.path (files.bundle), files.path (files.module) } },
        { "switches and empty quotes are no paths",
          "-NSDocumentRevisionsDebugMode \"\"  ", {} },
       #if ! JUCE_WINDOWS
        { "a Windows module is no plug-in here",
          files.path (files.make ("other.dll", false)), {} },
       #endif
    };

    for (const auto& c : cases)
        EXPECT_EQ (StandaloneCommandLine::getPluginFilesFromCommandLine (c.commandLine), c.expected) << c.what;
}

// A plug-in path that leads nowhere is kept, marked, so that the user is told;
// it never counts as a file to open.
TEST (StandaloneCommandLine, APluginPathThatLeadsNowhereIsKeptAsNotFound)
{
    PluginFiles files;
    const auto& folder = files.temp.get();
    const auto loopA = folder.getChildFile ("LoopA.vst3"), loopB = folder.getChildFile ("LoopB.vst3");
    const auto dangling = folder.getChildFile ("Dangling.so"), linked = folder.getChildFile ("Linked.vst3");
    // The file called on is the target and the argument is the link: LoopA points to LoopB, which
    // does not exist yet, and the next line makes LoopB point back to LoopA.
    ASSERT_TRUE (loopB.createSymbolicLink (loopA, false));
    ASSERT_TRUE (loopA.createSymbolicLink (loopB, false));
    // Moved.so is never created, so Dangling.so points to nothing.
    ASSERT_TRUE (folder.getChildFile ("Moved.so").createSymbolicLink (dangling, false));
    ASSERT_TRUE (files.bundle.createSymbolicLink (linked, false));

    const auto typo = folder.getChildFile ("Efect.vst3").getFullPathName();
    // notes.txt is a plain file, so nothing can lie below it, although the path ends in a
    // plug-in's extension.
    const auto underAFile = files.path (files.wrongType) + "/Inner.vst3";

    // One line for each path, with its mark in front, so that a single comparison covers order,
    // mark and path.
    const auto describe = [] (const juce::Array<StandaloneCommandLine::PluginPath>& paths)
    {
        juce::StringArray seen;
        for (const auto& p : paths)
            seen.add ((p.found ? "found " : "not found ") + p.path);
        return seen;
    };

    // expected holds the marked paths from the first function, files the plain ones from the
    // second, which are the found ones in the same order.
    struct Case { const char* what; juce::String commandLine; juce::StringArray expected, files; };
    const Case cases[] {
        { "a typo among found paths keeps its place",
          files.path (files.bundle) + " " + typo + " " + files.path (files.module),
          { "found " + files.path (files.bundle), "not found " + typo, "found " + files.path (files.module) },
          { files.path (files.bundle), files.path (files.module) } },
        { "a link loop and a link to nothing lead nowhere",
          loopA.getFullPathName() + " " + dangling.getFullPathName(),
          { "not found " + loopA.getFullPathName(), "not found " + dangling.getFullPathName() }, {} },
        { "a link to a bundle is found",
          linked.getFullPathName(), { "found " + linked.getFullPathName() }, { linked.getFullPathName() } },
        { "a path below a file leads nowhere",
          underAFile.quoted(), { "not found " + underAFile }, {} },
        { "a missing path twice is told once, capitals too",
          typo + " " + typo.quoted() + " /gone/LOUD.VST3", { "not found " + typo, "not found /gone/LOUD.VST3" }, {} },
        { "other tokens are left out, found or not",
          "-v --gone " + files.path (files.wrongType) + " /gone/readme.txt /gone/folder", {}, {} },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (describe (StandaloneCommandLine::getPluginPathsFromCommandLine (c.commandLine)).joinIntoString ("\n"),
                   c.expected.joinIntoString ("\n")) << c.what;
        // The same line again through the function that opens files: whatever was marked not found
        // above must be gone here.
        EXPECT_EQ (StandaloneCommandLine::getPluginFilesFromCommandLine (c.commandLine).joinIntoString ("\n"),
                   c.files.joinIntoString ("\n")) << c.what;
    }
}

TEST (StandaloneCommandLine, ARelativePathIsTakenAgainstTheWorkingFolder)
{
    PluginFiles files;
    // The working folder belongs to the whole process, so it is put back before anything is
    // expected; otherwise later tests would run in a folder that is about to be deleted.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    files.temp.get().getChildFile ("My Plugins").setAsCurrentWorkingDirectory();

    const auto found = StandaloneCommandLine::getPluginFilesFromCommandLine ("\"Big Synth.vst3\" ../Effect.vst3");
    previous.setAsCurrentWorkingDirectory();

    // "../Effect.vst3" comes back as the plain absolute path, without the step up from "My
    // Plugins".
    EXPECT_EQ (found, (juce::StringArray { files.path (files.withSpaces), files.path (files.bundle) }));
}

// A second start hands its command line to a process with another working
// folder: each path must already be absolute, and still one token.
TEST (StandaloneCommandLine, HandedOverCommandLineHasAbsoluteQuotedPaths)
{
    PluginFiles files;
    // The arguments are already split, so the name with a space arrives without quotes, and the
    // function has to add them itself.
    const auto line = StandaloneCommandLine::makeAbsoluteCommandLine ({ "Big Synth.vst3", "../Effect.vst3", "-v", files.path (files.module) },
                                                                      files.temp.get().getChildFile ("My Plugins"));

    // Only the path with a space gets quotes. The switch passes through unchanged, and so does the
    // module's path, which was absolute already.
    EXPECT_EQ (line, files.path (files.withSpaces).quoted() + " " + files.path (files.bundle) + " -v " + files.path (files.module));

    // Read back from another working folder it names the same plug-ins.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // From the root a path left relative would lead nowhere, so this shows that the line no longer
    // depends on where it was written.
    juce::File ("/").setAsCurrentWorkingDirectory();
    const auto found = StandaloneCommandLine::getPluginFilesFromCommandLine (line);
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (found, (juce::StringArray { files.path (files.withSpaces), files.path (files.bundle), files.path (files.module) }));
}

TEST (StandaloneProperties, RoundTripThroughTheirText)
{
    // false keeps the case of keys significant, so filterState and FilterState are two entries and
    // the text must hold four values.
    juce::PropertySet written (false);
    // The value is itself XML with quotes and angle brackets, so it comes back whole only if it is
    // escaped on writing.
    written.setValue ("audioSetup", "<DEVICESETUP deviceType=\"JACK\"/>");
    written.setValue ("shouldMuteInput", "0");
    written.setValue ("filterState", "AAAA");
    written.setValue ("FilterState", "other case, other key");

    const auto text = StandaloneCommandLine::propertiesToText (written);
    ASSERT_TRUE (text.startsWith ("<?xml"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("StandaloneProperties"));
    EXPECT_EQ (xml->getNumChildElements(), 4);
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("VALUE"));

    juce::PropertySet read (false);
    // Restoring replaces the set and does not merge into it: this key must be gone afterwards. The
    // blank space around the text must do no harm.
    read.setValue ("leftover", "from before");
    StandaloneCommandLine::restoreProperties (read, "\n  " + text + "  \n");

    EXPECT_EQ (read.getAllProperties(), written.getAllProperties());
}

TEST (StandaloneProperties, EmptyOrBrokenTextGivesAnEmptySet)
{
    // Nothing, only blanks, an element cut off in the middle, and no XML at all.
    const char* texts[] { "", "   \n", "<StandaloneProperties><VALUE name=\"a\" val=\"1\"", "not xml at all" };

    for (const auto* text : texts)
    {
        juce::PropertySet properties (false);
        // An old value must not outlive a text that cannot be read, or it would pass for restored
        // state.
        properties.setValue ("filterState", "stale");
        StandaloneCommandLine::restoreProperties (properties, text);
        EXPECT_TRUE (properties.getAllProperties().size() == 0) << text;
    }

    // The root's name is not checked.
    juce::PropertySet properties (false);
    StandaloneCommandLine::restoreProperties (properties, "<Other><VALUE name=\"shouldMuteInput\" val=\"1\"/></Other>");
    EXPECT_EQ (properties.getValue ("shouldMuteInput"), "1");
}

// Texts the framework's parser cannot take safely (it loops for ever on the
// first, and reads outside definitions in the last) never reach it: the
// stored state counts as absent.
TEST (StandaloneProperties, ATextTheParserCannotTakeSafelyIsRefused)
{
    // The first text is written as two adjacent literals, which the compiler joins. In one piece
    // its two question marks and the bracket would form a trigraph, which older C++ standards
    // replace with a closing brace.
    const char* texts[] {
        "<e><?" "?>x",
        "<StandaloneProperties><VALUE name=\"a\" val=\"1\"/><?x?></StandaloneProperties>",
        "<!DOCTYPE StandaloneProperties [<!ENTITY e \"x\">]><StandaloneProperties><VALUE name=\"a\" val=\"&e;\"/></StandaloneProperties>",
    };

    for (const auto* text : texts)
    {
        juce::PropertySet properties (false);
        properties.setValue ("filterState", "stale");
        const auto refused = StandaloneCommandLine::restoreProperties (properties, text);
        EXPECT_TRUE (refused.text) << text;
        EXPECT_TRUE (properties.getAllProperties().size() == 0) << text;
    }

    juce::PropertySet properties (false);
    // An empty text and a root without values also give an empty set, but they are not refused.
    // The flag tells the caller which of the two happened.
    EXPECT_FALSE (StandaloneCommandLine::restoreProperties (properties, "").text);
    EXPECT_FALSE (StandaloneCommandLine::restoreProperties (properties, "<StandaloneProperties/>").text);
}

// The framework's holder parses "audioSetup" itself: a value our check
// refuses is left out, and the rest of the state stays.
TEST (StandaloneProperties, AnAudioSetupTheParserCannotTakeSafelyIsLeftOut)
{
    const juce::String good = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>";

    struct Case { juce::String audioSetup; bool kept; };
    // An empty value is kept: there is nothing in it to refuse, and the key must still be there
    // afterwards.
    const Case cases[] { { "<e><?" "?>x", false }, { "<DEVICESETUP><?x?></DEVICESETUP>", false }, { good, true }, { "", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.audioSetup);
        juce::PropertySet written (false);
        written.setValue ("filterState", "AAAA");
        written.setValue ("shouldMuteInput", "1");
        written.setValue ("audioSetup", c.audioSetup);

        juce::PropertySet read (false);
        const auto refused = StandaloneCommandLine::restoreProperties (read, StandaloneCommandLine::propertiesToText (written));

        // The bad value sits escaped inside a well-formed text, so the text as a whole passes and
        // only the key is reported, in values.
        EXPECT_FALSE (refused.text);
        EXPECT_EQ (refused.values, c.kept ? juce::StringArray() : juce::StringArray ({ "audioSetup" }));
        // A refused key is absent and not merely blank, which sets it apart from the empty value
        // in the last row.
        EXPECT_EQ (read.containsKey ("audioSetup"), c.kept);
        EXPECT_EQ (read.getValue ("filterState"), "AAAA");
        EXPECT_EQ (read.getValue ("shouldMuteInput"), "1");

        if (c.kept)
            EXPECT_EQ (read.getValue ("audioSetup"), c.audioSetup);
    }
}
