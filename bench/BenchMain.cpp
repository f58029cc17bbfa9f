// The engine benchmark. Every case runs one chain of hosted instances three
// ways over the same input, in one process, repeated in random order: the
// bare calls (floor), our engine, and the framework's graph. The processing
// runs on a thread of its own while this thread serves the framework's
// messages, as in a host. Ratios are what counts; absolute times drift.

#include "ChainRigs.h"
#include "LockCounter.h"
#include "RestoreBench.h"

#include "platform/FaultGuard.h"
#include "platform/ModuleLocation.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    using namespace Bench;

    // Eight passes over the three methods, so 24 blocks, run before the burst length is worked
    // out. Fewer would let first-call costs weigh more on that estimate.
    constexpr int warmUpBlocks = 8;

    //==============================================================================
    // Plug-ins.
    const juce::String zamComp { "/usr/lib/vst3/ZamComp.vst3" };
    const juce::String zamEq2 { "/usr/lib/vst3/ZamEQ2.vst3" };
    const juce::String zamDelay { "/usr/lib/vst3/ZamDelay.vst3" };
    const juce::String kars { "/usr/lib/vst/Kars-vst.so" };
    const juce::String mverb { "/usr/lib/vst/MVerb-vst.so" };

    // The environment variable wins over the path built in at compile time, and a variable set to
    // nothing counts as not set. With neither there is an empty path, which main takes as "not
    // found" and skips the VST3 pass-through chains.
    juce::String testEffectPath()
    {
        if (const auto* env = std::getenv ("SVI_BENCH_TEST_EFFECT"); env != nullptr && *env != 0)
            return env;
       #ifdef SVI_BENCH_TEST_EFFECT
        return SVI_BENCH_TEST_EFFECT;
       #else
        return {};
       #endif
    }

    // Scans each plug-in file and creates instances from the description found. Descriptions are
    // kept per path, so a chain that holds the same plug-in four times scans its file once.
    class PluginFiles
    {
    public:
        PluginFiles()
        {
            formats.addFormat (new juce::VST3PluginFormat());
            formats.addFormat (new juce::VSTPluginFormat());
        }

        std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& path)
        {
            auto& types = descriptions[path];

            // The array is empty on the first request for a path and also after a scan that found
            // nothing, so a failed path is scanned again each time it is asked for. The comparison
            // in the loop pairs the two yes/no answers: a .vst3 path goes to the VST3 format
            // alone, and other paths go to the formats that are not VST3.
            if (types.isEmpty())
                for (auto* format : formats.getFormats())
                    if ((format->getName() == "VST3") == path.endsWithIgnoreCase (".vst3"))
                        format->findAllTypesForFile (types, path);

            if (types.isEmpty())
                return nullptr;

            // The text of the error is dropped here. A null instance is the signal, and ChainRig
            // turns it into a message with the number of the tab.
            juce::String error;
            return formats.createPluginInstance (*types.getFirst(), sampleRate, maxBlockSize, error);
        }

        InstanceFactory factory (const juce::String& path)
        {
            // The lambda keeps a pointer to this object, so a factory must not be called after its
            // PluginFiles is gone. The path is copied, so the caller's string may go away.
            return [this, path] { return create (path); };
        }

    private:
        juce::AudioPluginFormatManager formats;
        std::map<juce::String, juce::OwnedArray<juce::PluginDescription>> descriptions;
    };

    // Instruments and effects, two of each instrument in sixteen.
    std::vector<juce::String> realChain (int tabs)
    {
        // A single tab has to be an effect: the chain then carries the host's audio through one
        // plug-in, with no instrument mixed in.
        if (tabs == 1)
            return { zamComp };
        if (tabs == 4)
            return { kars, zamComp, zamEq2, mverb };

        const std::vector<juce::String> eight { kars, zamComp, zamEq2, zamDelay, kars, zamComp, zamEq2, mverb };
        std::vector<juce::String> chain;
        // Whole copies of the eight are appended until there are enough, then the surplus is cut
        // off. For 16 tabs that is two copies with nothing cut; 12 would give two copies trimmed
        // by four.
        while ((int) chain.size() < tabs)
            chain.insert (chain.end(), eight.begin(), eight.end());
        chain.resize ((size_t) tabs);
        return chain;
    }

    //==============================================================================
    // Settings and log lines of the run go to a folder of its own.
    class TemporaryModuleFolder
    {
    public:
        TemporaryModuleFolder()
        {
            auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("svi-bench-XXXXXX").getFullPathName().toStdString();
            // mkdtemp writes the name it picked over the X's in the string itself, so the pattern
            // must be a modifiable copy and holds the real path afterwards. If it fails, folder
            // stays an empty File.
            if (mkdtemp (pattern.data()) != nullptr)
                folder = juce::File (pattern);
            previous = ModuleLocation::setModuleFolderForTesting (folder);
        }

        ~TemporaryModuleFolder()
        {
            // The previous folder is put back before the temporary one is deleted, so the module
            // setting does not point at a deleted folder in between.
            ModuleLocation::setModuleFolderForTesting (previous);
            folder.deleteRecursively();
        }

    private:
        juce::File folder, previous;
    };

    //==============================================================================
    struct Counts
    {
        // Sums over every timed block of one method in one case. The untimed blocks are in none of
        // the three, so dividing by blocks gives a rate per timed block.
        int64_t allocations = 0, locks = 0, blocks = 0;
    };

    // One row of the final table: what to run and what was measured. The rig and the input are
    // borrowed from containers in main, which must outlive the runs. Every call of runCase for
    // this case adds to the same counts and rounds, so repetitions end up pooled here and not as
    // separate results.
    struct Case
    {
        std::string kind;
        int tabs = 0, blockSize = 0;
        bool dense = false;
        ChainRig* rig = nullptr;
        const InputCycle* input = nullptr;
        // Indexed by the Method cast to int. The table prints entries 0, 1 and 2 under the heading
        // "f e g", so it relies on the order floor, engine, graph.
        Counts counts[3];

        // Per round: the mean time per block of each method's burst (us).
        std::vector<double> perBlock[3];

        // Used both as the benchmark's name, which a filter on the command line matches, and as
        // the key by which printTargets finds a case. Eight real tabs at 128 samples with little
        // MIDI give "real/8/128/sparse"; a change of format here must be made there too.
        std::string key() const
        {
            return kind + "/" + std::to_string (tabs) + "/" + std::to_string (blockSize) + (dense ? "/dense" : "/sparse");
        }
    };

    // The host's buffers on the processing thread, big enough for every case.
    struct HostBuffers
    {
        // Both buffers get their full size once. Later refills only shrink or reuse them, so
        // changing from 512 to 32 samples and back needs no new memory.
        HostBuffers() : audio (2, maxBlockSize) { midi.ensureSize (midiCapacity); }
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer midi;
    };

    constexpr Method methods[] = { Method::floor, Method::engine, Method::graph };

    // One iteration is a round: a burst of blocks by each method in turn, the
    // order rotating from round to round. Methods compared within a round
    // saw the same machine, so a busy machine moves all three alike; only
    // the processing call of each block is timed, its input is refilled
    // outside the clock. A few untimed blocks start every burst, so each
    // method is measured in its steady state.
    void runCase (benchmark::State& state, Case* c)
    {
        // Kept per thread and across cases, so the processing thread sets its buffers up on the
        // first case and goes on using the same memory.
        thread_local HostBuffers host;
        using Clock = std::chrono::steady_clock;

        // Must come before the first block: it selects the MIDI, already filtered per tab, that
        // the floor method reads. The filtering itself happens here, outside any timing.
        c->rig->useInput (*c->input);
        FaultGuard::prepareCurrentThread();
        // Holds until the function returns and so covers all three methods alike. Decaying tails
        // in a plug-in could otherwise reach denormal numbers, which many CPUs compute far more
        // slowly.
        const juce::ScopedNoDenormals noDenormals;

        // One counter runs through all methods and bursts, so the input moves on along the cycle
        // and wraps at its end. The wrapped index also goes to process, because the floor has to
        // pick the prepared MIDI of exactly the block that was filled in.
        int block = 0;
        const auto runBlock = [&] (Method method)
        {
            const auto b = block++ % cycleLength;
            fillBlock (*c->input, b, host.audio, host.midi);
            c->rig->process (method, host.audio, host.midi, b);
        };

        // About 100 us of timed work per burst, at least 4 blocks.
        const auto warmUpStart = Clock::now();
        for (int i = 0; i < warmUpBlocks; ++i)
            for (const auto method : methods)
                runBlock (method);
        // The time of one block by each of the three methods together, in microseconds, with the
        // refills included. It only serves to choose the burst length and does not enter the
        // results.
        const auto perRound = std::chrono::duration<double, std::micro> (Clock::now() - warmUpStart).count() / warmUpBlocks;
        // 300 us for the three methods together is about 100 us for each. If a pass over the three
        // takes 30 us, the burst is 10 blocks; at 200 us the division gives 1, which is raised to
        // 4; a very fast chain stops at 64. The lower bound of 0.01 keeps the division away from
        // zero.
        const auto burst = juce::jlimit (4, 64, (int) (300.0 / juce::jmax (0.01, perRound)));
        constexpr int untimedBlocks = 2;

        int round = 0;
        for (auto _ : state)
        {
            double roundSeconds = 0.0;

            for (int m = 0; m < 3; ++m)
            {
                // Round 0 runs methods 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1.
                // After three rounds each method has held each place once, so none gains from its
                // position.
                const auto method = methods[(m + round) % 3];
                auto& counts = c->counts[(int) method];

                for (int i = 0; i < untimedBlocks; ++i)
                    runBlock (method);

                Clock::duration elapsed {};
                // The counters are read once before and once after the burst, and the difference
                // is this burst's share. They are armed only around the processing call, which
                // keeps the refills between the blocks out of the counts.
                const auto allocationsBefore = AllocationCounter::getCount();
                const auto locksBefore = sviLockCounterGet();

                for (int i = 0; i < burst; ++i)
                {
                    const auto b = block++ % cycleLength;
                    fillBlock (*c->input, b, host.audio, host.midi);

                    // The clock also spans arming and disarming the counters. That small cost is
                    // the same for the three methods, but it does sit in the absolute times and
                    // pulls the ratios of very short calls slightly towards one.
                    const auto start = Clock::now();
                    AllocationCounter::armCurrentThread();
                    sviLockCounterArm();
                    c->rig->process (method, host.audio, host.midi, b);
                    sviLockCounterDisarm();
                    AllocationCounter::disarmCurrentThread();
                    elapsed += Clock::now() - start;
                }

                counts.allocations += AllocationCounter::getCount() - allocationsBefore;
                counts.locks += sviLockCounterGet() - locksBefore;
                counts.blocks += burst;

                const auto seconds = std::chrono::duration<double> (elapsed).count();
                // Exactly one entry per method and round, so the same index means the same round
                // in all three vectors; the ratios depend on that. A burst of 10 blocks that took
                // 0.0001 s is stored as 10 us.
                c->perBlock[(int) method].push_back (seconds * 1.0e6 / burst);
                roundSeconds += seconds;
            }

            // The library decides from this time how many iterations to run. It gets only the
            // timed calls of the three methods, so a run lasts longer on the wall clock than its
            // minimum time says.
            state.SetIterationTime (roundSeconds);
            ++round;
        }
    }

    //==============================================================================
    // Checks, before any timing, that the three methods are the same chain:
    // stateless stand-ins with the layouts of the real tabs must come out
    // alike from all three, with the same MIDI reaching every tab.
    bool checkRouting (const std::vector<TabLayout>& layouts, const std::string& what)
    {
        std::vector<InstanceFactory> factories;
        // Each factory holds its own copy of the layout and the index, from which the probe
        // derives its level and gain. Tabs with equal layouts thus still behave differently, and a
        // mix-up between them shows.
        for (size_t i = 0; i < layouts.size(); ++i)
            factories.push_back ([layout = layouts[i], i] { return makeProbe (layout, (int) i); });

        ChainRig probes (factories);
        if (! probes.isValid())
        {
            std::cout << "routing check " << what << ": " << probes.getError() << std::endl;
            return false;
        }

        bool ok = true;

        // Both densities are needed: the sparse input has few events per block, the dense one
        // reaches all 16 channels within a single block and so exercises every tab's channel
        // filter.
        for (const auto dense : { false, true })
        {
            const InputCycle input (128, dense);
            probes.useInput (input);
            juce::AudioBuffer<float> results[3];
            std::vector<int> midiSeen[3];

            for (const auto method : { Method::floor, Method::engine, Method::graph })
            {
                juce::AudioBuffer<float> audio (2, 128);
                juce::MidiBuffer midi;
                midi.ensureSize (midiCapacity);

                // Audio and event counts are taken from the last of the three blocks, since each
                // block overwrites both. The probes carry nothing over in their audio, so the
                // methods can be compared although they run one after another.
                for (int b = 0; b < 3; ++b)
                {
                    fillBlock (input, b, audio, midi);
                    probes.process (method, audio, midi, b);
                }

                results[(int) method].makeCopyOf (audio);
                // The three methods drive the very same probe instances, so the counts have to be
                // read before the next method runs and overwrites them.
                for (int t = 0; t < (int) layouts.size(); ++t)
                    midiSeen[(int) method].push_back (probeMidiEvents (*probes.getCore().getTab (t)->instance));
            }

            for (const auto method : { Method::floor, Method::graph })
            {
                // The largest deviation over both channels, with the engine as the reference. The
                // limit below leaves room for rounding, since float sums taken in another order
                // may differ in their last bits; the event counts per tab must match exactly.
                float difference = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 128; ++i)
                        difference = juce::jmax (difference, std::abs (results[(int) method].getSample (ch, i)
                                                                       - results[(int) Method::engine].getSample (ch, i)));

                if (difference > 1.0e-5f || midiSeen[(int) method] != midiSeen[(int) Method::engine])
                {
                    std::cout << "routing check " << what << (dense ? " (dense MIDI)" : "") << ": "
                              << methodName (method) << " differs from the engine (audio by " << difference << ")" << std::endl;
                    ok = false;
                }
            }
        }

        return ok;
    }

    // Our test effect at its default gain must hand the input back unchanged
    // through all three; a real chain must give finite, non-silent output.
    bool checkOutput (ChainRig& rig, const std::string& what, bool passThrough)
    {
        // The same instances go through the three methods in turn and keep their state, such as
        // delay lines, from one to the next. A real chain is therefore only held to plausible
        // output, and just a pass-through is compared with the input.
        const InputCycle input (128, false);
        rig.useInput (input);
        bool ok = true;

        for (const auto method : { Method::floor, Method::engine, Method::graph })
        {
            juce::AudioBuffer<float> audio (2, 128);
            juce::MidiBuffer midi;
            midi.ensureSize (midiCapacity);
            float difference = 0.0f, level = 0.0f;
            bool finite = true;

            // The blocks follow each other in the input, so a plug-in whose sound builds up or
            // arrives late has eight blocks, 1024 samples, in which to rise above the silence
            // limit.
            for (int b = 0; b < 8; ++b)
            {
                fillBlock (input, b, audio, midi);
                rig.process (method, audio, midi, b);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 128; ++i)
                    {
                        const auto sample = audio.getSample (ch, i);
                        // Finiteness needs a flag of its own: a NaN loses every comparison, so it
                        // would leave the two maxima below untouched. The input sample for block
                        // 3, index 5 is number 389 of the cycle.
                        finite = finite && std::isfinite (sample);
                        level = juce::jmax (level, std::abs (sample));
                        difference = juce::jmax (difference, std::abs (sample - input.audio.getSample (ch, b * 128 + i)));
                    }
            }

            // The pass-through has to match bit for bit, with no tolerance. A peak below 0.0001,
            // which is 80 dB under full scale, counts as silence for every kind of chain.
            if (! finite || level < 1.0e-4f || (passThrough && difference != 0.0f))
            {
                std::cout << "output check " << what << ": " << methodName (method) << " gives "
                          << (finite ? "" : "non-finite ") << "output with peak " << level
                          << (passThrough ? ", off the input by " + std::to_string (difference) : std::string()) << std::endl;
                ok = false;
            }
        }

        return ok;
    }

    //==============================================================================
    double median (std::vector<double> values)
    {
        // The vector is taken by value because it gets sorted; the caller's rounds must stay in
        // order for the ratios. No values at all give 0.
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        // An odd count has a middle value, so 3, 1, 2 gives 2. An even count takes the mean of the
        // middle two, so 1, 2, 3, 4 gives 2.5.
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    // The standard deviation relative to the mean, with n - 1 as the divisor, hence the need for
    // two values. For 0.9 and 1.1 the mean is 1, the variance 0.02 and the result about 0.141. The
    // values must not average to zero.
    double spread (const std::vector<double>& values)
    {
        if (values.size() < 2)
            return 0.0;
        double mean = 0.0;
        for (auto v : values) mean += v;
        mean /= (double) values.size();
        double variance = 0.0;
        for (auto v : values) variance += (v - mean) * (v - mean);
        return std::sqrt (variance / (double) (values.size() - 1)) / mean;
    }

    // Prints one table at the end, from the rounds the cases collected.
    class TableReporter final : public benchmark::BenchmarkReporter
    {
    public:
        // Keeps a reference, not a copy: the cases are still empty of rounds at this point and
        // runCase fills them while the reporter is in use.
        explicit TableReporter (std::vector<Case>& c) : cases (c) {}

        // Returning true lets the library go on with the runs. The number printed counts every
        // registered case, also those a filter leaves out later.
        bool ReportContext (const Context& context) override
        {
            std::printf ("running %zu cases on %d CPUs", cases.size(), context.cpu_info.num_cpus);
            std::fflush (stdout);
            return true;
        }

        // The library's own figures are ignored, since they lump the three methods into one time.
        // A dot shows progress, flushed at once because the line has no end yet.
        void ReportRuns (const std::vector<Run>&) override
        {
            std::fputc ('.', stdout);
            std::fflush (stdout);
        }

        // The library calls this after the last run, on the thread that runs the benchmarks, so
        // the rounds of every case are complete and nothing adds to them any more.
        void Finalize() override
        {
            std::fputc ('\n', stdout);
            printTable();
        }

    private:
        static double medianOf (const Case& c, Method m)
        {
            return median (c.perBlock[(int) m]);
        }

        // Median of the ratios within rounds: both were measured side by side.
        static double ratioOf (const Case& c, Method numerator, Method denominator)
        {
            const auto& a = c.perBlock[(int) numerator];
            const auto& b = c.perBlock[(int) denominator];
            std::vector<double> ratios;

            // The vectors line up by round. With floor times 10, 20, 12 and engine times 11, 22,
            // 12.6 the ratios are 1.1, 1.1 and 1.05, so the median is 1.1 although the second
            // round was twice as slow. Rounds whose denominator read zero are left out.
            for (size_t i = 0; i < juce::jmin (a.size(), b.size()); ++i)
                if (b[i] > 0.0)
                    ratios.push_back (a[i] / b[i]);

            return median (ratios);
        }

        // Spread of the round-by-round engine/floor ratios, in percent.
        static double ratioSpread (const Case& c)
        {
            const auto& a = c.perBlock[(int) Method::engine];
            const auto& b = c.perBlock[(int) Method::floor];
            std::vector<double> ratios;

            for (size_t i = 0; i < juce::jmin (a.size(), b.size()); ++i)
                if (b[i] > 0.0)
                    ratios.push_back (a[i] / b[i]);

            // Ratios, not times, are the basis: a slow phase of the machine that hits both methods
            // cancels out, and what is left tells how far eng/floor itself can be relied on.
            return spread (ratios) * 100.0;
        }

        static double perBlock (int64_t count, int64_t blocks)
        {
            return blocks > 0 ? (double) count / (double) blocks : 0.0;
        }

        // A round adds an entry for each of the three methods, so looking at the engine's vector
        // is enough to know about all of them.
        static bool ran (const Case& c)
        {
            return ! c.perBlock[(int) Method::engine].empty();
        }

        void printTable() const
        {
            std::printf ("\nEngine benchmark, %.0f kHz, everything prepared for %d samples. Times: median over rounds of the\n"
                         "time per block; ratios: median of the ratios within rounds (the methods ran side by side).\n",
                         sampleRate / 1000.0, maxBlockSize);
            std::printf ("%-12s %4s %5s %-6s %6s %9s %9s %9s %9s %9s %8s %6s | %-17s | %-17s\n",
                         "chain", "tabs", "block", "midi", "rounds", "floor us", "engine us", "graph us",
                         "eng/floor", "eng/graph", "+ns/tab", "cv%", "allocs/blk f e g", "locks/blk f e g");

            for (const auto& c : cases)
            {
                if (! ran (c))
                    continue; // filtered out

                const auto f = medianOf (c, Method::floor), e = medianOf (c, Method::engine), g = medianOf (c, Method::graph);
                double allocs[3], locks[3];

                for (int m = 0; m < 3; ++m)
                {
                    allocs[m] = perBlock (c.counts[m].allocations, c.counts[m].blocks);
                    locks[m] = perBlock (c.counts[m].locks, c.counts[m].blocks);
                }

                // The +ns/tab column takes the difference of the two medians: 10.4 us against 10.0
                // us over 8 tabs is 50 ns. The eng/floor column is a median of ratios instead, so
                // the two need not agree to the last digit.
                std::printf ("%-12s %4d %5d %-6s %6zu %9.2f %9.2f %9.2f %9.3f %9.3f %8.0f %6.1f | %5.2f %5.2f %5.2f | %5.1f %5.1f %5.1f\n",
                             c.kind.c_str(), c.tabs, c.blockSize, c.dense ? "dense" : "sparse", c.perBlock[1].size(), f, e, g,
                             ratioOf (c, Method::engine, Method::floor), ratioOf (c, Method::engine, Method::graph),
                             (e - f) * 1000.0 / c.tabs, ratioSpread (c),
                             allocs[0], allocs[1], allocs[2], locks[0], locks[1], locks[2]);
            }

            printTargets();
        }

        void printTargets() const
        {
            std::printf ("\nTargets\n");

            // Looks for the one case with this key and prints its result. A case that was filtered
            // out, or whose chain was skipped for lack of plug-ins, ends up as "not run" and is
            // not counted as missed.
            const auto ratioTarget = [&] (const std::string& key, double limit, const char* what)
            {
                for (const auto& c : cases)
                {
                    if (c.key() != key || ! ran (c))
                        continue;
                    const auto ratio = ratioOf (c, Method::engine, Method::floor);
                    std::printf ("  %-52s engine/floor %.3f (at most %.2f)  %s\n", what, ratio, limit, ratio <= limit ? "met" : "MISSED");
                    return;
                }
                std::printf ("  %-52s not run\n", what);
            };

            ratioTarget ("real/8/128/sparse", 1.02, "8 real tabs, 128 samples");

            // The in-process pass-through is outside this target: its calls
            // cost nothing, so it shows the engine's own work per tab bare.
            constexpr double graphLimit = 1.0;
            double worstGraph = 0.0;
            std::string worstGraphCase, graphCases, allocationCases, lockCases;

            for (const auto& c : cases)
            {
                if (! ran (c))
                    continue;

                const auto toGraph = ratioOf (c, Method::engine, Method::graph);
                // The worst ratio is tracked whether or not it breaks the limit, so the line in
                // the report says how much room is left. Every case above the limit is listed as
                // well, not just the worst.
                if (c.kind != "pass-inproc" && toGraph > worstGraph)
                {
                    worstGraph = toGraph;
                    worstGraphCase = c.key();
                }

                if (c.kind != "pass-inproc" && toGraph > graphLimit)
                {
                    char text[96];
                    std::snprintf (text, sizeof (text), "\n      %s %.3f", c.key().c_str(), toGraph);
                    graphCases += text;
                }

                const auto& floor = c.counts[(int) Method::floor];
                const auto& engine = c.counts[(int) Method::engine];

                // The pointer to member chooses between allocations and locks, so one lambda
                // serves both reports. Raw totals are printed because a single event in thousands
                // of blocks would vanish in a rounded rate.
                const auto detail = [] (const Counts& e, const Counts& f, int64_t Counts::* what)
                {
                    char text[160];
                    std::snprintf (text, sizeof (text), " (engine %lld in %lld blocks, floor %lld in %lld)",
                                   (long long) (e.*what), (long long) e.blocks, (long long) (f.*what), (long long) f.blocks);
                    return std::string (text);
                };

                // What the plug-ins take themselves shows in the floor too. Some
                // of theirs depend on timing (a parameter the message thread
                // just changed), so the rates differ by a hair; the engine's
                // own would add at least one per block of some tab.
                const auto beyond = [] (const Counts& e, const Counts& f, int64_t Counts::* what)
                {
                    const auto floorRate = perBlock (f.*what, f.blocks);
                    // With 2.0 per block in the floor the engine may reach 2.012, so one more in
                    // every block, 3.0, is reported. Where the floor has none, up to 0.01 per
                    // block passes.
                    return perBlock (e.*what, e.blocks) > floorRate * 1.001 + 0.01;
                };

                // The in-process pass-through touches neither heap nor locks in its processing
                // call, so whatever is counted there is the engine's. That kind is therefore held
                // to exactly zero, which also catches the rare event that the tolerance above lets
                // through.
                if (beyond (engine, floor, &Counts::allocations)
                    || (c.kind == "pass-inproc" && engine.allocations != 0))
                    allocationCases += "\n      " + c.key() + detail (engine, floor, &Counts::allocations);

                if (beyond (engine, floor, &Counts::locks)
                    || (c.kind == "pass-inproc" && engine.locks != 0))
                    lockCases += "\n      " + c.key() + detail (engine, floor, &Counts::locks);
            }

            // The joined "MISSED" text is a temporary that lives until printf returns, so handing
            // over its c_str is valid here; keeping that pointer in a variable first would leave
            // it dangling.
            std::printf ("  %-52s worst %.3f in %s (at most %.2f)  %s\n", "engine/graph, every real and VST3 case", worstGraph,
                         worstGraphCase.c_str(), graphLimit, graphCases.empty() ? "met" : ("MISSED in:" + graphCases).c_str());
            std::printf ("  %-52s %s\n", "no heap allocation of the engine's own",
                         allocationCases.empty() ? "met" : ("MISSED in:" + allocationCases).c_str());
            std::printf ("  %-52s %s\n", "no pthread lock of the engine's own",
                         lockCases.empty() ? "met" : ("MISSED in:" + lockCases).c_str());
            std::fflush (stdout);
        }

        std::vector<Case>& cases;
    };

    // Compares only the start of each argument, so "--benchmark_repetitions" is found in
    // "--benchmark_repetitions=10" whatever the value.
    bool hasFlag (const std::vector<char*>& args, const char* prefix)
    {
        for (auto* a : args)
            if (std::strncmp (a, prefix, std::strlen (prefix)) == 0)
                return true;
        return false;
    }
}

