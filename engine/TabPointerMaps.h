#pragma once

#include "PointerMapStore.h"
#include "TabList.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The tabs' pointer maps: a tab's jump points and free zones, kept in files
// below the "PointerMaps" folder (PointerMapStore) and found by the tab's
// plug-in. Matching uses the description kept in the tab, never the
// instance. An index outside the list gives the empty result. Message thread.
class TabPointerMaps
{
public:
    // Every edit of a tab's map or marks is a change of the session.
    TabPointerMaps (TabList& tabs, std::function<void()> markSessionModified);

    juce::Array<juce::File> findMatchingPointerMaps (int tabIndex) const;
    juce::File resolveSelectedPointerMapFile (int tabIndex) const;
    bool hasPointerMapForTab (int tabIndex) const;
    bool loadSelectedPointerMap (int tabIndex);
    bool applyPointerMapFile (int tabIndex, const juce::File& file);
    bool selectPointerMapByRelativePath (int tabIndex, const juce::String& relativePath);
    juce::Array<PointerMapChoice> getPointerMapChoices (int tabIndex) const;
    juce::String getPointerMapSourceText (int tabIndex) const;
    juce::String getSelectedPointerMapName (int tabIndex) const;
    juce::String getSelectedPointerMapRelativePath (int tabIndex) const;
    // A failed save says why (the write's reason, or that the tab has no map to save).
    juce::Result savePointerMap (int tabIndex, const juce::String& name);
    juce::Result savePointerMapAs (int tabIndex, const juce::String& name, bool overwrite);
    static bool pointerMapFileExists (const juce::String& name);
    bool deleteSelectedPointerMap (int tabIndex, juce::String* deletedName = nullptr);

    // The tab's settings, or the defaults for an index outside the list.
    const TabPointerSettings& getPointerSettings (int tabIndex) const;

    int getTabPointerAdjustMethod (int index) const;
    void setTabPointerAdjustMethod (int index, int method);
    float getTabPointerLaneTolerance (int index) const;
    void setTabPointerLaneTolerance (int index, float tolerance);
    int getTabPointerAdjustSensitivity (int index) const;
    void setTabPointerAdjustSensitivity (int index, int sensitivity);

    const juce::Array<juce::Point<float>>& getPointerJumpPoints (int tabIndex) const;
    void setPointerJumpPoints (int tabIndex, const juce::Array<juce::Point<float>>& points);
    const juce::Array<juce::Rectangle<float>>& getPointerFreeZones (int tabIndex) const;
    void setPointerFreeZones (int tabIndex, const juce::Array<juce::Rectangle<float>>& zones);
    void addPointerFreeZone (int tabIndex, juce::Rectangle<float> zone);
    bool removePointerFreeZone (int tabIndex, int zoneIndex);

    // Between these a session restore reads the folder once for all its tabs.
    void startReadingFolderOnce() noexcept              { readsFolderOnce = true; }
    void stopReadingFolderOnce();

private:
    // Edits the tab's settings and marks the session modified; nothing for
    // an index outside the list.
    void editPointerSettings (int tabIndex, const std::function<void (TabPointerSettings&)>& edit);

    TabList& tabList;
    std::function<void()> markSessionModified;

    bool readsFolderOnce = false;
    mutable std::unique_ptr<PointerMapStore::FolderReading> restoreMapReading;

    JUCE_DECLARE_NON_COPYABLE (TabPointerMaps)
};
