/*
 * Builds the swing settings form, lays it out and reports its values once. The constructor fills
 * both sliders from the caller's percentages; the preset buttons only move the swing slider, so
 * nothing leaves the form until Apply passes both slider values to the callback. Apply and Cancel
 * both end in closeDialog, which dismisses the window that launchThemedDialog put around the form.
 */
#include "ui/SwingQuantizeDialog.h"

#include "ui/Palette.h"
#include "ui/ThemedDialog.h"

namespace acestep_ui
{
namespace
{
void styleLabel (juce::Component& parent, juce::Label& label, const juce::String& text, bool bold)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (bold ? 11.5f : 10.5f, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, bold ? palette::text : palette::muted);
    parent.addAndMakeVisible (label);
}

// The range must be set before the value, because a slider constrains a new value to its current
// range and step. Out-of-range input is clamped, so 120 starts at 100.
void styleSlider (juce::Component& parent, juce::Slider& slider, double step, double value, double doubleClickValue)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 22);
    slider.setRange (0.0, 100.0, step);
    slider.setValue (juce::jlimit (0.0, 100.0, value), juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, doubleClickValue);
    slider.setTextValueSuffix (" %");
    parent.addAndMakeVisible (slider);
}
} // namespace

SwingDialogContent::SwingDialogContent (double swing, double strength, ApplyCallback callback) : onApply (std::move (callback))
{
    styleLabel (*this, titleLabel, "Quantize Swing & Strength Settings", true);
    // Has to follow styleLabel, which would otherwise overwrite the accent with the plain text
    // colour.
    titleLabel.setColour (juce::Label::textColourId, palette::accent);
    styleLabel (*this, swingLabel, "Swing Amount (0% = Straight, 66.7% = Triplet 2:1, 100% = Dotted 3:1):", false);
    styleLabel (*this, strengthLabel, "Swing Strength (0% = Off, 100% = Full Swing Intensity):", false);

    styleSlider (*this, swingSlider, 0.5, swing, 0.0);
    styleSlider (*this, strengthSlider, 1.0, strength, 100.0);

    // Presets must be multiples of the swing slider's 0.5 step: 66.7 would snap to 66.5, hence the
    // triplet value.
    const std::pair<juce::TextButton*, double> presets[] = { { &straightButton, 0.0 }, { &lightButton, 50.0 }, { &tripletButton, 66.5 },
                                                             { &heavyButton, 85.0 } };
    for (auto [button, value] : presets)
    {
        // The init-capture copies the number, since a structured binding cannot be captured
        // directly before C++20.
        button->onClick = [this, value = value] { swingSlider.setValue (value, juce::sendNotificationSync); };
        addAndMakeVisible (button);
    }

    applyButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x5222d3ee));
    applyButton.onClick = [this] { apply(); };
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (applyButton);
    addAndMakeVisible (cancelButton);

    setSize (450, 212);
}

SwingDialogContent::~SwingDialogContent() = default;

void SwingDialogContent::apply()
{
    // The callback runs while the form still exists, so the sliders can be read; an empty callback
    // just closes the dialog.
    if (onApply)
        onApply (swingSlider.getValue(), strengthSlider.getValue());
    closeDialog (1);
}

void SwingDialogContent::cancel()
{
    closeDialog (0);
}

void SwingDialogContent::closeDialog (int result)
{
    // Does nothing when the form is not inside a DialogWindow.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (result);
}

void SwingDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (palette::windowBackground);
}

void SwingDialogContent::resized()
{
    auto area = getLocalBounds().reduced (14);
    titleLabel.setBounds (area.removeFromTop (20));
    area.removeFromTop (8);
    swingLabel.setBounds (area.removeFromTop (16));
    swingSlider.setBounds (area.removeFromTop (24));
    area.removeFromTop (6);

    auto row = area.removeFromTop (22);
    // Three 6 px gaps are taken off first: at 450 px wide the row is 422, so each button gets (422
    // - 18) / 4 = 101. The last button takes what is left, including any rounding remainder.
    const auto width = (row.getWidth() - 18) / 4;
    for (auto* button : { &straightButton, &lightButton, &tripletButton })
    {
        button->setBounds (row.removeFromLeft (width));
        row.removeFromLeft (6);
    }
    heavyButton.setBounds (row);

    area.removeFromTop (10);
    strengthLabel.setBounds (area.removeFromTop (16));
    strengthSlider.setBounds (area.removeFromTop (24));

    area.removeFromTop (12);
    // At the set height of 212 only 26 px remain here, so the buttons become 26 high rather than
    // 28.
    auto buttons = area.removeFromBottom (juce::jmin (area.getHeight(), 28));
    applyButton.setBounds (buttons.removeFromRight (92));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (76));
}

void showSwingQuantizeSettingsDialog (double swing, double strength, juce::Component* parent, SwingDialogContent::ApplyCallback onApply)
{
    launchThemedDialog ("Quantize / Swing Settings", new SwingDialogContent (swing, strength, std::move (onApply)), parent);
}
} // namespace acestep_ui
