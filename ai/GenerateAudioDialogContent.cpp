/*
 * Shows the form for an audio generation job, filled from a parameter set, and hands the edited
 * set to a callback on confirm. Guide and LoRA paths are written into params as soon as a file is
 * taken or cleared; the other controls are read only in confirm. Combo box ids link the methods:
 * checkpoint id 1 means Auto, and each checkpoint id is a one-based position in the two tables
 * below. Whether the advanced section is open decides if confirm sends the typed sampler values or
 * the recommended ones, so advancedShown is state that matters beyond layout.
 */
#include "ai/GenerateAudioDialogContent.h"

#include "ai/AiDialogParts.h"
#include "ai/AudioWorkflowRules.h"

namespace
{
// Must stay in the same order as checkpointNames: the entry at index i gets combo box id i + 1.
// checkpointItemFor also returns these ids as plain numbers, so reordering the list means changing
// all three.
const char* const checkpointItems[] = {
    "Auto (Hardware + Task-Aware)",
    "acestep-v15-xl-turbo (12GB+ VRAM, 8 steps)",
    "acestep-v15-xl-sft (12GB+ VRAM, 50 steps, CFG 7.0)",
    "acestep-v15-xl-base (12GB+ VRAM, 50 steps, CFG 7.0)",
    "acestep-v15-turbo (8GB VRAM Friendly, 8 steps)",
    "acestep-v15-sft (8GB VRAM Friendly, 50 steps, CFG 7.0)",
    "acestep-v15-base (8GB VRAM Friendly, 50 steps, CFG 7.0)",
};
// The first name belongs to the Auto entry, so a concrete checkpoint is passed on even then, with
// autoCheckpoint telling that the user did not pick it.
const char* const checkpointNames[] = {
    "acestep-v15-xl-turbo", "acestep-v15-xl-turbo", "acestep-v15-xl-sft", "acestep-v15-xl-base",
    "acestep-v15-turbo",    "acestep-v15-sft",      "acestep-v15-base",
};

// Maps stored parameters back to a list id. Auto wins over any stored name. Otherwise
// "acestep-v15-xl-sft" gives 3 and "acestep-v15-base" gives 7, while a name with none of the known
// parts, or an empty one, ends at 5, the smaller turbo model.
int checkpointItemFor (const GenerateAudioParams& p)
{
    if (p.autoCheckpoint)
        return 1;
    const bool xl = p.checkpoint.containsIgnoreCase ("-xl-");
    if (p.checkpoint.containsIgnoreCase ("sft"))
        return xl ? 3 : 6;
    if (p.checkpoint.containsIgnoreCase ("base"))
        return xl ? 4 : 7;
    return xl ? 2 : 5;
}

juce::String twoDecimals (double value)
{
    return juce::String (value, 2);
}

// Less the 14-pixel margins, 492 pixels remain when closed, of which the rows and buttons in
// resized use 464. The advanced rows add 124, making 588 of the 610 available when open. A new row
// in resized has to fit into these heights.
constexpr int closedHeight = 520;
constexpr int openHeight = 638;
} // namespace

GenerateAudioDialogContent::GenerateAudioDialogContent (DawEngine& e, GenerateAudioParams p, DawEngine::AudioTrack* track,
                                                        OkCallback ok)
    : engine (e), params (std::move (p)), onOk (std::move (ok)), advancedShown (params.advanced)
{
    // The controls are filled and added first; the next call then sets the size and lays them out.
    // advancedShown was initialised from the member params, since p had already been moved from.
    buildControls (track);
    showAdvancedSection (advancedShown);
}

GenerateAudioDialogContent::~GenerateAudioDialogContent() = default;

