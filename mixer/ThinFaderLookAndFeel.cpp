/*
 * Paints a vertical fader from the slider's own value-to-position mapping, so the track, ticks and
 * unity mark agree with the thumb's travel. Drawing goes from back to front: track, dB ticks,
 * unity mark, level fill, then the cap. The class adds no fields and works only from the slider
 * passed in, which is what lets one shared instance paint many faders.
 */
#include "mixer/ThinFaderLookAndFeel.h"

#include <cmath>

ThinFaderLookAndFeel& ThinFaderLookAndFeel::getInstance()
{
    // Made on first use and destroyed at program exit, after every strip has let go of it.
    static ThinFaderLookAndFeel instance;
    return instance;
}

void ThinFaderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical)
        return;

    const auto cx = (float) x + (float) width / 2.0f;
    auto top = (float) slider.getPositionOfValue (slider.getMaximum());
    auto bottom = (float) slider.getPositionOfValue (slider.getMinimum());
    // Without usable travel the track falls back to the given area, inset by 6 px: y 0 and height
    // 100 give 6 to 94.
    if (bottom <= top + 2.0f)
    {
        top = (float) y + 6.0f;
        bottom = (float) (y + height) - 6.0f;
    }
    const auto trackHeight = juce::jmax (bottom - top, 4.0f);

    g.setColour (juce::Colour (0xff090a0d));
    g.fillRoundedRectangle (cx - 2.0f, top, 4.0f, trackHeight, 2.0f);
    g.setColour (juce::Colour (0xff262a35));
    g.drawRoundedRectangle (cx - 2.0f, top, 4.0f, trackHeight, 2.0f, 1.0f);

    // A width of 30 gives 13 px for the unity mark and 0.56 * 13 = 7.28 px for the other ticks.
    const auto tickLength = juce::jlimit (8.0f, 18.0f, (float) width / 2.0f - 2.0f);
    const auto shortTick = juce::jmin (0.56f * tickLength, 10.0f);
    // Values outside the slider's range are clamped to its ends before they are mapped.
    const auto positionOf = [&slider] (double dB)
    { return (float) slider.getPositionOfValue (juce::jlimit (slider.getMinimum(), slider.getMaximum(), dB)); };

    g.setColour (juce::Colour (0x528b93a7));
    for (auto dB : { 12.0, 6.0, -6.0, -12.0, -18.0, -24.0, -32.0, -40.0, -48.0, -56.0 })
    {
        const auto py = positionOf (dB);
        if (py < top - 1.0f || py > bottom + 1.0f)
            continue;
        g.drawLine (cx - shortTick, py, cx - 4.5f, py, 1.0f);
        g.drawLine (cx + 4.5f, py, cx + shortTick, py, 1.0f);
    }

    const auto value = slider.getValue();
    const auto unityY = positionOf (0.0);
    g.setColour (juce::Colour (std::abs (value) <= 0.05 ? 0xff22d3ee : 0xbff1f5f9));
    g.drawLine (cx - tickLength, unityY, cx - 4.0f, unityY, 1.6f);
    g.drawLine (cx + 4.0f, unityY, cx + tickLength, unityY, 1.6f);

    // Within 0.05 dB of zero counts as unity; only above that do the fill and the cap line change
    // colour.
    const bool boosted = value > 0.05;
    const auto ty = juce::jlimit (top, bottom, sliderPos);
    g.setColour (juce::Colour (boosted ? 0xa6ff7a18 : 0xa622d3ee));
    g.fillRoundedRectangle (cx - 1.25f, ty, 2.5f, juce::jmax (bottom - ty, 0.0f), 1.25f);

    const auto capWidth = juce::jmin ((float) width - 6.0f, 26.0f);
    const auto capX = cx - capWidth / 2.0f;
    // The cap is 10 px tall and centred on the level, hence the 5.
    const auto capY = ty - 5.0f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c4252), capX, capY, juce::Colour (0xff1e222c), capX, capY + 10.0f, false));
    g.fillRoundedRectangle (capX, capY, capWidth, 10.0f, 2.5f);
    if (capX + capWidth - 2.0f > capX + 2.0f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x24));
        g.fillRect (capX + 2.0f, std::floor (capY + 1.0f), capWidth - 4.0f, 1.0f);
    }
    g.setColour (juce::Colour (0xff3b4254));
    g.drawRoundedRectangle (capX, capY, capWidth, 10.0f, 2.5f, 1.0f);
    g.setColour (juce::Colour (boosted ? 0xffff7a18 : 0xff22d3ee));
    g.drawLine (capX + 3.0f, ty, capX + capWidth - 3.0f, ty, 1.4f);
}
