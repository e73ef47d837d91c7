#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace acestep_ui
{
// The curved connector of the node-graph icon, stroked in the current colour.
void drawIconCable (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to);

// A view tab drawn as a vector icon. Clicking never toggles it: the owner sets the toggle state to
// mark the current view.
class NavIconButton : public juce::Button
{
public:
    enum Kind
    {
        arrangement = 0,
        mixer = 1,
        nodeGraph = 2,
        analyzer = 3
    };

    NavIconButton (const juce::String& name, int kind);

    int kind;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// A transport button drawn as a vector glyph; lit shows a running state without a toggle.
class TransportIconButton : public juce::Button
{
public:
    enum Kind
    {
        rewind10s = 0,
        reverseScrub = 1,
        play = 2,
        stop = 3,
        fastForward2x = 4,
        forward10s = 5,
        record = 6,
        enableLoop = 7
    };

    TransportIconButton (const juce::String& name, int kind, juce::Colour accentColour);

    void setLit (bool shouldBeLit);

    int kind;
    juce::Colour accentColour;
    bool lit = false;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    void paintGlyph (juce::Graphics&, juce::Colour glyphColour) const;
};
} // namespace acestep_ui