//==============================================================================
int main (int argc, char** argv)
{
    // A stray mode for our test effect would turn it into a crash test.
    unsetenv ("SVI_TEST_EFFECT_MODE");

    bool runProcessing = true, runRestore = true, showPluginOutput = false;
    int restoreRepetitions = 5;
    // The library takes its arguments as char**, so the defaults are writable arrays and not
    // literals. Being static, they stay in place for as long as the library may look at them.
    static char repetitionsFlag[] = "--benchmark_repetitions=3";
    static char interleaveFlag[] = "--benchmark_enable_random_interleaving=true";
    static char minTimeFlag[] = "--benchmark_min_time=0.3";

    std::vector<char*> args { argv[0] };
    for (int i = 1; i < argc; ++i)
    {
        // The bench's own flags are picked out here and not passed on, since the library would
        // report them as unrecognized and end the run. In the restore count, text that is no
        // number reads as 0 and is raised to 1.
        if (std::strcmp (argv[i], "--no-restore") == 0)
            runRestore = false;
        else if (std::strcmp (argv[i], "--restore-only") == 0)
            runProcessing = false;
        else if (std::strcmp (argv[i], "--show-plugin-output") == 0)
            showPluginOutput = true;
        else if (std::strncmp (argv[i], "--restore-repetitions=", 22) == 0)
            restoreRepetitions = juce::jmax (1, std::atoi (argv[i] + 22));
        else
            args.push_back (argv[i]);
    }

    // A default is added only if the caller gave no value of his own, so a flag from the command
    // line is not overridden by one that comes later.
    if (! hasFlag (args, "--benchmark_repetitions"))                  args.push_back (repetitionsFlag);
    if (! hasFlag (args, "--benchmark_enable_random_interleaving"))   args.push_back (interleaveFlag);
    if (! hasFlag (args, "--benchmark_min_time"))                     args.push_back (minTimeFlag);

    // Plug-ins and the framework's hosting code chatter on stderr; the bench
    // reports on stdout.
    if (! showPluginOutput)
    {
        const auto log = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("svi-bench-plugin-output.log");
        // The log has a fixed name and is emptied on each start, so it holds the output of the
        // latest run only. If it cannot be opened, stderr stays as it is and the bench goes on.
        const auto fd = open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
        {
            std::printf ("plug-in output goes to %s\n", log.getFullPathName().toRawUTF8());
            // Replacing the descriptor itself, not a stream object, also catches plug-ins that
            // write through their own C or C++ library. Afterwards descriptor 2 keeps the file
            // open, so the first one can be closed.
            dup2 (fd, STDERR_FILENO);
            close (fd);
        }
    }

    // Initialize takes the flags it knows out of the array and lowers the count to match. What is
    // left beyond the program name is a typing error, and the run ends before anything is loaded.
    auto numArgs = (int) args.size();
    benchmark::Initialize (&numArgs, args.data());
    if (benchmark::ReportUnrecognizedArguments (numArgs, args.data()))
        return 2;

    // Declared before everything that uses the framework and so destroyed last, after the module
    // folder, the plug-ins and the rigs.
    const juce::ScopedJuceInitialiser_GUI framework;
    const TemporaryModuleFolder moduleFolder;

    if (runProcessing)
    {
        // The order of these four matters: the cases point into the rigs and the inputs, and the
        // instances in the rigs came from the plug-in files.
        PluginFiles files;
        std::vector<std::unique_ptr<ChainRig>> rigs;
        std::vector<Case> cases;
        std::map<std::pair<int, bool>, std::unique_ptr<InputCycle>> inputs;

        // Six inputs are made once and shared by all rigs, so every chain is measured on the same
        // signal and the same events.
        for (const auto block : { 32, 128, 512 })
            for (const auto dense : { false, true })
                inputs[{ block, dense }] = std::make_unique<InputCycle> (block, dense);

        // All five must be there, even for the chain of one tab that needs only the first. The
        // kind is run in full or not at all.
        const auto realInstalled = juce::File (zamComp).exists() && juce::File (zamEq2).exists() && juce::File (zamDelay).exists()
                                && juce::File (kars).exists() && juce::File (mverb).exists();
        const auto testEffect = testEffectPath();
        const auto testEffectBuilt = testEffect.isNotEmpty() && juce::File (testEffect).exists();

        if (! realInstalled)
            std::cout << "real plug-ins missing (zam-plugins, dpf-plugins-vst): real chains skipped" << std::endl;
        if (! testEffectBuilt)
            std::cout << "test effect not found (SVI_BENCH_TEST_EFFECT): VST3 pass-through chains skipped" << std::endl;

        bool checksPassed = true;

        for (const std::string kind : { "real", "pass-vst3", "pass-inproc" })
        {
            if ((kind == "real" && ! realInstalled) || (kind == "pass-vst3" && ! testEffectBuilt))
                continue;

            for (const auto tabs : { 1, 4, 8, 16 })
            {
                std::vector<InstanceFactory> factories;

                if (kind == "real")
                    for (const auto& path : realChain (tabs))
                        factories.push_back (files.factory (path));
                else if (kind == "pass-vst3")
                    factories.assign ((size_t) tabs, files.factory (testEffect));
                else
                    factories.assign ((size_t) tabs, [] { return makePassThrough(); });

                auto rig = std::make_unique<ChainRig> (factories);
                const auto what = kind + "/" + std::to_string (tabs);

                // A chain that cannot be built does not stop the loop, so one start reports every
                // problem. The flag still prevents any timing at the end.
                if (! rig->isValid())
                {
                    std::cout << what << ": " << rig->getError() << std::endl;
                    checksPassed = false;
                    continue;
                }

                // The check stands to the left of the && on purpose: the other way round, one
                // failure would short-circuit the later checks and hide their messages.
                checksPassed = checkRouting (rig->getLayouts(), what) && checksPassed;
                checksPassed = checkOutput (*rig, what, kind != "real") && checksPassed;

                for (const auto block : { 32, 128, 512 })
                    for (const auto dense : { false, true })
                    {
                        // Dense MIDI is run with 8 and 16 tabs at 128 and 512 samples only. That
                        // makes 12 sparse and 4 dense cases for each kind of chain, 48 with all
                        // three kinds.
                        if (dense && (tabs < 8 || block == 32))
                            continue;

                        Case c;
                        c.kind = kind;
                        c.tabs = tabs;
                        c.blockSize = block;
                        c.dense = dense;
                        c.rig = rig.get();
                        c.input = inputs[{ block, dense }].get();
                        cases.push_back (c);
                    }

                // Moving the unique_ptr leaves the rig itself where it is, so the plain pointers
                // already stored in the cases stay valid even when this vector grows.
                rigs.push_back (std::move (rig));
            }
        }

        // Ratios between chains that differ would mean nothing, so this ends the program with 1;
        // the restore bench is not run either.
        if (! checksPassed)
        {
            std::cout << "the three methods do not run the same chain; no timing" << std::endl;
            return 1;
        }

        if (! rigs.empty())
        {
            const auto& real = *rigs.front();
            std::printf ("chains: real = ");
            for (const auto& layout : real.getLayouts())
                std::printf ("%s(%s %d/%d) ", layout.name.toRawUTF8(), layout.instrument ? "instrument" : "effect",
                             layout.inputs, layout.outputs);
            std::printf ("...; pass-vst3 = SviTestEffect VST3 at gain 1; pass-inproc = in-process stereo pass-through\n");
            std::printf ("each tab takes MIDI channels n and n+5 of 16; sparse = 3 events per block, dense = 500\n");
        }

        // The lambdas keep the address of each element, so no case may be added to the vector from
        // here on: a reallocation would leave them pointing at freed memory.
        for (auto& c : cases)
            benchmark::RegisterBenchmark (c.key().c_str(), [casePointer = &c] (benchmark::State& state) { runCase (state, casePointer); })
                ->UseManualTime()
                ->Unit (benchmark::kMicrosecond);

        // Lets pending framework messages (the graphs' deferred rebuilds) run
        // before anything is timed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        TableReporter reporter (cases);
        // The benchmarks run on this second thread, while the main thread stays free for the
        // message loop below. When the last one is done, the thread asks that loop to stop, which
        // is what lets main carry on.
        std::thread processing ([&]
        {
            benchmark::RunSpecifiedBenchmarks (&reporter);
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

        juce::MessageManager::getInstance()->runDispatchLoop();
        // The rigs may go only once the thread that processes with them has ended. Clearing them
        // here also destroys the plug-ins on the message thread, while their PluginFiles still
        // exists.
        processing.join();
        rigs.clear();
    }

    // The processing block has closed by now, so its rigs, inputs and plug-in files are gone
    // before the restore runs begin.
    if (runRestore)
    {
        runRestoreBench (16, restoreRepetitions);
        runRestoreLockWaitBench (16, restoreRepetitions);
    }

    benchmark::Shutdown();
    return 0;
}
