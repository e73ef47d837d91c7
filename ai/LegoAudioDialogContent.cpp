/*
 * Builds the dialog that sets up a Lego job, in which one instrument stem is generated against a
 * chosen audio source. The constructor loads the params into the controls, and confirm() turns
 * them back into params, passes these to onOk and closes with result 1; Cancel closes with 0 and
 * skips the callback. Combo ids are list positions plus one, so the order of sources and of the
 * stem table links what is shown to what is stored. The LoRA path is the exception to the
 * read-back, as choosing or clearing a file changes params straight away.
 */
#include "ai/LegoAudioDialogContent.h"

#include "ai/AiDialogParts.h"
#include "ai/AudioWorkflowRules.h"

LegoAudioDialogContent::LegoAudioDialogContent (LegoAudioParams p, std::vector<LegoSourceOption> s, int initialSource,
                                                const juce::String& clipText, const juce::String& rangeText, OkCallback ok)
    : params (std::move (p)), sources (std::move (s)), onOk (std::move (ok))
{
    using namespace ai_dialogs;
    introLabel.setText ("ACE-Step 1.5 Lego: resamples the chosen audio source to 48 kHz and generates a context-aware single "
                        "instrument stem (requires Base model).",
                        juce::dontSendNotification);
    introLabel.setFont (juce::Font (11.0f, juce::Font::bold));
    introLabel.setColour (juce::Label::textColourId, juce::Colour (0xff22d3ee));

    makeCaption (targetCaption, "Target Length & Alignment:");
    makeCaption (sourceCaption, "Lego Context Audio Source (Resampled Before Lego):");
    makeCaption (stemCaption, "Instrument Stem to Generate (track_name):");
    makeCaption (promptCaption, "Stem Description / Style Prompt (BPM auto-prepended):");
    makeCaption (lyricsCaption, "Lyrics (optional - used for Vocals / Backing Vocals):");
    makeCaption (loraCaption, "LoRA Adapter (optional):");
    makeCaption (modelCaption, "Base Model (Required for Lego):");
    makeCaption (vaeCaption, "Audio VAE:");
    makeCaption (stepsCaption, "Steps:");
    makeCaption (cfgCaption, "CFG:");
    makeCaption (seedCaption, "Seed (-1=Rand):");

    targetBox.addItem (clipText, 1);
    targetBox.addItem (rangeText, 2);
    targetBox.setSelectedId (params.useTimelineRange ? 2 : 1, juce::dontSendNotification);

    // Item id = index + 1, because juce::ComboBox keeps 0 for no selection. confirm() subtracts
    // the 1 again, so sources must keep its order while the dialog is open.
    for (size_t i = 0; i < sources.size(); ++i)
        sourceBox.addItem (sources[i].label, (int) i + 1);
    sourceBox.setSelectedId (initialSource + 1, juce::dontSendNotification);

    for (int i = 0; i < ai_workflow_rules::legoStemCount; ++i)
        stemBox.addItem (ai_workflow_rules::legoStem (i).text, i + 1);
    // The stem table is indexed from 0 and the combo from 1, so the index for the stored name is
    // shifted here and shifted back in confirm().
    stemBox.setSelectedId (ai_workflow_rules::legoStemIndexFor (params.stemName) + 1, juce::dontSendNotification);

    makeMultiLineEditor (promptEditor, params.prompt);
    makeMultiLineEditor (lyricsEditor, params.lyrics);
    makeFileLabel (loraFileLabel, params.loraPath.isNotEmpty() ? fileNameOf (params.loraPath) : juce::String ("None"));
    makeStrengthSlider (loraStrengthSlider, 1.5, 0.05, params.loraStrength, 46, 20);
    // A double click returns the slider to 1.0, not to the strength the dialog opened with.
    loraStrengthSlider.setDoubleClickReturnValue (true, 1.0);

    modelBox.addItem ("Auto (Hardware-Aware Base Model)", 1);
    modelBox.addItem ("acestep-v15-xl-base (12GB+ VRAM, 50 steps)", 2);
    modelBox.addItem ("acestep-v15-base (8GB VRAM Friendly, 50 steps)", 3);
    // A name other than these two selects Auto, and confirm() then stores "auto" in its place. The
    // ids must agree with the ones tested there.
    modelBox.setSelectedId (params.checkpoint == "acestep-v15-xl-base" ? 2 : params.checkpoint == "acestep-v15-base" ? 3 : 1,
                            juce::dontSendNotification);
    vaeBox.addItem ("Official VAE (Recommended for Lego)", 1);
    vaeBox.addItem ("BrannicVAE (Enhanced Highs)", 2);
    // Matches in any letter case; other names select the official decoder.
    vaeBox.setSelectedId (params.vae.equalsIgnoreCase ("brannicvae") ? 2 : 1, juce::dontSendNotification);
    vaeBox.setTooltip ("Hot-swap audio VAE decoder for Lego stem generation (Official VAE avoids high-density distortion/static)");

    stepsEditor.setText (juce::String (params.steps), false);
    // Shown with one decimal and read back from the text, so 7.04 appears as 7.0 and is confirmed
    // as 7.0.
    cfgEditor.setText (juce::String (params.cfg, 1), false);
    seedEditor.setText (juce::String (params.seed), false);
    runButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x5910b981));

    // Each control needs an entry here: one left out would get bounds in resized() but never
    // appear.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &introLabel, &targetCaption, &targetBox, &sourceCaption, &sourceBox, &stemCaption, &stemBox, &promptCaption,
             &promptEditor, &lyricsCaption, &lyricsEditor, &loraCaption, &loraFileLabel, &loraBrowseButton, &loraClearButton,
             &loraStrengthSlider, &modelCaption, &modelBox, &vaeCaption, &vaeBox, &stepsCaption, &stepsEditor, &cfgCaption,
             &cfgEditor, &seedCaption, &seedEditor, &runButton, &cancelButton })
        addAndMakeVisible (c);

    loraBrowseButton.onClick = [this]
    { chooseFile (chooser, loraAdapterChooserTitle, loraPatterns, [this] (const juce::File& f) { takeLoraFile (f); }); };
    // Clears only the path and its label; the strength slider keeps its value, ready for the next
    // adapter.
    loraClearButton.onClick = [this]
    {
        params.loraPath.clear();
        loraFileLabel.setText ("None", juce::dontSendNotification);
    };
    runButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { closeDialog (*this, 0); };

    // Comes last because it triggers resized(). Of the 546 height, 28 is margin and 416 is rows,
    // leaving 102 with the 30 high buttons at its lower end.
    setSize (590, 546);
}

