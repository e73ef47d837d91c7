/*
 * Paints the program's logo, a dark tile with cyan dots, an orange glow and a white waveform.
 * paintDesign works in fixed coordinates, and paintProgramMark maps that square onto the requested
 * box.
 */
#include "ui/ProgramMark.h"

namespace acestep_ui
{
namespace
{
// The design's own square; every figure below is in its coordinates.
const juce::Rectangle<float> designBox (18.0f, 16.0f, 56.0f, 56.0f);

void paintDesign (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff0b0f17));
    g.fillRoundedRectangle (designBox, 12.0f);
    g.setColour (juce::Colour (0xff263042));
    g.drawRoundedRectangle (designBox, 12.0f, 1.5f);

    g.setColour (juce::Colour (0xff22d3ee));
    const int dots[][2] { { 26, 36 }, { 30, 32 }, { 34, 34 }, { 30, 42 }, { 34, 40 }, { 38, 38 }, { 34, 48 }, { 38, 44 }, { 38, 50 } };
    for (const auto& dot : dots)
        g.fillRect (dot[0], dot[1], 3, 3);

    const juce::Colour orange (0xffff7a18);
    // The glow fades to nothing 10 units from its centre at (44, 44).
    g.setGradientFill (juce::ColourGradient (orange, 44.0f, 44.0f, orange.withAlpha ((juce::uint8) 0), 54.0f, 44.0f, true));
    g.fillEllipse (36.0f, 34.0f, 18.0f, 20.0f);

    const float amplitudes[] { 3.0f, 9.0f, 4.0f, 15.0f, 7.0f, 12.0f, 5.0f, 2.0f, 0.5f };
    juce::Path wave;
    wave.startNewSubPath (45.0f, 44.0f);
    // Traces the upper edge left to right, then the mirrored lower edge back, around y = 44. Entry
    // 3 gives x = 53.4 and a height from 29 to 59. Both loops must match the array's nine entries.
    for (int i = 0; i <= 8; ++i)
        wave.lineTo (45.0f + 2.8f * (float) i, 44.0f - amplitudes[i]);
    for (int i = 8; i >= 0; --i)
        wave.lineTo (45.0f + 2.8f * (float) i, 44.0f + amplitudes[i]);
    wave.closeSubPath();
    g.setColour (juce::Colours::white);
    g.fillPath (wave);
}
} // namespace

void paintProgramMark (juce::Graphics& g, juce::Rectangle<float> box)
{
    if (box == designBox)
    {
        paintDesign (g);
        return;
    }
    // Restores the caller's transform on return.
    juce::Graphics::ScopedSaveState saved (g);
    // Moves the design's corner to the origin before scaling, so the offset is not scaled too. For
    // a 28 by 28 box at (0, 0) the centre (46, 44) lands on (14, 14). A box that is not square
    // stretches the mark.
    g.addTransform (juce::AffineTransform::translation (-designBox.getX(), -designBox.getY())
                        .scaled (box.getWidth() / designBox.getWidth(), box.getHeight() / designBox.getHeight())
                        .translated (box.getX(), box.getY()));
    paintDesign (g);
}
} // namespace acestep_ui
