/*
 * Turns mouse and text input into a pan value from -1 to 1 and draws it as a marker on a line.
 * Dragging, double-clicking and typing all end in changeTo, which stores the value, refreshes the
 * label and then calls onValueChange. setPan stores and redraws without that callback, so an owner
 * can push a value in without getting it back.
 */
#include "mixer/HorizontalLinePanSlider.h"

#include <cmath>

HorizontalLinePanSlider::HorizontalLinePanSlider()
{
    setTooltip ("Stereo Pan: Drag left/right, double-click to center, or click value to type (-1.00 to +1.00)");
    panValueLabel.setJustificationType (juce::Justification::centred);
    panValueLabel.setFont (juce::Font (9.5f));
    panValueLabel.setColour (juce::Label::textColourId, juce::Colour (0xff8b93a7));
    panValueLabel.setEditable (true, false, false);
    // changeTo rewrites the label without notification, so turning a typed "2" into "1.00" does
    // not run this handler again.
    panValueLabel.onTextChange = [this] { changeTo (panFromText (panValueLabel.getText())); };
    addAndMakeVisible (panValueLabel);
    updateValueLabel();
}

HorizontalLinePanSlider::~HorizontalLinePanSlider() = default;

float HorizontalLinePanSlider::panFromText (const juce::String& typed)
{
    const auto text = typed.trim();
    if (text.equalsIgnoreCase ("C") || text == "0")
        return 0.0f;
    // Text that does not begin with a number reads as 0 and therefore centres the pan.
    return juce::jlimit (-1.0f, 1.0f, text.getFloatValue());
}

void HorizontalLinePanSlider::setPan (float value)
{
    pan = juce::jlimit (-1.0f, 1.0f, value);
    updateValueLabel();
    repaint();
}

void HorizontalLinePanSlider::updateValueLabel()
{
    panValueLabel.setText (std::abs (pan) < 0.005f ? juce::String ("C (0.00)") : juce::String (pan, 2), juce::dontSendNotification);
}

void HorizontalLinePanSlider::changeTo (float value)
{
    pan = juce::jlimit (-1.0f, 1.0f, value);
    updateValueLabel();
    // The new value is already stored here, so getPan agrees with the argument inside the
    // callback.
    if (onValueChange)
        onValueChange (pan);
    repaint();
}

void HorizontalLinePanSlider::setFromX (int x)
{
    // At width 128 the track runs from x 14 to 114, so x 64 gives t = 0.5 and pan 0. The jmax
    // keeps the divisor at 10 or more in a narrow component.
    const auto t = juce::jlimit (0.0f, 1.0f, (float) (x - 14) / (float) (juce::jmax (getWidth() - 14, 24) - 14));
    auto value = 2.0f * t - 1.0f;
    // Snaps to an exact centre: t = 0.51 gives 0.02, which becomes 0.
    if (std::abs (value) < 0.03f)
        value = 0.0f;
    changeTo (value);
}

void HorizontalLinePanSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.y <= 15)
        setFromX (e.x);
}

void HorizontalLinePanSlider::mouseDrag (const juce::MouseEvent& e)
{
    // There is no height check as in mouseDown, so a drag goes on when the pointer leaves the
    // line.
    setFromX (e.x);
}

void HorizontalLinePanSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    changeTo (0.0f);
}

void HorizontalLinePanSlider::resized()
{
    const auto lineArea = juce::jmin (getHeight(), 14);
    panValueLabel.setBounds (0, lineArea, getWidth(), getHeight() - lineArea);
}

void HorizontalLinePanSlider::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto lw = juce::jmin (w, 12), rw = juce::jmin (w - lw, 12), mid = w - lw - rw, lh = juce::jmin (h, 14);
    const auto y = (float) (lh / 2);

    g.setFont (juce::Font (9.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xff8b93a7));
    g.drawText ("L", 0, 0, lw, lh, juce::Justification::centred, false);
    g.drawText ("R", lw + mid, 0, rw, lh, juce::Justification::centred, false);

    const auto lineStart = (float) lw + 2.0f, lineEnd = (float) (lw + mid) - 2.0f;
    g.setColour (juce::Colour (0xff3b4254));
    g.drawLine (lineStart, y, lineEnd, y, 1.5f);

    const auto cx = (lineStart + lineEnd) / 2.0f;
    g.setColour (juce::Colour (0x738b93a7));
    g.drawLine (cx, y - 3.0f, cx, y + 3.0f, 1.0f);

    // Maps -1..1 onto the line: pan 0.5 lands three quarters of the way along.
    const auto px = (pan + 1.0f) / 2.0f * (lineEnd - lineStart) + lineStart;
    g.setColour (juce::Colour (std::abs (pan) < 0.01f ? 0xff22d3ee : 0xfff59e0b));
    g.drawLine (px, y - 5.5f, px, y + 5.5f, 2.2f);
}