LegoAudioDialogContent::~LegoAudioDialogContent() = default;

// Stores the full path but shows only the file name. An unusable choice keeps the previous
// adapter.
void LegoAudioDialogContent::takeLoraFile (const juce::File& file)
{
    if (! ai_dialogs::isUsableChoice (file))
        return;
    params.loraPath = file.getFullPathName();
    loraFileLabel.setText (file.getFileName(), juce::dontSendNotification);
}

void LegoAudioDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (ai_dialogs::background);
}

void LegoAudioDialogContent::resized()
{
    auto area = getLocalBounds().reduced (14);
    // Cuts the next row off the top of area, so the calls must follow the visual order. When the
    // height runs out, rows shrink to nothing instead of overlapping.
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    // Caption above control, 16 + 24 = 40, which fits the 42 high rows below. The rectangle is
    // passed by value, so the caller's row is not cut any further.
    const auto column = [] (juce::Rectangle<int> r, juce::Label& caption, juce::Component& control)
    {
        caption.setBounds (r.removeFromTop (16));
        control.setBounds (r.removeFromTop (24));
    };

    introLabel.setBounds (take (28));
    take (6);
    targetCaption.setBounds (take (16));
    targetBox.setBounds (take (24));
    take (8);
    {
        auto row = take (42);
        // Halves the row around a gap of 12: at width 590 the row is 562, so both columns are 562
        // / 2 - 6 = 275 wide.
        auto left = row.removeFromLeft (row.getWidth() / 2 - 6);
        row.removeFromLeft (12);
        column (left, sourceCaption, sourceBox);
        column (row, stemCaption, stemBox);
    }
    take (8);
    promptCaption.setBounds (take (16));
    promptEditor.setBounds (take (54));
    take (8);
    lyricsCaption.setBounds (take (16));
    lyricsEditor.setBounds (take (42));
    take (8);
    loraCaption.setBounds (take (16));
    {
        auto row = take (24);
        // The fixed parts are taken from the right first, and the file label gets the rest: 562 -
        // 270 = 292.
        loraStrengthSlider.setBounds (row.removeFromRight (130));
        row.removeFromRight (6);
        loraClearButton.setBounds (row.removeFromRight (52));
        row.removeFromRight (4);
        loraBrowseButton.setBounds (row.removeFromRight (72));
        row.removeFromRight (6);
        loraFileLabel.setBounds (row);
    }
    take (8);
    {
        auto row = take (42);
        auto vae = row.removeFromRight (236);
        row.removeFromRight (10);
        column (vae, vaeCaption, vaeBox);
        column (row, modelCaption, modelBox);
    }
    take (8);
    {
        auto row = take (42);
        column (row.removeFromLeft (110), stepsCaption, stepsEditor);
        row.removeFromLeft (12);
        column (row.removeFromLeft (110), cfgCaption, cfgEditor);
        row.removeFromLeft (12);
        column (row.removeFromLeft (juce::jmin (160, row.getWidth())), seedCaption, seedEditor);
    }

    // Anchored to the bottom of the remaining area, so spare height falls between the fields and
    // the buttons.
    auto buttons = area.removeFromBottom (juce::jmin (30, area.getHeight()));
    runButton.setBounds (buttons.removeFromRight (156));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (84));
}

