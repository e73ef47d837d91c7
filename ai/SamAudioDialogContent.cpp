/*
 * Shows the separation settings and turns the widgets back into a SamAudioParams. The constructor
 * fills the widgets from the initial values, and separate() reads them back, passes them to the
 * completion callback and closes the dialog. showAdvanced links the parts: it sets which widgets
 * are visible, how tall the dialog is and which values are read back. params stays as it was until
 * separate() runs, so Cancel drops the edits.
 */
#include "ai/SamAudioDialogContent.h"

#include "ai/AiDialogParts.h"

namespace
{
constexpr const char* openText = "v Advanced SAM Audio Settings";
constexpr const char* closedText = "> Advanced SAM Audio Settings";
} // namespace

SamAudioDialogContent::SamAudioDialogContent (SamAudioParams initial, const juce::String& sourceLabel,
                                              std::function<void (const SamAudioParams&)> onSeparate)
    : params (std::move (initial)), completion (std::move (onSeparate))
{
    header.setText ("SAM Audio Source: " + sourceLabel + " -> New Audio Track(s)", juce::dontSendNotification);
    header.setColour (juce::Label::textColourId, juce::Colour (0xff22d3ee));
    header.setFont (juce::Font (12.0f, juce::Font::bold));
    addAndMakeVisible (header);

    ai_dialogs::makeCaption (promptCaption, "Target Sound Prompt (e.g., 'snare drum', 'vocal', 'sub bass'):");
    addAndMakeVisible (promptCaption);
    promptEditor.setMultiLine (true, true);
    promptEditor.setText (params.prompt, false);
    addAndMakeVisible (promptEditor);

    ai_dialogs::makeCaption (stemsCaption, "Output Stems:");
    addAndMakeVisible (stemsCaption);
    stemsBox.addItem ("Both (Target + Residual)", 1);
    stemsBox.addItem ("Target Only", 2);
    stemsBox.addItem ("Residual Only", 3);
    // The item ids are the link to separate(), which maps them back to the mode texts. A mode
    // other than "target" or "residual" selects "Both".
    stemsBox.setSelectedId (params.outputMode == "target" ? 2 : params.outputMode == "residual" ? 3 : 1, juce::dontSendNotification);
    addAndMakeVisible (stemsBox);

    advancedButton.setClickingTogglesState (true);
    advancedButton.setToggleState (params.useSpans, juce::dontSendNotification);
    advancedButton.setButtonText (params.useSpans ? openText : closedText);
    // The button has already flipped its toggle state when onClick runs, so the state read here is
    // the new one.
    advancedButton.onClick = [this]
    {
        showAdvanced = advancedButton.getToggleState();
        advancedButton.setButtonText (showAdvanced ? openText : closedText);
        applyAdvancedState();
    };
    addAndMakeVisible (advancedButton);

    ai_dialogs::makeCaption (spansCaption, "Time-Span Anchors JSON (optional, e.g. [[\"+\", 0.5, 4.0], [\"-\", 6.0, 8.0]]):");
    // addChildComponent() adds the advanced widgets without showing them; applyAdvancedState()
    // alone decides their visibility.
    addChildComponent (spansCaption);
    spansEditor.setText (params.spansJson, false);
    addChildComponent (spansEditor);
    ai_dialogs::makeCaption (modelCaption, "Model Size:");
    addChildComponent (modelCaption);
    modelBox.addItem ("small", 1);
    modelBox.addItem ("base (recommended)", 2);
    modelBox.addItem ("large", 3);
    // An unknown size falls back to "base", the same default separate() uses.
    modelBox.setSelectedId (params.modelSize == "small" ? 1 : params.modelSize == "large" ? 3 : 2, juce::dontSendNotification);
    addChildComponent (modelBox);
    liteToggle.setToggleState (params.liteMode, juce::dontSendNotification);
    addChildComponent (liteToggle);

    separateButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x5222d3ee));
    separateButton.onClick = [this] { separate(); };
    cancelButton.onClick = [this] { ai_dialogs::closeDialog (*this, 0); };
    addAndMakeVisible (separateButton);
    addAndMakeVisible (cancelButton);

    // This comes last because applyAdvancedState() sizes the dialog and so lays out the widgets;
    // showAdvanced has to be set before it.
    showAdvanced = params.useSpans;
    applyAdvancedState();
}

