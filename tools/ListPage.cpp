/*
 * Gives the widgets a list page owns their shared texts, fonts and colours, and adds them to the
 * page as visible children. Neither function sets bounds, so the page must place the widgets in
 * its own resized().
 */
#include "ListPage.h"

namespace ListPage
{
    void setUpHeading (juce::Component& page, juce::Label& title, const juce::String& titleText,
                       juce::Label& subtitle, const juce::String& subtitleText)
    {
        title.setText (titleText, juce::dontSendNotification);
        title.setFont (juce::Font (22.0f, juce::Font::bold));
        title.setColour (juce::Label::textColourId, juce::Colours::white);
        title.setJustificationType (juce::Justification::centredLeft);
        page.addAndMakeVisible (title);

        subtitle.setText (subtitleText, juce::dontSendNotification);
        subtitle.setFont (juce::Font (14.0f, juce::Font::plain));
        subtitle.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
        subtitle.setJustificationType (juce::Justification::centredLeft);
        page.addAndMakeVisible (subtitle);
    }

    void setUpList (juce::Component& page, juce::Label& emptyListLabel, const juce::String& emptyListText,
                    juce::Viewport& viewport, juce::Component& rowContainer)
    {
        emptyListLabel.setText (emptyListText, juce::dontSendNotification);
        emptyListLabel.setJustificationType (juce::Justification::centred);
        emptyListLabel.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
        page.addAndMakeVisible (emptyListLabel);

        // False leaves deleting the container to the page, which holds it as a member; with true
        // the viewport would delete it as well.
        viewport.setViewedComponent (&rowContainer, false);
        // Only the vertical bar may show, as layOutRows() fits the rows to the width.
        viewport.setScrollBarsShown (true, false);
        viewport.setSingleStepSizes (16, 4);
        page.addAndMakeVisible (viewport);
    }
}