// Reads the controls into params in one pass, bringing numbers into range on the way. Text without
// a number reads as 0 and so ends at the lower limit: 10 steps, CFG 1.5.
void LegoAudioDialogContent::confirm()
{
    params.useTimelineRange = targetBox.getSelectedId() == 2;
    // With no sources the kind, track id and name stay as they came in. It also keeps the clamp
    // below from getting an upper bound of -1.
    if (! sources.empty())
    {
        // With nothing selected the id is 0, which gives index -1 and is clamped to the first
        // source.
        const auto& source = sources[(size_t) juce::jlimit (0, (int) sources.size() - 1, sourceBox.getSelectedId() - 1)];
        params.sourceKind = source.kind;
        params.sourceTrackId = source.trackId;
        params.sourceName = source.label;
    }
    // The clamp runs on ids, before the 1 is subtracted, so an empty selection yields stem index
    // 0.
    params.stemName = ai_workflow_rules::legoStem (juce::jlimit (1, ai_workflow_rules::legoStemCount, stemBox.getSelectedId()) - 1).id;
    params.prompt = promptEditor.getText().trim();
    // Kept exactly as typed, unlike the prompt, whose outer spaces are trimmed.
    params.lyrics = lyricsEditor.getText();
    params.loraStrength = loraStrengthSlider.getValue();
    const int model = modelBox.getSelectedId();
    params.checkpoint = model == 2 ? "acestep-v15-xl-base" : model == 3 ? "acestep-v15-base" : "auto";
    params.vae = vaeBox.getSelectedId() == 2 ? "brannicvae" : "official";
    // 5 becomes 10 and 500 becomes 200.
    params.steps = juce::jlimit (10, 200, stepsEditor.getText().getIntValue());
    params.cfg = juce::jlimit (1.5, 15.0, cfgEditor.getText().getDoubleValue());
    // The dialog has no control for shift, so a value that came in with the params is replaced by
    // 3.0.
    params.shift = 3.0;
    params.seed = ai_workflow_rules::readSeedText (seedEditor.getText());

    // An empty callback is allowed and skipped. It runs before the close because it receives a
    // reference to this dialog's own params.
    if (onOk)
        onOk (params);
    ai_dialogs::closeDialog (*this, 1);
}
