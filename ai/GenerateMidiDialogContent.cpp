/*
 * Builds and runs the dialog that collects the settings for generating or varying a MIDI clip. The
 * constructor fills the controls from the dialog's own copy of the params; confirm() reads them
 * back, clamps the numbers and hands the record to the completion callback before closing with
 * result 1, while cancel() closes with 0 and calls nothing. Static helpers translate between
 * stored keys, combo ids and typed text, so loading and confirming share one mapping. A model
 * picked in the chooser goes into the copy at once instead of waiting for confirm(). The
 * advancedShown flag drives visibility, window height, layout and whether the sampling fields are
 * read.
 */
#include "ai/GenerateMidiDialogContent.h"

#include "ai/AiDialogParts.h"

#include <cmath>

namespace
{
constexpr const char* openText = "v Advanced Orvex Settings";
constexpr const char* closedText = "> Advanced Orvex Settings";
constexpr const char* autoModelText = "Auto (models/orvex/*.gguf)";
constexpr const char* snapTooltip = "Force every note into the scale. Leave OFF for ragtime, jazz, blues, or classical chromatic passing tones.";
constexpr const char* drumsSnapTooltip =
    "Disabled for Drums so General MIDI drum kit notes (Kick/Snare/Hats/Toms) are never pitch-shifted.";

// One combo row: text is what the user sees, key is what the params store, and description appears
// beside the box. The "auto" row must stay first, since presetIdForKey() falls back to id 1 and
// presetKeyForId() to the key "auto".
struct Preset
{
    const char* text;
    const char* key;
    const char* description;
};

// Item id = index + 1.
constexpr Preset presets[] = {
    { "General / Piano (Default)", "auto", "Two-hand piano / freeform multi-voice (up to 10 voices)" },
    { "Bass Guitar", "bass_guitar", "E1-G3 monophonic pocket, slides, ghost notes & octaves" },
    { "Synth Bass", "synth_bass", "C1-C3 monophonic sub/acid grooves, accents & glides" },
    { "Rhythm", "rhythm", "C3-E5 tight comping stabs, chucks & syncopated chords" },
    { "Lead", "lead", "C4-G6 expressive monophonic solo melody & phrasing" },
    { "Drums", "drums", "GM Drum Map (Kick 36, Snare 38, Hats 42/46, Toms, Fills)" },
    { "Chords", "chords", "C2-E5 voice-led progressions, 7ths/9ths & inversions" },
};
// Taken from the table itself, so an added preset widens the combo loop and the id check without
// another edit.
constexpr int presetCount = (int) (sizeof (presets) / sizeof (presets[0]));

// Text for the sampling fields: -1.0 becomes "-1.00", which confirm() parses back to -1.
juce::String twoDecimals (double v) { return juce::String (v, 2); }
} // namespace

// Ignores case and surrounding spaces, so " Drums " matches index 5 and gives id 6. Ids start at 1
// because juce::ComboBox uses 0 for no selection.
int GenerateMidiDialogContent::presetIdForKey (const juce::String& key)
{
    const auto k = key.trim().toLowerCase();
    // Index 0 is skipped because "auto" and unknown keys both end at the fallback id 1.
    for (int i = 1; i < presetCount; ++i)
        if (k == presets[i].key)
            return i + 1;
    return 1;
}

juce::String GenerateMidiDialogContent::presetKeyForId (int id)
{
    // Id 0 (nothing selected), id 1 and ids past the table give "auto"; id 6 reads presets[5],
    // which is "drums".
    return id >= 2 && id <= presetCount ? juce::String (presets[id - 1].key) : juce::String ("auto");
}

juce::String GenerateMidiDialogContent::presetDescriptionForKey (const juce::String& key)
{
    // presetIdForKey() returns an id in 1..presetCount whatever the key, so the index stays inside
    // the table.
    return presets[presetIdForKey (key) - 1].description;
}

