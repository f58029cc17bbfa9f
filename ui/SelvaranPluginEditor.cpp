/*
 * Fills the editor window with one main view and sets the window's size. A size change leads to
 * resized(), which stretches the view over the window and lays it out again.
 */
#include "SelvaranPluginEditor.h"

#include "engine/PluginProcessor.h"

SelvaranPluginEditor::SelvaranPluginEditor (SelvaranPluginProcessor& p, MainView::MenuExtension* menuExtension)
    : juce::AudioProcessorEditor (p),
      pluginProcessor (p),
      mainView (p, menuExtension)
{
    // The view is added before setSize, because setSize calls resized(), which places it.
    addAndMakeVisible (mainView);
    setResizable (true, false);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    setSize (defaultWidth, defaultHeight);
}

SelvaranPluginEditor::~SelvaranPluginEditor() = default;

void SelvaranPluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void SelvaranPluginEditor::resized()
{
    mainView.setBounds (getLocalBounds());
    // The view's layout also depends on its hosted editor, which may have
    // changed without the view's own size changing.
    mainView.resized();
    mainView.repaint();
}

// A hosted editor of 600 by 400 asks for 640 by 550, before the limits are applied.
void SelvaranPluginEditor::resizeForHostedPlugin (int width, int height)
{
    const auto w = juce::jlimit (minimumWidth, maximumWidth, width + 40);
    const auto h = juce::jlimit (minimumHeight, maximumHeight, height + 150);

    if (w == getWidth() && h == getHeight())
        return;

    setSize (w, h);
    resized();
    repaint();
}

void SelvaranPluginEditor::resetToDefaultSize()
{
    setSize (defaultWidth, defaultHeight);
    // Called outright because setSize does nothing when the size is already the default.
    resized();
    repaint();
}
