/*
 * Keeps the application's settings as one XML document in memory and in a settings file with a
 * backup copy beside it. Getters read the document in memory and put defaults and ranges on what
 * they find; setters go through update, which locks the folder, reads the file again, applies one
 * change and writes both files. Changes saved by another store therefore reach a getter after this
 * store's next update or load. The free functions at the end find the module's folders and turn
 * paths into a module-relative form and back, which lets stored preset paths survive a move of the
 * whole folder.
 */
#include "SettingsStore.h"

#include "KeptUnreadableFiles.h"
#include "SafeXml.h"
#include "SaveProblems.h"
#include "SettingsReadNotes.h"
#include "TempoRange.h"
#include "platform/AtomicFile.h"

#include "BuildNames.h"
#include "platform/ModuleLocation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <utility>
#include <sys/file.h>
#include <unistd.h>

namespace
{
    // A document with another root tag counts as unreadable, so changing this name would put
    // existing settings files aside at the next load.
    constexpr const char* rootName = "SelvaranSettings";
    constexpr const char* settingsFolderName = "Settings";
    constexpr const char* settingsFileName = "settings.xml";
    constexpr const char* backupFileName = "settings-backup.xml";
    // Applied when a preset is added; a longer list found in the file is still returned whole.
    constexpr int maxRecentPresets = 10;

    // One whole-number setting: its attribute key, the value for an absent attribute, and the
    // range, bounds included, put on it both in reading and in writing. The default is clamped as
    // well, so it must lie inside the range. With pointSize (4, from 3 to 15) no attribute gives
    // 4, a stored 40 gives 15, and a text that is not a number reads as 0 and gives 3.
    struct ClampedInt
    {
        const char* key;
        int defaultValue, minimum, maximum;
    };

    constexpr ClampedInt xcc                  { "pointerControlXccNumber", 24, 0, 127 };
    constexpr ClampedInt ycc                  { "pointerControlYccNumber", 25, 0, 127 };
    // The key ends in "New", unlike the name of its accessors. It has to stay as it is, or the
    // value stored under it is no longer found.
    constexpr ClampedInt adjustCc             { "pointerControlAdjustCcNumberNew", 26, 0, 127 };
    constexpr ClampedInt tabCc                { "pointerControlTabCcNumber", 27, 0, 127 };
    constexpr ClampedInt tabSwitchCooldown    { "pointerControlTabSwitchCooldownMs", 150, 0, 1000 };
    constexpr ClampedInt leftMouseCc          { "pointerControlLeftMouseCcNumber", 52, 0, 127 };
    constexpr ClampedInt middleMouseCc        { "pointerControlMiddleMouseCcNumber", 53, 0, 127 };
    constexpr ClampedInt rightMouseCc         { "pointerControlRightMouseCcNumber", 54, 0, 127 };
    constexpr ClampedInt cursorUpCc           { "pointerControlCursorUpKeyCcNumber", 55, 0, 127 };
    constexpr ClampedInt cursorDownCc         { "pointerControlCursorDownKeyCcNumber", 56, 0, 127 };
    constexpr ClampedInt enterCc              { "pointerControlEnterKeyCcNumber", 57, 0, 127 };
    constexpr ClampedInt toleranceCc          { "pointerControlToleranceCcNumber", 22, 0, 127 };
    constexpr ClampedInt sensitivityCc        { "pointerControlSensitivityCcNumber", 23, 0, 127 };
    constexpr ClampedInt overlayTransparency  { "pointerControlOverlayTransparency", 30, 0, 150 };
    constexpr ClampedInt pointSize            { "pointerControlPointSize", 4, 3, 15 };
    constexpr ClampedInt adjustSensitivity    { "pointerControlAdjustSensitivity", 1, 1, 20 };
    constexpr ClampedInt adjustCcMode         { "pointerControlAdjustCcMode", 1, 1, 4 };
    constexpr ClampedInt adjustMethod         { "pointerControlAdjustMethod", 1, 1, 2 };
    constexpr ClampedInt dragReturnDelay      { "pointerControlDragReturnDelayMs", 300, 0, 5000 };
    constexpr ClampedInt metronomeMode        { "metronomeMode", 0, 0, 2 };
    constexpr ClampedInt midiMonitorWidth     { "midiMonitorWindowWidth", 800, 500, 2000 };
    constexpr ClampedInt midiMonitorHeight    { "midiMonitorWindowHeight", 384, 260, 1400 };

    // The position matters: the filter getters pick their key by index, and setMidiMonitorFilters
    // writes its values in this order. Moving or inserting a key without changing both would store
    // one filter under another one's name.
    constexpr const char* midiMonitorFilterKeys[] = {
        "midiMonitorHideClock", "midiMonitorHideActiveSense", "midiMonitorShowNote", "midiMonitorShowPitchBend",
        "midiMonitorShowCc", "midiMonitorShowNrpnRpn", "midiMonitorShowProgramChange", "midiMonitorShowAftertouch",
        "midiMonitorShowSysEx", "midiMonitorShowRealtime", "midiMonitorShowSystemCommon"
    };

    // In column order. getMidiMonitorColumnWidth counts from 1, so its column 1 is the first key
    // here, and setMidiMonitorColumnWidths fills its array in the same order.
    constexpr const char* midiMonitorColumnKeys[] = {
        "midiMonitorColumnTime", "midiMonitorColumnSource", "midiMonitorColumnType", "midiMonitorColumnChannel",
        "midiMonitorColumnData1", "midiMonitorColumnData2", "midiMonitorColumnDescription", "midiMonitorColumnRawHex"
    };

    constexpr int minColumnWidth = 24, maxColumnWidth = 1000;

    // The shape of a list in the document: a list element under the root, one child element per
    // entry, and the entry's text in an attribute of that child. Element names are matched without
    // regard to case on reading; the attribute name must match exactly.
    struct ListNames
    {
        const char* list;
        const char* child;
        const char* attribute;
    };

    constexpr ListNames recentPresetsList { BuildNames::recentPresetsElement, "Preset", "path" };
    constexpr ListNames midiDevicesList   { "EnabledMidiDevices", "Device", "identifier" };
    constexpr const char* midiDeviceNameAttribute = "name";
    constexpr ListNames scanFoldersList   { "PluginScanFolders", "Folder", "path" };