void GenerateAudioDialogContent::buildControls (DawEngine::AudioTrack*)
{
    using namespace ai_dialogs;
    makeCaption (promptCaption, "Prompt (BPM auto-prepended):");
    makeCaption (lyricsCaption, "Lyrics (optional):");
    makeCaption (taskModeCaption, "Task Mode:");
    makeCaption (contextCaption, "Context Track:");
    makeCaption (guideCaption, "Guide / Reference Sample:");
    makeCaption (loraCaption, "LoRA Adapter & Strength:");
    makeCaption (checkpointCaption, "Model Checkpoint:");
    makeCaption (vaeCaption, "VAE:");
    makeCaption (seedCaption, "Seed (-1 = Random):");
    makeCaption (stepsCaption, "Steps (1-200):");
    makeCaption (methodCaption, "Method:");
    makeCaption (shiftCaption, "Shift (1-5):");
    makeCaption (cfgCaption, "CFG (1-15):");
    makeCaption (cfgIntervalCaption, "CFG Interval (Start / End):");
    makeCaption (timestepsCaption, "Custom Timesteps (optional, e.g. 0.97, 0.76, ..., 0.0):");

    makeMultiLineEditor (promptEditor, params.prompt);
    lyricsEditor.setMultiLine (true, true);
    lyricsEditor.setText (params.lyrics, false);

    taskModeBox.addItemList ({ "Text -> Audio", "Text + Reference", "Cover (Audio->Audio)", "Repaint (Inpaint)", "Extend" }, 1);
    // Task modes count from 0 but combo box ids from 1, because JUCE reserves id 0 for "nothing
    // selected". Mode 2 selects id 3, the cover entry, and a stored 9 is held to 4 and selects
    // "Extend". confirm reverses the shift.
    taskModeBox.setSelectedId (juce::jlimit (0, 4, params.taskMode) + 1, juce::dontSendNotification);

    // confirm passes these ids on unchanged as contextSource, so the numbers are part of the
    // parameters' meaning and do not follow the display order.
    contextBox.addItem ("None (Prompt Only)", 3);
    contextBox.addItem ("Selected Track", 1);
    contextBox.addItem ("Full Mix", 2);
    if (engine.edit != nullptr)
    {
        const auto tracks = audio_engine::getTracksOfType<DawEngine::AudioTrack> (*engine.edit, true);
        // The id keeps the track's index in the full list, unnamed tracks included. If the second
        // of three tracks has no name, the ids are 100 and 102, so subtracting 100 still gives the
        // right index.
        for (int i = 0; i < tracks.size(); ++i)
            if (tracks[i]->getName().isNotEmpty())
                contextBox.addItem (tracks[i]->getName(), 100 + i);
    }
    contextBox.setSelectedId (3, juce::dontSendNotification);

    // The plain juce::File constructor asserts in debug builds on a path that is not absolute,
    // which a stored text might be.
    const juce::File guide (juce::File::createFileWithoutCheckingPath (params.guideSamplePath));
    makeFileLabel (guideFileLabel, params.guideSamplePath.isNotEmpty() && guide.existsAsFile() ? fileNameOf (params.guideSamplePath)
                                                                                                 : juce::String (noGuideText));
    makeFileLabel (loraFileLabel, params.loraPath.isNotEmpty() ? fileNameOf (params.loraPath) : juce::String ("None"));
    makeStrengthSlider (loraStrengthSlider, 1.5, 0.05, params.loraStrength, 46, 20);

    for (int i = 0; i < 7; ++i)
        checkpointBox.addItem (checkpointItems[i], i + 1);
    checkpointBox.setSelectedId (checkpointItemFor (params), juce::dontSendNotification);

    vaeBox.addItem ("BrannicVAE (Enhanced Highs)", 1);
    vaeBox.addItem ("Official VAE (Standard)", 2);
    // Any value other than "official", in whatever case, selects the first decoder.
    vaeBox.setSelectedId (params.vae.equalsIgnoreCase ("official") ? 2 : 1, juce::dontSendNotification);
    vaeBox.setTooltip ("Hot-swap audio VAE decoder (BrannicVAE = crisper air/transients, Official = standard ACE-Step VAE)");

    seedEditor.setText (juce::String (params.seed), false);
    bypassLmToggle.setToggleState (params.bypassLmPlanner, juce::dontSendNotification);
    bypassLmToggle.setTooltip ("Bypass the 5Hz LM blueprint planner (No LM) so your exact DAW BPM and metadata are never overridden");

    advancedButton.setClickingTogglesState (true);
    advancedButton.setToggleState (params.advanced, juce::dontSendNotification);

    stepsEditor.setText (juce::String (params.steps), false);
    methodBox.addItem ("ode", 1);
    methodBox.addItem ("sde", 2);
    methodBox.setSelectedId (params.inferMethod.equalsIgnoreCase ("sde") ? 2 : 1, juce::dontSendNotification);
    shiftEditor.setText (twoDecimals (params.shift), false);
    cfgEditor.setText (twoDecimals (params.cfg), false);
    useAdgToggle.setToggleState (params.useAdg, juce::dontSendNotification);
    cfgStartEditor.setText (twoDecimals (params.cfgIntervalStart), false);
    cfgEndEditor.setText (twoDecimals (params.cfgIntervalEnd), false);
    timestepsEditor.setText (params.customTimesteps, false);

    generateButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x4c22d3ee));

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &promptCaption, &promptEditor, &lyricsCaption, &lyricsEditor, &taskModeCaption, &taskModeBox, &contextCaption,
             &contextBox, &guideCaption, &guideFileLabel, &guideBrowseButton, &guideClearButton, &loraCaption, &loraFileLabel,
             &loraBrowseButton, &loraClearButton, &loraStrengthSlider, &checkpointCaption, &checkpointBox, &vaeCaption, &vaeBox,
             &seedCaption, &seedEditor, &bypassLmToggle, &advancedButton, &generateButton, &cancelButton })
        addAndMakeVisible (c);
    // addChildComponent leaves these hidden. showAdvancedSection repeats the same list to show
    // them, so a control added here must be added there too.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &stepsCaption, &stepsEditor, &methodCaption, &methodBox, &shiftCaption, &shiftEditor, &cfgCaption, &cfgEditor,
             &useAdgToggle, &cfgIntervalCaption, &cfgStartEditor, &cfgEndEditor, &timestepsCaption, &timestepsEditor })
        addChildComponent (c);

    // Handlers are attached after the controls are filled, and the selections above were made
    // silently. Opening the dialog therefore keeps the stored steps, shift and CFG instead of
    // replacing them with recommended values.
    checkpointBox.onChange = [this] { applyRecommendedSampler(); };
    taskModeBox.onChange = [this]
    {
        // Under Auto the recommendation is worked out again for the new task. With a fixed
        // checkpoint, a change of task leaves typed sampler values alone.
        if (checkpointBox.getSelectedId() == 1)
            applyRecommendedSampler();
    };
    advancedButton.onClick = [this] { showAdvancedSection (advancedButton.getToggleState()); };

    guideBrowseButton.onClick = [this]
    { ai_dialogs::chooseFile (chooser, "Select Guide / Reference WAV", "*.wav;*.flac;*.aif;*.mp3", [this] (const juce::File& f) { takeGuideFile (f); }); };
    guideClearButton.onClick = [this]
    {
        params.guideSamplePath.clear();
        guideFileLabel.setText (noGuideText, juce::dontSendNotification);
    };
    loraBrowseButton.onClick = [this]
    { ai_dialogs::chooseFile (chooser, ai_dialogs::loraChooserTitle, ai_dialogs::loraPatterns, [this] (const juce::File& f) { takeLoraFile (f); }); };
    loraClearButton.onClick = [this]
    {
        params.loraPath.clear();
        loraFileLabel.setText ("None", juce::dontSendNotification);
    };
    generateButton.onClick = [this] { confirm(); };
    // Cancel closes with result 0 and does not call onOk; confirm closes with 1.
    cancelButton.onClick = [this] { ai_dialogs::closeDialog (*this, 0); };
}

