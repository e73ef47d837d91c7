/*
 * Edits one CoverAudioParams. The constructor shows the given values in the controls, and params
 * then stays unchanged until the Cover button is pressed, except for the LoRA path, which browsing
 * and clearing write at once. confirm reads the other controls back, sets steps and CFG to suit
 * the chosen checkpoint, hands params to onOk and closes; Cancel closes without calling it.
 */
#include "ai/CoverAudioDialogContent.h"

#include "ai/AiDialogParts.h"
#include "ai/AudioWorkflowRules.h"

namespace
{
// Paired by index with checkpointNames; row i has box id i + 1. Adding, moving or removing a row
// means changing the names too, along with the count of 7 in the constructor and confirm and the
// turbo ids 4 and 7.
const char* const checkpointItems[] = {
    "Auto (Hardware-Aware SFT, CFG 7.0)",
    "acestep-v15-xl-sft (12GB+ VRAM, 50 steps, CFG 7.0)",
    "acestep-v15-xl-base (12GB+ VRAM, 50 steps, CFG 7.0)",
    "acestep-v15-xl-turbo (12GB+ VRAM, 8 steps, no CFG)",
    "acestep-v15-sft (8GB VRAM Friendly, 50 steps, CFG 7.0)",
    "acestep-v15-base (8GB VRAM Friendly, 50 steps, CFG 7.0)",
    "acestep-v15-turbo (8GB VRAM Friendly, 8 steps, no CFG)",
};
const char* const checkpointNames[] = {
    "auto", "acestep-v15-xl-sft", "acestep-v15-xl-base", "acestep-v15-xl-turbo", "acestep-v15-sft", "acestep-v15-base", "acestep-v15-turbo",
};
} // namespace

juce::String CoverAudioDialogContent::sourceTextFor (const juce::String& clipName, double lengthSeconds, bool isMidi)
{
    // Both endings close the bracket: a 4 s MIDI clip named Loop gives "Loop (4.00 s - MIDI will
    // render to Audio first)". Lengths under 0.1 show as 0.10.
    return clipName + " (" + ai_workflow_rules::secondsText (juce::jmax (0.1, lengthSeconds)) + " s"
           + (isMidi ? " - MIDI will render to Audio first)" : ")");
}

CoverAudioDialogContent::CoverAudioDialogContent (CoverAudioParams p, const juce::String& sourceText, OkCallback ok)
    : params (std::move (p)), onOk (std::move (ok))
{
    using namespace ai_dialogs;
    sourceLabel.setText ("Source Clip: " + sourceText, juce::dontSendNotification);
    sourceLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    sourceLabel.setColour (juce::Label::textColourId, juce::Colour (0xff22d3ee));

    makeCaption (promptCaption, "Cover Style / Prompt (BPM auto-prepended):");
    makeCaption (lyricsCaption, "Lyrics (optional):");
    makeCaption (strengthCaption, "Cover Strength (0.00 = Minimal Alteration, 1.00 = Full Re-interpretation):");
    makeCaption (loraCaption, "LoRA Adapter:");
    makeCaption (loraStrengthCaption, "LoRA Strength (separate from Cover Strength):");
    makeCaption (checkpointCaption, "Model Checkpoint:");
    makeCaption (vaeCaption, "VAE:");
    makeCaption (seedCaption, "Seed (-1 = Random):");

    makeMultiLineEditor (promptEditor, params.prompt);
    makeMultiLineEditor (lyricsEditor, params.lyrics);
    makeStrengthSlider (strengthSlider, 1.0, 0.01, params.coverStrength, 52, 22);
    // A double-click resets to this fixed value, not to the one the dialog opened with.
    strengthSlider.setDoubleClickReturnValue (true, 0.7);
    makeFileLabel (loraFileLabel, params.loraPath.isNotEmpty() ? fileNameOf (params.loraPath) : juce::String ("None"));
    makeStrengthSlider (loraStrengthSlider, 1.5, 0.05, params.loraStrength, 52, 22);
    loraStrengthSlider.setDoubleClickReturnValue (true, 1.0);

    for (int i = 0; i < 7; ++i)
        checkpointBox.addItem (checkpointItems[i], i + 1);
    // Opens on Auto without consulting params.checkpoint, which confirm overwrites from this box.
    checkpointBox.setSelectedId (1, juce::dontSendNotification);
    vaeBox.addItem ("BrannicVAE (Enhanced Highs)", 1);
    vaeBox.addItem ("Official VAE (Standard)", 2);
    // Only "official", in any case, selects the second item; any other name shows BrannicVAE, and
    // confirm then stores that.
    vaeBox.setSelectedId (params.vae.equalsIgnoreCase ("official") ? 2 : 1, juce::dontSendNotification);
    vaeBox.setTooltip ("Hot-swap audio VAE decoder (BrannicVAE = crisper air/transients, Official = standard ACE-Step VAE)");
    // The seed is edited as text and read back by readSeedText, which also turns an emptied field
    // into -1.
    seedEditor.setText (juce::String (params.seed), false);
    bypassLmToggle.setToggleState (params.bypassLmPlanner, juce::dontSendNotification);
    bypassLmToggle.setTooltip ("Bypass the 5Hz LM blueprint planner (No LM) so your exact DAW BPM is locked");
    coverButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x59a78bfa));

    // A control missing from this list would still get bounds in resized but would never appear.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &sourceLabel, &promptCaption, &promptEditor, &lyricsCaption, &lyricsEditor, &strengthCaption, &strengthSlider,
             &loraCaption, &loraFileLabel, &loraBrowseButton, &loraClearButton, &loraStrengthCaption, &loraStrengthSlider,
             &checkpointCaption, &checkpointBox, &vaeCaption, &vaeBox, &seedCaption, &seedEditor, &bypassLmToggle, &coverButton,
             &cancelButton })
        addAndMakeVisible (c);

    loraBrowseButton.onClick = [this]
    { chooseFile (chooser, loraChooserTitle, loraPatterns, [this] (const juce::File& f) { takeLoraFile (f); }); };
    loraClearButton.onClick = [this]
    {
        params.loraPath.clear();
        loraFileLabel.setText ("None", juce::dontSendNotification);
    };
    coverButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { closeDialog (*this, 0); };

    // Comes last because the size change runs resized, which places the children set up above.
    setSize (560, 468);
}