    //==============================================================================
    int readClamped (const juce::XmlElement& root, const ClampedInt& k)
    {
        return juce::jlimit (k.minimum, k.maximum, root.getIntAttribute (k.key, k.defaultValue));
    }

    void writeClamped (juce::XmlElement& root, const ClampedInt& k, int value)
    {
        root.setAttribute (k.key, juce::jlimit (k.minimum, k.maximum, value));
    }

    void writeBool (juce::XmlElement& root, const char* key, bool value)
    {
        // Written as 1 or 0, which getBoolAttribute reads back as true and false.
        root.setAttribute (key, value ? 1 : 0);
    }

    // A mode other than 0, 1, 2, 4, 8 or 9 becomes 0, so 3 gives 0 and not the nearest mode. The
    // getter and the setter of the count-in both pass through here.
    int countInModeFrom (int mode)
    {
        return (mode == 1 || mode == 2 || mode == 4 || mode == 8 || mode == 9) ? mode : 0;
    }

    // Keeps the low eight bits, so a value out of range wraps: 256 gives 0 and -1 gives 255.
    // clampedByte stops at the ends instead, where 256 gives 255 and -1 gives 0.
    juce::uint8 lowByte (const juce::XmlElement& root, const char* key, int defaultValue)
    {
        return (juce::uint8) (root.getIntAttribute (key, defaultValue) & 0xff);
    }

    juce::uint8 clampedByte (const juce::XmlElement& root, const char* key, int defaultValue)
    {
        return (juce::uint8) juce::jlimit (0, 255, root.getIntAttribute (key, defaultValue));
    }

    // Builds each attribute name from the prefix and a channel letter, while the colour getters
    // spell the names out in full, so the two must stay in step. Without alpha, an "A" attribute
    // already in the document is left as it is.
    void writeColourParts (juce::XmlElement& root, const juce::String& prefix, juce::Colour colour, bool withAlpha)
    {
        root.setAttribute (prefix + "R", (int) colour.getRed());
        root.setAttribute (prefix + "G", (int) colour.getGreen());
        root.setAttribute (prefix + "B", (int) colour.getBlue());

        if (withAlpha)
            root.setAttribute (prefix + "A", (int) colour.getAlpha());
    }

    //==============================================================================
    bool isSettingsRoot (const juce::XmlElement* element)
    {
        return element != nullptr && element->getTagName().equalsIgnoreCase (rootName);
    }

    // The first match wins, so a second list of the same name is ignored on reading. The element
    // still belongs to root, and the pointer holds until the list is removed.
    juce::XmlElement* findList (const juce::XmlElement& root, const ListNames& names)
    {
        for (auto* child : root.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (names.list))
                return child;

        return nullptr;
    }

    // Gives the trimmed values in document order, without empty ones and repeats. The comparison
    // heeds case, so two paths that differ only in case are both returned. A missing list gives an
    // empty array.
    juce::StringArray readList (const juce::XmlElement& root, const ListNames& names)
    {
        juce::StringArray values;

        if (auto* list = findList (root, names))
        {
            for (auto* child : list->getChildIterator())
            {
                if (! child->getTagName().equalsIgnoreCase (names.child))
                    continue;

                const auto value = child->getStringAttribute (names.attribute).trim();

                if (value.isNotEmpty() && ! values.contains (value))
                    values.add (value);
            }
        }

        return values;
    }

    // Looks the list up afresh each time, as the removed element is deleted (the true argument),
    // and goes on until none is left. A remaining duplicate would otherwise become the list that
    // findList returns.
    void removeList (juce::XmlElement& root, const ListNames& names)
    {
        while (auto* list = findList (root, names))
            root.removeChildElement (list, true);
    }

    // Replaces the list as a whole, so further attributes of the old children go with them. Values
    // are trimmed and empty ones dropped; repeats are written as they come, and readList filters
    // them later. With no values an empty list element remains.
    void writeList (juce::XmlElement& root, const ListNames& names, const juce::StringArray& values)
    {
        removeList (root, names);
        auto* list = root.createNewChildElement (names.list);

        for (auto& value : values)
        {
            const auto trimmed = value.trim();

            if (trimmed.isNotEmpty())
                list->createNewChildElement (names.child)->setAttribute (names.attribute, trimmed);
        }
    }

    // Returns full paths and not the stored texts, so two texts that resolve to the same file
    // count once, at the place of the first. With the presets folder /opt/app/Presets, "a.xml" and
    // "Presets/a.xml" both give /opt/app/Presets/a.xml. Whether the file exists is not checked
    // here.
    juce::StringArray recentPresetsOf (const juce::XmlElement& root)
    {
        juce::StringArray result;

        if (auto* list = findList (root, recentPresetsList))
        {
            for (auto* child : list->getChildIterator())
            {
                if (! child->getTagName().equalsIgnoreCase (recentPresetsList.child))
                    continue;

                const auto resolved = resolveStoredPresetPath (child->getStringAttribute (recentPresetsList.attribute));
                const auto fullPath = resolved.getFullPathName();

                if (fullPath.isNotEmpty() && ! result.contains (fullPath))
                    result.add (fullPath);
            }
        }

        return result;
    }

    //==============================================================================
    // Paths are folded segment by segment: the framework keeps a ".." inside a
    // path as text, and "Presets/../../x" would pass a prefix test.
    juce::File normalisedFile (const juce::String& absolutePath)
    {
        // Works on the text alone without asking the disk, so a symbolic link before a ".." is
        // folded like a plain folder. /opt/app/Presets/../../x collects opt, app and Presets,
        // loses Presets and app to the two "..", adds x and gives /opt/x. An empty text gives the
        // root folder.
        juce::StringArray kept;

        for (auto& segment : juce::StringArray::fromTokens (absolutePath, "/", ""))
        {
            if (segment.isEmpty() || segment == ".")
                continue;

            if (segment == "..")
            {
                // As in the file system, ".." at the root stays at the root.
                if (! kept.isEmpty())
                    kept.remove (kept.size() - 1);

                continue;
            }

            kept.add (segment);
        }

        return juce::File ("/" + kept.joinIntoString ("/"));
    }

    // Only a leading '/' makes a stored text absolute: the framework would also
    // expand a leading '~' to a home folder.
    bool isAbsoluteText (const juce::String& text)
    {
        return text.startsWithChar ('/');
    }

