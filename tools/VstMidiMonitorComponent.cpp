/*
 * Shows incoming MIDI as a filtered, exportable table. Twenty times a second a timer drains the
 * processor's ring, turns the messages into text rows and appends them to allRows, the capped
 * history. refreshTable() then copies the rows that pass the filter toggles into visibleRows,
 * which is what the table paints and what copying and exporting read. Pause discards messages as
 * they are drained, while Freeze keeps collecting them and leaves the table alone. Timer, painting
 * and button clicks all run on the message thread, so the two arrays need no lock.
 */
#include "VstMidiMonitorComponent.h"

#include "engine/PluginProcessor.h"
#include "engine/SettingsStore.h"
#include "platform/ModuleLocation.h"
#include "widgets/UiServices.h"

namespace
{
    // The ids tie the table header, fieldOf() and the stored widths together, and the array order
    // is the field order of copied and exported lines. The header lines in
    // rowsAsTabSeparatedText() and exportTextFor() are separate literals that have to follow the
    // same order.
    struct Column { int id; const char* title; int defaultWidth; };
    constexpr Column columns[] = { { 1, "Time", 80 },  { 2, "Source", 150 }, { 3, "Type", 110 },       { 4, "Ch", 40 },
                                   { 5, "Data 1", 60 }, { 6, "Data 2", 60 }, { 7, "Description", 260 }, { 8, "Raw Hex", 145 } };

    // Opaque ARGB values, kept as plain integers in the row and turned into juce::Colour when it
    // is painted.
    constexpr juce::uint32 green = 0xff008000, red = 0xffff0000, orange = 0xffffa500, yellow = 0xffffff00,
                           cyan = 0xff00ffff, purple = 0xff800080, grey = 0xff808080, white = 0xffffffff,
                           lightBlue = 0xffadd8e6, greenYellow = 0xffadff2f;

    const juce::Colour pauseColour { 0xffffa657 }, freezeColour { 0xff58a6ff }, filterColour { 0xff56d364 };

    // Fills the fields that a kind of message has no value for.
    const juce::String dash ("-");

    // Returns a reference into the row, so it is valid only as long as the row is. Any id without
    // a case of its own yields the raw hex, so a new column needs a case here.
    const juce::String& fieldOf (const MidiMonitorRow& row, int columnId)
    {
        switch (columnId)
        {
            case 1:  return row.time;
            case 2:  return row.source;
            case 3:  return row.type;
            case 4:  return row.ch;
            case 5:  return row.data1;
            case 6:  return row.data2;
            case 7:  return row.description;
            default: return row.rawHex;
        }
    }

    // Joins the fields in column order. The transform, when there is one, runs on each field
    // before joining, so it never sees the separators.
    juce::String joinFields (const MidiMonitorRow& row, const juce::String& separator,
                             juce::String (*transform) (const juce::String&))
    {
        juce::StringArray fields;
        for (const auto& c : columns)
            fields.add (transform != nullptr ? transform (fieldOf (row, c.id)) : fieldOf (row, c.id));
        return fields.joinIntoString (separator);
    }

    // Leaves ch, data1 and data2 as they are, so system messages keep the dashes set earlier
    // unless the caller fills a field itself.
    void setSystemRow (MidiMonitorRow& row, const char* type, const char* description, juce::uint32 colour, int category)
    {
        row.type = type;
        row.description = description;
        row.colour = colour;
        row.category = category;
    }
}

