#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace acestep_ui
{
// The swing and quantize settings: swing amount and swing strength in percent. The dialog never
// touches the engine: Apply hands both values to the caller, which stores them.
class SwingDialogContent final : public juce::Component
{
public:
    using ApplyCallback = std::function<void (double swing, double strength)>;

    SwingDialogContent (double swing, double strength, ApplyCallback onApply);
    ~SwingDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void apply();
    void cancel();

    juce::Label titleLabel, swingLabel, strengthLabel;
    juce::Slider swingSlider, strengthSlider;
    juce::TextButton straightButton { "Straight 0%" }, lightButton { "Light 50%" }, tripletButton { "Triplet 66.5%" },
        heavyButton { "Heavy 85%" };
    juce::TextButton applyButton { "Apply" }, cancelButton { "Cancel" };

private:
    void closeDialog (int result);

    ApplyCallback onApply;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwingDialogContent)
};

// Opens the modal "Quantize / Swing Settings" dialog centred on parent and returns at once; onApply
// runs only when the user presses Apply.
void showSwingQuantizeSettingsDialog (double swing, double strength, juce::Component* parent, SwingDialogContent::ApplyCallback onApply);
} // namespace acestep_ui