int GenerateMidiDialogContent::rhythmIdForValue (const juce::String& value)
{
    const auto v = value.trim().toLowerCase();
    // These ids must match the ones given to the rhythmBox items in the constructor and the ones
    // read by rhythmValueForId().
    return v == "triplet" ? 2 : v == "straight" ? 3 : 1;
}

juce::String GenerateMidiDialogContent::rhythmValueForId (int id)
{
    return id == 2 ? "triplet" : id == 3 ? "straight" : "auto";
}

int GenerateMidiDialogContent::barsForRange (double startSeconds, double endSeconds, double bpm)
{
    // At 120 bpm a bar lasts 240 / 120 = 2 s. The 0.05 s floor keeps the divisor positive for a
    // negative or huge tempo.
    const auto barSeconds = juce::jmax (4.0 * 60.0 / bpm, 0.05);
    // 7 s at 120 bpm is 3.5 bars and rounds to 4. An empty or reversed range counts as 0.25 s,
    // which rounds to 0 here and is raised to 1 below.
    const auto bars = std::round (juce::jmax (endSeconds - startSeconds, 0.25) / barSeconds);
    // The clamp runs while the value is still a double, so a very long range can't overflow the
    // int conversion.
    return (int) juce::jlimit (1.0, 64.0, bars);
}

int GenerateMidiDialogContent::barsFromText (const juce::String& text)
{
    // getIntValue() gives 0 for text without leading digits, so "abc" becomes 1, "8 bars" becomes
    // 8 and "100" becomes 64.
    return juce::jlimit (1, 64, text.getIntValue());
}

int GenerateMidiDialogContent::maxTokensFromText (const juce::String& text)
{
    const auto typed = text.getIntValue();
    // Zero and below mean auto and must bypass the clamp, which would lift them to 512. Typing 100
    // gives 512, and 50000 gives 32768.
    return typed <= 0 ? 0 : juce::jlimit (512, 32768, typed);
}