//==============================================================================
VstMidiMonitorComponent::VstMidiMonitorComponent (SelvaranPluginProcessor& p, SettingsStore& s)
    : processor (&p), settings (&s)
{
    // The casts give the list a single element type, since it mixes TextButtons and ToggleButtons.
    for (juce::Button* b : { (juce::Button*) &clearButton, (juce::Button*) &pauseToggle, (juce::Button*) &freezeToggle,
                             (juce::Button*) &copyRowButton, (juce::Button*) &copyAllButton, (juce::Button*) &exportButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }

    for (auto* toggle : filterToggles())
    {
        addAndMakeVisible (toggle);
        toggle->addListener (this);
    }

    for (auto* toggle : { &pauseToggle, &freezeToggle })
        toggle->setClickingTogglesState (true);
    for (auto* toggle : filterToggles())
        toggle->setClickingTogglesState (true);

    table.setModel (this);
    table.setMultipleSelectionEnabled (false);
    // The default width is handed to the settings along with the column id. 30 is the narrowest a
    // column can be dragged, and -1 sets no upper limit.
    for (const auto& c : columns)
        table.getHeader().addColumn (c.title, c.id, settings->getMidiMonitorColumnWidth (c.id, c.defaultWidth), 30, -1);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    table.setRowHeight (22);
    addAndMakeVisible (table);

    // Paired by index with filterToggles(), so both lists must keep the same order and length:
    // entry 2, for instance, is the Note setting and goes to noteToggle.
    const bool stored[] = { settings->getMidiMonitorHideClock(), settings->getMidiMonitorHideActiveSense(),
                            settings->getMidiMonitorShowNote(), settings->getMidiMonitorShowPitchBend(),
                            settings->getMidiMonitorShowCc(), settings->getMidiMonitorShowNrpnRpn(),
                            settings->getMidiMonitorShowProgramChange(), settings->getMidiMonitorShowAftertouch(),
                            settings->getMidiMonitorShowSysEx(), settings->getMidiMonitorShowRealtime(),
                            settings->getMidiMonitorShowSystemCommon() };
    auto toggles = filterToggles();
    // The listeners are already attached. Without dontSendNotification each restored state would
    // run buttonClicked() and refresh the table; the colours are brought up to date once below
    // instead.
    for (int i = 0; i < toggles.size(); ++i)
        toggles[i]->setToggleState (stored[i], juce::dontSendNotification);

    updatePauseFreezeColours();
    updateFilterToggleColours();

    // setSize() calls resized() at once, so it comes after the children have been added. The timer
    // starts last, when everything its callback uses is set up.
    setSize (940, 384);
    startTimerHz (20);
}

VstMidiMonitorComponent::~VstMidiMonitorComponent()
{
    // No tick may reach the members once they start to go.
    stopTimer();
    // The table is a member and is destroyed after this body, so it must not keep a model pointer
    // to an object that is already being torn down.
    table.setModel (nullptr);
}

// The two hide toggles come first, then the nine category toggles. The constructor relies on this
// order when it restores the stored states.
juce::Array<juce::ToggleButton*> VstMidiMonitorComponent::filterToggles()
{
    return { &hideClockToggle, &hideActiveSenseToggle, &noteToggle, &pitchBendToggle, &ccToggle, &nrpnRpnToggle,
             &programToggle, &aftertouchToggle, &sysExToggle, &realtimeToggle, &systemCommonToggle };
}

//==============================================================================
bool VstMidiMonitorComponent::isNrpnRpnController (int controller)
{
    // These controllers carry parameter numbers and their values: 6 and 38 are data entry, 96 and
    // 97 increment and decrement, 98 to 101 the NRPN and RPN selectors.
    return controller == 6 || controller == 38 || (controller >= 96 && controller <= 101);
}

// Builds the whole row as text up front, so painting and exporting need no access to the message.
// The time is that of the conversion, which comes after the message's arrival by as long as it
// waited for a timer tick.
MidiMonitorRow VstMidiMonitorComponent::makeMidiMonitorRow (const juce::MidiMessage& m, const juce::String& source)
{
    MidiMonitorRow row;
    row.time = juce::Time::getCurrentTime().formatted ("%H:%M:%S");
    row.source = source;

    const auto size = m.getRawDataSize();
    const auto* data = m.getRawData();

    juce::StringArray hex;
    // Padding keeps two digits per byte: the bytes 144, 60 and 7 become "90 3C 07".
    for (int i = 0; i < size; ++i)
        hex.add (juce::String::toHexString ((int) data[i]).paddedLeft ('0', 2).toUpperCase());
    row.rawHex = hex.joinIntoString (" ");

    // An empty message keeps the default status of -1, which matches neither hide filter.
    if (size > 0)
        row.status = data[0];

    // Fills a row for a channel message. data2 is a string so that kinds with a single value can
    // pass the dash.
    auto channelRow = [&] (const char* type, int data1, const juce::String& data2, juce::uint32 colour, int category)
    {
        row.type = type;
        row.ch = juce::String (m.getChannel());
        row.data1 = juce::String (data1);
        row.data2 = data2;
        row.description = m.getDescription();
        row.colour = colour;
        row.category = category;
    };

    // Set before the kind is known: channelRow() overwrites the dashes, the system kinds mostly
    // keep them.
    row.ch = row.data1 = row.data2 = dash;

    // Has to return here, as the tests below read data[0].
    if (size == 0)
    {
        row.type = "Other";
        row.description = m.getDescription();
        row.colour = white;
        return row;
    }

    // The order of the tests matters. A note-on with velocity 0 is refused here and accepted by
    // isNoteOff (true), so 90 3C 00 is listed as "Note Off" while its raw hex still shows 90. The
    // NRPN/RPN test must precede the general controller test, which would otherwise take those
    // messages too: controller 98 gets the nrpnRpn bit and not the controller bit, so the CC
    // toggle alone does not show it.
    if (m.isNoteOn (false))
        channelRow ("Note On", m.getNoteNumber(), juce::String (m.getVelocity()), green, MidiMonitorRow::note);
    else if (m.isNoteOff (true))
        channelRow ("Note Off", m.getNoteNumber(), juce::String (m.getVelocity()), red, MidiMonitorRow::note);
    else if (m.isController() && isNrpnRpnController (m.getControllerNumber()))
        channelRow ("NRPN/RPN", m.getControllerNumber(), juce::String (m.getControllerValue()), orange, MidiMonitorRow::nrpnRpn);
    else if (m.isController())
        channelRow ("CC", m.getControllerNumber(), juce::String (m.getControllerValue()), yellow, MidiMonitorRow::controller);
    else if (m.isPitchWheel())
        channelRow ("Pitch Bend", m.getPitchWheelValue(), dash, cyan, MidiMonitorRow::pitchBend);
    else if (m.isAftertouch())
        channelRow ("Aftertouch", m.getNoteNumber(), juce::String (m.getAfterTouchValue()), orange, MidiMonitorRow::aftertouch);
    else if (m.isChannelPressure())
        channelRow ("Ch Pressure", m.getChannelPressureValue(), dash, orange, MidiMonitorRow::aftertouch);
    else if (m.isProgramChange())
        channelRow ("Program", m.getProgramChangeNumber(), dash, purple, MidiMonitorRow::program);
    else if (data[0] == 0xf0)
    {
        // The bytes after the F0, less a closing F7; a cut-off message has none.
        const auto payload = juce::jmax (0, size - 1 - (size > 1 && data[size - 1] == 0xf7 ? 1 : 0));
        setSystemRow (row, "SysEx", "System Exclusive", grey, MidiMonitorRow::sysEx);
        // F0 43 10 F7 gives 4 - 1 - 1 = 2 bytes, F0 43 without the closing F7 gives 1, and a lone
        // F0 gives 0.
        row.data1 = juce::String (payload) + " bytes";
    }
    else
    {
        // Channel messages were handled above, so this sorts by the first byte alone. Data bytes,
        // such as those of a song position, appear only in the raw hex.
        switch (data[0])
        {
            case 0xf1: setSystemRow (row, "System", "MIDI Time Code Quarter Frame", lightBlue, MidiMonitorRow::systemCommon); break;
            case 0xf2: setSystemRow (row, "System", "Song Position Pointer", lightBlue, MidiMonitorRow::systemCommon); break;
            case 0xf3: setSystemRow (row, "System", "Song Select", lightBlue, MidiMonitorRow::systemCommon); break;
            case 0xf6: setSystemRow (row, "System", "Tune Request", lightBlue, MidiMonitorRow::systemCommon); break;
            case 0xf8: setSystemRow (row, "Realtime", "MIDI Clock", orange, MidiMonitorRow::realtime); break;
            case 0xfa: setSystemRow (row, "Realtime", "Start", green, MidiMonitorRow::realtime); break;
            case 0xfb: setSystemRow (row, "Realtime", "Continue", greenYellow, MidiMonitorRow::realtime); break;
            case 0xfc: setSystemRow (row, "Realtime", "Stop", red, MidiMonitorRow::realtime); break;
            case 0xfe: setSystemRow (row, "Realtime", "Active Sensing", yellow, MidiMonitorRow::realtime); break;
            case 0xff: setSystemRow (row, "Realtime", "System Reset", red, MidiMonitorRow::realtime); break;
            default:
                // The category stays 0 and matches no toggle, so such a row shows only while all
                // category toggles are off.
                row.type = "Other";
                row.description = m.getDescription();
                row.colour = white;
                break;
        }
    }

    return row;
}

//==============================================================================
void VstMidiMonitorComponent::timerCallback()
{
    // Drained even when nothing is shown, so the ring never fills up.
    const auto events = processor->drainMonitorFifo();

    // What was just drained is dropped here, so messages that arrive during a pause do not appear
    // after it.
    if (pauseToggle.getToggleState())
        return;

    // The hide toggles act on intake as well as on the view: a message skipped here is not
    // recorded, and switching the toggle off later does not bring it back. That keeps a steady
    // clock from pushing other rows out of the capped history. The category toggles affect the
    // view only.
    const auto hideClock = hideClockToggle.getToggleState();
    const auto hideActiveSense = hideActiveSenseToggle.getToggleState();
    auto appended = false;

    for (const auto& event : events)
    {
        if (! event.valid)
            continue;

        // -1 stands for an empty message, whose data must not be read.
        const auto size = event.message.getRawDataSize();
        const auto first = size > 0 ? event.message.getRawData()[0] : -1;
        if ((hideClock && first == 0xf8) || (hideActiveSense && first == 0xfe))
            continue;

        allRows.add (makeMidiMonitorRow (event.message, event.source));
        appended = true;
    }

    // Idle ticks end here and spare the table a rebuild.
    if (! appended)
        return;

    // Drops the oldest rows: with 1030 rows the first 30 go. The array may exceed the cap briefly
    // while a batch is being added.
    if (allRows.size() > maxRows)
        allRows.removeRange (0, allRows.size() - maxRows);

    // While frozen, visibleRows keeps its own copies, so rows trimmed from allRows above stay on
    // screen. Releasing Freeze refreshes the table in buttonClicked().
    if (! freezeToggle.getToggleState())
        refreshTable();
}

void VstMidiMonitorComponent::refreshTable()
{
    // Must be read before the content changes: new rows make the content taller, and a view that
    // was at the bottom would no longer count as being there.
    followTail = isMonitorScrolledToBottom();
    rebuildVisibleRows();
    table.updateContent();
    // Follows new rows only if the view was at the end, so someone reading further up keeps their
    // place.
    if (followTail && ! visibleRows.isEmpty())
        table.scrollToEnsureRowIsOnscreen (visibleRows.size() - 1);
    repaint();
}

// Hide toggles are checked first, then the category toggles, which add up: with Note and CC on, a
// pitch bend row (bit 2) matches neither 1 nor 4 and is left out. With no category toggle on, all
// categories show.
bool VstMidiMonitorComponent::isMonitorRowVisible (const MidiMonitorRow& row) const
{
    // Takes precedence over the Realtime toggle. It also covers rows recorded before hiding was
    // switched on; those stay in allRows and return when it is switched off.
    if ((hideClockToggle.getToggleState() && row.status == 0xf8)
         || (hideActiveSenseToggle.getToggleState() && row.status == 0xfe))
        return false;

    const std::pair<const juce::ToggleButton*, int> categories[] = {
        { &noteToggle, MidiMonitorRow::note },           { &pitchBendToggle, MidiMonitorRow::pitchBend },
        { &ccToggle, MidiMonitorRow::controller },       { &nrpnRpnToggle, MidiMonitorRow::nrpnRpn },
        { &programToggle, MidiMonitorRow::program },     { &aftertouchToggle, MidiMonitorRow::aftertouch },
        { &sysExToggle, MidiMonitorRow::sysEx },         { &realtimeToggle, MidiMonitorRow::realtime },
        { &systemCommonToggle, MidiMonitorRow::systemCommon } };

    auto anyOn = false;
    for (const auto& [toggle, bit] : categories)
    {
        if (! toggle->getToggleState())
            continue;
        anyOn = true;
        if ((row.category & bit) != 0)
            return true;
    }

    // Reached when no enabled category matched, so the row shows only if none was enabled.
    return ! anyOn;
}

void VstMidiMonitorComponent::rebuildVisibleRows()
{
    // clearQuick() keeps the allocated storage, which is refilled at up to the timer's rate.
    visibleRows.clearQuick();
    for (const auto& row : allRows)
        if (isMonitorRowVisible (row))
            visibleRows.add (row);
}

// Allows 24 px of slack, a little more than one 22 px row. With 2200 px of content in a 300 px
// view the lowest position is 1900, and anything from 1876 on counts as the bottom. Without a
// vertical scroll bar the answer is true, so the table starts out following.
bool VstMidiMonitorComponent::isMonitorScrolledToBottom() const
{
    auto* viewport = table.getViewport();
    if (viewport == nullptr || ! viewport->isVerticalScrollBarShown())
        return true;

    const auto contentHeight = viewport->getViewedComponent() != nullptr ? viewport->getViewedComponent()->getHeight() : 0;
    return viewport->getViewPositionY() >= juce::jmax (0, contentHeight - viewport->getViewHeight()) - 24;
}

//==============================================================================
int VstMidiMonitorComponent::getNumRows()
{
    return visibleRows.size();
}

void VstMidiMonitorComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    // Selection comes first and needs no row data; the range check must precede the getReference()
    // call. The row's colour is laid thinly over the table's black background.
    if (selected)
        g.fillAll (juce::Colour (0xff00008b));
    else if (! juce::isPositiveAndBelow (row, visibleRows.size()))
        g.fillAll (juce::Colours::black);
    else
        g.fillAll (juce::Colour (visibleRows.getReference (row).colour).withAlpha (0.18f));
}

void VstMidiMonitorComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    // The table still paints rows it showed before a Clear, a narrower
    // filter or a trim.
    if (! juce::isPositiveAndBelow (row, visibleRows.size()))
        return;

    const auto& r = visibleRows.getReference (row);
    g.setColour (selected ? juce::Colours::white : juce::Colour (r.colour).brighter (0.2f));
    g.setFont (juce::Font (14.0f));
    // Leaves 4 px free on either side and shortens text that does not fit with an ellipsis.
    g.drawText (fieldOf (r, columnId), juce::Rectangle<int> (4, 0, juce::jmax (0, width - 8), height),
                juce::Justification::centredLeft, true);
    // A one-pixel line at the right edge separates the columns.
    g.setColour (juce::Colour (0xff808080));
    g.fillRect (width - 1, 0, 1, height);
}

//==============================================================================
void VstMidiMonitorComponent::buttonClicked (juce::Button* button)
{
    if (button == &clearButton)
    {
        // The history goes as well, otherwise the next refresh would bring the rows back. Messages
        // still waiting in the processor's ring appear with the next tick.
        allRows.clear();
        visibleRows.clear();
        table.updateContent();
        repaint();
    }
    else if (button == &copyRowButton)
    {
        // Without a selection this is -1, which fails the range check and leaves the clipboard
        // untouched.
        const auto row = table.getSelectedRow();
        if (juce::isPositiveAndBelow (row, visibleRows.size()))
            juce::SystemClipboard::copyTextToClipboard (rowAsTabSeparatedLine (visibleRows.getReference (row)));
    }
    else if (button == &copyAllButton)
    {
        juce::SystemClipboard::copyTextToClipboard (rowsAsTabSeparatedText (true));
    }
    else if (button == &exportButton)
    {
        exportVisibleRows();
    }
    else if (button == &pauseToggle || (button == &freezeToggle && freezeToggle.getToggleState()))
    {
        // Neither case needs a refresh: the timer callback reads both toggles itself on its next
        // tick.
        updatePauseFreezeColours();
        repaint();
    }
    else if (button == &freezeToggle)
    {
        // Freeze was just released, so the table catches up with what was collected meanwhile.
        updatePauseFreezeColours();
        refreshTable();
    }
    else if (filterToggles().contains (dynamic_cast<juce::ToggleButton*> (button)))
    {
        // Refreshes even while frozen, so changing a filter then also brings in the rows collected
        // since the freeze began.
        updateFilterToggleColours();
        refreshTable();
    }
}

