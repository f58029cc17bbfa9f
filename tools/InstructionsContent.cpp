/*
 * Builds a help window: a list of topics on the left and the chosen topic's text on the right. The
 * page texts are compiled in as a static table, which is turned once per window into a vector of
 * title and text pairs whose order gives the list's row numbers. A row selection comes back from
 * the list box as a callback, which loads that topic into the read-only text view. The vector must
 * be filled before the list is given its model, because drawing and selection both index into it.
 * The launch function wraps the component in a modal dialog that owns it, so closing the dialog
 * ends the content's life as well.
 */
#include "InstructionsContent.h"

namespace
{
    // Used both by paint() and as the dialog's own background, so no differently coloured edge
    // shows between the window and its content. The leading ff in these values is the alpha byte,
    // which makes each colour opaque.
    const juce::Colour windowBackground { 0xff1d2230 };
    // Fills the rounded panel in paint() and also the list box that lies on it. Both uses need the
    // same colour, or the list would stand out as a square-cornered block inside the rounded
    // panel.
    const juce::Colour instructionsPanelColour { 0xff171b24 };
    const juce::Colour textBackground { 0xff11151d };
    const juce::Colour selectionColour { 0xff3a6ea5 };
    // Text colour of the unselected rows, drawn there at 0.92 alpha so that it blends slightly
    // with the panel behind it.
    const juce::Colour instructionsLightGrey { 0xffd3d3d3 };

    // Both pointers refer to string literals, which live as long as the program, so nothing here
    // is freed. The body is decoded as UTF-8 and may hold any characters, but the title goes
    // through juce::String's plain char constructor, which expects ASCII. Keep titles to ASCII, or
    // change that conversion too.
    struct Page { const char* title; const char* body; };

