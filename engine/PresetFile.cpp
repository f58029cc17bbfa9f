/*
 * Turns a session into an XML document and back, and puts that document in a file or takes it from
 * one. Saving runs from createPresetXml through writeTab, with AtomicFile replacing the file at
 * the end. Loading parses with SafeXml, then readPresetXml builds a separate session through
 * readTab and hands it over once complete. Ranges and defaults are applied on loading, not on
 * saving, so an edited document is brought into line when it is read. Both directions share the
 * tag constants and the type names, and nothing is kept between calls.
 */
#include "PresetFile.h"

#include "PluginIdentity.h"
#include "SafeXml.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PresetFile
{
    namespace
    {
        // The reader compares these ignoring case, so a change of case still reads existing files,
        // while any other change makes them unreadable or drops the elements concerned.
        const char* const rootTag = "SelvaranPreset";
        const char* const tabTag = "Tab";
        const char* const midiAssignmentsTag = "MidiAssignments";
        const char* const deviceTag = "Device";
        const char* const macroMappingsTag = "MacroMappings";
        const char* const macroTag = "Macro";

        // The values TabState::type holds for a filled tab. Any other number is treated as an
        // empty tab, which reads back as 0.
        constexpr int synthType = 1, fxType = 2;

        // hasTagName() would do, but it asserts on a case mismatch, which a
        // hand-edited file may well have.
        bool isTag (const juce::XmlElement& element, const char* name)
        {
            return element.getTagName().equalsIgnoreCase (name);
        }

        // Looks at direct children only and takes the first match, so a second list element of the
        // same name is ignored. Null when there is none.
        const juce::XmlElement* firstChild (const juce::XmlElement& parent, const char* name)
        {
            for (auto* child : parent.getChildIterator())
                if (isTag (*child, name))
                    return child;

            return nullptr;
        }

        // A missing, zero or negative size comes back as 0 without reaching the clamp, so -20
        // reads as 0, meaning no size, and is not pulled up to some valid one.
        int readWindowSize (const juce::XmlElement& e, const char* name)
        {
            const auto size = e.getIntAttribute (name, 0);
            return size > 0 ? SessionLimits::clampWindowSize (size) : 0;
        }

        float readLaneTolerance (const juce::XmlElement& e)
        {
            const auto value = e.getDoubleAttribute ("pointerLaneTolerance", SessionLimits::defaultLaneTolerance);

            // NaN compares false against both limits, so jlimit would let it through. Infinities
            // also take the default here instead of landing on a limit.
            if (! std::isfinite (value))
                return SessionLimits::defaultLaneTolerance;

            // Limited as a double first: a huge value has no float.
            return SessionLimits::clampLaneTolerance ((float) juce::jlimit ((double) SessionLimits::minLaneTolerance,
                                                                            (double) SessionLimits::maxLaneTolerance,
                                                                            value));
        }

        void writeTab (juce::XmlElement& e, const TabState& tab)
        {
            e.setAttribute ("index", tab.index);
            // Stored as a name, so the numbers behind the types can change without touching
            // existing files.
            e.setAttribute ("type", tabTypeToName (tab.type));
            e.setAttribute ("tabName", tab.tabName);
            e.setAttribute ("bypassed", tab.bypassed ? 1 : 0);
            e.setAttribute ("hasSavedWindowBounds", tab.hasSavedWindowBounds ? 1 : 0);
            e.setAttribute ("savedWindowWidth", tab.savedWindowWidth);
            e.setAttribute ("savedWindowHeight", tab.savedWindowHeight);
            e.setAttribute ("pointerLaneTolerance", (double) tab.pointerLaneTolerance);
            e.setAttribute ("pointerAdjustSensitivity", tab.pointerAdjustSensitivity);
            e.setAttribute ("pointerAdjustMethodOverride", tab.pointerAdjustMethodOverride);

            const auto mapPath = tab.selectedGlobalPointerMapRelativePath.trim();
            const auto mapName = tab.selectedGlobalPointerMapName.trim();

            // An empty value leaves no attribute. The reader gets an empty string for a missing
            // one, so both forms load alike.
            if (mapPath.isNotEmpty())
                e.setAttribute ("selectedGlobalPointerMapRelativePath", mapPath);

            if (mapName.isNotEmpty())
                e.setAttribute ("selectedGlobalPointerMapName", mapName);

            // An identity left in a tab without a plug-in is not saved. hasPlugin itself is not
            // written either: readTab works it out again from the paths.
            if (tab.hasPlugin)
                writeIdentityAttributes (e, tab.identity, true);

            if (! tab.midiAssignments.isEmpty())
            {
                auto* assignments = e.createNewChildElement (midiAssignmentsTag);

                for (const auto& label : tab.midiAssignments)
                    assignments->createNewChildElement (deviceTag)->setAttribute ("identifier", label);
            }
        }

        // The position is the number of tabs read before this one and serves only when the index
        // attribute is missing: a third Tab element without one gets index 2. An index that is
        // present is kept as written.
        TabState readTab (const juce::XmlElement& e, int position)
        {
            TabState tab;
            tab.index = e.getIntAttribute ("index", position);
            tab.type = tabTypeFromName (e.getStringAttribute ("type", "Empty"));
            tab.tabName = e.getStringAttribute ("tabName", "Empty");
            tab.bypassed = e.getBoolAttribute ("bypassed", false);
            tab.hasSavedWindowBounds = e.getBoolAttribute ("hasSavedWindowBounds", false);
            tab.savedWindowWidth = readWindowSize (e, "savedWindowWidth");
            tab.savedWindowHeight = readWindowSize (e, "savedWindowHeight");
            tab.pointerLaneTolerance = readLaneTolerance (e);
            tab.pointerAdjustSensitivity = SessionLimits::clampSensitivity (e.getIntAttribute ("pointerAdjustSensitivity", 1));
            tab.pointerAdjustMethodOverride = SessionLimits::clampMethodOverride (e.getIntAttribute ("pointerAdjustMethodOverride", 0));
            tab.selectedGlobalPointerMapRelativePath = e.getStringAttribute ("selectedGlobalPointerMapRelativePath").trim();
            tab.selectedGlobalPointerMapName = e.getStringAttribute ("selectedGlobalPointerMapName").trim();

            // Needs tab.type, so the type must be read before this call.
            tab.identity = readIdentityAttributes (e, tab.type == synthType);

            // A name or a state alone names nothing that could be loaded.
            const auto& id = tab.identity;
            // One of the three paths is enough. The type has no say: an "Empty" tab with a path
            // still counts as having a plug-in.
            tab.hasPlugin = id.pluginPath.isNotEmpty() || id.pluginPathRelative.isNotEmpty()
                            || id.pluginPathDriveFlexible.isNotEmpty();

            if (auto* assignments = firstChild (e, midiAssignmentsTag))
            {
                for (auto* device : assignments->getChildIterator())
                {
                    if (! isTag (*device, deviceTag))
                        continue;

                    const auto label = device->getStringAttribute ("identifier").trim();

                    // Blank labels and repeats are dropped and the first occurrence keeps its
                    // place: A, B, A loads as A, B.
                    if (label.isNotEmpty())
                        tab.midiAssignments.addIfNotAlreadyThere (label);
                }
            }

            return tab;
        }

        //==============================================================================
        // Bounds the element depth of a text before the framework's parser
        // sees it. It walks the text the way that parser does, but only for
        // the plain subset its writer produces; for anything else (a DOCTYPE
        // with its entities, markup or stray characters in a tag, unusual
        // entities) it gives up rather than guess where the parser would be.
    }

    //==============================================================================
    juce::String tabTypeToName (int type)
    {
        if (type == synthType)
            return "Synth";

        if (type == fxType)
            return "FX";

        return "Empty";
    }

    int tabTypeFromName (const juce::String& text)
    {
        // The exact inverse of tabTypeToName for the two filled types. Unlike the tags, the names
        // are case-sensitive: "synth" gives 0, as does any unknown text.
        if (text == "Synth")
            return synthType;

        if (text == "FX")
            return fxType;

        return 0;
    }

    // The caller owns the root, which owns every child made below it. Tabs are written in list
    // order, which readPresetXml preserves.
    std::unique_ptr<juce::XmlElement> createPresetXml (const SessionState& session)
    {
        auto root = std::make_unique<juce::XmlElement> (rootTag);
        root->setAttribute ("name", session.name);
        root->setAttribute ("hostTempoBpm", session.hostTempoBpm);
        root->setAttribute ("selectedTabIndex", session.selectedTabIndex);

        for (const auto& tab : session.tabs)
            writeTab (*root->createNewChildElement (tabTag), tab);

        // Without mappings the element is left out, and its absence loads as an empty list.
        if (! session.macroMappings.isEmpty())
        {
            auto* mappings = root->createNewChildElement (macroMappingsTag);

            for (const auto& m : session.macroMappings)
            {
                auto* e = mappings->createNewChildElement (macroTag);
                e->setAttribute ("macroIndex", m.macroIndex);
                e->setAttribute ("label", m.label);
                e->setAttribute ("tabIndex", m.tabIndex);
                e->setAttribute ("pluginName", m.pluginName);
                e->setAttribute ("parameterIndex", m.parameterIndex);
                e->setAttribute ("parameterName", m.parameterName);
                e->setAttribute ("enabled", m.enabled ? 1 : 0);
            }
        }

        return root;
    }

    bool readPresetXml (const juce::XmlElement& element, SessionState& session, juce::StringArray& warnings)
    {
        warnings.clear();

        if (! isTag (element, rootTag))
            return false;

        // Everything is collected here first, so the caller's session is never seen half filled.
        SessionState read;
        read.name = element.getStringAttribute ("name", "Untitled");
        read.hostTempoBpm = element.getDoubleAttribute ("hostTempoBpm", 120.0);

        // No range is given, but a value that cannot be written back is none.
        if (! std::isfinite (read.hostTempoBpm))
            read.hostTempoBpm = 120.0;
        // Only the lower end is limited: -3 becomes 0, but an index beyond the last tab is kept,
        // since it is not compared with the tabs.
        read.selectedTabIndex = juce::jmax (0, element.getIntAttribute ("selectedTabIndex", 0));

        for (auto* child : element.getChildIterator())
            if (isTag (*child, tabTag))
                read.tabs.add (readTab (*child, read.tabs.size()));

        if (auto* mappings = firstChild (element, macroMappingsTag))
        {
            for (auto* e : mappings->getChildIterator())
            {
                if (! isTag (*e, macroTag))
                    continue;

                MacroMapping m;
                m.macroIndex = e->getIntAttribute ("macroIndex", -1);

                // A mapping without a valid macro index is skipped whole. A tab or parameter index
                // of -1 is no reason to skip: the mapping is kept with it.
                if (m.macroIndex < 0)
                    continue;

                m.label = e->getStringAttribute ("label");
                m.tabIndex = e->getIntAttribute ("tabIndex", -1);
                m.pluginName = e->getStringAttribute ("pluginName");
                m.parameterIndex = e->getIntAttribute ("parameterIndex", -1);
                m.parameterName = e->getStringAttribute ("parameterName");
                m.enabled = e->getBoolAttribute ("enabled", true);
                read.macroMappings.add (m);
            }
        }

        // The only write to the caller's session, reached after the root has been accepted.
        session = std::move (read);
        return true;
    }

    juce::Result writePresetFile (const SessionState& session, const juce::File& file)
    {
        // The document is complete in memory before the target file is touched.
        const auto xml = createPresetXml (session);
        return AtomicFile::replaceWithXml (file, *xml);
    }

    bool readPresetFile (const juce::File& file, SessionState& session, juce::StringArray& warnings,
                         juce::String* reason)
    {
        warnings.clear();
        const auto xml = SafeXml::parseFile (file, reason);

        if (xml == nullptr)
            return false;

        if (readPresetXml (*xml, session, warnings))
            return true;

        // Reached only when the XML parsed but its root has another name. For a file that failed
        // earlier, the reason is left to parseFile. A null reason is allowed.
        if (reason != nullptr)
            *reason = "not a preset";

        return false;
    }
}
