#pragma once

#include "ai/AiWorkflowParams.h"
#include "engine/DawEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The Generate Audio dialog: task, prompt, lyrics, context track, guide sample, LoRA, model, decoder,
// seed, planner switch and an advanced sampler section. Its controls are public so that tests can
// drive them as a user would.
class GenerateAudioDialogContent final : public juce::Component
{
public:
    using OkCallback = std::function<void (const GenerateAudioParams&)>;

    GenerateAudioDialogContent (DawEngine& engine, GenerateAudioParams params, DawEngine::AudioTrack* track, OkCallback onOk);
    ~GenerateAudioDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // A guide or LoRA file the chooser returned; ignored unless it names an existing file.
    void takeGuideFile (const juce::File&);
    void takeLoraFile (const juce::File&);
    // Reads the controls into the record, calls onOk with it and closes the dialog (result 1).
    void confirm();

    const GenerateAudioParams& getParams() const noexcept { return params; }

    DawEngine& engine;
    GenerateAudioParams params;
    OkCallback onOk;
    bool advancedShown = false;

    juce::Label promptCaption, lyricsCaption, taskModeCaption, contextCaption, guideCaption;
    juce::Label guideFileLabel;
    juce::Label loraCaption;
    juce::Label loraFileLabel;
    juce::Label checkpointCaption, vaeCaption, seedCaption;
    juce::TextEditor promptEditor, lyricsEditor, seedEditor;
    juce::ComboBox taskModeBox, contextBox, checkpointBox, vaeBox;
    juce::ToggleButton bypassLmToggle { "Bypass LM Planner (No LM - Lock Project BPM)" };
    juce::Slider loraStrengthSlider;
    juce::TextButton guideBrowseButton { "Browse..." }, guideClearButton { "Clear" };
    juce::TextButton loraBrowseButton { "Browse..." }, loraClearButton { "Clear" };
    juce::TextButton advancedButton;
    juce::Label stepsCaption, methodCaption, shiftCaption, cfgCaption, cfgIntervalCaption, timestepsCaption;
    juce::TextEditor stepsEditor, shiftEditor, cfgEditor, cfgStartEditor, cfgEndEditor, timestepsEditor;
    juce::ComboBox methodBox;
    juce::ToggleButton useAdgToggle { "Use ADG" };
    juce::TextButton generateButton { "Generate Audio" }, cancelButton { "Cancel" };
    std::unique_ptr<juce::FileChooser> chooser;

    static constexpr const char* noGuideText = "None (uses Context Track)";

private:
    void buildControls (DawEngine::AudioTrack* track);
    void applyRecommendedSampler();
    void showAdvancedSection (bool shown);
    bool qualityModelChosen() const;
    juce::String chosenCheckpointName() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenerateAudioDialogContent)
};