    // The pages, in list order. Plain text, in the names the menus and
    // controls show.
    const Page pages[] = {
        { "Overview",
              "SVI is a tabbed host for instruments and effects. It runs as a standalone program with its own audio and MIDI devices, or as a VST3 plug-in inside another host. Each tab holds one hosted plug-in, and all tabs play together.\n"
              "\n"
              "Main workflow:\n"
              "1. Load a plug-in: File > New Plugin... opens a new tab and loads the file you pick into it.\n"
              "2. Load each further synth or effect the same way, one tab each.\n"
              "3. Give each tab its MIDI channels and put the tabs in the order you want in the Routing view.\n"
              "4. Save the whole set-up as a preset (File > Save Preset As...).\n"
              "5. Use pointer maps to control plug-in editors from MIDI controllers.\n"
              "\n"
              "Only the standalone program has the tempo strip, the metronome, recording and its own MIDI device settings; its File > Quit ends it.\n"
              "\n"
              "Help > Instructions opens these pages; Help > About shows SVI's version.\n"
              "\n"
              "Audio/MIDI Routing\n"
              "  MIDI in --> every synth tab (by its MIDI channels)\n"
              "  synth tabs --> summed into the signal\n"
              "  signal --> each effect tab, in tab order, processes\n"
              "             what has reached its position\n"
              "  --> output meter --> audio out\n"
              "\n"
              "Presets are kept in the \"Presets\" folder and pointer maps in the \"PointerMaps\" folder, both beside the SVI program (or plug-in) file; the 32-bit program keeps its presets in \"Presets32\"." },
        { "Loading Plugins",
              "SVI hosts VST3 plug-ins (.vst3 bundles) and VST2 plug-ins (.so files).\n"
              "\n"
              "File > New Plugin... opens a new tab and loads the plug-in file you pick into it. File > Replace Plugin... loads the file you pick into the selected tab, in place of its plug-in. An empty tab's \"Click to Load Plugin...\" button loads the file you pick into the selected tab. When a file holds several plug-ins (a shell plug-in), SVI asks which one to load.\n"
              "\n"
              "A plug-in file dropped from your file manager onto an empty selected tab loads at once; when the selected tab holds a plug-in, SVI asks whether to open the dropped file in a new tab, replace the current plug-in, or cancel.\n"
              "\n"
              "Plug-in files named on SVI's command line make up the session it starts with, one tab each. A standalone SVI that is already running opens the files a second start hands it in new tabs.\n"
              "\n"
              "A tab turns red when its plug-in could not be restored, for instance after loading a preset whose plug-in is missing or failed to load. See \"Missing / Failed Plugins\" for how to repair such tabs." },
        { "Tabs",
              "Each tab in SVI is one hosted plug-in slot. A tab holds a synth, an effect, or nothing yet (an empty tab). The selected tab is the one whose editor SVI shows, and the one the menus, the toolbar and pointer control act on.\n"
              "\n"
              "Right-click a tab for its menu: New Tab, Replace Plugin..., Reload Plugin, Clear Tab and Close Tab. File > New Tab, the + button at the end of the tab strip and a tab's New Tab each open a new tab, empty; then load a plug-in into it (see \"Loading Plugins\"). Clearing keeps the tab in its place but removes its plug-in; closing removes the tab. File > Close Current Tab closes the selected tab; closing the only tab starts an empty session, as New Preset does.\n"
              "\n"
              "A red tab needs attention: its plug-in is missing, failed to load, or was set aside after a fault. Help > Preset Load Report tells why.\n"
              "\n"
              "When there are more tabs than fit in the strip, the scroll buttons at its ends move the strip left and right. The order of the tabs is also the processing order: effects process what the tabs before them produced." },
        { "Presets",
              "A preset in SVI stores the whole session: every tab with its plug-in and that plug-in's state, the tab order, the MIDI channel assignments, bypass, the pointer-map choices and pointer settings, the macro mappings and, in the standalone program, the tempo. Solos are not stored: a loaded preset starts with none.\n"
              "\n"
              "The Presets menu lists the presets of the \"Presets\" folder beside SVI; each sub-folder becomes a sub-menu, and choosing one loads it. The File menu holds the preset commands:\n"
              "- New Preset: start afresh with one empty tab.\n"
              "- Save Preset: write the current preset file again (without one, as Save Preset As...).\n"
              "- Save Preset As...: save under a new name.\n"
              "- Load Preset...: open a preset file.\n"
              "- Recent Presets: the presets used last.\n"
              "- Delete Current Preset: delete the current preset file and start an empty session.\n"
              "- Open Presets Folder: show the folder in your file manager.\n"
              "\n"
              "The preset dropdown on the toolbar shows the preset's name, with \" *\" while it has unsaved changes, and lists the presets of the folder to switch to; SVI asks first when the session has unsaved changes.\n"
              "\n"
              "File > Presets Backup writes a ZIP file of every preset in the Presets folder and its sub-folders into that folder, so you can keep or move all presets at once." },
        { "External Pointer Maps",
              "A pointer map holds the jump points and free zones for one plug-in's editor layout. Pointer control uses them to move the mouse pointer over the plug-in's controls from a MIDI controller.\n"
              "\n"
              "The pointer-map dropdown on the toolbar lists only the maps that match the plug-in loaded in the selected tab. Each entry is named after its file name. SVI searches the \"PointerMaps\" folder beside it, including all sub-folders. When two maps would show the same name, the later ones are numbered, as in \"Name (2)\".\n"
              "\n"
              "Choosing a map loads its points into the tab. When you save a preset, SVI keeps the map's path relative to the PointerMaps folder and its file name. On restore it looks for the map under that relative path first and then by file name, so the folder can be moved to another machine as a whole." },
        { "Pointer Edit Mode",
              "In SVI, Pointer Edit Mode is where you place the jump points of a pointer map on top of the plug-in's editor.\n"
              "\n"
              "Enter it with the Pointer Control button on the toolbar; press it again, or middle-click, to leave. While the mode is on, an overlay covers the editor and shows the points.\n"
              "\n"
              "- Left-click on an empty spot to add a jump point.\n"
              "- Left-click on a point to remove it.\n"
              "- Snap X and Snap Y line new points up with the existing rows and columns.\n"
              "- The mouse Back side button switches Snap Y on or off, the Forward side button Snap X. Outside the mode they switch between the maps of the tab.\n"
              "- The mouse wheel cycles the pointer maps.\n"
              "\n"
              "The overlay bar has icons to Save the map, Save As a new map file in the PointerMaps folder, and Delete the map file. Saving writes the points of the selected tab for the plug-in loaded in it." },
        { "Pointer Free Zones",
              "Free zones are areas of a plug-in's editor where SVI's pointer control lets the pointer move freely instead of jumping between points. They are useful for XY pads, envelopes, keyboards and other controls that need smooth movement.\n"
              "\n"
              "In Pointer Edit Mode:\n"
              "- Right-drag to draw a free zone.\n"
              "- Right-click inside a zone to delete it. When zones overlap, the smallest one goes first; of zones of equal size, the newest.\n"
              "\n"
              "A tab can hold several free zones, saved with its pointer map. The overlay bar shows how many zones the tab has.\n"
              "\n"
              "The colour the zones are drawn in is a setting in Options > Pointer Control Settings." },
        { "Pointer Control Settings",
              "Options > Pointer Control Settings groups the settings of SVI's pointer control:\n"
              "- Movement: the X CC and Y CC that move the pointer.\n"
              "- Adjust: the Adjust CC that changes the control under the pointer, and its Knob Mode (absolute, or one of three relative codes).\n"
              "- Tab switching: the Tab CC that selects tabs, and the Tab Delay between relative switches.\n"
              "- Mouse buttons: the CCs that press the left, middle or right button.\n"
              "- Keys: the CCs that send the Up and Down cursor keys and Enter.\n"
              "- Tolerance CC: changes how far a point may lie from the current row or column.\n"
              "- Sensitivity CC and Adjust Sens: how many steps each controller move makes.\n"
              "- Adjust Method: 1 turns the mouse wheel, 2 drags the control up and down.\n"
              "- Return Delay: how long before the pointer returns after a drag.\n"
              "- X Weight and Y Weight for snapping, and the overlay's look: transparency, point size, crosshair and colours.\n"
              "\n"
              "Reset fills in the defaults; OK stores the settings, Cancel drops the changes.\n"
              "\n"
              "The current tolerance is shown in the overlay bar. Mouse buttons are pressed at the physical pointer position. Some plug-ins only react to the keyboard: use the key controllers for them." },
        { "MIDI Assignments",
              "Each tab in SVI has its own MIDI channel assignment. \"MIDI Ch: All\" passes every channel to the tab's plug-in; otherwise choose any of channels 1 to 16, and only messages on those channels reach it.\n"
              "\n"
              "Set the assignment in the Routing view: the MIDI Ch button of a tab's row opens its MIDI assignments pop-up. The assignment is saved with the preset.\n"
              "\n"
              "In the standalone program, SVI receives MIDI from all inputs enabled in MIDI Settings, merges them, and then filters the stream per tab by its channels. In the VST3 plug-in, SVI receives its MIDI from the host and filters it per tab in the same way.\n"
              "\n"
              "To play two synths from one keyboard split by channel, give each synth tab its own channel and set the keyboard's zones to send on those channels." },
        { "MIDI Settings / Output",
              "MIDI > MIDI Settings... holds the MIDI options.\n"
              "\n"
              "Standalone:\n"
              "- Inputs: the MIDI input devices SVI listens to.\n"
              "- Output device: where SVI sends MIDI.\n"
              "- Send generated MIDI: send the MIDI that hosted plug-ins produce (arpeggiators, sequencers) to the output device.\n"
              "- MIDI Thru: pass incoming MIDI on to the output device.\n"
              "- Refresh Devices: look for MIDI devices again.\n"
              "\n"
              "VST3:\n"
              "- Return generated MIDI to the host: the hosted plug-ins' MIDI output goes back to the host.\n"
              "- MIDI thru to the host: incoming MIDI is passed back too.\n"
              "\n"
              "Warning: do not route SVI's MIDI output back into one of its enabled inputs. The messages would loop and multiply.\n"
              "\n"
              "Moving a parameter on a plug-in's screen is automation, not MIDI: it is not sent as MIDI output." },
        { "MIDI Monitor",
              "MIDI > MIDI Monitor opens a window listing every MIDI message that reaches SVI, one row each, with the columns Time, Source, Type, Ch, Data 1, Data 2, Description and Raw Hex. It keeps the newest 1,000 rows. All MIDI arrives as one stream labelled \"Host MIDI\".\n"
              "\n"
              "Filters:\n"
              "- Hide Clock and Hide Active Sense drop those messages before they are stored; they do not come back when switched off.\n"
              "- The category toggles (Note, Pitch Bend, CC, NRPN/RPN, Program Change, Aftertouch / Ch Pressure, SysEx, Realtime / Transport, System Common) narrow the list to the chosen kinds. With none on, everything shows.\n"
              "\n"
              "Clear empties the list. Pause discards new messages. Freeze keeps collecting them but leaves the table still until you switch it off.\n"
              "\n"
              "Copy Row copies the selected row, Copy All all visible rows with a header, as tab-separated text. Export writes the visible rows to a CSV file, or to tab-separated text when the name ends in \".txt\"." },
        { "Routing View",
              "The Routing view shows all tabs of SVI in processing order. Open it with the Routing button on the toolbar; press it again to return to the plug-in editor.\n"
              "\n"
              "What you can do there:\n"
              "- Select a tab, or close it.\n"
              "- Drag tabs to reorder them.\n"
              "- Set each tab's MIDI channels.\n"
              "- Set each tab's adjust method for pointer control.\n"
              "- Bypass or solo tabs.\n"
              "- Open a tab's diagnostics with its information button.\n"
              "- Refresh MIDI (as MIDI > Refresh MIDI Devices): rebuild the MIDI channel choices.\n"
              "\n"
              "How tabs combine by position: synths add their sound to the signal; an effect processes everything that has reached its position, that is the sum of the synths and effects before it. Put a synth after an effect and the effect does not touch it." },
        { "Macro Mapping",
              "SVI offers 128 macro parameters, Macro 001 to Macro 128, that a DAW can automate when SVI runs as a plug-in. Each macro can control parameters of the hosted plug-ins.\n"
              "\n"
              "To map one, move a control in a plug-in's editor, then press Map Last Touched on the toolbar: the last touched parameter goes to the next free macro.\n"
              "\n"
              "The Macro Mappings view lists all mappings. Click the Tab, Plugin or Parameter header to sort by it. In Macro order, drag a mapping to another Macro slot to move it. The view also lets you filter the list, replace or delete a mapping, undo the last change, and clear all mappings.\n"
              "\n"
              "Mappings are saved with presets, so a DAW project that automates the macros keeps working when the preset is loaded again." },
        { "Plugin Diagnostics",
              "SVI can show a diagnostics report for a tab's plug-in. Open the Routing view and press the information button of the tab.\n"
              "\n"
              "The report describes the tab and its plug-in: the plug-in's identity and file, how the tab is routed (its position, MIDI channels, bypass and solo), its processing counters such as process calls, processing times and MIDI event counts, and any problem SVI noticed, such as a failed load or a fault and the quarantine that followed. Below it follow SVI's own runtime figures: audio blocks processed and the time they took.\n"
              "\n"
              "The report helps when a plug-in is silent, crashes, or uses too much processing time. Copy it when you report the problem to the plug-in's maker." },
        { "Preset Load Report",
              "When SVI loads a preset and something goes wrong, it shows the Preset Load Report by itself. A load without problems shows no report.\n"
              "\n"
              "The report gives counts of the tabs restored, and lists missing plug-ins, plug-ins that failed to load or were quarantined, the pointer maps used, and warnings such as a pointer map that was not found or moved, or plug-in state that could not be restored. SVI also checks the session it restores at start-up and shows the report when that session has problems.\n"
              "\n"
              "You can open the last report again from Help > Preset Load Report until another preset is loaded or a new preset is created; without one, it reports on the current session.\n"
              "\n"
              "Use the report's Locate Missing Plugins button, or File > Locate Missing Plugins..., to repair the tabs it names." },
        { "Missing / Failed Plugins",
              "When a preset names a plug-in that is not found, SVI keeps its tab as a red tab, with the plug-in's saved state, so nothing is lost.\n"
              "\n"
              "File > Locate Missing Plugins..., or the \"Locate Missing Plugin...\" button of a selected red tab, lets you point SVI at the plug-in files. SVI loads them into the red tabs and restores their state. Save the preset afterwards so it remembers the new locations.\n"
              "\n"
              "Options > Plugin Repairs holds the repair settings:\n"
              "- Add Plugin Scan Folder...: folders SVI searches for missing plug-ins.\n"
              "- Show Plugin Scan Folders and Clear Plugin Scan Folders.\n"
              "- Auto-Save Preset After Plugin Repair: save the preset by itself after a repair.\n"
              "\n"
              "A plug-in that crashes or faults is put into quarantine for the rest of the session: SVI no longer calls it and its tab turns red. A restart of SVI clears the quarantine.\n"
              "\n"
              "When the standalone SVI was ended by a crash within a minute of restoring its session, the next start restores it with every tab bypassed and its plug-in not called; a tab plays again once its bypass is clicked in the Routing view." },
        { "Toolbar Reference",
              "- Routing: switches between the plug-in editor and the Routing view.\n"
              "- Pointer Control: turns Pointer Edit Mode on and off.\n"
              "- Map Last Touched: maps the last touched plug-in parameter to the next free macro.\n"
              "- Macro Mappings: opens the Macro Mappings view.\n"
              "- Clear Solos: switches off every tab's solo.\n"
              "- Save: saves the current preset.\n"
              "- Save As: saves the preset under a new name.\n"
              "- Revert: loads the current preset again, dropping unsaved changes.\n"
              "- Panic: sends MIDI panic to every plug-in, silencing hanging notes.\n"
              "- Preset dropdown: the preset's name; choose another preset to load.\n"
              "- Pointer-map dropdown: chooses the selected tab's pointer map.\n"
              "\n"
              "The standalone SVI adds its controls at the right of the menu bar: the beat lights, the tempo field, reset tempo, the metronome, tap tempo, and the record button." },
        { "Standalone Tempo",
              "The standalone SVI has its own tempo, shown at the right of the menu bar.\n"
              "\n"
              "The four beat lights follow the beat; the first beat of each bar is red.\n"
              "\n"
              "The tempo field:\n"
              "- Type a tempo and press Return.\n"
              "- Scroll the wheel, or press Up or Down, to change it; with Shift it changes in fine steps.\n"
              "- Double-click it, or press the reset button, to return to the default tempo.\n"
              "- Right-click it and choose \"Set as Default\" to make the current tempo the default.\n"
              "\n"
              "Tap Tempo: click the tap button in time; SVI takes the tempo from the last taps.\n"
              "\n"
              "The metronome button cycles three modes:\n"
              "- Off (plain button),\n"
              "- On (the button lit),\n"
              "- Record Only (the button red), where the click sounds only while recording.\n"
              "\n"
              "The click is never recorded into audio or MIDI files." },
        { "Recording",
              "The standalone SVI can record its output. Open the Recording view from Options > Recording, or right-click the record button.\n"
              "\n"
              "The record button at the right of the menu bar arms a recording; it turns orange while armed and red while recording. Press it again to stop; pressing it while only armed cancels.\n"
              "\n"
              "The count-in sets what happens before recording begins: 0, 1, 2, 4 or 8 bars of count-in, or Wait Note, which starts on the first MIDI note-on.\n"
              "\n"
              "Audio mode records the stereo output to a 24-bit WAV file. MIDI mode records a type 1 MIDI file at 960 PPQ; choose its sources: External Notes, External Controllers and Hosted MIDI Output.\n"
              "\n"
              "Files go to the \"Recordings\" folder beside SVI. Open Folder shows it in your file manager; Close returns to the plug-in editor. In the list, double-click a file to open it in its default application, or right-click it to rename it or move it to the Trash." },
        { "Keyboard / Mouse Controls",
              "Keyboard:\n"
              "- Ctrl+Shift+P: Panic! of the MIDI menu (all notes off).\n"
              "\n"
              "Pointer Edit Mode:\n"
              "- Left-click: add or remove a jump point.\n"
              "- Right-drag: draw a free zone; right-click: delete one.\n"
              "- Middle-click: leave the mode.\n"
              "- Wheel: cycle pointer maps.\n"
              "- Back and Forward side buttons: switch Snap Y and Snap X on or off.\n"
              "\n"
              "Over a plug-in's editor, outside Pointer Edit Mode, the Back and Forward side buttons select the previous and next pointer map; so does the wheel over the pointer-map dropdown. The wheel over the tab strip scrolls it.\n"
              "\n"
              "Tempo field (standalone):\n"
              "- Wheel, Up and Down, with or without Shift: change the tempo, coarse or fine.\n"
              "- Double-click: reset to the default tempo.\n"
              "- Right-click: Set as Default.\n"
              "\n"
              "Record button (standalone): right-click opens the Recording view.\n"
              "\n"
              "Pointer Control Settings can map MIDI controllers to pointer movement, the adjust control, tab switching, the left, middle and right mouse buttons, the Up and Down keys and Enter, so SVI can be driven without touching the mouse." },
        { "Settings / Debug",
              "The Options menu of SVI holds:\n"
              "- Pointer Control Settings: the settings of pointer control.\n"
              "- Audio Settings (standalone): the audio device, its sample rate and buffer size.\n"
              "- Recording (standalone): opens the Recording view.\n"
              "- Plugin Repairs: scan folders for missing plug-ins and auto-save after a repair.\n"
              "- Debug: the logging switches.\n"
              "\n"
              "Debug:\n"
              "SVI always writes its log: \"debug.log\" (\"debug32.log\" for the 32-bit program) in the \"Settings\" folder beside SVI.\n"
              "- Enable Debug Logging: the log runs whether this is ticked or not. Ticking it makes Enable Advanced Debug Logging available; unticking it stops the log until SVI's window opens again.\n"
              "- Enable Advanced Debug Logging: adds detailed lines; use it only while chasing a problem, as it writes much more.\n"
              "- Clear Debug Log On Startup: starts each run with an empty log; the last run's log is kept as \"debug-previous.log\" (\"debug32-previous.log\").\n"
              "- Clear Debug Log Now: empties the log at once.\n"
              "\n"
              "Settings are saved to \"settings.xml\" in the \"Settings\" folder as soon as they change." },
    };