void GenerateAudioDialogContent::takeGuideFile (const juce::File& file)
{
    // A refused choice leaves the earlier path and its label as they were, so the two keep
    // matching.
    if (! ai_dialogs::isUsableChoice (file))
        return;
    params.guideSamplePath = file.getFullPathName();
    guideFileLabel.setText (file.getFileName(), juce::dontSendNotification);
}

void GenerateAudioDialogContent::takeLoraFile (const juce::File& file)
{
    if (! ai_dialogs::isUsableChoice (file))
        return;
    params.loraPath = file.getFullPathName();
    loraFileLabel.setText (file.getFileName(), juce::dontSendNotification);
}

bool GenerateAudioDialogContent::qualityModelChosen() const
{
    // Both arguments are combo box ids counted from 1, so the task is not the zero-based value
    // held in params.taskMode.
    return ai_workflow_rules::usesQualityModel (checkpointBox.getSelectedId(), taskModeBox.getSelectedId());
}

juce::String GenerateAudioDialogContent::chosenCheckpointName() const
{
    const int id = checkpointBox.getSelectedId();
    // Id 4 reads index 3, "acestep-v15-xl-base". With nothing selected the id is 0, which the
    // limit raises to 1, so the index stays inside the table.
    return checkpointNames[juce::jlimit (1, 7, id) - 1];
}