GenerateMidiDialogContent::GenerateMidiDialogContent (GenerateMidiParams initial, const juce::String& clipName,
                                                      std::function<void (const GenerateMidiParams&)> onConfirm)
    : params (std::move (initial)), completion (std::move (onConfirm))
{
    // Read from params because initial has already been moved from.
    const auto vary = params.isVariation;
    header.setText (vary ? "Vary / Spice MIDI Clip: " + clipName + " -> Output lands on a new MIDI channel"
                         : juce::String ("Generate MIDI (up to 64 bars, 10 voices, 1/32 & Triplet grids) -> Output lands on a new MIDI channel"),
                    juce::dontSendNotification);
    header.setColour (juce::Label::textColourId, juce::Colour (0xff22d3ee));
    header.setFont (juce::Font (12.0f, juce::Font::bold));
    addAndMakeVisible (header);

    addCaption (presetCaption, "Instrument Preset:");
    for (int i = 0; i < presetCount; ++i)
        presetBox.addItem (presets[i].text, i + 1);
    presetBox.setSelectedId (presetIdForKey (params.instrumentPreset), juce::dontSendNotification);
    presetBox.setTooltip ("Alters the Orvex system prompt, register, polyphony, and musical phrasing rules for the chosen instrument.");
    // Passing false marks a change by the user, which lets updatePresetInfo() reset the snap
    // toggle.
    presetBox.onChange = [this] { updatePresetInfo (false); };
    addAndMakeVisible (presetBox);
    presetDescription.setColour (juce::Label::textColourId, juce::Colour (0xd98b93a7));
    presetDescription.setFont (juce::Font (10.5f));
    addAndMakeVisible (presetDescription);

    addCaption (promptCaption, "Musical Prompt:");
    ai_dialogs::makeMultiLineEditor (promptEditor, params.prompt);
    addAndMakeVisible (promptEditor);

    addCaption (barsCaption, "Bars (1-64):");
    barsEditor.setText (juce::String (params.bars), false);
    addAndMakeVisible (barsEditor);
    addCaption (rootCaption, "Root Key:");
    rootEditor.setText (params.rootKey, false);
    addAndMakeVisible (rootEditor);
    addCaption (scaleCaption, "Scale Degrees:");
    scaleEditor.setText (params.scaleDegrees, false);
    addAndMakeVisible (scaleEditor);
    addCaption (rhythmCaption, "Rhythm Feel:");
    rhythmBox.addItem ("Auto (Straight + Triplets)", 1);
    rhythmBox.addItem ("Triplet / Shuffle Feel", 2);
    rhythmBox.addItem ("Straight Grid", 3);
    rhythmBox.setSelectedId (rhythmIdForValue (params.rhythmFeel), juce::dontSendNotification);
    rhythmBox.setTooltip ("Allows or emphasizes triplet subdivisions (1/3, 2/3, 1/6, 1/12 beat) in Orvex output.");
    addAndMakeVisible (rhythmBox);
    snapToggle.setToggleState (params.snapToScale, juce::dontSendNotification);
    snapToggle.setTooltip (snapTooltip);
    addAndMakeVisible (snapToggle);

    addCaption (strengthCaption, "Variation / Spice Strength (0.00 = Minimal Tweaks, 1.00 = Dramatic Rework):");
    // Plain generation shows 0 on a disabled slider, matching the 0.0 that confirm() writes in
    // that mode.
    ai_dialogs::makeStrengthSlider (strengthSlider, 1.0, 0.01, vary ? params.variationStrength : 0.0, 52, 22);
    strengthSlider.setEnabled (vary);
    addAndMakeVisible (strengthSlider);

    // The button flips its own toggle state before onClick runs, so toggleAdvanced() only has to
    // read it.
    advancedButton.setClickingTogglesState (true);
    advancedButton.setToggleState (params.customSampling, juce::dontSendNotification);
    advancedButton.setButtonText (params.customSampling ? openText : closedText);
    advancedButton.onClick = [this] { toggleAdvanced(); };
    addAndMakeVisible (advancedButton);

    addCaption (modelCaption, "Local .gguf Model:");
    ai_dialogs::makeFileLabel (modelPathLabel, params.ggufModelPath.isEmpty() ? juce::String (autoModelText)
                                                                              : ai_dialogs::fileNameOf (params.ggufModelPath));
    addAndMakeVisible (modelPathLabel);
    browseButton.onClick = [this] { browseModel(); };
    addAndMakeVisible (browseButton);
    addCaption (temperatureCaption, "Temp (-1=Auto):");
    temperatureEditor.setText (twoDecimals (params.temperature), false);
    addAndMakeVisible (temperatureEditor);
    addCaption (deltaCaption, "Delta Thresh:");
    deltaEditor.setText (twoDecimals (params.deltaThreshold), false);
    addAndMakeVisible (deltaEditor);
    addCaption (maxTokensCaption, "Max Tokens (0=Auto):");
    maxTokensEditor.setText (juce::String (params.maxTokens), false);
    addAndMakeVisible (maxTokensEditor);

    confirmButton.setButtonText (vary ? "Vary / Spice MIDI" : "Generate MIDI");
    confirmButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x59a78bfa));
    confirmButton.onClick = [this] { confirm(); };
    addAndMakeVisible (confirmButton);
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (cancelButton);

    // Must be set before updateAdvancedVisibility(), which sizes the window from it. The call in
    // between keeps the loaded snap value unless the preset is drums, where snap is switched off.
    advancedShown = params.customSampling;
    updatePresetInfo (true);
    updateAdvancedVisibility();
}

GenerateMidiDialogContent::~GenerateMidiDialogContent()
{
    // Drops the chooser first, while the controls it reports to still exist.
    chooser.reset();
}

void GenerateMidiDialogContent::addCaption (juce::Label& label, const juce::String& text)
{
    ai_dialogs::makeCaption (label, text);
    addAndMakeVisible (label);
}