    // A monospaced face that has the box-drawing rule in it.
    juce::Font pageFont()
    {
        // The fallback is built first and returned only when neither named face below is
        // installed. A fixed-width face matters because some pages line text up with spaces, as in
        // the routing diagram of the first page.
        juce::Font font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain);
        // The names are tried in order of preference and the first one installed wins. With both
        // present the result is DejaVu Sans Mono. The name is compared with the system's typeface
        // list because asking JUCE for a missing face would silently give a substitute instead of
        // failing.
        for (const auto* name : { "DejaVu Sans Mono", "Liberation Mono" })
            if (juce::Font::findAllTypefaceNames().contains (name))
                return juce::Font (name, 14.0f, juce::Font::plain);
        // Same height and style as the named faces, so the pages keep their text size on a machine
        // that lacks both.
        return font;
    }
}

// Turns the page table into the topics the window shows, keeping the table's order, so topic n is
// page n and row n. Each text is the title in capitals, a line break, the rule, a blank line and
// then the body. The page "Tabs" therefore starts with "TABS", has 34 rule characters below it,
// then an empty line and its first paragraph.
std::vector<InstructionTopic> buildInstructionTopics()
{
    // The rule character lies outside ASCII, so it is made from its code point rather than typed
    // into a narrow literal. The length is fixed at 34 for all pages; the longest title, "Keyboard
    // / Mouse Controls", has 25 characters, so the rule reaches past each heading.
    const auto rule = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x2501), 34);

    // Returned by value, so each window owns its own copy of the texts and shares no changing
    // state with another one.
    std::vector<InstructionTopic> topics;
    // The loop takes its length from the array, so a page added to or removed from the table needs
    // no count changed elsewhere. Moving a page in the table moves its row in the list.
    for (const auto& page : pages)
    {
        // The list shows this title unchanged; only the heading inside the text is put in
        // capitals. Some bodies refer to other pages by title in quotes, such as "Loading
        // Plugins", as plain text with no link behind it, so renaming a page means searching the
        // bodies as well.
        const juce::String title (page.title);
        // fromUTF8 decodes the body explicitly. The plain constructor used for the title would not
        // treat bytes above 127 as UTF-8 sequences.
        topics.push_back ({ title, title.toUpperCase() + "\n" + rule + "\n\n" + juce::String::fromUTF8 (page.body) });
    }
    return topics;
}