// Overwrites the steps, CFG and shift texts, typed values included, and leaves the other sampler
// controls alone. confirm uses the same numbers when the section is closed, so both places must
// change together.
void GenerateAudioDialogContent::applyRecommendedSampler()
{
    const bool quality = qualityModelChosen();
    stepsEditor.setText (quality ? "50" : "8", false);
    cfgEditor.setText (twoDecimals (quality ? 7.0 : 1.0), false);
    shiftEditor.setText (twoDecimals (3.0), false);
}

void GenerateAudioDialogContent::showAdvancedSection (bool shown)
{
    // Set before setSize, because resized reads it to decide whether to place the advanced rows.
    advancedShown = shown;
    advancedButton.setButtonText (shown ? "v Advanced Sampler (Overrides Model Defaults)"
                                        : "> Advanced Sampler (Use Recommended Defaults)");
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &stepsCaption, &stepsEditor, &methodCaption, &methodBox, &shiftCaption, &shiftEditor, &cfgCaption, &cfgEditor,
             &useAdgToggle, &cfgIntervalCaption, &cfgStartEditor, &cfgEndEditor, &timestepsCaption, &timestepsEditor })
        c->setVisible (shown);
    setSize (560, shown ? openHeight : closedHeight);
    // setSize triggers a layout only when the size really changes; this call covers the case where
    // it stays the same.
    resized();
}

void GenerateAudioDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (ai_dialogs::background);
}

void GenerateAudioDialogContent::resized()
{
    // Each removeFromTop cuts a strip off the remaining area, so the order of these statements is
    // the order on screen.
    auto area = getLocalBounds().reduced (14);
    const int width = area.getWidth();

    promptCaption.setBounds (area.removeFromTop (18));
    promptEditor.setBounds (area.removeFromTop (54));
    area.removeFromTop (8);
    lyricsCaption.setBounds (area.removeFromTop (18));
    lyricsEditor.setBounds (area.removeFromTop (48));
    area.removeFromTop (8);

    {
        auto row = area.removeFromTop (44);
        // At the dialog's width of 560 the inner width is 532: 260 for the left half, a gap of 12
        // and 260 for the right.
        auto left = row.removeFromLeft (width / 2 - 6);
        row.removeFromLeft (12);
        taskModeCaption.setBounds (left.removeFromTop (18));
        taskModeBox.setBounds (left.removeFromTop (24));
        contextCaption.setBounds (row.removeFromTop (18));
        contextBox.setBounds (row.removeFromTop (24));
    }
    area.removeFromTop (8);

    guideCaption.setBounds (area.removeFromTop (18));
    ai_dialogs::layoutFileRow (area.removeFromTop (24), guideFileLabel, guideBrowseButton, guideClearButton);
    area.removeFromTop (8);
    loraCaption.setBounds (area.removeFromTop (18));
    ai_dialogs::layoutFileRow (area.removeFromTop (24), loraFileLabel, loraBrowseButton, loraClearButton);
    area.removeFromTop (4);
    loraStrengthSlider.setBounds (area.removeFromTop (22));
    area.removeFromTop (8);
    ai_dialogs::layoutModelRow (area.removeFromTop (44), checkpointCaption, checkpointBox, vaeCaption, vaeBox, seedCaption, seedEditor);
    area.removeFromTop (6);
    bypassLmToggle.setBounds (area.removeFromTop (22));
    area.removeFromTop (6);
    advancedButton.setBounds (area.removeFromTop (24));

    // Taken from the bottom before the advanced rows are placed, so the buttons stay at the lower
    // edge in both states.
    auto buttons = area.removeFromBottom (30);
    generateButton.setBounds (buttons.removeFromRight (130));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (84));

    if (! advancedShown)
        return;

    area.removeFromTop (6);
    {
        auto row = area.removeFromTop (42);
        // The 46 is both margins (28) plus three gaps of 6. At a width of 560 this gives 128 a
        // column; the last one takes what is left, 130, so rounding leaves no strip unused.
        const int columnWidth = (getWidth() - 46) / 4;
        juce::Label* captions[] = { &stepsCaption, &methodCaption, &shiftCaption, &cfgCaption };
        juce::Component* controls[] = { &stepsEditor, &methodBox, &shiftEditor, &cfgEditor };
        for (int i = 0; i < 4; ++i)
        {
            auto column = i < 3 ? row.removeFromLeft (columnWidth) : row;
            if (i < 3)
                row.removeFromLeft (6);
            captions[i]->setBounds (column.removeFromTop (16));
            controls[i]->setBounds (column.removeFromTop (24));
        }
    }
    area.removeFromTop (6);
    {
        auto row = area.removeFromTop (24);
        useAdgToggle.setBounds (row.removeFromLeft (120));
        cfgIntervalCaption.setBounds (row.removeFromLeft (175));
        cfgStartEditor.setBounds (row.removeFromLeft (70));
        row.removeFromLeft (6);
        cfgEndEditor.setBounds (row.removeFromLeft (70));
    }
    area.removeFromTop (6);
    timestepsCaption.setBounds (area.removeFromTop (16));
    timestepsEditor.setBounds (area.removeFromTop (24));
}

