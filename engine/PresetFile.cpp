#include "PresetFile.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PresetFile
{
    namespace
    {
        const char* const rootTag = "SelvaranPreset";
        const char* const tabTag = "Tab";
        const char* const midiAssignmentsTag = "MidiAssignments";
        const char* const deviceTag = "Device";
        const char* const macroMappingsTag = "MacroMappings";
        const char* const macroTag = "Macro";

        constexpr int synthType = 1, fxType = 2;

        // hasTagName() would do, but it asserts on a case mismatch, which a
        // hand-edited file may well have.
        bool isTag (const juce::XmlElement& element, const char* name)
        {
            return element.getTagName().equalsIgnoreCase (name);
        }

        const juce::XmlElement* firstChild (const juce::XmlElement& parent, const char* name)
        {
            for (auto* child : parent.getChildIterator())
                if (isTag (*child, name))
                    return child;

            return nullptr;
        }

        int readWindowSize (const juce::XmlElement& e, const char* name)
        {
            const auto size = e.getIntAttribute (name, 0);
            return size > 0 ? SessionLimits::clampWindowSize (size) : 0;
        }

        float readLaneTolerance (const juce::XmlElement& e)
        {
            const auto value = e.getDoubleAttribute ("pointerLaneTolerance", SessionLimits::defaultLaneTolerance);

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

            if (mapPath.isNotEmpty())
                e.setAttribute ("selectedGlobalPointerMapRelativePath", mapPath);

            if (mapName.isNotEmpty())
                e.setAttribute ("selectedGlobalPointerMapName", mapName);

            if (tab.hasPlugin)
            {
                const auto& id = tab.identity;
                e.setAttribute ("pluginName", id.pluginName);
                e.setAttribute ("pluginDescriptiveName", id.pluginDescriptiveName);
                e.setAttribute ("pluginPath", id.pluginPath);
                e.setAttribute ("pluginPathRelative", id.pluginPathRelative);
                e.setAttribute ("pluginPathDriveFlexible", id.pluginPathDriveFlexible);
                e.setAttribute ("pluginState", id.pluginState);
                e.setAttribute ("pluginFormatName", id.pluginFormatName);
                e.setAttribute ("pluginFileOrIdentifier", id.pluginFileOrIdentifier);
                e.setAttribute ("pluginUniqueId", id.pluginUniqueId);
                e.setAttribute ("isInstrument", id.isInstrument ? 1 : 0);
                e.setAttribute ("pluginManufacturer", id.pluginManufacturer);
                e.setAttribute ("pluginVersion", id.pluginVersion);
            }

            if (! tab.midiAssignments.isEmpty())
            {
                auto* assignments = e.createNewChildElement (midiAssignmentsTag);

                for (const auto& label : tab.midiAssignments)
                    assignments->createNewChildElement (deviceTag)->setAttribute ("identifier", label);
            }
        }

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

            auto& id = tab.identity;
            id.pluginName = e.getStringAttribute ("pluginName");
            id.pluginDescriptiveName = e.getStringAttribute ("pluginDescriptiveName");
            id.pluginPath = e.getStringAttribute ("pluginPath");
            id.pluginPathRelative = e.getStringAttribute ("pluginPathRelative");
            id.pluginPathDriveFlexible = e.getStringAttribute ("pluginPathDriveFlexible");
            id.pluginState = e.getStringAttribute ("pluginState");
            id.pluginFormatName = e.getStringAttribute ("pluginFormatName");
            id.pluginFileOrIdentifier = e.getStringAttribute ("pluginFileOrIdentifier");
            id.pluginUniqueId = e.getIntAttribute ("pluginUniqueId", 0);
            id.isInstrument = e.getBoolAttribute ("isInstrument", tab.type == synthType);
            id.pluginManufacturer = e.getStringAttribute ("pluginManufacturer");
            id.pluginVersion = e.getStringAttribute ("pluginVersion");

            // A name or a state alone names nothing that could be loaded.
            tab.hasPlugin = id.pluginPath.isNotEmpty() || id.pluginPathRelative.isNotEmpty()
                            || id.pluginPathDriveFlexible.isNotEmpty();

            if (auto* assignments = firstChild (e, midiAssignmentsTag))
            {
                for (auto* device : assignments->getChildIterator())
                {
                    if (! isTag (*device, deviceTag))
                        continue;

                    const auto label = device->getStringAttribute ("identifier").trim();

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
        class DepthCheck
        {
        public:
            DepthCheck (const char* text, size_t length) : p (text), end (text + length) {}

            // True when the parser will nest no deeper than maxDepth elements.
            bool nestsWithin (int maxDepth)
            {
                int depth = 0;

                while (p < end)
                {
                    if (*p != '<')
                    {
                        if (*p == '&')
                        {
                            if (depth == 0 || ! skipEntity())
                                return false;
                        }
                        else if (depth == 0 && ! isSpace (*p))
                        {
                            return false;
                        }
                        else
                        {
                            ++p;
                        }

                        continue;
                    }

                    if (startsWith ("<!--"))
                    {
                        if (! skipPast ("-->"))
                            return true;
                    }
                    else if (startsWith ("<?"))
                    {
                        if (! skipPast ("?>"))
                            return true;
                    }
                    else if (startsWith ("<![CDATA["))
                    {
                        if (depth == 0)
                            return false;

                        if (! skipPast ("]]>"))
                            return true;
                    }
                    else if (startsWith ("</"))
                    {
                        if (depth == 0)
                            return false;

                        if (! skipPast (">") || --depth == 0)
                            return true;
                    }
                    else
                    {
                        ++p;

                        if (++depth > maxDepth)
                            return false;

                        switch (readTag())
                        {
                            case Tag::opened:  break;
                            case Tag::closed:  if (--depth == 0) return true; break;
                            case Tag::ended:   return true;
                            case Tag::refused: return false;
                        }
                    }
                }

                return true;
            }

        private:
            enum class Tag { opened, closed, ended, refused };

            const char* p;
            const char* const end;

            static bool isSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }
            static bool isDigit (char c) noexcept  { return c >= '0' && c <= '9'; }
            static bool isLetter (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

            static bool isHexDigit (char c) noexcept
            {
                return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            }

            // Names outside ASCII are refused: where the parser ends such a
            // name depends on its idea of letters.
            static bool isNameChar (char c) noexcept
            {
                return isDigit (c) || isLetter (c) || c == '_' || c == '-' || c == ':' || c == '.';
            }

            bool startsWithIgnoringCase (const char* s) const noexcept
            {
                const auto n = std::strlen (s);

                if ((size_t) (end - p) < n)
                    return false;

                for (size_t i = 0; i < n; ++i)
                    if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[i]) != (juce::juce_wchar) s[i])
                        return false;

                return true;
            }

            bool startsWith (const char* s) const noexcept
            {
                const auto n = std::strlen (s);
                return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
            }

            bool skipPast (const char* s) noexcept
            {
                const auto n = std::strlen (s);

                for (auto* q = p; (size_t) (end - q) >= n; ++q)
                {
                    if (std::memcmp (q, s, n) == 0)
                    {
                        p = q + n;
                        return true;
                    }
                }

                p = end;
                return false;
            }

            void skipSpace() noexcept
            {
                while (p < end && isSpace (*p))
                    ++p;
            }

            // A name must start as XML says; the parser takes more, but then
            // asserts on what it made.
            bool skipName() noexcept
            {
                if (p >= end || ! (isLetter (*p) || *p == '_' || *p == ':'))
                    return false;

                while (p < end && isNameChar (*p))
                    ++p;

                return true;
            }

            bool skipDigits (int maxDigits, bool hex) noexcept
            {
                int n = 0;

                while (p < end && (hex ? isHexDigit (*p) : isDigit (*p)))
                {
                    ++p;
                    ++n;
                }

                return n > 0 && n <= maxDigits;
            }

            // Only the forms the parser reads up to their own semicolon.
            bool skipEntity() noexcept
            {
                ++p;

                for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
                {
                    if (startsWithIgnoringCase (name))
                    {
                        p += std::strlen (name);
                        return true;
                    }
                }

                if (p >= end || *p != '#')
                    return false;

                ++p;
                const bool hex = p < end && (*p == 'x' || *p == 'X');

                if (hex)
                    ++p;

                if (! skipDigits (hex ? 8 : 12, hex) || p >= end || *p != ';')
                    return false;

                ++p;
                return true;
            }

            bool skipQuoted() noexcept
            {
                const auto quote = *p++;

                while (p < end)
                {
                    if (*p == quote)
                    {
                        ++p;
                        return true;
                    }

                    if (*p == '&')
                    {
                        if (! skipEntity())
                            return false;
                    }
                    else
                    {
                        ++p;
                    }
                }

                return true;
            }

            // From behind the '<' to behind the tag's end.
            Tag readTag() noexcept
            {
                if (! skipName())
                    return Tag::refused;

                for (;;)
                {
                    skipSpace();

                    if (p >= end)
                        return Tag::ended;

                    if (*p == '>')
                    {
                        ++p;
                        return Tag::opened;
                    }

                    if (*p == '/' && p + 1 < end && p[1] == '>')
                    {
                        p += 2;
                        return Tag::closed;
                    }

                    if (! skipName())
                        return Tag::refused;

                    skipSpace();

                    if (p >= end || *p != '=')
                        return Tag::refused;

                    ++p;
                    skipSpace();

                    if (p >= end || (*p != '"' && *p != '\''))
                        return Tag::refused;

                    if (! skipQuoted())
                        return Tag::refused;
                }
            }
        };

        // Our documents nest four deep.
        constexpr int maxElementDepth = 16;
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
        if (text == "Synth")
            return synthType;

        if (text == "FX")
            return fxType;

        return 0;
    }

    std::unique_ptr<juce::XmlElement> createPresetXml (const SessionState& session)
    {
        auto root = std::make_unique<juce::XmlElement> (rootTag);
        root->setAttribute ("name", session.name);
        root->setAttribute ("hostTempoBpm", session.hostTempoBpm);
        root->setAttribute ("selectedTabIndex", session.selectedTabIndex);

        for (const auto& tab : session.tabs)
            writeTab (*root->createNewChildElement (tabTag), tab);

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

        SessionState read;
        read.name = element.getStringAttribute ("name", "Untitled");
        read.hostTempoBpm = element.getDoubleAttribute ("hostTempoBpm", 120.0);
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

        session = std::move (read);
        return true;
    }

    bool writePresetFile (const SessionState& session, const juce::File& file)
    {
        const auto xml = createPresetXml (session);
        return AtomicFile::replaceWithXml (file, *xml);
    }

    bool readPresetFile (const juce::File& file, SessionState& session, juce::StringArray& warnings)
    {
        warnings.clear();

        juce::MemoryBlock bytes;

        if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
            return false;

        const auto xml = parseXmlBytes (bytes.getData(), bytes.getSize());
        return xml != nullptr && readPresetXml (*xml, session, warnings);
    }

    std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, size_t size)
    {
        if (data == nullptr || size > (size_t) std::numeric_limits<int>::max())
            return {};

        auto* text = static_cast<const char*> (data);

        // The parser stops at a zero byte, and so does everything here.
        size = (size_t) (std::find (text, text + size, '\0') - text);

        if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
        {
            text += 3;
            size -= 3;
        }

        if (size == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) size)
             || ! DepthCheck (text, size).nestsWithin (maxElementDepth))
            return {};

        return juce::parseXML (juce::String::fromUTF8 (text, (int) size));
    }
}
