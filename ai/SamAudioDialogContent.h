#pragma once

#include "ai/AiWorkflowParams.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The separation dialog: the prompt naming the target sound, which stems to keep, and an advanced
// section (time-span anchors, model size, lite mode) whose values count only while it is open.
class SamAudioDialogContent final : public juce::Component
{
public:
    SamAudioDialogContent (SamAudioParams, const juce::String& sourceLabel, std::function<void (const SamAudioParams&)> onSeparate);
    ~SamAudioDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // "Loop (4.00 s)", the length at least 0.1 s.
    static juce::String sourceLabelFor (const juce::String& clipName, double lengthSeconds);

    bool isAdvancedShown() const noexcept { return showAdvanced; }

    juce::Label header, promptCaption, stemsCaption, spansCaption, modelCaption;
    juce::TextEditor promptEditor, spansEditor;
    juce::ComboBox stemsBox, modelBox;
    juce::TextButton advancedButton;
    juce::ToggleButton liteToggle { "bfloat16 Lite Mode (Lower VRAM)" };
    juce::TextButton separateButton { "Separate Audio" }, cancelButton { "Cancel" };

private:
    void applyAdvancedState();
    void separate();

    SamAudioParams params;
    std::function<void (const SamAudioParams&)> completion;
    bool showAdvanced = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamAudioDialogContent)
};