void GenerateAudioDialogContent::confirm()
{
    params.prompt = promptEditor.getText();
    params.lyrics = lyricsEditor.getText();
    // With nothing selected the id is 0 and the subtraction gives -1, which the limit turns into
    // mode 0.
    params.taskMode = juce::jlimit (0, 4, taskModeBox.getSelectedId() - 1);
    params.contextSource = contextBox.getSelectedId();
    params.loraStrength = loraStrengthSlider.getValue();
    params.seed = ai_workflow_rules::readSeedText (seedEditor.getText());
    params.autoCheckpoint = checkpointBox.getSelectedId() == 1;
    params.vae = vaeBox.getSelectedId() == 2 ? "official" : "brannicvae";
    params.bypassLmPlanner = bypassLmToggle.getToggleState();
    params.checkpoint = chosenCheckpointName();
    params.advanced = advancedShown;

    // Read from the current selections, so both branches below judge the same model and task.
    const bool quality = qualityModelChosen();
    if (advancedShown)
    {
        const int steps = stepsEditor.getText().getIntValue();
        // Text that is no number reads as 0 and becomes 1 step; 500 becomes 200.
        params.steps = steps <= 0 ? 1 : juce::jmin (steps, 200);
        params.inferMethod = methodBox.getSelectedId() == 2 ? "sde" : "ode";
        params.shift = juce::jlimit (1.0, 5.0, shiftEditor.getText().getDoubleValue());
        params.cfg = juce::jlimit (1.0, 15.0, cfgEditor.getText().getDoubleValue());
        // A quality model does not run with guidance practically off: an empty field reads as 0,
        // is raised to 1.0 by the limit and ends here as 7.0. For the other models 1.0 stands.
        if (quality && params.cfg <= 1.05)
            params.cfg = 7.0;
        params.useAdg = useAdgToggle.getToggleState();
        params.cfgIntervalStart = juce::jlimit (0.0, 1.0, cfgStartEditor.getText().getDoubleValue());
        params.cfgIntervalEnd = juce::jlimit (0.0, 1.0, cfgEndEditor.getText().getDoubleValue());
        params.customTimesteps = timestepsEditor.getText().trim();
    }
    else
    {
        // With the section closed the texts in its fields are ignored: 50 steps and CFG 7.0 for a
        // quality model, 8 and 1.0 otherwise, with CFG applied over the whole interval from 0 to
        // 1.
        params.steps = quality ? 50 : 8;
        params.cfg = quality ? 7.0 : 1.0;
        params.shift = 3.0;
        params.cfgIntervalStart = 0.0;
        params.cfgIntervalEnd = 1.0;
    }

    // The callback is optional and runs before the dialog closes. Nothing touches this object
    // after closeDialog, and that order should be kept.
    if (onOk)
        onOk (params);
    ai_dialogs::closeDialog (*this, 1);
}