    // Joining by hand keeps a leading '~' a plain folder name. The ".." segments are folded after
    // the join, so the result may lie outside base; resolveStoredPresetPath, which needs it inside
    // the presets folder, checks that afterwards.
    juce::File resolveBelow (const juce::File& base, const juce::String& text)
    {
        return normalisedFile (isAbsoluteText (text) ? text : base.getFullPathName() + "/" + text);
    }

    // A plug-in is a file, or on Linux usually a ".vst3" bundle folder.
    bool pluginFileExists (const juce::File& file)
    {
        return file.existsAsFile() || (file.isDirectory() && file.hasFileExtension ("vst3"));
    }

    //==============================================================================
    std::unique_ptr<juce::XmlElement> parseSettings (const juce::File& file)
    {
        // Null stands for a file that gave no document as well as for one with a foreign root tag;
        // readSettingsDocument treats the two alike.
        auto element = SafeXml::parseFile (file);
        return isSettingsRoot (element.get()) ? std::move (element) : nullptr;
    }

    // The document the file holds, by the load rules; usedBackup tells that it
    // came from the backup and should be written back. A file that cannot be
    // read is kept aside first, as the next save would write over it.
    std::unique_ptr<juce::XmlElement> readSettingsDocument (bool& usedBackup)
    {
        usedBackup = false;
        const auto file = getSettingsFile();

        // A missing file counts as no settings yet: the empty document makes the getters give
        // their defaults, and the backup is not consulted.
        if (! file.existsAsFile())
            return std::make_unique<juce::XmlElement> (rootName);

        if (auto document = parseSettings (file))
            return document;

        const auto keptFile = KeptUnreadableFiles::keepAside (file, juce::Time::getCurrentTime());
        const auto backupFile = file.getSiblingFile (backupFileName);

        if (auto backup = parseSettings (backupFile))
        {
            usedBackup = true;
            SettingsReadNotes::noteReadFromBackup (keptFile, backupFile);
            return backup;
        }

        // The backup gave no document either. If it exists it is kept aside too, since a
        // successful save writes over both files.
        const auto keptBackup = backupFile.existsAsFile() ? KeptUnreadableFiles::keepAside (backupFile, juce::Time::getCurrentTime())
                                                          : juce::File();
        if (keptFile != juce::File())
            SettingsReadNotes::noteNotRead (keptFile, keptBackup);

        return std::make_unique<juce::XmlElement> (rootName);
    }

