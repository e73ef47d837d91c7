/*
 * Builds the controls for one conversion, stacks them in a column and turns their state into an
 * Options value. The constructor sets the defaults and wires the events: a mode change enables or
 * disables the voices slider, Convert reads the controls through currentOptions, calls the
 * callback and then closes, and Cancel only closes. The combo box ids tie the constructor,
 * currentOptions and onModeChanged together, so renumbering an item means changing each place that
 * tests its id.
 */
#include "ai/AudioToMidiDialogContent.h"

#include "ai/AiDialogParts.h"

namespace
{
// The range goes in before the value because JUCE limits a value to the range in force when it is
// set: 55 set before the 25 to 250 range would be cut to the old one. With decimals at 0, JUCE
// derives the display from the step, so whole steps show no fraction.
void makeSlider (juce::Slider& slider, double minimum, double maximum, double step, double value, int decimals)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 52, 22);
    slider.setRange (minimum, maximum, step);
    if (decimals > 0)
        slider.setNumDecimalPlacesToDisplay (decimals);
    slider.setValue (value, juce::dontSendNotification);
}
} // namespace

AudioToMidiDialogContent::AudioToMidiDialogContent (const juce::String& clipLabel, std::function<void (const Options&)> onConfirm)
    : confirmCallback (std::move (onConfirm))
{
    header.setText ("Convert Audio to MIDI (Native DSP - No AI): " + clipLabel, juce::dontSendNotification);
    header.setColour (juce::Label::textColourId, juce::Colour (0xff22d3ee));
    header.setFont (juce::Font (12.0f, juce::Font::bold));
    addAndMakeVisible (header);

    addCaption (modeCaption, "Transcription Mode:");
    modeBox.addItem ("Polyphonic (Chords / Piano / Full Mix)", 1);
    modeBox.addItem ("Monophonic (Melody / Vocals / Lead)", 2);
    modeBox.addItem ("Bassline (Low Register 28-350 Hz)", 3);
    modeBox.addItem ("Drums / Rhythmic Onsets (Kick / Snare / Hat)", 4);
    // A silent selection does not run onModeChanged. The voices slider starts enabled, which
    // matches id 1; another default mode would need that call as well.
    modeBox.setSelectedId (1, juce::dontSendNotification);
    modeBox.onChange = [this] { onModeChanged(); };
    addAndMakeVisible (modeBox);

    addCaption (sensitivityCaption, "Detection Sensitivity:");
    makeSlider (sensitivitySlider, 0.1, 1.0, 0.01, 0.55, 2);
    addAndMakeVisible (sensitivitySlider);

    addCaption (gridCaption, "Quantize Grid:");
    gridBox.addItem ("Off (Raw Timing)", 1);
    gridBox.addItem ("1/8 Note", 2);
    gridBox.addItem ("1/16 Note", 3);
    gridBox.addItem ("1/32 Note", 4);
    gridBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (gridBox);

    addCaption (voicesCaption, "Max Simultaneous Voices (Polyphonic):");
    makeSlider (voicesSlider, 2.0, 10.0, 1.0, 8.0, 0);
    addAndMakeVisible (voicesSlider);

    addCaption (lengthCaption, "Minimum Note Length (ms):");
    makeSlider (lengthSlider, 25.0, 250.0, 5.0, 55.0, 0);
    addAndMakeVisible (lengthSlider);

    convertButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x4722d3ee));
    convertButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (convertButton);
    addAndMakeVisible (cancelButton);

    setSize (480, 325);
}

AudioToMidiDialogContent::~AudioToMidiDialogContent() = default;

void AudioToMidiDialogContent::addCaption (juce::Label& label, const juce::String& text)
{
    ai_dialogs::makeCaption (label, text);
    addAndMakeVisible (label);
}

juce::String AudioToMidiDialogContent::clipLabelFor (const juce::String& clipName, double lengthOnTimeline)
{
    return clipName + " (" + juce::String (lengthOnTimeline, 2) + " s)";
}

AudioToMidiDialogContent::Options AudioToMidiDialogContent::currentOptions() const
{
    Options options;
    const auto modeId = modeBox.getSelectedId();
    // Box ids start at 1 and modes at 0, so id 3 (Bassline) gives mode 2. Id 1, or no selection,
    // gives 0.
    options.mode = (modeId >= 2 && modeId <= 4) ? modeId - 1 : 0;
    options.sensitivity = (float) sensitivitySlider.getValue();
    // Grid steps are in quarter-note beats, so a 1/16 note is 0.25; 0.0 stands for raw timing.
    switch (gridBox.getSelectedId())
    {
        case 2: options.quantizeGridBeats = 0.5; break;
        case 3: options.quantizeGridBeats = 0.25; break;
        case 4: options.quantizeGridBeats = 0.125; break;
        default: options.quantizeGridBeats = 0.0; break;
    }
    // Read even while the slider is disabled: the converter ignores it outside polyphonic mode.
    options.maxVoices = juce::roundToInt (voicesSlider.getValue());
    options.minNoteLengthMs = lengthSlider.getValue();
    return options;
}

// Hands over a snapshot of the controls before closing, so the callback runs while this component
// still exists. Without a callback the dialog just closes.
void AudioToMidiDialogContent::confirm()
{
    const auto options = currentOptions();
    if (confirmCallback)
        confirmCallback (options);
    ai_dialogs::closeDialog (*this, 1);
}

void AudioToMidiDialogContent::cancel()
{
    ai_dialogs::closeDialog (*this, 0);
}

void AudioToMidiDialogContent::onModeChanged()
{
    voicesSlider.setEnabled (modeBox.getSelectedId() == 1);
}

void AudioToMidiDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (ai_dialogs::background);
}

void AudioToMidiDialogContent::resized()
{
    auto area = getLocalBounds().reduced (14);
    // Cuts a row off the top of what remains; a call whose result is dropped leaves a gap. The
    // height is capped, so in a dialog that is too small the last rows come out empty instead of
    // overlapping.
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    header.setBounds (take (20));
    take (8);
    modeCaption.setBounds (take (16));
    modeBox.setBounds (take (26));
    take (8);
    sensitivityCaption.setBounds (take (16));
    sensitivitySlider.setBounds (take (24));
    take (8);
    gridCaption.setBounds (take (16));
    gridBox.setBounds (take (26));
    take (8);
    voicesCaption.setBounds (take (16));
    voicesSlider.setBounds (take (24));
    take (8);
    lengthCaption.setBounds (take (16));
    lengthSlider.setBounds (take (24));

    take (12);
    // At 480 x 325 the inset area is 297 high and the rows and gaps above use 276, so this row
    // gets the remaining 21.
    auto buttons = area.removeFromBottom (juce::jmin (30, area.getHeight()));
    convertButton.setBounds (buttons.removeFromRight (154));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (84));
}
