#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The strip's pan control: a horizontal line with a marker, dragged left and right, centred by a
// double-click, with an editable value below. Reports values through onValueChange only.
class HorizontalLinePanSlider final : public juce::Component, public juce::SettableTooltipClient
{
public:
    std::function<void (float)> onValueChange;

    HorizontalLinePanSlider();
    ~HorizontalLinePanSlider() override;

    void setPan (float);
    float getPan() const noexcept { return pan; }
    void updateValueLabel();
    juce::Label& getValueLabel() noexcept { return panValueLabel; }
    // What typing into the value does: "C" or "0" centre, a number is limited to -1..1.
    static float panFromText (const juce::String&);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void setFromX (int x);
    void changeTo (float);

    float pan = 0.0f;
    juce::Label panValueLabel;
};
