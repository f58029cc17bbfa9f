/*
 * Supplies the main view's toolbar with its buttons and the gaps between them, and keeps the save
 * buttons' colour in step with the session. The toolbar asks the factory for an ordered list of
 * ids and then for a component for each; every button's click runs a MainView method. While
 * building, the factory stores the two save buttons in the view, so that updateToolbarDirtyColour
 * can reach them directly. Other buttons can be looked up by id. Mapping the last touched
 * parameter to a macro is handled here too.
 */
#include "MainView.h"

#include "engine/PluginProcessor.h"

//==============================================================================
// A gap between groups of buttons; it draws nothing.
class MainView::FixedWidthSpacer final : public juce::ToolbarItemComponent
{
public:
    explicit FixedWidthSpacer (int itemId, int widthInPixels = 2)
        : juce::ToolbarItemComponent (itemId, "Spacer", false), width (widthInPixels)
    {
    }

    bool getToolbarItemSizes (int, bool, int& preferred, int& minimum, int& maximum) override
    {
        // Equal sizes keep the toolbar from stretching or squeezing the gap. Returning false would
        // mean that the item can't be displayed.
        preferred = minimum = maximum = width;
        return true;
    }

    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>&) override {}

private:
    const int width;
};

//==============================================================================
void MainView::ToolbarFactory::getAllToolbarItemIds (juce::Array<int>& ids)
{
    // The full set equals the default set, so an id added to the default order is also offered as
    // available.
    getDefaultItemSet (ids);
}

void MainView::ToolbarFactory::getDefaultItemSet (juce::Array<int>& ids)
{
    // The spacer id is repeated on purpose, once for each gap, so unlike the button ids it doesn't
    // identify a single item.
    const int s = toolbarSpacerItemId;
    const juce::Array<int> order { routingViewItemId, s, pointerEditModeItemId, s, mapLastTouchedItemId, macroMappingsItemId, s,
                                   clearSolosItemId, s, savePresetItemId, savePresetAsItemId, revertPresetItemId, s, midiPanicItemId };
    ids.addArray (order);
}

// Returns a new component that the toolbar takes over and deletes, or null for an unknown id. A
// new button needs both a row in the table below and a place in the default order.
juce::ToolbarItemComponent* MainView::ToolbarFactory::createItem (int itemId)
{
    using namespace ButtonStyling;

    if (itemId == toolbarSpacerItemId)
        return new FixedWidthSpacer (itemId);

    // One row for each button. An empty isActive marks a button with no active state to report.
    struct Item
    {
        int id;
        juce::String glyph, tooltip;
        juce::Colour colour;
        int glyphYOffset;
        std::function<bool()> isActive;
        std::function<void (MainView&)> action;
    };

    // The lambdas copy this pointer, so they depend on the view rather than on the factory or this
    // call.
    auto* v = &view;
    const Item items[] = {
        { routingViewItemId, routingViewIconGlyph(), toggleRoutingViewLabel(), defaultButtonColour(), 0, {}, &MainView::toggleRoutingView },
        { pointerEditModeItemId, pointerEditModeIconGlyph(), pointerEditModeLabel(), defaultButtonColour(), 0,
          [v] { return v->pointerEditMode; }, &MainView::togglePointerEditMode },
        { clearSolosItemId, clearSoloIconGlyph(), clearSoloStatesLabel(), defaultButtonColour(), 0,
          [v] { return ! v->bypassAndSolo.getSoloedTabs().isEmpty(); }, &MainView::clearAllSolos },
        { savePresetItemId, saveIconGlyph(), savePresetLabel(), defaultButtonColour(), 0, {}, &MainView::savePreset },
        { savePresetAsItemId, saveAsIconGlyph(), savePresetAsLabel(), defaultButtonColour(), 0, {}, &MainView::savePresetAs },
        { revertPresetItemId, revertIconGlyph(), revertPresetLabel(), defaultButtonColour(), 0, {}, &MainView::reloadCurrentPreset },
        { midiPanicItemId, midiPanicIconGlyph(), midiPanicLabel(), activeRedColour(), 1, {}, &MainView::sendMidiPanic },
        { mapLastTouchedItemId, mapLastTouchedIconGlyph(), mapLastTouchedLabel(), defaultButtonColour(), 0, {}, &MainView::mapLastTouchedParameter },
        { macroMappingsItemId, macroMappingsIconGlyph(), showMacroMappingsLabel(), defaultButtonColour(), 0, {}, &MainView::toggleMacroMappingsView },
    };

    for (const auto& item : items)
    {
        if (item.id != itemId)
            continue;

        auto* button = new ToolbarIconButton (item.id, item.tooltip, item.glyph, 0, iconButtonWidth(), item.isActive,
                                              item.colour, item.glyphYOffset, iconGlyphFontSize());

        // The action is copied into the handler because the table is local and gone once this
        // method returns; a reference to the row would dangle.
        button->onClick = [v, action = item.action] { action (*v); };

        // A rebuilt toolbar has to show the current mode. The state is set without a notification,
        // so that building the button doesn't act like a click.
        if (itemId == pointerEditModeItemId)
            button->setToggleState (view.pointerEditMode, juce::dontSendNotification);
        else if (itemId == savePresetItemId)
            view.savePresetToolbarButton = button;
        else if (itemId == savePresetAsItemId)
            view.savePresetAsToolbarButton = button;

        return button;
    }

    return nullptr;
}

//==============================================================================
ButtonStyling::ToolbarIconButton* MainView::findToolbarButton (int itemId) const
{
    // The first item with the id decides. The cast gives null for an item of another kind, such as
    // a spacer, so callers have to check the result.
    for (int i = 0; i < toolbar.getNumItems(); ++i)
        if (auto* item = toolbar.getItemComponent (i); item != nullptr && item->getItemId() == itemId)
            return dynamic_cast<ButtonStyling::ToolbarIconButton*> (item);

    return nullptr;
}

void MainView::updateToolbarDirtyColour()
{
    const auto colour = processor.getPluginCore().isSessionModified() ? ButtonStyling::accentBlueColour()
                                                                      : ButtonStyling::defaultButtonColour();

    for (auto* button : { savePresetToolbarButton, savePresetAsToolbarButton })
    {
        // Either pointer is null until the factory has built that button.
        if (button != nullptr)
        {
            button->setBaseColour (colour);
            button->repaint();
        }
    }

    toolbar.repaint();
}

void MainView::mapLastTouchedParameter()
{
    auto& core = processor.getPluginCore();

    if (! core.hasLastTouchedParameter())
    {
        showStatusMessage ("No last touched parameter detected");
        refreshDirtyUiOnly();
        updateToolbarDirtyColour();
        repaint();
        return;
    }

    // The free slot is read before mapping, because afterwards it is taken. It serves only the
    // check and the message: index 4 is reported as Macro 005, while the core is passed no index.
    const auto macro = core.findFreeMacroIndex();
    if (macro < 0)
    {
        showStatusMessage ("No free macro slots available");
        refreshDirtyUiOnly();
        repaint();
        return;
    }

    const auto description = core.getLastTouchedDescription();

    if (core.mapLastTouchedToMacro())
        showStatusMessage ("Mapped " + description + " to Macro " + juce::String (macro + 1).paddedLeft ('0', 3));
    else
        showStatusMessage ("That parameter is already mapped for this tab");

    refreshDirtyUiOnly();
    repaint();
}