    // Serialises saves of all stores and processes sharing the folder, so that
    // a re-read and its write-back cannot interleave with another writer's.
    class ScopedFolderLock
    {
    public:
        // Locks the folder itself, since the settings file may not exist yet and is replaced by
        // saves. flock belongs to the opened descriptor, so two of these locks in one process
        // exclude each other as well, and a second one taken while the first is held would wait
        // for itself until its attempts run out. Code that holds the lock must therefore call
        // writeSettingsDocument and not saveSettings.
        explicit ScopedFolderLock (const juce::File& folder)
            : fd (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        {
            // Without a descriptor there is nothing to lock, and the caller goes on unlocked.
            if (fd < 0)
                return;

            // A holder keeps it for the milliseconds of one save; one that is
            // stuck (stopped in a debugger) must not hang the message thread.
            for (int attempt = 0; attempt < 2000; ++attempt)
            {
                // Returns once the lock is held, or at once without it on an error other than
                // "busy" or "interrupted". After 2000 tries with a sleep of 1 ms each, so about
                // two seconds or a little more, the constructor ends without the lock too. The
                // caller is not told which of these happened.
                if (::flock (fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
                    return;

                juce::Thread::sleep (1);
            }
        }

        ~ScopedFolderLock()
        {
            // Closing the descriptor releases the lock. O_CLOEXEC keeps the descriptor out of
            // programs started in the meantime, which would otherwise hold the lock on.
            if (fd >= 0)
                ::close (fd);
        }

    private:
        int fd;

        JUCE_DECLARE_NON_COPYABLE (ScopedFolderLock)
    };

    // A failure is logged and told (SaveProblems) and leaves both files as they were.
    juce::Result writeSettingsDocument (const juce::XmlElement& root)
    {
        // The text is made once in memory, so both files get the same bytes. After a complete save
        // the backup equals the settings file; it is not the state before that save.
        juce::MemoryOutputStream text;
        root.writeTo (text, juce::XmlElement::TextFormat());

        auto file = getSettingsFile();
        auto result = AtomicFile::replaceWith (file, text.getMemoryBlock());

        // The backup is touched only after the settings file was written, so it keeps its old
        // content when the first write fails. The assignment inside the call makes file name the
        // backup, so that a failure noted below names the file that failed.
        if (result.wasOk())
            result = AtomicFile::replaceWith (file = file.getSiblingFile (backupFileName), text.getMemoryBlock());

        if (result.failed())
            SaveProblems::noteSettingsWriteFailed (file, result.getErrorMessage());

        return result;
    }
}

//==============================================================================
SettingsStore::SettingsStore()
{
    // Inside the class this name means the member function, which fills root, and not the free
    // function below. It has to run before a getter does, as the getters dereference root without
    // a check.
    loadSettings();
}

SettingsStore::~SettingsStore() = default;
SettingsStore::SettingsStore (SettingsStore&&) noexcept = default;
SettingsStore& SettingsStore::operator= (SettingsStore&&) noexcept = default;

// Each call reads the file again and gives a store with a document of its own.
SettingsStore loadSettings()
{
    return SettingsStore();
}

void SettingsStore::loadSettings()
{
    // Under the lock: an unreadable file is kept aside and replaced by one
    // writer only.
    const ScopedFolderLock lock (getSettingsFile().getParentDirectory());

    bool usedBackup = false;
    root = readSettingsDocument (usedBackup);

    // Puts the settings file back in place. It has been moved aside by now, and without this write
    // the next load would find no file and start from an empty document, although the backup can
    // be read.
    if (usedBackup)
        writeSettingsDocument (*root);
}

juce::String takeSettingsNotReadNotice()
{
    return SettingsReadNotes::takeNotReadNotice();
}

// Writes the document in memory as it stands, without reading the file first, so what another
// store saved since this one last read is overwritten. update is the way that keeps such changes.
// The result is returned and also kept in lastWrite.
juce::Result SettingsStore::saveSettings()
{
    const ScopedFolderLock lock (getSettingsFile().getParentDirectory());
    return lastWrite = writeSettingsDocument (*root);
}

// Carries out one setting change on a freshly read document and writes it. As root is replaced,
// edits made to it outside change are lost and pointers into the old document no longer hold.
// change runs while the folder is locked, so it must not call another setter. The setters return
// nothing; lastWrite is where a failed write shows. If the settings file could not be written,
// root still has the new value, but the next update reads the file again and drops it.
void SettingsStore::update (const std::function<void (juce::XmlElement&)>& change)
{
    const ScopedFolderLock lock (getSettingsFile().getParentDirectory());

    // Needed for the call alone: the document is written below whether or not it came from the
    // backup.
    bool usedBackup = false;
    root = readSettingsDocument (usedBackup);
    change (*root);
    lastWrite = writeSettingsDocument (*root);
}

//==============================================================================
bool SettingsStore::getDebugLoggingEnabled() const          { return root->getBoolAttribute ("debugLoggingEnabled", false); }
void SettingsStore::setDebugLoggingEnabled (bool enabled)   { update ([&] (juce::XmlElement& r) { writeBool (r, "debugLoggingEnabled", enabled); }); }

bool SettingsStore::getAdvancedDebugLoggingEnabled() const          { return root->getBoolAttribute ("advancedDebugLoggingEnabled", false); }
void SettingsStore::setAdvancedDebugLoggingEnabled (bool enabled)   { update ([&] (juce::XmlElement& r) { writeBool (r, "advancedDebugLoggingEnabled", enabled); }); }

bool SettingsStore::getClearDebugLogOnStartup() const       { return root->getBoolAttribute ("clearDebugLogOnStartup", true); }
void SettingsStore::setClearDebugLogOnStartup (bool clear)  { update ([&] (juce::XmlElement& r) { writeBool (r, "clearDebugLogOnStartup", clear); }); }

// -1 is given when no position is stored.
int SettingsStore::getWindowX() const   { return root->getIntAttribute ("windowX", -1); }
int SettingsStore::getWindowY() const   { return root->getIntAttribute ("windowY", -1); }

void SettingsStore::setWindowPosition (int x, int y)
{
    // Both coordinates go into one update, so the file is read and written once and another store
    // cannot meet the new x with the old y. The other setters that take several values work the
    // same way.
    update ([&] (juce::XmlElement& r)
    {
        r.setAttribute ("windowX", x);
        r.setAttribute ("windowY", y);
    });
}

int SettingsStore::getRoutingWindowWidth() const    { return root->getIntAttribute ("routingWindowWidth", 850); }
int SettingsStore::getRoutingWindowHeight() const   { return root->getIntAttribute ("routingWindowHeight", 600); }

void SettingsStore::setRoutingWindowSize (int width, int height)
{
    update ([&] (juce::XmlElement& r)
    {
        r.setAttribute ("routingWindowWidth", width);
        r.setAttribute ("routingWindowHeight", height);
    });
}

// Removes the attributes instead of writing the defaults, so the getters fall back to 850 by 600.
void SettingsStore::clearRoutingWindowSize()
{
    update ([] (juce::XmlElement& r)
    {
        r.removeAttribute ("routingWindowWidth");
        r.removeAttribute ("routingWindowHeight");
    });
}

// Gives a full path inside the presets folder, or an empty text when nothing is stored. The file
// need not exist.
juce::String SettingsStore::getLastPresetPath() const
{
    return resolveStoredPresetPath (root->getStringAttribute (BuildNames::lastPresetPathKey)).getFullPathName();
}

void SettingsStore::setLastPresetPath (const juce::String& path)
{
    // The path is resolved first and shortened afterwards, so the stored text is relative to the
    // module folder. A path outside the presets folder is not refused but reduced to its name:
    // /home/u/a.xml is stored as a.xml in the presets folder. An empty path removes the attribute.
    const auto trimmed = path.trim();
    const auto stored = trimmed.isEmpty() ? juce::String() : toStoredPresetPath (resolveStoredPresetPath (trimmed));

    update ([&] (juce::XmlElement& r)
    {
        if (stored.isEmpty())
            r.removeAttribute (BuildNames::lastPresetPathKey);
        else
            r.setAttribute (BuildNames::lastPresetPathKey, stored);
    });
}

juce::String SettingsStore::getMidiDevice() const               { return root->getStringAttribute ("midiDevice"); }
void SettingsStore::setMidiDevice (const juce::String& name)    { update ([&] (juce::XmlElement& r) { r.setAttribute ("midiDevice", name); }); }

juce::String SettingsStore::getStandaloneMidiOutputDeviceIdentifier() const
{
    return root->getStringAttribute ("standaloneMidiOutputDeviceIdentifier").trim();
}

void SettingsStore::setStandaloneMidiOutputDeviceIdentifier (const juce::String& identifier)
{
    // The empty name removes a stored one too, which belonged to the device set before.
    setStandaloneMidiOutputDevice ({ identifier, {} });
}

StoredMidiDevice SettingsStore::getStandaloneMidiOutputDevice() const
{
    return { getStandaloneMidiOutputDeviceIdentifier(), root->getStringAttribute ("standaloneMidiOutputDeviceName").trim() };
}

void SettingsStore::setStandaloneMidiOutputDevice (const StoredMidiDevice& device)
{
    // A name without an identifier is not kept, so clearing the device clears both attributes.
    const auto identifier = device.identifier.trim();
    const auto name = identifier.isEmpty() ? juce::String() : device.name.trim();

    update ([&] (juce::XmlElement& r)
    {
        if (identifier.isEmpty())
            r.removeAttribute ("standaloneMidiOutputDeviceIdentifier");
        else
            r.setAttribute ("standaloneMidiOutputDeviceIdentifier", identifier);

        if (name.isEmpty())
            r.removeAttribute ("standaloneMidiOutputDeviceName");
        else
            r.setAttribute ("standaloneMidiOutputDeviceName", name);
    });
}

bool SettingsStore::getStandaloneSendGeneratedMidiToOutput() const      { return root->getBoolAttribute ("standaloneSendGeneratedMidiToOutput", false); }
void SettingsStore::setStandaloneSendGeneratedMidiToOutput (bool send)  { update ([&] (juce::XmlElement& r) { writeBool (r, "standaloneSendGeneratedMidiToOutput", send); }); }

bool SettingsStore::getStandaloneMidiThruEnabled() const            { return root->getBoolAttribute ("standaloneMidiThruEnabled", false); }
void SettingsStore::setStandaloneMidiThruEnabled (bool enabled)     { update ([&] (juce::XmlElement& r) { writeBool (r, "standaloneMidiThruEnabled", enabled); }); }

juce::String SettingsStore::getAudioDevice() const              { return root->getStringAttribute ("audioDevice"); }
void SettingsStore::setAudioDevice (const juce::String& name)   { update ([&] (juce::XmlElement& r) { r.setAttribute ("audioDevice", name); }); }

juce::String SettingsStore::getAudioDeviceState() const                 { return root->getStringAttribute (BuildNames::audioDeviceStateKey); }
void SettingsStore::setAudioDeviceState (const juce::String& xmlText)   { update ([&] (juce::XmlElement& r) { r.setAttribute (BuildNames::audioDeviceStateKey, xmlText); }); }

double SettingsStore::getDefaultTempoBpm() const
{
    return root->getDoubleAttribute ("defaultTempoBpm", 120.0);
}

// Clamps first and then rounds to one decimal: 123.456, when it is in range, becomes 1234.56,
// rounds to 1235 and is stored as 123.5. The getter returns the stored number as it is.
void SettingsStore::setDefaultTempoBpm (double bpm)
{
    // std::round rounds halves away from zero.
    const auto stored = std::round (TempoRange::clamp (bpm) * 10.0) / 10.0;
    update ([&] (juce::XmlElement& r) { r.setAttribute ("defaultTempoBpm", stored); });
}

int SettingsStore::getMetronomeMode() const         { return readClamped (*root, metronomeMode); }
void SettingsStore::setMetronomeMode (int mode)     { update ([&] (juce::XmlElement& r) { writeClamped (r, metronomeMode, mode); }); }

int SettingsStore::getRecordingCountInMode() const      { return countInModeFrom (root->getIntAttribute ("recordingCountInMode", 0)); }
void SettingsStore::setRecordingCountInMode (int mode)  { update ([&] (juce::XmlElement& r) { r.setAttribute ("recordingCountInMode", countInModeFrom (mode)); }); }

bool SettingsStore::getMidiRecordingModeSelected() const            { return root->getBoolAttribute ("midiRecordingModeSelected", false); }
void SettingsStore::setMidiRecordingModeSelected (bool selected)    { update ([&] (juce::XmlElement& r) { writeBool (r, "midiRecordingModeSelected", selected); }); }

bool SettingsStore::getRecordExternalMidiNotes() const          { return root->getBoolAttribute ("recordExternalMidiNotes", true); }
bool SettingsStore::getRecordExternalMidiControllers() const    { return root->getBoolAttribute ("recordExternalMidiControllers", true); }
bool SettingsStore::getRecordHostedMidiOutput() const           { return root->getBoolAttribute ("recordHostedMidiOutput", false); }

void SettingsStore::setMidiRecordingSources (bool notes, bool controllers, bool hostedOutput)
{
    update ([&] (juce::XmlElement& r)
    {
        writeBool (r, "recordExternalMidiNotes", notes);
        writeBool (r, "recordExternalMidiControllers", controllers);
        writeBool (r, "recordHostedMidiOutput", hostedOutput);
    });
}

bool SettingsStore::getAutoSaveAfterPluginRepair() const            { return root->getBoolAttribute ("autoSaveAfterPluginRepair", false); }
void SettingsStore::setAutoSaveAfterPluginRepair (bool autoSave)    { update ([&] (juce::XmlElement& r) { writeBool (r, "autoSaveAfterPluginRepair", autoSave); }); }

// The text passes unchecked in both directions; a missing attribute gives "firstTabOnly".
juce::String SettingsStore::getMidiAutoAssignMode() const               { return root->getStringAttribute ("midiAutoAssignMode", "firstTabOnly"); }
void SettingsStore::setMidiAutoAssignMode (const juce::String& mode)    { update ([&] (juce::XmlElement& r) { r.setAttribute ("midiAutoAssignMode", mode); }); }

//==============================================================================
#define SVI_CLAMPED_INT_ACCESSORS(Name, keyInfo) \
    int SettingsStore::get##Name() const        { return readClamped (*root, keyInfo); } \
    void SettingsStore::set##Name (int value)   { update ([&] (juce::XmlElement& r) { writeClamped (r, keyInfo, value); }); }

// Each of these lines makes a getter and a setter from one ClampedInt, so both share its key,
// default and range. Setting PointerControlPointSize to 20 writes 15, and a 20 typed into the file
// also reads as 15. A name paired with the wrong constant still compiles and then shares that
// constant's attribute, so check the pairs when adding one.
SVI_CLAMPED_INT_ACCESSORS (PointerControlXccNumber, xcc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlYccNumber, ycc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlAdjustCcNumber, adjustCc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlTabCcNumber, tabCc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlTabSwitchCooldownMs, tabSwitchCooldown)
SVI_CLAMPED_INT_ACCESSORS (PointerControlLeftMouseCcNumber, leftMouseCc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlMiddleMouseCcNumber, middleMouseCc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlRightMouseCcNumber, rightMouseCc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlCursorUpKeyCcNumber, cursorUpCc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlCursorDownKeyCcNumber, cursorDownCc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlEnterKeyCcNumber, enterCc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlToleranceCcNumber, toleranceCc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlSensitivityCcNumber, sensitivityCc)
SVI_CLAMPED_INT_ACCESSORS (PointerControlOverlayTransparency, overlayTransparency)
SVI_CLAMPED_INT_ACCESSORS (PointerControlPointSize, pointSize)
SVI_CLAMPED_INT_ACCESSORS (PointerControlAdjustSensitivity, adjustSensitivity)
SVI_CLAMPED_INT_ACCESSORS (PointerControlAdjustCcMode, adjustCcMode)
SVI_CLAMPED_INT_ACCESSORS (PointerControlAdjustMethod, adjustMethod)
SVI_CLAMPED_INT_ACCESSORS (PointerControlDragReturnDelayMs, dragReturnDelay)

#undef SVI_CLAMPED_INT_ACCESSORS

float SettingsStore::getPointerControlXSnapWeight() const
{
    // The floor of 0.001 is put on the weight in reading and in writing, so a stored 0 or a
    // negative number gives 0.001 and callers get a weight above zero.
    return juce::jmax (0.001f, (float) root->getDoubleAttribute ("pointerControlXSnapWeight", 1.0));
}

void SettingsStore::setPointerControlXSnapWeight (float weight)
{
    update ([&] (juce::XmlElement& r) { r.setAttribute ("pointerControlXSnapWeight", (double) juce::jmax (0.001f, weight)); });
}

float SettingsStore::getPointerControlYSnapWeight() const
{
    // Same floor as for X, but an absent weight gives 0.2, a fifth of the X default.
    return juce::jmax (0.001f, (float) root->getDoubleAttribute ("pointerControlYSnapWeight", 0.2));
}

void SettingsStore::setPointerControlYSnapWeight (float weight)
{
    update ([&] (juce::XmlElement& r) { r.setAttribute ("pointerControlYSnapWeight", (double) juce::jmax (0.001f, weight)); });
}

bool SettingsStore::getPointerControlShowCrosshair() const      { return root->getBoolAttribute ("pointerControlShowCrosshair", true); }
void SettingsStore::setPointerControlShowCrosshair (bool show)  { update ([&] (juce::XmlElement& r) { writeBool (r, "pointerControlShowCrosshair", show); }); }

bool SettingsStore::getPointerControlSnapXEnabled() const           { return root->getBoolAttribute ("pointerControlSnapXEnabled", false); }
void SettingsStore::setPointerControlSnapXEnabled (bool enabled)    { update ([&] (juce::XmlElement& r) { writeBool (r, "pointerControlSnapXEnabled", enabled); }); }

bool SettingsStore::getPointerControlSnapYEnabled() const           { return root->getBoolAttribute ("pointerControlSnapYEnabled", false); }
void SettingsStore::setPointerControlSnapYEnabled (bool enabled)    { update ([&] (juce::XmlElement& r) { writeBool (r, "pointerControlSnapYEnabled", enabled); }); }

juce::Colour SettingsStore::getPointerControlCrosshairColour() const
{
    // An absent alpha gives 70 of 255, so the default crosshair is mostly transparent. These
    // channels wrap through lowByte, while those of the other three colours are clamped.
    return juce::Colour (lowByte (*root, "pointerControlCrosshairColourR", 255),
                         lowByte (*root, "pointerControlCrosshairColourG", 255),
                         lowByte (*root, "pointerControlCrosshairColourB", 255),
                         lowByte (*root, "pointerControlCrosshairColourA", 70));
}

void SettingsStore::setPointerControlCrosshairColour (juce::Colour colour)
{
    update ([&] (juce::XmlElement& r) { writeColourParts (r, "pointerControlCrosshairColour", colour, true); });
}

// Built without an alpha, which makes the colour opaque. The setter stores none either, so a
// half-transparent colour comes back solid. The preview colour below works the same way.
juce::Colour SettingsStore::getPointerControlPointColour() const
{
    return juce::Colour (clampedByte (*root, "pointerControlPointColourR", 80),
                         clampedByte (*root, "pointerControlPointColourG", 255),
                         clampedByte (*root, "pointerControlPointColourB", 120));
}

void SettingsStore::setPointerControlPointColour (juce::Colour colour)
{
    update ([&] (juce::XmlElement& r) { writeColourParts (r, "pointerControlPointColour", colour, false); });
}

juce::Colour SettingsStore::getPointerControlPreviewColour() const
{
    return juce::Colour (clampedByte (*root, "pointerControlPreviewColourR", 255),
                         clampedByte (*root, "pointerControlPreviewColourG", 210),
                         clampedByte (*root, "pointerControlPreviewColourB", 80));
}

void SettingsStore::setPointerControlPreviewColour (juce::Colour colour)
{
    update ([&] (juce::XmlElement& r) { writeColourParts (r, "pointerControlPreviewColour", colour, false); });
}

// Alpha is part of this colour, in reading and in writing; without a stored one it is 255, opaque.
juce::Colour SettingsStore::getPointerControlFreeZoneColour() const
{
    return juce::Colour (clampedByte (*root, "pointerControlFreeZoneColourR", 255),
                         clampedByte (*root, "pointerControlFreeZoneColourG", 48),
                         clampedByte (*root, "pointerControlFreeZoneColourB", 48),
                         clampedByte (*root, "pointerControlFreeZoneColourA", 255));
}

void SettingsStore::setPointerControlFreeZoneColour (juce::Colour colour)
{
    update ([&] (juce::XmlElement& r) { writeColourParts (r, "pointerControlFreeZoneColour", colour, true); });
}

//==============================================================================
int SettingsStore::getMidiMonitorWindowWidth() const    { return readClamped (*root, midiMonitorWidth); }
int SettingsStore::getMidiMonitorWindowHeight() const   { return readClamped (*root, midiMonitorHeight); }

// Each side is clamped on its own: 300 by 2000 is stored as 500 by 1400.
void SettingsStore::setMidiMonitorWindowSize (int width, int height)
{
    update ([&] (juce::XmlElement& r)
    {
        writeClamped (r, midiMonitorWidth, width);
        writeClamped (r, midiMonitorHeight, height);
    });
}

// The index in these getters is the position in midiMonitorFilterKeys. An absent attribute reads
// as false for the Hide and the Show filters alike.
bool SettingsStore::getMidiMonitorHideClock() const         { return root->getBoolAttribute (midiMonitorFilterKeys[0], false); }
bool SettingsStore::getMidiMonitorHideActiveSense() const   { return root->getBoolAttribute (midiMonitorFilterKeys[1], false); }
bool SettingsStore::getMidiMonitorShowNote() const          { return root->getBoolAttribute (midiMonitorFilterKeys[2], false); }
bool SettingsStore::getMidiMonitorShowPitchBend() const     { return root->getBoolAttribute (midiMonitorFilterKeys[3], false); }
bool SettingsStore::getMidiMonitorShowCc() const            { return root->getBoolAttribute (midiMonitorFilterKeys[4], false); }
bool SettingsStore::getMidiMonitorShowNrpnRpn() const       { return root->getBoolAttribute (midiMonitorFilterKeys[5], false); }
bool SettingsStore::getMidiMonitorShowProgramChange() const { return root->getBoolAttribute (midiMonitorFilterKeys[6], false); }
bool SettingsStore::getMidiMonitorShowAftertouch() const    { return root->getBoolAttribute (midiMonitorFilterKeys[7], false); }
bool SettingsStore::getMidiMonitorShowSysEx() const         { return root->getBoolAttribute (midiMonitorFilterKeys[8], false); }
bool SettingsStore::getMidiMonitorShowRealtime() const      { return root->getBoolAttribute (midiMonitorFilterKeys[9], false); }
bool SettingsStore::getMidiMonitorShowSystemCommon() const  { return root->getBoolAttribute (midiMonitorFilterKeys[10], false); }

void SettingsStore::setMidiMonitorFilters (bool hideClock, bool hideActiveSense, bool showNote, bool showPitchBend,
                                           bool showCc, bool showNrpnRpn, bool showProgramChange, bool showAftertouch,
                                           bool showSysEx, bool showRealtime, bool showSystemCommon)
{
    // Same order as midiMonitorFilterKeys, with eleven entries in both. The loop below runs over
    // values, so a value added without its key would read past the end of the key array.
    const bool values[] = { hideClock, hideActiveSense, showNote, showPitchBend, showCc, showNrpnRpn,
                            showProgramChange, showAftertouch, showSysEx, showRealtime, showSystemCommon };

    update ([&] (juce::XmlElement& r)
    {
        for (size_t i = 0; i < std::size (values); ++i)
            writeBool (r, midiMonitorFilterKeys[i], values[i]);
    });
}

// Columns count from 1 to 8; 0 and 9 give defaultWidth. That width is returned as the caller gave
// it, also when none is stored, whereas a stored width is brought into 24 to 1000, so 5 gives 24.
int SettingsStore::getMidiMonitorColumnWidth (int column, int defaultWidth) const
{
    if (column < 1 || column > (int) std::size (midiMonitorColumnKeys))
        return defaultWidth;

    const auto* key = midiMonitorColumnKeys[column - 1];

    // Asked separately, because getIntAttribute would give 0 for an absent width, and clamping
    // would turn that into 24 instead of the caller's default.
    if (! root->hasAttribute (key))
        return defaultWidth;

    return juce::jlimit (minColumnWidth, maxColumnWidth, root->getIntAttribute (key));
}

void SettingsStore::setMidiMonitorColumnWidths (int time, int source, int type, int channel,
                                                int data1, int data2, int description, int rawHex)
{
    // Same order as midiMonitorColumnKeys, which the loop walks by the same index.
    const int widths[] = { time, source, type, channel, data1, data2, description, rawHex };

    update ([&] (juce::XmlElement& r)
    {
        for (size_t i = 0; i < std::size (widths); ++i)
            r.setAttribute (midiMonitorColumnKeys[i], juce::jlimit (minColumnWidth, maxColumnWidth, widths[i]));
    });
}

//==============================================================================
juce::StringArray SettingsStore::getRecentPresets() const
{
    return recentPresetsOf (*root);
}

void SettingsStore::addRecentPreset (const juce::String& path)
{
    const auto resolved = resolveStoredPresetPath (path);

    // Empty when the path is empty or leaves no file name, as "/" does. Such a path changes
    // neither the list nor the file.
    if (toStoredPresetPath (resolved).isEmpty())
        return;

    const auto fullPath = resolved.getFullPathName();

    update ([&] (juce::XmlElement& r)
    {
        // Taken from r, the document just read again, so presets added by another store stay in
        // the list. Removing the path before it is inserted at the front moves a known preset to
        // the top instead of listing it twice. With ten others stored, the insert makes eleven and
        // the loop drops the last, which was added or used longest ago.
        auto entries = recentPresetsOf (r);
        entries.removeString (fullPath, true);
        entries.insert (0, fullPath);

        while (entries.size() > maxRecentPresets)
            entries.remove (entries.size() - 1);

        juce::StringArray stored;

        // The full paths served for comparing; what is stored is relative to the module folder
        // again, so the list still holds after the whole folder is moved.
        for (auto& entry : entries)
            stored.add (toStoredPresetPath (juce::File (entry)));

        writeList (r, recentPresetsList, stored);
    });
}

void SettingsStore::clearRecentPresets()
{
    update ([] (juce::XmlElement& r) { removeList (r, recentPresetsList); });
}

void SettingsStore::removeMissingRecentPresets()
{
    update ([] (juce::XmlElement& r)
    {
        // Entries stay in their order; one is kept if its file exists at this moment and still has
        // a stored form.
        juce::StringArray kept;

        for (auto& entry : recentPresetsOf (r))
        {
            const juce::File file (entry);
            const auto stored = toStoredPresetPath (file);

            if (file.existsAsFile() && stored.isNotEmpty() && ! kept.contains (stored))
                kept.add (stored);
        }

        removeList (r, recentPresetsList);

        // writeList would leave an empty list element for an empty array, so it is skipped when no
        // preset is left.
        if (! kept.isEmpty())
            writeList (r, recentPresetsList, kept);
    });
}

// Gives the identifiers alone; getEnabledMidiDeviceRecords reads the same list together with the
// names.
juce::StringArray SettingsStore::getEnabledMidiDevices() const
{
    return readList (*root, midiDevicesList);
}

// Rewrites the list with plain identifiers, which drops the names that setEnabledMidiDeviceRecords
// may have stored there.
void SettingsStore::setEnabledMidiDevices (const juce::StringArray& identifiers)
{
    update ([&] (juce::XmlElement& r) { writeList (r, midiDevicesList, identifiers); });
}

std::vector<StoredMidiDevice> SettingsStore::getEnabledMidiDeviceRecords() const
{
    std::vector<StoredMidiDevice> devices;

    if (auto* list = findList (*root, midiDevicesList))
    {
        for (auto* child : list->getChildIterator())
        {
            if (! child->getTagName().equalsIgnoreCase (midiDevicesList.child))
                continue;

            const StoredMidiDevice device { child->getStringAttribute (midiDevicesList.attribute).trim(),
                                            child->getStringAttribute (midiDeviceNameAttribute).trim() };

            // A repeat has the same identifier and the same name. One identifier under two names
            // gives two records here, but a single entry in getEnabledMidiDevices.
            const auto seen = std::any_of (devices.begin(), devices.end(), [&] (const StoredMidiDevice& d)
            {
                return d.identifier == device.identifier && d.name == device.name;
            });

            if (device.identifier.isNotEmpty() && ! seen)
                devices.push_back (device);
        }
    }

    return devices;
}

void SettingsStore::setEnabledMidiDeviceRecords (const std::vector<StoredMidiDevice>& devices)
{
    update ([&] (juce::XmlElement& r)
    {
        removeList (r, midiDevicesList);
        auto* list = r.createNewChildElement (midiDevicesList.list);

        for (const auto& device : devices)
        {
            const auto identifier = device.identifier.trim();

            // A device without an identifier is left out, as both readers would skip it.
            if (identifier.isEmpty())
                continue;

            auto* child = list->createNewChildElement (midiDevicesList.child);
            child->setAttribute (midiDevicesList.attribute, identifier);

            // An empty name gets no attribute; the reader then returns an empty name for the
            // device.
            if (device.name.trim().isNotEmpty())
                child->setAttribute (midiDeviceNameAttribute, device.name.trim());
        }
    });
}

juce::StringArray SettingsStore::getPluginScanFolders() const
{
    return readList (*root, scanFoldersList);
}

void SettingsStore::setPluginScanFolders (const juce::StringArray& folders)
{
    update ([&] (juce::XmlElement& r) { writeList (r, scanFoldersList, folders); });
}

void SettingsStore::addPluginScanFolder (const juce::String& path)
{
    const auto trimmed = path.trim();

    if (trimmed.isEmpty())
        return;

    update ([&] (juce::XmlElement& r)
    {
        // Read and extended within one update, so a folder that another store added in the
        // meantime is kept. The comparison heeds case, and a folder already listed stays at its
        // place.
        auto folders = readList (r, scanFoldersList);
        folders.addIfNotAlreadyThere (trimmed, false);
        writeList (r, scanFoldersList, folders);
    });
}

void SettingsStore::removePluginScanFolder (const juce::String& path)
{
    const auto trimmed = path.trim();

    // A path that is not listed removes no folder, but the list is still written again.
    update ([&] (juce::XmlElement& r)
    {
        auto folders = readList (r, scanFoldersList);
        folders.removeString (trimmed, true);
        writeList (r, scanFoldersList, folders);
    });
}

//==============================================================================
juce::File getModuleFolder()
{
    return ModuleLocation::getModuleFolder();
}

// Creates the folder on each call, because the folder lock opens it and a save writes into it. A
// failure to create it is not reported here; it shows when a write fails.
juce::File getSettingsFile()
{
    const auto folder = getModuleFolder().getChildFile (settingsFolderName);
    folder.createDirectory();
    return folder.getChildFile (settingsFileName);
}

juce::File getPresetsFolder()
{
    const auto folder = getModuleFolder().getChildFile (BuildNames::presetsFolderName);
    folder.createDirectory();
    return folder;
}

// Gives the form kept in the settings: with the module folder /opt/app, the file
// /opt/app/Presets/a.xml becomes Presets/a.xml. Both sides are normalised before they are
// compared, so a path that leaves the presets folder by ".." does not pass as a child. A file
// outside that folder, and the folder itself, give an empty text.
juce::String toStoredPresetPath (const juce::File& file)
{
    if (file == juce::File())
        return {};

    const auto normalised = normalisedFile (file.getFullPathName());

    if (! normalised.isAChildOf (normalisedFile (getPresetsFolder().getFullPathName())))
        return {};

    return normalised.getRelativePathFrom (normalisedFile (getModuleFolder().getFullPathName()));
}

// Brings a stored or given text to a file below the presets folder, whether or not that file
// exists. With /opt/app/Presets, "Presets/a.xml" resolves there directly. "a.xml" first becomes
// /opt/app/a.xml, lies outside, and falls back to its name in the presets folder.
// "Presets/../../x" folds to /opt/x and ends as /opt/app/Presets/x in the same way. An empty text
// and "/" give an empty file.
juce::File resolveStoredPresetPath (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return {};

    const auto presets = normalisedFile (getPresetsFolder().getFullPathName());
    const auto candidate = resolveBelow (normalisedFile (getModuleFolder().getFullPathName()), trimmed);

    if (candidate.isAChildOf (presets))
        return candidate;

    // Built by hand: the framework would read a name starting with '~' as a
    // home folder.
    const auto name = candidate.getFileName();
    return name.isEmpty() ? juce::File() : juce::File (presets.getFullPathName() + "/" + name);
}

// Files outside the module folder are allowed, unlike in toStoredPresetPath: from /opt/app, the
// file /opt/vst/a.vst3 becomes ../vst/a.vst3. If the framework answers with an absolute path there
// is no relative form, and the result is empty.
juce::String makeModuleRelativePath (const juce::File& file)
{
    if (file == juce::File())
        return {};

    const auto relative = normalisedFile (file.getFullPathName())
                              .getRelativePathFrom (normalisedFile (getModuleFolder().getFullPathName()));

    return (relative.isEmpty() || isAbsoluteText (relative)) ? juce::String() : relative;
}

// The way back from makeModuleRelativePath: ../vst/a.vst3 below /opt/app gives /opt/vst/a.vst3. An
// absolute text is taken as it is, apart from the folding of its segments.
juce::File resolveModuleRelativePath (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    return resolveBelow (normalisedFile (getModuleFolder().getFullPathName()), text);
}

// Looks at the second character alone: "D:\Plugins\a.vst3" gives "\Plugins\a.vst3", while
// "/opt/a.vst3" and the two-character "D:" come back unchanged.
juce::String stripDriveLetter (const juce::String& text)
{
    return (text.length() >= 3 && text[1] == ':') ? text.substring (2) : text;
}

juce::File locateMovedFile (const juce::String& absolutePath,
                            const juce::String& relativePath,
                            const juce::String& driveFlexiblePath)
{
    // The relative path goes first, so that after the module folder was moved or copied together
    // with its plug-ins, the file beside it is found before one still lying at the old absolute
    // place.
    if (relativePath.isNotEmpty())
    {
        const auto candidate = resolveModuleRelativePath (relativePath);

        if (pluginFileExists (candidate))
            return candidate;
    }

    // Only a real absolute path: a Windows "C:\..." would otherwise resolve
    // against the current folder.
    if (isAbsoluteText (absolutePath))
    {
        const auto candidate = normalisedFile (absolutePath);

        if (pluginFileExists (candidate))
            return candidate;
    }

    // The drive-letter candidates exist only on Windows; here there are no
    // drives to try.
    juce::ignoreUnused (driveFlexiblePath);
    // The empty file tells the caller that neither path led to a plug-in.
    return {};
}