// Brings the description and the snap toggle in line with the selected preset. Pass true only
// during construction, when the toggle already holds the loaded value.
void GenerateMidiDialogContent::updatePresetInfo (bool initialising)
{
    const auto key = presetKeyForId (presetBox.getSelectedId());
    presetDescription.setText (presetDescriptionForKey (key), juce::dontSendNotification);
    if (key == "drums")
    {
        // Unticked as well as disabled, so the greyed toggle shows what confirm() will store for
        // drums.
        snapToggle.setEnabled (false);
        snapToggle.setToggleState (false, juce::dontSendNotification);
        snapToggle.setTooltip (drumsSnapTooltip);
        return;
    }
    snapToggle.setEnabled (true);
    snapToggle.setTooltip (snapTooltip);
    // Leaving the drums preset restores the value the dialog opened with.
    if (! initialising)
        snapToggle.setToggleState (params.snapToScale, juce::dontSendNotification);
}

void GenerateMidiDialogContent::toggleAdvanced()
{
    advancedShown = advancedButton.getToggleState();
    advancedButton.setButtonText (advancedShown ? openText : closedText);
    updateAdvancedVisibility();
}

void GenerateMidiDialogContent::updateAdvancedVisibility()
{
    for (auto* c : std::initializer_list<juce::Component*> { &modelCaption, &modelPathLabel, &browseButton, &temperatureCaption,
                                                             &temperatureEditor, &deltaCaption, &deltaEditor, &maxTokensCaption,
                                                             &maxTokensEditor })
        c->setVisible (advancedShown);
    // The closed layout uses 28 of margins, 266 of rows and 30 of buttons, 324 in all. The
    // advanced rows add 94, so both heights leave a little spare; a new row in resized() needs
    // these numbers raised.
    setSize (620, advancedShown ? 438 : 328);
    // setSize() calls resized() only when the size really changes, so this call makes sure the
    // layout follows the flag in either case.
    resized();
}

void GenerateMidiDialogContent::browseModel()
{
    // The choice may arrive after the dialog is gone. The SafePointer then reads as null and the
    // file is dropped instead of reaching a deleted component.
    ai_dialogs::chooseFile (chooser, "Select Local GGUF Model", "*.gguf", [safe = juce::Component::SafePointer<GenerateMidiDialogContent> (this)] (const juce::File& file)
    {
        if (safe != nullptr)
            safe->modelChosen (file);
    });
}

void GenerateMidiDialogContent::modelChosen (const juce::File& file)
{
    // An unusable choice leaves the earlier path and label as they were.
    if (! ai_dialogs::isUsableChoice (file))
        return;
    // The full path is stored while the label shows only the file name. Cancelling discards the
    // path along with this dialog's copy.
    params.ggufModelPath = file.getFullPathName();
    modelPathLabel.setText (file.getFileName(), juce::dontSendNotification);
}

// Writes every control back into params before the callback sees them. Fields the dialog has no
// control for, such as isVariation, pass through unchanged.
void GenerateMidiDialogContent::confirm()
{
    params.instrumentPreset = presetKeyForId (presetBox.getSelectedId());
    params.prompt = promptEditor.getText().trim();
    params.bars = barsFromText (barsEditor.getText());
    const auto root = rootEditor.getText().trim();
    // A blank root falls back to "C", whereas a blank scale is passed on as empty text.
    params.rootKey = root.isEmpty() ? juce::String ("C") : root;
    params.scaleDegrees = scaleEditor.getText().trim();
    params.rhythmFeel = rhythmValueForId (rhythmBox.getSelectedId());
    // Checks the preset again, so drums never snap whatever state the toggle is in.
    params.snapToScale = params.instrumentPreset != "drums" && snapToggle.getToggleState();
    params.variationStrength = params.isVariation ? strengthSlider.getValue() : 0.0;
    params.customSampling = advancedShown;
    // With the section closed, these three keep the values they came in with, even if the user
    // typed into the fields before hiding them.
    if (advancedShown)
    {
        // Not clamped, so that -1 (auto) gets through. Text that isn't a number reads as 0.
        params.temperature = temperatureEditor.getText().getDoubleValue();
        params.deltaThreshold = juce::jlimit (0.0, 1.0, deltaEditor.getText().getDoubleValue());
        params.maxTokens = maxTokensFromText (maxTokensEditor.getText());
    }
    // Calling an empty std::function would throw, hence the test. The callback comes before the
    // close because it is given a reference to this dialog's own params.
    if (completion)
        completion (params);
    ai_dialogs::closeDialog (*this, 1);
}