CoverAudioDialogContent::~CoverAudioDialogContent() = default;

// Keeps the full path but shows only the file name. A choice that isUsableChoice refuses leaves
// the earlier adapter in place.
void CoverAudioDialogContent::takeLoraFile (const juce::File& file)
{
    if (! ai_dialogs::isUsableChoice (file))
        return;
    params.loraPath = file.getFullPathName();
    loraFileLabel.setText (file.getFileName(), juce::dontSendNotification);
}

void CoverAudioDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (ai_dialogs::background);
}

void CoverAudioDialogContent::resized()
{
    auto area = getLocalBounds().reduced (14);
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    sourceLabel.setBounds (take (20));
    take (6);
    promptCaption.setBounds (take (18));
    promptEditor.setBounds (take (52));
    take (8);
    lyricsCaption.setBounds (take (18));
    lyricsEditor.setBounds (take (44));
    take (8);
    strengthCaption.setBounds (take (18));
    strengthSlider.setBounds (take (24));
    take (10);
    loraCaption.setBounds (take (18));
    ai_dialogs::layoutFileRow (take (24), loraFileLabel, loraBrowseButton, loraClearButton);
    take (6);
    loraStrengthCaption.setBounds (take (18));
    loraStrengthSlider.setBounds (take (24));
    take (10);
    ai_dialogs::layoutModelRow (take (44), checkpointCaption, checkpointBox, vaeCaption, vaeBox, seedCaption, seedEditor);
    take (6);
    bypassLmToggle.setBounds (take (22));

    // The buttons are cut from the bottom, not placed after the last row. At 560 x 468 the inset
    // area is 440 high and the rows and gaps use 398, so a button row of 30 leaves 12 between.
    auto buttons = area.removeFromBottom (juce::jmin (30, area.getHeight()));
    coverButton.setBounds (buttons.removeFromRight (130));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (84));
}

void CoverAudioDialogContent::confirm()
{
    params.prompt = promptEditor.getText();
    params.lyrics = lyricsEditor.getText();
    params.coverStrength = strengthSlider.getValue();
    params.loraStrength = loraStrengthSlider.getValue();
    params.bypassLmPlanner = bypassLmToggle.getToggleState();
    params.seed = ai_workflow_rules::readSeedText (seedEditor.getText());

    const int id = checkpointBox.getSelectedId();
    // An id outside 1 to 7, such as 0 when nothing is selected, falls back to the large SFT model.
    // The Auto item is stored as the plain name "auto", which chooseCoverModel knows how to
    // resolve.
    params.checkpoint = id >= 1 && id <= 7 ? checkpointNames[id - 1] : "acestep-v15-xl-sft";
    params.vae = vaeBox.getSelectedId() == 2 ? "official" : "brannicvae";
    // Only the two turbo items run 8 steps with CFG 1.0. Auto gets 50 steps and 7.0, which fits
    // because chooseCoverModel maps "auto" to an SFT model for small and large cards alike. Steps,
    // CFG and shift passed in by the caller are overwritten here.
    const bool turbo = id == 4 || id == 7;
    params.steps = turbo ? 8 : 50;
    params.cfg = turbo ? 1.0 : 7.0;
    params.shift = 3.0;

    // onOk receives the finished params before the dialog closes; without a callback the dialog
    // still closes.
    if (onOk)
        onOk (params);
    ai_dialogs::closeDialog (*this, 1);
}