SamAudioDialogContent::~SamAudioDialogContent() = default;

juce::String SamAudioDialogContent::sourceLabelFor (const juce::String& clipName, double lengthSeconds)
{
    // Two decimals after the lower limit: a clip of 0.04 s reads "0.10 s".
    return clipName + " (" + juce::String (juce::jmax (0.1, lengthSeconds), 2) + " s)";
}

void SamAudioDialogContent::applyAdvancedState()
{
    for (auto* c : std::initializer_list<juce::Component*> { &spansCaption, &spansEditor, &modelCaption, &modelBox, &liteToggle })
        c->setVisible (showAdvanced);
    // The rows above the buttons need 182 px closed and 278 px open. With 28 px of margins, 25 px
    // and 39 px remain for the button row. A new row in resized() needs these heights raised too.
    setSize (540, showAdvanced ? 345 : 235);
    resized();
}

void SamAudioDialogContent::separate()
{
    params.prompt = promptEditor.getText().trim();
    const auto stems = stemsBox.getSelectedId();
    params.outputMode = stems == 2 ? "target" : stems == 3 ? "residual" : "both";
    params.useSpans = showAdvanced;
    // With the section closed, spansJson, modelSize and liteMode keep the values the dialog was
    // opened with, even if the widgets were edited before it was closed.
    if (showAdvanced)
    {
        const auto spans = spansEditor.getText().trim();
        // An empty field becomes an empty JSON array, so the text handed on is still JSON.
        params.spansJson = spans.isEmpty() ? juce::String ("[]") : spans;
        const auto model = modelBox.getSelectedId();
        params.modelSize = model == 1 ? "small" : model == 3 ? "large" : "base";
        params.liteMode = liteToggle.getToggleState();
    }
    // The callback gets a reference to this dialog's own member, so it runs before the dialog is
    // closed.
    if (completion)
        completion (params);
    ai_dialogs::closeDialog (*this, 1);
}

void SamAudioDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (ai_dialogs::background);
}

void SamAudioDialogContent::resized()
{
    auto area = getLocalBounds().reduced (14);
    // Cuts the next row off the top, at most what is left. Calls whose result is not used are the
    // gaps between rows.
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    header.setBounds (take (20));
    take (8);
    promptCaption.setBounds (take (18));
    promptEditor.setBounds (take (52));
    take (8);
    stemsCaption.setBounds (take (18));
    stemsBox.setBounds (take (24));
    take (10);
    advancedButton.setBounds (take (24));

    if (showAdvanced)
    {
        take (6);
        spansCaption.setBounds (take (16));
        spansEditor.setBounds (take (24));
        take (8);
        auto row = take (42);
        // The 42 px row holds a 220 px column with the 16 px caption above the 24 px box. The
        // toggle beside it starts 16 px down as well, so it lines up with the box and not with the
        // caption.
        auto left = row.removeFromLeft (juce::jmin (row.getWidth(), 220));
        modelCaption.setBounds (left.removeFromTop (juce::jmin (16, left.getHeight())));
        modelBox.setBounds (left.removeFromTop (juce::jmin (24, left.getHeight())));
        row.removeFromLeft (juce::jmin (14, row.getWidth()));
        liteToggle.setBounds (row.withTrimmedTop (juce::jmin (16, row.getHeight())).withHeight (juce::jmin (24, juce::jmax (0, row.getHeight() - 16))));
    }

    // Filled from the right: Separate, an 8 px gap, then Cancel.
    auto buttons = area.removeFromBottom (juce::jmin (30, area.getHeight()));
    separateButton.setBounds (buttons.removeFromRight (136));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (84));
}
