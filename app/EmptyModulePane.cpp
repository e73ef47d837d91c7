/*
 * Paints an outlined panel with one centred message built from the module name.
 */
#include "app/EmptyModulePane.h"

#include "ui/Palette.h"

EmptyModulePane::EmptyModulePane (const juce::String& name) : moduleName (name)
{
    setName (name);
}

EmptyModulePane::~EmptyModulePane() = default;

juce::String EmptyModulePane::getMessage() const
{
    return moduleName + " is not available in this build.";
}

void EmptyModulePane::paint (juce::Graphics& g)
{
    g.fillAll (acestep_ui::palette::panel);
    g.setColour (acestep_ui::palette::outline);
    g.drawRect (getLocalBounds());
    g.setColour (acestep_ui::palette::muted);
    g.setFont (juce::Font (14.0f));
    // The 12 px inset keeps the text off the outline; a long name may wrap onto a second line.
    g.drawFittedText (getMessage(), getLocalBounds().reduced (12), juce::Justification::centred, 2);
}
