// Debian's plug-ins through every path that takes one out of a tab. Each is
// deactivated exactly once before it is deleted: the plug-ins say so on
// stderr when they are deleted while active or deactivated twice.

#include "support/HostAudioFormat.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace
{
    using HostAudioFormat::sampleRate;
    using HostAudioFormat::blockSize;

    const juce::String zamCompVst3 { "/usr/lib/vst3/ZamComp.vst3" };
    const juce::String zamCompVst2 { "/usr/lib/vst/ZamComp-vst.so" };
    const juce::String karsVst2 { "/usr/lib/vst/Kars-vst.so" };

    // The plug-ins' own words (DPF's): a component deleted while the
    // interfaces taken from it are still held, and an activation out of turn
    // ("assertion failure: \"fIsActive\"" or "\"! fIsActive\"").
    const char* const deletedWhileActive = "asked to delete component while";

    // Both fragments must stand on one line, so an assertion about something else is not counted.
    // The negated form matches too: a line with "assertion failure" and "! fIsActive" still
    // contains "fIsActive", so activating twice and deactivating twice are both reported.
    bool reportsActivationOutOfTurn (const juce::String& text)
    {
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.contains ("assertion failure") && line.contains ("fIsActive"))
                return true;

        return false;
    }

    // What the process writes to its stderr while it lives.
    class StderrCapture
    {
    public:
        StderrCapture()
        {
            // Text still buffered belongs to whatever ran before, so it goes out to the real
            // stderr ahead of the switch.
            std::fflush (stderr);
            saved = ::dup (STDERR_FILENO);
            ::dup2 (fileno (file), STDERR_FILENO);
        }

        ~StderrCapture()
        {
            // When an assertion ends the test before take() is reached, this is what gives the
            // process its stderr back; after take() it does nothing.
            restore();
            std::fclose (file);
        }

        juce::String take()
        {
            // Ends the capture, so one object yields one text: anything written later goes to the
            // real stderr.
            restore();
            // The redirected descriptor shares its position with this stream, which therefore
            // stands behind the last byte written; without rewinding, the read would find nothing.
            std::rewind (file);
            juce::MemoryOutputStream text;
            char chunk[4096];

            for (size_t n; (n = std::fread (chunk, 1, sizeof (chunk), file)) > 0;)
                text.write (chunk, n);

            return text.toString();
        }

    private:
        void restore()
        {
            // A negative value means stderr is already back, which lets take() and the destructor
            // both call this.
            if (saved < 0)
                return;

            // Has to come while the descriptor still points at the temporary file, or the last
            // captured text would end up on the real stderr.
            std::fflush (stderr);
            ::dup2 (saved, STDERR_FILENO);
            ::close (saved);
            saved = -1;
        }

        // Initialised before the constructor's body runs, so the file is open by the time stderr
        // is pointed at it.
        std::FILE* file = std::tmpfile();
        int saved = -1;
    };

    struct Path
    {
        const char* name;
        // Runs on a prepared processor whose second tab holds the plug-in.
        std::function<void (SelvaranPluginProcessor&, const juce::String& pluginPath)> run;
    };

    // Processing stays suspended just for the length of the change and resumes on return. An
    // ASSERT inside the change leaves only that lambda, so the caller carries on.
    void suspended (SelvaranPluginProcessor& processor, const std::function<void (PluginCore&)>& change)
    {
        const TestHelpers::ScopedProcessingSuspended scope (processor);
        change (processor.getPluginCore());
    }

    const std::vector<Path>& paths()
    {
        // The lambdas capture nothing and get the processor passed in, so one list serves all the
        // plug-ins.
        static const std::vector<Path> list {
            { "close tab", [] (auto& p, auto&) { suspended (p, [] (PluginCore& c) { c.selectTab (1); c.closeSelectedTab(); }); } },
            { "clear tab", [] (auto& p, auto&) { suspended (p, [] (PluginCore& c) { c.clearTab (1); }); } },
            { "unload", [] (auto& p, auto&) { suspended (p, [] (PluginCore& c) { c.selectTab (1); c.unloadSelectedTab(); }); } },
            { "replace", [] (auto& p, auto& path) { p.getPluginCore().selectTab (1); ASSERT_TRUE (p.getPluginCore().loadPluginFileIntoSelectedTab (path)); } },
            { "reload", [] (auto& p, auto&) { suspended (p, [] (PluginCore& c) { ASSERT_TRUE (c.reloadTab (1)); }); } },
            { "new session", [] (auto& p, auto&) { suspended (p, [] (PluginCore& c) { c.resetSession(); }); } },
            { "preset load", [] (auto& p, auto&)
              {
                  auto& core = p.getPluginCore();
                  // The state comes from the live session and goes back into the same core, so the
                  // restore meets a tab that already holds the plug-in.
                  const auto session = core.buildSessionState();
                  juce::StringArray warnings;
                  core.restoreSessionState (session, warnings);
              } },
            { "state restore", [] (auto& p, auto&)
              {
                  // The same round trip through the calls a host makes to save and load a project.
                  juce::MemoryBlock chunk;
                  p.getStateInformation (chunk);
                  p.setStateInformation (chunk.getData(), (int) chunk.getSize());
              } },
            { "panic", [] (auto& p, auto&)
              {
                  // Three steps in order: the panic is queued, a block is processed, and then the
                  // pending resets are carried out on this thread.
                  p.getPluginCore().queueMidiPanic();
                  TestHelpers::runSilentBlocks (p, 1, blockSize);
                  p.getPluginCore().carryOutPendingInstanceResets();
              } },
            { "audio restarted", [] (auto& p, auto&) { p.releaseResources(); p.prepareToPlay (sampleRate, blockSize); } },
            { "shut down while prepared", [] (auto&, auto&) {} },
            { "release, then shut down", [] (auto& p, auto&) { p.releaseResources(); } },
        };
        return list;
    }
}

// Three plug-ins times twelve paths give 36 runs, each with a new processor and its own capture,
// so a complaint can be pinned to the one combination named in the trace.
TEST (ActivePluginDeletion, EveryPathDeactivatesOnceBeforeItDeletes)
{
    for (const auto& pluginPath : { zamCompVst3, zamCompVst2, karsVst2 })
    {
        ASSERT_TRUE (TestHelpers::pluginExists (pluginPath)) << pluginPath;

        for (const auto& path : paths())
        {
            SCOPED_TRACE (pluginPath + " | " + path.name);
            // Declared outside the inner scope so that it outlives the processor and also catches
            // what is printed during its destruction.
            StderrCapture capture;

            {
                SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::standalone);
                auto& core = processor.getPluginCore();
                processor.prepareToPlay (sampleRate, blockSize);
                // The load below goes into the selected tab, so it relies on the new tab being the
                // selected one.
                suspended (processor, [] (PluginCore& c) { c.addTab ("Second"); });
                ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (pluginPath));
                TestHelpers::runSilentBlocks (processor, 4, blockSize);

                path.run (processor, pluginPath);
                TestHelpers::runSilentBlocks (processor, 2, blockSize);
            }

            // Read after the processor is gone: for "shut down while prepared" its destructor is
            // the only thing that removes the plug-in.
            const auto text = capture.take();
            EXPECT_FALSE (text.contains (deletedWhileActive)) << text;
            EXPECT_FALSE (reportsActivationOutOfTurn (text)) << text;
        }
    }
}