void GenerateMidiDialogContent::cancel()
{
    ai_dialogs::closeDialog (*this, 0);
}

void GenerateMidiDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (ai_dialogs::background);
}

void GenerateMidiDialogContent::resized()
{
    // Rows are cut from the top of area in visual order, so each take() shifts everything below
    // it. The jmin() limits let a window that is too small yield empty rows rather than negative
    // sizes.
    auto area = getLocalBounds().reduced (14);
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    const auto fromLeft = [] (juce::Rectangle<int>& r, int w) { return r.removeFromLeft (juce::jmin (w, r.getWidth())); };
    const auto fromRight = [] (juce::Rectangle<int>& r, int w) { return r.removeFromRight (juce::jmin (w, r.getWidth())); };
    // A column whose upper 16 hold the caption and the next 24 the field.
    const auto column = [] (juce::Rectangle<int> c, juce::Component* caption, juce::Component& field)
    {
        auto top = c.removeFromTop (juce::jmin (16, c.getHeight()));
        if (caption != nullptr)
            caption->setBounds (top);
        field.setBounds (c.removeFromTop (juce::jmin (24, c.getHeight())));
    };

    header.setBounds (take (20));
    take (6);
    auto presetRow = take (24);
    presetCaption.setBounds (fromLeft (presetRow, 124));
    fromLeft (presetRow, 6);
    presetBox.setBounds (fromLeft (presetRow, 210));
    fromLeft (presetRow, 8);
    presetDescription.setBounds (presetRow);
    take (8);
    promptCaption.setBounds (take (18));
    promptEditor.setBounds (take (58));
    take (8);

    // The scale field gets what the fixed columns leave: at width 620 the row is 592, and 592 -
    // 150 on the left - 278 on the right = 164.
    auto fields = take (42);
    column (fromLeft (fields, 74), &barsCaption, barsEditor);
    fromLeft (fields, 6);
    column (fromLeft (fields, 64), &rootCaption, rootEditor);
    fromLeft (fields, 6);
    // The toggle carries its own text. Its null caption still uses up the upper 16, which lines it
    // up with the neighbouring fields.
    column (fromRight (fields, 110), nullptr, snapToggle);
    fromRight (fields, 6);
    column (fromRight (fields, 156), &rhythmCaption, rhythmBox);
    fromRight (fields, 6);
    column (fields, &scaleCaption, scaleEditor);
    take (8);

    strengthCaption.setBounds (take (18));
    strengthSlider.setBounds (take (24));
    take (8);
    advancedButton.setBounds (take (24));

    if (advancedShown)
    {
        take (6);
        modelCaption.setBounds (take (16));
        auto modelRow = take (24);
        browseButton.setBounds (fromRight (modelRow, 80));
        fromRight (modelRow, 6);
        modelPathLabel.setBounds (modelRow);
        take (6);
        auto sampling = take (42);
        // Two gaps of 6 come off first: (592 - 12) / 3 = 193. The last column takes the remainder,
        // here 194.
        const auto third = juce::jmax (0, (sampling.getWidth() - 12) / 3);
        column (fromLeft (sampling, third), &temperatureCaption, temperatureEditor);
        fromLeft (sampling, 6);
        column (fromLeft (sampling, third), &deltaCaption, deltaEditor);
        fromLeft (sampling, 6);
        column (sampling, &maxTokensCaption, maxTokensEditor);
    }

    // Cut from the bottom of what is left, so the buttons stay at the lower edge whether or not
    // the advanced rows were laid out.
    auto buttons = area.removeFromBottom (juce::jmin (30, area.getHeight()));
    confirmButton.setBounds (fromRight (buttons, 136));
    fromRight (buttons, 8);
    cancelButton.setBounds (fromRight (buttons, 84));
}