void VstMidiMonitorComponent::updatePauseFreezeColours()
{
    // The text takes the toggle's own colour while it is on and is white otherwise; the tick keeps
    // the colour in both states.
    for (const auto& [toggle, colour] : { std::pair { &pauseToggle, pauseColour }, std::pair { &freezeToggle, freezeColour } })
    {
        toggle->setColour (juce::ToggleButton::textColourId, toggle->getToggleState() ? colour : juce::Colours::white);
        toggle->setColour (juce::ToggleButton::tickColourId, colour);
    }
}

// Has to be called after toggle states change without a notification, as when the constructor
// restores them.
void VstMidiMonitorComponent::updateFilterToggleColours()
{
    for (auto* toggle : filterToggles())
    {
        toggle->setColour (juce::ToggleButton::textColourId, toggle->getToggleState() ? filterColour : juce::Colours::white);
        toggle->setColour (juce::ToggleButton::tickColourId, filterColour);
    }
}

//==============================================================================
juce::String VstMidiMonitorComponent::rowAsTabSeparatedLine (const MidiMonitorRow& row)
{
    return joinFields (row, "\t", nullptr);
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// Port "A", 1 becomes "Port ""A"", 1".
juce::String VstMidiMonitorComponent::quoteCsvField (const juce::String& field)
{
    if (! field.containsAnyOf (",\"\n\r"))
        return field;
    return "\"" + field.replace ("\"", "\"\"") + "\"";
}

juce::String VstMidiMonitorComponent::rowAsCsvLine (const MidiMonitorRow& row)
{
    // The lambda captures nothing, which lets it convert to the plain function pointer
    // joinFields() takes.
    return joinFields (row, ",", [] (const juce::String& f) { return quoteCsvField (f); });
}

// Covers the visible rows only, so filtered-out rows are not copied. With no rows the result is
// the header line alone, or an empty string without a header.
juce::String VstMidiMonitorComponent::rowsAsTabSeparatedText (bool includeHeader) const
{
    juce::String text;
    if (includeHeader)
        text << "Time\tSource\tType\tCh\tData 1\tData 2\tDescription\tRaw Hex" << "\n";
    for (const auto& row : visibleRows)
        text << rowAsTabSeparatedLine (row) << "\n";
    // Removes the line break after the last row.
    return text.trimEnd();
}

juce::String VstMidiMonitorComponent::exportTextFor (const juce::File& file) const
{
    // The name alone decides the format, in any letter case; every extension other than .txt gets
    // CSV. Line ends are plain "\n" here and are converted when the file is written.
    if (file.getFileExtension().equalsIgnoreCase (".txt"))
        return rowsAsTabSeparatedText (true);

    juce::String text ("Time,Source,Type,Ch,Data 1,Data 2,Description,Raw Hex\n");
    for (const auto& row : visibleRows)
        text << rowAsCsvLine (row) << "\n";
    return text.trimEnd();
}

// Asks for a file, settles its name, then writes. The text is built at the write itself, so it
// holds the rows visible at that moment, not those at the click on Export.
void VstMidiMonitorComponent::exportVisibleRows()
{
    UiServices::ChooserRequest request;
    request.title = "Export visible MIDI monitor rows";
    request.initialLocation = ModuleLocation::getModuleFolder().getChildFile ("midi-monitor-log.csv");
    request.patterns = "*.csv;*.txt";
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                  | juce::FileBrowserComponent::warnAboutOverwriting;
    request.parent = this;

    // The chooser runs a modal loop, in which the window holding the monitor
    // can go (a host closing the plug-in's window).
    SafePointer<VstMidiMonitorComponent> safeThis (this);
    // safeThis turns null if the component was deleted meanwhile. It is tested before any member
    // is used; an empty result ends the export quietly.
    const auto chosen = UiServices::choosers().choose (request);
    if (safeThis == nullptr || chosen.isEmpty())
        return;

    auto file = chosen.getFirst();
    if (file.getFileExtension().isEmpty())
    {
        // Done before exportTextFor() looks at the extension: "log" becomes "log.csv" and is
        // written as CSV.
        file = file.withFileExtension (".csv");

        // The chooser warned about the name that was typed, not this one.
        if (file.exists())
        {
            UiServices::Question question;
            question.icon = juce::MessageBoxIconType::WarningIcon;
            question.title = "File Already Exists";
            question.text = "There's already a file called:\n\n" + file.getFullPathName()
                            + "\n\nAre you sure you want to overwrite it?";
            question.buttons = { "Overwrite", "Cancel" };
            question.parent = this;

            // The component can go during this prompt too, hence the second check of safeThis. Any
            // answer but 1 leaves the existing file as it is.
            const auto answer = UiServices::prompts().ask (question);
            if (safeThis == nullptr || answer != 1)
                return;
        }
    }

    // UTF-8 without a byte-order mark; every "\n" goes out as "\r\n".
    if (! file.replaceWithText (exportTextFor (file), false, false, "\r\n"))
    {
        UiServices::Notice notice;
        notice.icon = juce::MessageBoxIconType::WarningIcon;
        notice.title = "Export Failed";
        notice.text = "The MIDI monitor rows could not be written to:\n\n" + file.getFullPathName();
        notice.parent = this;
        UiServices::notices().show (notice);
    }
}

// Stores the size the caller passes, the filters and the column widths. Pause and Freeze are not
// stored. The filter arguments are positional and follow the order of filterToggles().
void VstMidiMonitorComponent::saveMonitorState (int width, int height)
{
    settings->setMidiMonitorWindowSize (width, height);
    settings->setMidiMonitorFilters (hideClockToggle.getToggleState(), hideActiveSenseToggle.getToggleState(),
                                     noteToggle.getToggleState(), pitchBendToggle.getToggleState(),
                                     ccToggle.getToggleState(), nrpnRpnToggle.getToggleState(),
                                     programToggle.getToggleState(), aftertouchToggle.getToggleState(),
                                     sysExToggle.getToggleState(), realtimeToggle.getToggleState(),
                                     systemCommonToggle.getToggleState());

    auto& header = table.getHeader();
    // Widths are looked up by column id, not by position, so they stay right if the user has
    // reordered the columns.
    settings->setMidiMonitorColumnWidths (header.getColumnWidth (1), header.getColumnWidth (2), header.getColumnWidth (3),
                                          header.getColumnWidth (4), header.getColumnWidth (5), header.getColumnWidth (6),
                                          header.getColumnWidth (7), header.getColumnWidth (8));
}

//==============================================================================
void VstMidiMonitorComponent::resized()
{
    // The two 8 px margins use up 16 px, so anything smaller gives all children empty bounds.
    auto area = getLocalBounds().reduced (8);
    if (getWidth() < 16 || getHeight() < 16)
        area = {};

    // 70 px holds three 22 px rows and two 2 px gaps. At the initial size of 940 by 384 the area
    // inside the margins is 368 px high, and 292 px are left for the table.
    auto strip = area.removeFromTop (juce::jmin (area.getHeight(), 70));
    area.removeFromTop (juce::jmin (area.getHeight(), 6));
    table.setBounds (area);

    // Rows are cut from the top and shrink when height runs out: a 30 px strip gives 22, then 6
    // after the gap, then 0.
    const auto rowHeight = juce::jmin (strip.getHeight(), 22);
    auto rows = strip;
    const auto row1 = rows.removeFromTop (rowHeight);
    rows.removeFromTop (juce::jmin (rows.getHeight(), 2));
    const auto row2 = rows.removeFromTop (juce::jmin (rows.getHeight(), 22));
    rows.removeFromTop (juce::jmin (rows.getHeight(), 2));
    const auto row3 = rows.removeFromTop (juce::jmin (rows.getHeight(), 22));

    struct Cell { juce::Component* component; int maxWidth; };
    struct StripColumn { int width; Cell cells[3]; };
    // The button strip, column by column with its cells from top to bottom. A maxWidth of 0 lets
    // the component take the full column width, and a null component leaves its place empty.
    const StripColumn stripColumns[] = {
        { 78,  { { &copyRowButton, 0 },  { &copyAllButton, 0 },         { &exportButton, 0 } } },
        { 70,  { { &clearButton, 0 },    { &pauseToggle, 0 },           { &freezeToggle, 0 } } },
        { 150, { { &hideClockToggle, 130 }, { &hideActiveSenseToggle, 0 }, { nullptr, 0 } } },
        { 125, { { &noteToggle, 90 },    { &pitchBendToggle, 120 },     { &programToggle, 0 } } },
        { 160, { { &ccToggle, 90 },      { &nrpnRpnToggle, 120 },       { &aftertouchToggle, 0 } } },
        { 160, { { &sysExToggle, 90 },   { &realtimeToggle, 0 },        { &systemCommonToggle, 140 } } } };

    auto x = strip.getX();
    const auto right = strip.getRight();
    auto first = true;

    // x never passes the right edge, so columns that do not fit are narrowed and then get no
    // width. At a component width of 300 the strip runs from 8 to 292: the third column starts at
    // 172 and gets 120 of its 150 px, and the rest get 0.
    for (const auto& column : stripColumns)
    {
        if (! first)
            x += juce::jmin (8, right - x);
        first = false;

        const auto width = juce::jmin (column.width, right - x);
        const juce::Rectangle<int> rowAreas[] = { row1, row2, row3 };

        for (int i = 0; i < 3; ++i)
            if (auto* c = column.cells[i].component)
            {
                // The cap can only narrow a cell, so a squeezed column still limits it.
                const auto w = column.cells[i].maxWidth > 0 ? juce::jmin (width, column.cells[i].maxWidth) : width;
                c->setBounds (x, rowAreas[i].getY(), w, rowAreas[i].getHeight());
            }

        x += width;
    }
}
