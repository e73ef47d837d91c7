#pragma once

#include "ai/AiWorkflowParams.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// One context source the Lego dialog offers.
struct LegoSourceOption
{
    int kind = 0; // 0 master output, 1 submix group, 2 channel
    audio_engine::EditItemID trackId;
    juce::String label;
};

// The Lego dialog: target length, context source, stem, prompt, lyrics, LoRA, base model, decoder,
// steps, CFG and seed. Controls are public so that tests can drive them.
class LegoAudioDialogContent final : public juce::Component
{
public:
    using OkCallback = std::function<void (const LegoAudioParams&)>;

    LegoAudioDialogContent (LegoAudioParams params, std::vector<LegoSourceOption> sources, int initialSource,
                            const juce::String& clipText, const juce::String& rangeText, OkCallback onOk);
    ~LegoAudioDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void takeLoraFile (const juce::File&);
    void confirm();

    LegoAudioParams params;
    std::vector<LegoSourceOption> sources;
    OkCallback onOk;

    juce::Label introLabel;
    juce::Label targetCaption, sourceCaption, stemCaption, promptCaption, lyricsCaption, loraCaption, loraFileLabel;
    juce::Label modelCaption, vaeCaption, stepsCaption, cfgCaption, seedCaption;
    juce::ComboBox targetBox, sourceBox, stemBox, modelBox, vaeBox;
    juce::TextEditor promptEditor, lyricsEditor, stepsEditor, cfgEditor, seedEditor;
    juce::Slider loraStrengthSlider;
    juce::TextButton loraBrowseButton { "Browse..." }, loraClearButton { "Clear" };
    juce::TextButton runButton { "Resample & Run Lego" }, cancelButton { "Cancel" };
    std::unique_ptr<juce::FileChooser> chooser;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LegoAudioDialogContent)
};
