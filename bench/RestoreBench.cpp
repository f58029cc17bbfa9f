// Session restore against the framework alone. A session of real plug-in
// tabs is saved as a preset; then, in turn and repeatedly, (a) a fresh engine
// reads the preset and restores it, (b) the framework scans each plug-in
// file, creates the instance and sets its state, nothing else. What (a)
// spends beyond (b) is broken down by timing its parts on their own.

#include "RestoreBench.h"

#include "engine/DebugLog.h"
#include "engine/PluginCore.h"
#include "engine/PresetFile.h"
#include "engine/MidiMessageRules.h"
#include "engine/Base64Text.h"
#include "engine/PluginProcessor.h"
#include "engine/PointerMapStore.h"
#include "support/PacedAudioThread.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace Bench
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        // Fractional milliseconds on a monotonic clock, so a wall-clock adjustment can't distort a
        // run. Calling it twice with the same start gives cumulative times, which is how the
        // preset read ends up inside the restore time.
        double millisecondsSince (Clock::time_point start)
        {
            return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        }

        // Takes its own copy because sorting reorders it. An odd count gives the middle value, an
        // even count the mean of the two middle ones: 1, 2, 4, 10 gives 3. No samples give 0.
        double medianOf (std::vector<double> values)
        {
            if (values.empty())
                return 0.0;
            std::sort (values.begin(), values.end());
            const auto n = values.size();
            return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
        }

        // Tabs take these paths in turn, so tab 8 starts again at the first. Both formats occur,
        // and three files appear twice, so a session also holds several instances of one plug-in.
        const std::vector<juce::String> eight { "/usr/lib/vst/Kars-vst.so", "/usr/lib/vst3/ZamComp.vst3",
                                                "/usr/lib/vst3/ZamEQ2.vst3", "/usr/lib/vst3/ZamDelay.vst3",
                                                "/usr/lib/vst/Kars-vst.so", "/usr/lib/vst3/ZamComp.vst3",
                                                "/usr/lib/vst3/ZamEQ2.vst3", "/usr/lib/vst/MVerb-vst.so" };

        // The session the preset holds: the tabs loaded as a user would, with
        // moved parameters and MIDI assignments.
        bool buildSession (PluginCore& core, int numTabs)
        {
            core.buildMidiChannelChoices();

            for (int i = 0; i < numTabs; ++i)
            {
                // The core starts out with one tab, which tab 0 uses; adding one for it too would
                // leave numTabs + 1. Loading goes to the selected tab, so this relies on addTab
                // selecting the tab it adds.
                if (i > 0)
                    core.addTab ("Tab " + juce::String (i + 1));

                if (! core.loadPluginFileIntoSelectedTab (eight[(size_t) i % eight.size()]))
                    return false;

                // Moves at most four automatable parameters away from their defaults, to values
                // that differ by parameter and tab. The remainder keeps them in the normalised 0
                // to 1 range: the fourth parameter of tab 7 gets 0.68 + 0.35 = 1.03, wrapped to
                // 0.03.
                int moved = 0;
                for (auto* parameter : core.getTab (i)->instance->getParameters())
                    if (parameter->isAutomatable() && moved < 4)
                        parameter->setValueNotifyingHost (std::fmod (0.17f * (float) (++moved) + 0.05f * (float) i, 1.0f));

                // The all-channels assignment is switched off before the tab gets its single
                // channel. Channels are numbered from 1 and wrap after sixteen, so tab 16 is back
                // on channel 1.
                core.setMidiAssignment (i, MidiMessageRules::allChannelsLabel, false);
                core.setMidiAssignment (i, MidiMessageRules::labelForChannel (i % 16 + 1), true);
            }

            return true;
        }

        // Reads the whole log file, so callers keep it outside the timed stretch and subtract two
        // counts to get the lines a restore wrote.
        int countLogLines()
        {
            juce::StringArray lines;
            lines.addLines (getDebugLogFile().loadFileAsString());
            lines.removeEmptyStrings();
            return lines.size();
        }

        // The framework alone: scan, create, set the saved state.
        void restoreDirectly (juce::AudioPluginFormatManager& formats, const SessionState& session,
                              std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instances)
        {
            for (const auto& tab : session.tabs)
            {
                // Empty tabs yield no instance, so the result's size is the number of plug-ins
                // created, which the caller compares with numTabs.
                if (! tab.hasPlugin)
                    continue;

                const auto& identity = tab.identity;

                for (auto* format : formats.getFormats())
                {
                    // True when exactly one side is VST3, meaning format and file don't match. A
                    // .so path skips the VST3 format and goes to the other one, which works
                    // because the caller registers just these two.
                    if ((format->getName() == "VST3") != identity.pluginPath.endsWithIgnoreCase (".vst3"))
                        continue;

                    juce::OwnedArray<juce::PluginDescription> types;
                    format->findAllTypesForFile (types, identity.pluginPath);
                    // A file without types leaves its tab out of the result, and the caller
                    // notices by the count. The error text from creation is dropped for the same
                    // reason.
                    if (types.isEmpty())
                        break;

                    juce::String error;
                    auto instance = format->createInstanceFromDescription (*types.getFirst(), 44100.0, 512, error);

                    if (instance != nullptr)
                    {
                        juce::MemoryBlock state;
                        // Text that doesn't decode, or decodes to nothing, leaves the new instance
                        // in its default state; it still counts as created.
                        if (state.fromBase64Encoding (identity.pluginState) && state.getSize() > 0)
                            instance->setStateInformation (state.getData(), (int) state.getSize());
                        // Ownership goes to the caller, so the instances are destroyed after the
                        // time has been taken and their teardown isn't measured.
                        instances.push_back (std::move (instance));
                    }

                    break;
                }
            }
        }
    }

    // False means nothing could be measured. A missed target or an incomplete restore is only
    // printed, and the result is still true.
    bool runRestoreBench (int numTabs, int repetitions)
    {
        for (const auto& path : eight)
        {
            if (! juce::File (path).exists())
            {
                std::printf ("\nsession restore: %s is not installed, not measured\n", path.toRawUTF8());
                return false;
            }
        }

        std::printf ("\nSession restore: %d real tabs, %d repetitions, restore and the framework alone in turn\n",
                     numTabs, repetitions);
        std::fflush (stdout);

        // Kept alive throughout, so the plug-in modules stay loaded for both.
        PluginCore source;
        if (! buildSession (source, numTabs))
        {
            std::printf ("session restore: the session could not be built\n");
            return false;
        }

        // One snapshot feeds both sides: it is written to the preset for the engine and handed
        // directly to the framework run, which therefore pays for no file reading or parsing.
        const auto session = source.buildSessionState();
        const auto presetFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("svi-bench-restore.svipreset");
        if (! PresetFile::writePresetFile (session, presetFile))
        {
            std::printf ("session restore: the preset could not be written\n");
            return false;
        }

        juce::AudioPluginFormatManager formats;
        // The manager takes ownership of the formats added to it.
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::VSTPluginFormat());

        std::vector<double> restoreTimes, quietRestoreTimes, directTimes, readTimes;
        // Overwritten in every logged round, so the figure printed is the last round's, not a
        // median.
        int logLinesPerRestore = 0;
        bool restoredAll = true;

        // The first round of each warms the caches and is not counted.
        for (int r = 0; r <= repetitions; ++r)
        {
            // Once as it runs, once with the debug log off.
            for (const auto logging : { true, false })
            {
                // Set before the engine is constructed, so its whole setup runs in the same mode.
                // Logging comes back on once the time is taken, since the flag outlives this
                // round.
                setDebugLogEnabled (logging);
                PluginCore target;
                const auto linesBefore = countLogLines();
                const auto start = Clock::now();

                SessionState read;
                juce::StringArray warnings;
                const auto readOk = PresetFile::readPresetFile (presetFile, read, warnings);
                // Shares its start with the restore time below, so the read is a part of that
                // figure and not an addition to it.
                const auto readTime = millisecondsSince (start);
                target.restoreSessionState (read, warnings);
                const auto restoreTime = millisecondsSince (start);

                setDebugLogEnabled (true);

                // Round 0 is the warm-up. The read happens in both log modes, so five repetitions
                // give ten read times but five of each restore time.
                if (r > 0)
                {
                    (logging ? restoreTimes : quietRestoreTimes).push_back (restoreTime);
                    readTimes.push_back (readTime);
                }

                if (logging)
                    logLinesPerRestore = countLogLines() - linesBefore;

                int loaded = 0;
                for (int i = 0; i < target.getNumTabs(); ++i)
                    loaded += target.getTab (i)->instance != nullptr ? 1 : 0;

                // One failure clears this for good, the uncounted warm-up round included. Any
                // warning counts as a failure, even if every plug-in loaded.
                restoredAll = restoredAll && readOk && warnings.isEmpty() && loaded == numTabs;
            }

            {
                std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
                const auto start = Clock::now();
                restoreDirectly (formats, session, instances);
                const auto directTime = millisecondsSince (start);

                if (r > 0)
                    directTimes.push_back (directTime);

                restoredAll = restoredAll && (int) instances.size() == numTabs;
            }
        }

        // The parts of the restore the framework does not do, on their own.
        PluginCore parts;
        juce::StringArray warnings;
        SessionState read;
        PresetFile::readPresetFile (presetFile, read, warnings);
        // Restored once, untimed, so that the measurements below find tabs with live instances and
        // descriptions to work on.
        parts.restoreSessionState (read, warnings);

        // Median of five runs, whatever the repetitions asked for. Each piece of work covers all
        // tabs, so the result compares with one whole restore and not with one tab.
        const auto timeOf = [] (auto&& work)
        {
            std::vector<double> times;
            for (int r = 0; r < 5; ++r)
            {
                const auto start = Clock::now();
                work();
                times.push_back (millisecondsSince (start));
            }
            return medianOf (times);
        };

        const auto markers = timeOf ([&]
        {
            for (int i = 0; i < numTabs; ++i)
            {
                parts.writePluginLoadMarker (session.tabs.getReference (i).identity, i);
                parts.deletePluginLoadMarker();
            }
        });

        // The same marker bytes through a temporary and a rename, for
        // comparison with writing the marker in place.
        juce::MemoryOutputStream markerText;
        {
            // Serialised once, outside the timing, from the first tab's identity and reused for
            // every tab, so that only the file operations are measured.
            juce::XmlElement marker ("SelvaranPluginLoadMarker");
            writeIdentityAttributes (marker, session.tabs.getReference (0).identity);
            marker.writeTo (markerText, juce::XmlElement::TextFormat());
        }
        const auto markerFile = PluginCore::getPluginLoadMarkerFile();
        const auto markersThroughRename = timeOf ([&]
        {
            for (int i = 0; i < numTabs; ++i)
            {
                // A sibling of the marker, so the rename stays within one directory and needs no
                // copy between file systems.
                const auto temporary = markerFile.getSiblingFile ("bench-marker.tmp");
                if (auto* f = std::fopen (temporary.getFullPathName().toRawUTF8(), "wb"))
                {
                    std::fwrite (markerText.getData(), 1, markerText.getDataSize(), f);
                    std::fclose (f);
                    std::rename (temporary.getFullPathName().toRawUTF8(), markerFile.getFullPathName().toRawUTF8());
                }
                markerFile.deleteFile();
            }
        });

        const auto tabList = timeOf ([&]
        {
            for (int i = 0; i < numTabs; ++i)
                parts.refreshTabs();
        });

        // As a restore does it: the folder read once, each tab matched.
        const auto pointerMaps = timeOf ([&]
        {
            // One folder read per run, shared by all tabs; reading inside the loop would charge it
            // numTabs times.
            const auto reading = PointerMapStore::readFolder (PluginCore::getPointerMapsFolder());
            for (int i = 0; i < numTabs; ++i)
                PointerMapStore::findMatchingMaps (*reading, parts.getTab (i)->keptDescription);
        });

        const auto keptStates = timeOf ([&]
        {
            for (int i = 0; i < numTabs; ++i)
            {
                juce::MemoryBlock block;
                parts.getTab (i)->instance->getStateInformation (block);
            }
        });

        // Runs both decoders over the same text and gives one combined time. It is printed for
        // information and isn't part of the accounted sum.
        const auto checkedDecode = timeOf ([&]
        {
            for (const auto& tab : session.tabs)
            {
                juce::MemoryBlock checked, plain;
                Base64Text::decode (tab.identity.pluginState, checked);
                plain.fromBase64Encoding (tab.identity.pluginState);
            }
        });

        const auto restore = medianOf (restoreTimes), quietRestore = medianOf (quietRestoreTimes);
        const auto direct = medianOf (directTimes);
        const auto presetRead = medianOf (readTimes);
        // Difference of two medians from separate runs, so noise can make it slightly negative
        // when logging costs little.
        const auto logLines = restore - quietRestore;
        // The rename variant is left out because it is an alternative to the marker writes already
        // counted. With a restore of 150 ms, 100 ms for the framework and 42 ms accounted for,
        // "the rest" prints 8 ms.
        const auto accounted = presetRead + markers + logLines + pointerMaps + keptStates + tabList;

        std::printf ("  restore (read the preset, restore the session)   %9.2f ms median\n", restore);
        std::printf ("  framework alone (scan, create, set state)        %9.2f ms median\n", direct);
        std::printf ("  restore / framework alone                        %9.3f\n", direct > 0 ? restore / direct : 0.0);
        // The target is judged with the log off: 110 ms against 100 ms is 1.100 and met. A direct
        // time of zero prints 0 and counts as missed, avoiding the division.
        std::printf ("  the same with the debug log off                  %9.3f   (at most 1.20)  %s\n",
                     direct > 0 ? quietRestore / direct : 0.0, direct > 0 && quietRestore / direct <= 1.2 ? "met" : "MISSED");
        std::printf ("  where the %.2f ms beyond the framework go:\n", restore - direct);
        std::printf ("    preset file read and parse                     %9.2f ms\n", presetRead);
        std::printf ("    load marker writes and deletes (%2d)            %9.2f ms\n", numTabs, markers);
        std::printf ("      (the same through a temporary and a rename    %9.2f ms)\n", markersThroughRename);
        std::printf ("    debug log lines (%3d, the log on against off)  %9.2f ms\n", logLinesPerRestore, logLines);
        std::printf ("    pointer maps: folder read, %2d tabs matched     %9.2f ms\n", numTabs, pointerMaps);
        std::printf ("    state kept from each new instance (%2d)         %9.2f ms\n", numTabs, keptStates);
        std::printf ("    tab list rebuilt after each tab (%2d)           %9.2f ms\n", numTabs, tabList);
        std::printf ("    the rest (install, listeners, slot models,     %9.2f ms\n", restore - direct - accounted);
        std::printf ("    quarantine and file checks, timing noise)\n");
        std::printf ("  (checked base-64 decode and the framework's, both, for %d states: %.3f ms)\n", numTabs, checkedDecode);
        if (! restoredAll)
            std::printf ("  NOTE: not every tab was restored cleanly in every round\n");
        std::fflush (stdout);

        presetFile.deleteFile();
        return true;
    }

    // Swaps a playing session for another from this thread while a paced audio thread keeps
    // calling the processor, and records how long that thread waits for the callback lock. Returns
    // false if a plug-in file is absent or the session can't be built.
    bool runRestoreLockWaitBench (int numTabs, int repetitions)
    {
        for (const auto& path : eight)
            if (! juce::File (path).exists())
                return false;

        // At this rate a block of 128 samples lasts about 2.9 ms, the yardstick for the waits
        // printed at the end.
        constexpr double sampleRate = 44100.0;
        constexpr int blockSize = 128;

        std::printf ("\nAudio thread's wait for the callback lock during a state-chunk restore: %d real tabs over %d playing, "
                     "%d-sample blocks at %.0f Hz\n", numTabs, numTabs, blockSize, sampleRate);
        std::fflush (stdout);

        // Declared outside the scope so that only the saved bytes survive; the processor that made
        // them is gone before the measured one exists.
        juce::MemoryBlock chunk;
        {
            SelvaranPluginProcessor source (SelvaranPluginProcessor::Variant::plugin);
            {
                // The session is built directly on the core, so the callback lock is taken by hand
                // here. The inner braces release it before the state is saved.
                const juce::ScopedLock lock (source.getCallbackLock());
                if (! buildSession (source.getPluginCore(), numTabs))
                    return false;
            }
            source.getStateInformation (chunk);
        }

        SelvaranPluginProcessor processor (SelvaranPluginProcessor::Variant::plugin);
        processor.prepareToPlay (sampleRate, blockSize);
        // An untimed first restore, so that each measured one replaces a session that is already
        // playing instead of filling an empty processor.
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

        PacedAudioThread audio (processor, sampleRate, blockSize);
        audio.start();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

        std::vector<double> longest, restoreTimes;
        std::vector<double> all;

        // At least one round runs even for zero repetitions; the maximum taken below needs a
        // non-empty list.
        for (int r = 0; r < juce::jmax (1, repetitions); ++r)
        {
            // Drops the waits recorded so far, so the longest one read below belongs to this
            // restore alone.
            audio.resetWaits();
            const auto start = Clock::now();
            processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
            restoreTimes.push_back (millisecondsSince (start));
            // Roughly seven blocks' time, letting a callback held up at the end of the restore
            // finish and be recorded. The restore time is already taken, so the pause isn't in it.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            longest.push_back (audio.getLongestWaitMs());
        }

        // The audio thread has to stop before the processor's resources are released, or a
        // callback could still be running in it.
        audio.stop();
        const auto waits = audio.getWaitsMs();
        processor.releaseResources();

        const auto worst = *std::max_element (longest.begin(), longest.end());
        // Picks by position, so it relies on the waits being in ascending order. The index is
        // truncated: 200 waits give 199 * 0.99 = 197.01, hence element 197.
        const auto p99 = waits.empty() ? 0.0 : waits[(size_t) ((double) (waits.size() - 1) * 0.99)];

        std::printf ("  restore                                          %9.2f ms median\n", medianOf (restoreTimes));
        std::printf ("  longest wait for the lock, median of restores    %9.2f ms\n", medianOf (longest));
        std::printf ("  longest wait for the lock, worst restore         %9.2f ms\n", worst);
        std::printf ("  99th percentile wait (last restore's blocks)     %9.3f ms\n", p99);
        std::printf ("  one block                                        %9.2f ms\n", audio.getBlockPeriodMs());
        std::fflush (stdout);
        return true;
    }
}
