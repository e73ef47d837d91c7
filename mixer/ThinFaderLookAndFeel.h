#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The channel fader's look: a thin track with scale ticks, a 0 dB mark, a level fill and a small cap.
// One instance serves every strip; strips reset their fader's look before they go.
class ThinFaderLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    static ThinFaderLookAndFeel& getInstance();

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
};
