/*
 * Builds two read-only texts about one tab, addressed by its index: a short sentence on how its
 * audio is routed, and a multi-section diagnostics report that includes that sentence. The report
 * gathers its lines in a local Report and returns early, with what it has so far, when the index,
 * the tab or the hosted instance is missing. Values come from three places: the tab's own records
 * and atomic counters, the description kept in the tab, and the live instance. The live instance
 * is asked only while the tab is not faulted; otherwise the kept description stands in and values
 * only the instance knows print as "-".
 */
#include "PluginCore.h"

namespace
{
    juce::String flag (bool value)                  { return value ? "Yes" : "No"; }
    // The cast lets a count that has passed the signed limit go on rising in print: a stored
    // -2147483648 reads as 2147483648. Values that may really be negative belong in number().
    juce::String counter (juce::int32 value)        { return juce::String ((juce::uint32) value); }
    juce::String counter (const std::atomic<juce::int32>& value) { return counter (value.load()); }
    juce::String number (juce::int64 value)         { return juce::String (value); }
    juce::String number (const std::atomic<juce::int32>& value) { return number (value.load()); }

    const juce::String unknown ("-");

    // Collects the report as plain text, one "label: value" per line under underlined headings.
    // Callers read the finished text straight from the public member.
    class Report
    {
    public:
        void section (const juce::String& heading)
        {
            // The blank line goes between sections, so the first heading starts the text without
            // one.
            if (text.isNotEmpty())
                text << "\n";

            text << heading << "\n" << juce::String::repeatedString ("-", heading.length()) << "\n";
        }

        void line (const juce::String& label, const juce::String& value)
        {
            // An empty value prints as "-", so callers can pass strings on without testing them
            // first.
            text << label << ": " << (value.isEmpty() ? unknown : value) << "\n";
        }

        juce::String text;
    };

    // What a file object makes of the text; a relative one (a VST3 class
    // identifier) lands below the working folder, as the framework would put it.
    juce::String resolvedPath (const juce::String& fileOrIdentifier)
    {
        // Without this an empty identifier would resolve to the working folder itself and look
        // like a real location; the empty result prints as "-".
        if (fileOrIdentifier.isEmpty())
            return {};

        if (juce::File::isAbsolutePath (fileOrIdentifier))
            return juce::File (fileOrIdentifier).getFullPathName();

        return juce::File::getCurrentWorkingDirectory().getChildFile (fileOrIdentifier).getFullPathName();
    }
}

juce::String PluginCore::getRoutingDescription (int tabIndex) const
{
    if (! juce::isPositiveAndBelow (tabIndex, tabList.size()))
        return {};

    const auto* tab = tabList[tabIndex];
    if (tab == nullptr || tab->instance == nullptr)
        return "Empty tab";

    // Does not check the index for range; both loops below stay within the list. Tabs without an
    // instance count as neither synth nor FX, so routing skips over them.
    auto holds = [this] (int index, int type)
    {
        const auto* other = tabList[index];
        return other != nullptr && other->instance != nullptr && other->type == type;
    };

    if (tab->type == TabSlot::synth)
    {
        // Only the nearest loaded FX to the right is named. With synth, empty, FX, FX, tab 0
        // reports the label of tab 2.
        for (int j = tabIndex + 1; j < tabList.size(); ++j)
            if (holds (j, TabSlot::fx))
                return "Audio routes into downstream FX:\n" + tabList.getModel().getLabel (j);

        return "Audio routes directly to output";
    }

    if (tab->type == TabSlot::fx)
    {
        // Looks the other way: gathers the loaded synths to the left, in tab order.
        juce::StringArray sources;

        for (int j = 0; j < tabIndex; ++j)
            if (holds (j, TabSlot::synth))
                sources.add (tabList.getModel().getLabel (j));

        if (sources.isEmpty())
            return "No synths currently route into this FX";

        return "Receiving audio from:\n" + sources.joinIntoString (", ");
    }

    // Reached by a loaded tab whose type is neither synth nor FX.
    return "Empty tab";
}

