#pragma once

#include "analysis/AudioToMidiConverter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small dialog that sets up one audio-to-MIDI conversion: transcription mode, sensitivity,
// quantize grid, voices and minimum note length. It keeps no memory: every opening starts from the
// defaults. Convert hands the options to the confirm callback and closes the dialog.
class AudioToMidiDialogContent final : public juce::Component
{
public:
    using Options = tolvan::AudioToMidiConverter::Options;

    AudioToMidiDialogContent (const juce::String& clipLabel, std::function<void (const Options&)> onConfirm);
    ~AudioToMidiDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The header's text for a clip: "Loop (4.00 s)".
    static juce::String clipLabelFor (const juce::String& clipName, double lengthOnTimeline);

    // The options the controls describe (the clip's tempo, range and direction left at their defaults).
    Options currentOptions() const;

    juce::Label header, modeCaption, sensitivityCaption, gridCaption, voicesCaption, lengthCaption;
    juce::ComboBox modeBox, gridBox;
    juce::Slider sensitivitySlider, voicesSlider, lengthSlider;
    juce::TextButton convertButton { "Convert to MIDI" }, cancelButton { "Cancel" };

private:
    void addCaption (juce::Label&, const juce::String& text);
    void confirm();
    void cancel();
    void onModeChanged();

    std::function<void (const Options&)> confirmCallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioToMidiDialogContent)
};
