#pragma once

#include "ai/AiWorkflowParams.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The MIDI generation and variation dialog: instrument preset, prompt, bars, key, scale, rhythm feel,
// snap, variation strength (Vary mode only) and an advanced section (local model file, sampling
// values) whose values count only while it is open. It edits its own copy of the record; the
// remembered record changes only through the confirm callback.
class GenerateMidiDialogContent final : public juce::Component
{
public:
    GenerateMidiDialogContent (GenerateMidiParams, const juce::String& clipName, std::function<void (const GenerateMidiParams&)> onConfirm);
    ~GenerateMidiDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Preset keys and rhythm feels to combo item ids and back (unknown keys give the first item, "auto").
    static int presetIdForKey (const juce::String& key);
    static juce::String presetKeyForId (int id);
    static juce::String presetDescriptionForKey (const juce::String& key);
    static int rhythmIdForValue (const juce::String& value);
    static juce::String rhythmValueForId (int id);

    // Bars covered by a time range (a bar is four beats), rounded and clamped to 1..64.
    static int barsForRange (double startSeconds, double endSeconds, double bpm);
    // Typed texts read the way the job expects: bars 1..64; max tokens 0 (auto) or 512..32768.
    static int barsFromText (const juce::String&);
    static int maxTokensFromText (const juce::String&);

    bool isAdvancedShown() const noexcept { return advancedShown; }
    const GenerateMidiParams& getParams() const noexcept { return params; }

    juce::Label header, presetCaption, presetDescription, promptCaption, barsCaption, rootCaption, scaleCaption,
        rhythmCaption, strengthCaption, modelCaption, modelPathLabel, temperatureCaption, deltaCaption, maxTokensCaption;
    juce::ComboBox presetBox, rhythmBox;
    juce::TextEditor promptEditor, barsEditor, rootEditor, scaleEditor, temperatureEditor, deltaEditor, maxTokensEditor;
    juce::ToggleButton snapToggle { "Snap to Scale" };
    juce::Slider strengthSlider;
    juce::TextButton advancedButton, browseButton { "Browse..." }, confirmButton, cancelButton { "Cancel" };

    // What a usable choice from the model chooser does (also the chooser's own callback).
    void modelChosen (const juce::File&);
    void confirm();

private:
    void addCaption (juce::Label&, const juce::String& text);
    void updatePresetInfo (bool initialising);
    void updateAdvancedVisibility();
    void toggleAdvanced();
    void browseModel();
    void cancel();

    GenerateMidiParams params;
    std::function<void (const GenerateMidiParams&)> completion;
    bool advancedShown = false;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenerateMidiDialogContent)
};
