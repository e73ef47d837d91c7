#pragma once

#include "ai/AiWorkflowParams.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The Cover dialog: the source clip, a style prompt, lyrics, the cover strength, LoRA, model, decoder,
// seed and the planner switch. Controls are public so that tests can drive them.
class CoverAudioDialogContent final : public juce::Component
{
public:
    using OkCallback = std::function<void (const CoverAudioParams&)>;

    CoverAudioDialogContent (CoverAudioParams params, const juce::String& sourceText, OkCallback onOk);
    ~CoverAudioDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void takeLoraFile (const juce::File&);
    void confirm();

    // "Verse (12.50 s)", with " - MIDI will render to Audio first)" for a MIDI clip.
    static juce::String sourceTextFor (const juce::String& clipName, double lengthSeconds, bool isMidi);

    CoverAudioParams params;
    OkCallback onOk;

    juce::Label sourceLabel;
    juce::Label promptCaption, lyricsCaption, strengthCaption, loraCaption, loraFileLabel, loraStrengthCaption;
    juce::Label checkpointCaption, vaeCaption, seedCaption;
    juce::TextEditor promptEditor, lyricsEditor, seedEditor;
    juce::Slider strengthSlider, loraStrengthSlider;
    juce::TextButton loraBrowseButton { "Browse..." }, loraClearButton { "Clear" };
    juce::ComboBox checkpointBox, vaeBox;
    juce::ToggleButton bypassLmToggle { "Bypass LM Planner (No LM - Lock Project BPM)" };
    juce::TextButton coverButton { "Cover Audio" }, cancelButton { "Cancel" };
    std::unique_ptr<juce::FileChooser> chooser;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CoverAudioDialogContent)
};