juce::String PluginCore::buildPluginDiagnosticsReport (int tabIndex) const
{
    Report report;
    report.section ("Tab");
    // Written before the range check, so a rejected index still shows in the report.
    report.line ("Tab Index", number (tabIndex));

    if (! juce::isPositiveAndBelow (tabIndex, tabList.size()))
    {
        report.line ("Status", "Invalid tab index");
        return report.text;
    }

    const auto* tab = tabList[tabIndex];
    if (tab == nullptr)
    {
        report.line ("Status", "Missing internal tab state");
        return report.text;
    }

    const auto pointerMapSource = getPointerMapSourceText (tabIndex);

    report.line ("Tab Name", tab->tabName);
    report.line ("Bypassed", flag (tab->bypassed.load()));
    report.line ("MIDI Assignments", number (tab->midiAssignments.size()));
    report.line ("Pointer Map Source", pointerMapSource);
    // The routing text can span two lines; joining them keeps each report entry on one line.
    report.line ("Routing", getRoutingDescription (tabIndex).replace ("\n", "  "));

    // Without an instance the report ends here, with the slot's details and its last error, if
    // there is a slot model.
    if (tab->instance == nullptr)
    {
        report.section ("Plugin");
        report.line ("Loaded", "No");

        if (const auto* slot = tab->slotModel.get())
        {
            report.line ("Slot Name", slot->getSlotName());
            report.line ("Slot Plugin Name", slot->getPluginName());
            report.line ("Slot Plugin Path", slot->getPluginPath());
            report.line ("Last Error", slot->getErrorText());
        }

        return report.text;
    }

    // A faulted instance is never called again, whatever it still holds.
    const auto* instance = tab->isFaulted() ? nullptr : tab->instance.get();

    // Starts from the kept copy, which is all a faulted tab has to offer; a live instance replaces
    // it below.
    juce::PluginDescription description = tab->keptDescription;
    juce::MemoryBlock state;

    if (instance != nullptr)
    {
        description = tab->instance->getPluginDescription();

        // The live description replaces the whole copy, so an identifier it leaves empty is filled
        // back in from the kept one.
        if (description.fileOrIdentifier.isEmpty())
            description.fileOrIdentifier = tab->keptDescription.fileOrIdentifier;

        // Makes the plug-in serialise its full state, though only the size is reported.
        tab->instance->getStateInformation (state);
    }

    // Runs the given reader only on a usable instance, so the readers below can dereference it
    // without a check of their own.
    auto fromInstance = [instance] (auto&& read) -> juce::String
    {
        return instance != nullptr ? read (*instance) : unknown;
    };

    report.section ("Plugin Identity");
    // Also holds for a faulted tab: its instance still exists, it is just not called. "Processing
    // Quarantined" further down tells the two apart.
    report.line ("Loaded", "Yes");
    report.line ("Plugin Name", description.name);
    report.line ("Descriptive Name", description.descriptiveName);
    report.line ("Manufacturer", description.manufacturerName);
    report.line ("Version", description.version);
    report.line ("Format", description.pluginFormatName);
    report.line ("Unique ID", number (description.uniqueId));
    report.line ("Shell / Subplugin Name", description.name);
    report.line ("Is Instrument", flag (description.isInstrument));
    report.line ("Tab Type", description.isInstrument ? "Synth" : "FX");

    using Instance = juce::AudioPluginInstance;
    report.section ("Audio / MIDI");
    report.line ("Input Channels", fromInstance ([] (const Instance& p) { return number (p.getTotalNumInputChannels()); }));
    report.line ("Output Channels", fromInstance ([] (const Instance& p) { return number (p.getTotalNumOutputChannels()); }));
    report.line ("Accepts MIDI", fromInstance ([] (const Instance& p) { return flag (p.acceptsMidi()); }));
    report.line ("Produces MIDI", fromInstance ([] (const Instance& p) { return flag (p.producesMidi()); }));
    report.line ("Latency Samples", fromInstance ([] (const Instance& p) { return number (p.getLatencySamples()); }));
    report.line ("Tail Length Seconds", fromInstance ([] (const Instance& p) { return juce::String (p.getTailLengthSeconds(), 3); }));
    report.line ("Parameter Count", fromInstance ([] (const Instance& p) { return number (p.getParameters().size()); }));

    // These belong to the tab, not the instance, so they are printed for a faulted tab too. Each
    // atomic is loaded on its own, so neighbouring lines need not describe the same moment.
    const auto& c = tab->counters;
    report.section ("Hosted Runtime Diagnostics");
    report.line ("Process Calls Started", counter (c.processCallsStarted));
    report.line ("Process Calls Completed", counter (c.processCallsCompleted));
    report.line ("Last Process Time us", number (c.lastProcessTimeUs));
    report.line ("Maximum Process Time us", number (c.maxProcessTimeUs));
    report.line ("Last MIDI Event Count", number (c.lastMidiEventCount));
    report.line ("Maximum MIDI Event Count", number (c.maxMidiEventCount));
    report.line ("Last Release Event Count", number (c.lastReleaseEventCount));
    report.line ("Maximum Release Event Count", number (c.maxReleaseEventCount));
    report.line ("Last Invalid Audio", flag (c.lastBlockInvalidAudio.load()));
    report.line ("Parameter Callbacks Total", counter (c.parameterCallbacksTotal));
    report.line ("Processor Changed Callbacks Total", counter (c.processorChangedCallbacksTotal));
    report.line ("Last Block Parameter Callbacks", counter (c.lastBlockParameterCallbacks));
    report.line ("Last Block Processor Changed Callbacks", counter (c.lastBlockProcessorChangedCallbacks));
    report.line ("Hosted Panic Detections", counter (c.hostedPanicDetections));
    report.line ("Panic Process Time us", number (c.panicSnapshot.processTimeUs));
    report.line ("Panic MIDI Event Count", number (c.panicSnapshot.midiEventCount));
    report.line ("Panic Release Event Count", number (c.panicSnapshot.releaseEventCount));
    report.line ("Panic Invalid Audio", flag (c.panicSnapshot.invalidAudio.load()));
    report.line ("Panic Parameter Callbacks", counter (c.panicSnapshot.parameterCallbacks));
    report.line ("Panic Processor Changed Callbacks", counter (c.panicSnapshot.processorChangedCallbacks));
    report.line ("Processing Faults Caught", counter (c.processingFaultsCaught));
    report.line ("Processing Quarantined", flag (tab->isFaulted()));

    report.section ("Location / State");
    report.line ("Loaded Path", tab->slotModel != nullptr ? tab->slotModel->getPluginPath() : juce::String());
    report.line ("File / Identifier", description.fileOrIdentifier);
    report.line ("Resolved File Path", resolvedPath (description.fileOrIdentifier));
    // "-" means the state was not asked for, while 0 means a live instance returned none.
    report.line ("State Size Bytes", instance != nullptr ? juce::String ((juce::uint64) state.getSize()) : unknown);
    report.line ("Current Pointer Map", pointerMapSource);

    return report.text;
}