//==============================================================================
InstructionsContent::InstructionsContent()
    : topics (buildInstructionTopics())
{
    // The constructor sets up the children, then sizes itself, then shows the first topic. The
    // topics were already built in the initialiser list, so they are ready when the list starts
    // asking for rows below.
    title.setText ("SelvaranInterface Instructions", juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centredLeft);
    title.setFont (juce::Font (20.0f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (title);

    // From here on the list calls back into this object for its row count, its row drawing and its
    // selection changes. It keeps a bare pointer and does not own the model, which is why the
    // destructor takes it away again.
    topicList.setModel (this);
    // Rows are drawn from the height passed to paintListBoxItem(), so the highlight follows a
    // change of this value. The 13 point text has to fit into the height less 4 pixels, which is
    // 22 here.
    topicList.setRowHeight (26);
    // The panel's own colour, with a transparent outline of no thickness, makes the list merge
    // into the rounded panel that paint() draws behind it.
    topicList.setColour (juce::ListBox::backgroundColourId, instructionsPanelColour);
    topicList.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    topicList.setOutlineThickness (0);
    addAndMakeVisible (topicList);

    // The second argument turns on word wrap. Each paragraph of a page is one long line without
    // breaks inside it, so without wrapping the reader would have to scroll sideways.
    textView.setMultiLine (true, true);
    // Read-only blocks typing and pasting, but text can still be selected with the mouse and
    // copied.
    textView.setReadOnly (true);
    textView.setScrollbarsShown (true);
    // Hides the blinking caret, which would suggest that the text can be edited. The caret
    // position still exists, and showTopic() uses it to scroll.
    textView.setCaretVisible (false);
    textView.setColour (juce::TextEditor::backgroundColourId, textBackground);
    textView.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    textView.setColour (juce::TextEditor::outlineColourId, juce::Colours::white.withAlpha (0.18f));
    // Slightly brighter than the 0.18 outline of the unfocused state, so a click into the text
    // gives a faint sign that it has the keyboard focus.
    textView.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white.withAlpha (0.25f));
    // Sets the font for text inserted from now on. Text already in the editor keeps its font, so
    // showTopic() applies the same face to the whole page as well.
    textView.setFont (pageFont());
    addAndMakeVisible (textView);

    // Copies the whole page on display, with its capital heading and rule, whatever part of it is
    // selected. The text is read at the click, so it follows the current topic.
    copyButton.onClick = [this] { juce::SystemClipboard::copyTextToClipboard (textView.getText()); };
    closeButton.onClick = [this]
    {
        // The dialog is looked up at the click, since this component has no parent yet while it is
        // being constructed. Ending the modal state dismisses the dialog, and JUCE then deletes it
        // together with this content from a later message, not inside this call. Inside some other
        // kind of parent the lookup gives null and the button does nothing.
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->exitModalState (0);
    };
    addAndMakeVisible (copyButton);
    addAndMakeVisible (closeButton);

    // Calls resized() at once, so it comes after the children have been added and configured. The
    // dialog takes its first size from this one; the launch function repeats the same 900 by 620,
    // so change them together.
    setSize (900, 620);
    // The arguments after the row allow scrolling to it and clear any other selection. The
    // selection reaches showTopic() through selectedRowsChanged(), and the direct call below sets
    // the same page again with the same result, so the text does not depend on that callback.
    topicList.selectRow (0, false, true);
    // showTopic() indexes without a check of its own, so an empty topic list must not get that
    // far. The text view would then simply stay empty.
    if (! topics.empty())
        showTopic (0);
}

InstructionsContent::~InstructionsContent()
{
    // The list box is destroyed after this body has run, while its model is this very object.
    // Detaching it first means no callback can arrive when the object is already partly taken
    // down.
    topicList.setModel (nullptr);
}

// Puts one topic into the text view. The index must lie between 0 and one less than the number of
// topics, since the vector access is unchecked; both callers test this before they call. Showing
// the same topic twice is harmless.
void InstructionsContent::showTopic (int index)
{
    // Replaces the whole text. The false suppresses the change notification, as this is not an
    // edit by the user.
    textView.setText (topics[(size_t) index].text, false);
    // Restyles the complete page, so its look does not depend on which font was current when the
    // text went in.
    textView.applyFontToAllText (pageFont());
    // Moves the view to the top, so a new page starts at its heading and not at the place where
    // the reader had scrolled the last one.
    textView.setCaretPosition (0);
}

// One row per topic, with no header or filter rows, so a row number can be used directly as an
// index into the topics. The cast is there because the list box counts in int and the vector in
// size_t.
int InstructionsContent::getNumRows()
{
    return (int) topics.size();
}

// Draws one row in the graphics context the list has already moved to that row, so the coordinates
// start at 0,0. The row's background is painted only when it is selected; otherwise the list's own
// background shows through.
void InstructionsContent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for a row number past the end of its data, for instance to fill blank
    // space below the last row. The test also turns away negative numbers, so the access further
    // down stays in range.
    if (! juce::isPositiveAndBelow (row, (int) topics.size()))
        return;

    if (selected)
    {
        g.setColour (selectionColour);
        // Leaves 4 pixels free at each side and 2 above and below, so neighbouring highlights
        // would not touch. For a row 26 high the bar runs from y 2 to y 24.
        g.fillRoundedRectangle (4.0f, 2.0f, (float) (width - 8), (float) (height - 4), 5.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
    }
    else
    {
        g.setColour (instructionsLightGrey.withAlpha (0.92f));
        // Same size as the selected row's font but not bold, so a title keeps its height and place
        // when the selection moves.
        g.setFont (juce::Font (13.0f));
    }

    // The text starts 12 pixels in, and width - 24 leaves the same gap at the right. jmax keeps
    // the size from going negative in a very narrow list: a width of 20 gives 0 instead of -4. The
    // final true shortens a title that does not fit with an ellipsis.
    g.drawText (topics[(size_t) row].title, 12, 2, juce::jmax (width - 24, 0), juce::jmax (height - 4, 0),
                juce::Justification::centredLeft, true);
}

// Called by the list when the selection changes by mouse, by keyboard or through selectRow(). With
// nothing selected the row is -1, which fails the test, so the last page stays on display instead
// of being cleared.
void InstructionsContent::selectedRowsChanged (int row)
{
    if (juce::isPositiveAndBelow (row, (int) topics.size()))
        showTopic (row);
}

void InstructionsContent::paint (juce::Graphics& g)
{
    // Covers the whole component first; the panel and its outline are laid over it, and the child
    // components draw themselves on top afterwards.
    g.fillAll (windowBackground);

    // Derived from the list's bounds so that it follows each new layout. Expanding by 8 undoes the
    // reduced (8) in resized(), so the panel fills exactly the 230 pixel column. The two values
    // have to change together.
    const auto panel = topicList.getBounds().expanded (8).toFloat();
    g.setColour (instructionsPanelColour);
    g.fillRoundedRectangle (panel, 8.0f);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    // A one pixel line is centred on its path, so moving the path inwards by half a pixel keeps
    // the whole stroke within the panel and on full pixels, where it stays sharp.
    g.drawRoundedRectangle (panel.reduced (0.5f), 8.0f, 1.0f);
}

// Cuts strips off one shrinking rectangle, so the order of the calls is the layout: the title
// takes the full width, the list the full height below it, and the buttons only the right-hand
// column. At 900 by 620 the working area is 872 by 592, and 548 of that height is left below the
// title and its gap.
void InstructionsContent::resized()
{
    auto area = getLocalBounds().reduced (14);
    title.setBounds (area.removeFromTop (34));
    area.removeFromTop (10);

    auto left = area.removeFromLeft (230);
    // The margin of 8 is where the rounded panel shows around the list. At the default size the
    // column is 230 by 548 and the list 214 by 532.
    topicList.setBounds (left.reduced (8));
    area.removeFromLeft (12);

    // Taken after the left column has been removed, so the buttons sit below the text and not
    // below the list.
    auto buttons = area.removeFromBottom (30);
    area.removeFromBottom (10);
    // Gets whatever is left, so it takes up all growth when the window is resized. At 900 by 620
    // that is 630 wide, from 872 - 230 - 12, and 508 high, from 548 - 30 - 10.
    textView.setBounds (area);
    // The buttons are placed from the right edge inwards, so Close is outermost and Copy lies 8
    // pixels to its left. Both keep a width of 90 at any window size.
    closeButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    copyButton.setBounds (buttons.removeFromRight (90));
}

//==============================================================================
juce::DialogWindow* launchInstructionsWindow (juce::Component* centreAround)
{
    juce::DialogWindow::LaunchOptions options;
    // setOwned hands the content to the dialog, which deletes it when the dialog itself goes.
    // Nothing else may delete it.
    options.content.setOwned (new InstructionsContent());
    options.dialogTitle = "SelvaranInterface Instructions";
    options.dialogBackgroundColour = windowBackground;
    // Lets the Escape key dismiss the window in the same way as its close button.
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    // May be null; JUCE then centres on the active window, or on the screen when there is none.
    options.componentToCentreAround = centreAround;

    // Shows the dialog modally and returns straight away, without waiting for it to be closed. The
    // dialog deletes itself once it is dismissed.
    auto* dialog = options.launchAsync();
    if (dialog != nullptr)
    {
        // Limits for the window in pixels: smallest width and height, then largest. At 720 by 460
        // the layout in resized() still leaves the text view up to 450 by 348.
        dialog->setResizeLimits (720, 460, 1400, 1000);
        // At the content's size: the window's frame is the desktop's.
        dialog->centreAroundComponent (centreAround, 900, 620);
        // Sizes the window from its content, adding whatever border or title bar JUCE draws
        // itself, so the content gets the full 900 by 620 that its constructor asked for.
        dialog->setContentComponentSize (900, 620);
    }
    // The caller gets the pointer for reference but does not own it, and it dangles once the user
    // has closed the window. Anyone who keeps it should hold it in a juce::Component::SafePointer.
    // It is null when no dialog was made.
    return dialog;
}
