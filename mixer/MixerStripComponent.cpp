/*
 * Builds and runs one mixer channel strip, where a null track means the master bus. The
 * constructor reads the engine's state into the controls and then wires callbacks that write user
 * changes back to the engine and notify the owner. Routing boxes work through choice tables that
 * are refilled together with the box, so a menu id always refers to the table it came from.
 * updateMeter polls the engine for levels and for mute and solo changes, while resized hands the
 * strip's state to a layout function and applies the rectangles it returns. paint draws only the
 * background, accents, drop markers and the progress bar.
 */
#include "mixer/MixerStripComponent.h"

#include "mixer/ConsoleFaderLaw.h"
#include "mixer/ThinFaderLookAndFeel.h"

using namespace audio_engine;

namespace
{
const juce::Colour mutedText (0xff8b93a7), cyan (0xff22d3ee), amber (0xfff59e0b), red (0xfff43f5e), violet (0xffa78bfa);

void styleLabel (juce::Label& label, const juce::String& text, juce::Colour colour, float height, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, colour);
    label.setFont (juce::Font (height, juce::Font::bold));
    label.setJustificationType (justification);
}

void setVerticalScrollingOnly (juce::Viewport& viewport)
{
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
}
} // namespace

// The tests run in order and the first match wins: a folder is a submix strip whatever else is
// true of it, and an aux track is an aux return even if it also has a MIDI kind. A MIDI-kind track
// that is not an AudioTrack falls through to audioTrack.
MixerStripComponent::Kind MixerStripComponent::kindOf (DawEngine& engine, Track* track)
{
    if (track == nullptr)
        return Kind::master;
    if (dynamic_cast<FolderTrack*> (track) != nullptr)
        return Kind::submixFolder;
    if (engine.isAuxTrack (track))
        return Kind::auxReturn;
    if (engine.hasMidiKind (track) && dynamic_cast<AudioTrack*> (track) != nullptr)
        return Kind::midiTrack;
    return Kind::audioTrack;
}

MixerStripComponent::MixerStripComponent (DawEngine& e, Track* t)
    : insertRack (e, t), sendsPanel (&e, t), engine (e), track (t), kind (kindOf (e, t))
{
    submixColour = track != nullptr ? engine.getSubmixColour (track) : juce::Colour();
    buildNameLabel (submixColour);

    // The opening value is set before onValueChange is assigned, so filling the box cannot write
    // back to the plugin.
    if (auto* trim = engine.getTrimPlugin (track))
        trimBox.setValue (trim->getVolumeDb(), false);
    trimBox.onValueChange = [this] (float dB, bool minusInfinity) { applyTrim (dB, minusInfinity); };
    addAndMakeVisible (trimBox);

    if (kind == Kind::midiTrack)
    {
        // The cast cannot give null here, because kindOf reports midiTrack only when the same cast
        // succeeds.
        instrumentSlot = std::make_unique<InstrumentSlotComponent> (engine, dynamic_cast<AudioTrack*> (track));
        // A new instrument can change the insert rows, so the rack is rebuilt first, then the
        // strip is laid out again with the new rack height, and the owner hears last.
        instrumentSlot->onChanged = [this]
        {
            insertRack.rebuildRows();
            resized();
            if (onInsertsChanged)
                onInsertsChanged();
        };
        addAndMakeVisible (*instrumentSlot);
    }

    updateFxButton();
    fxButton.setTooltip ("Bypass all FX inserts on this channel (dry A/B comparison)");
    fxButton.onClick = [this] { toggleInsertBypass(); };
    addAndMakeVisible (fxButton);

    detectInsertMode();
    insertModeButton.setTooltip ("Toggle entire insert chain Pre-Fader / Post-Fader");
    insertModeButton.onClick = [this] { toggleInsertMode(); };
    addAndMakeVisible (insertModeButton);

    // The false keeps ownership with the strip: the rack is a member, so the viewport must not
    // delete it.
    insertViewport.setViewedComponent (&insertRack, false);
    setVerticalScrollingOnly (insertViewport);
    insertRack.onChanged = [this]
    {
        resized();
        if (onInsertsChanged)
            onInsertsChanged();
    };
    addAndMakeVisible (insertViewport);

    // Mute, solo and the routing boxes exist only for real tracks; the master gets the meter mode
    // box instead.
    if (track != nullptr)
        buildRoutingBoxes();
    else
        buildMasterMeterMode();

    if (auto* faderPlugin = engine.getFaderPlugin (track))
        panSlider.setPan (juce::jlimit (-1.0f, 1.0f, faderPlugin->getPan()));
    // Values within 0.005 of the centre snap to exactly 0, so a drag ending at 0.004 is stored as
    // dead centre. The plugin is looked up on each change rather than kept, so no pointer to it
    // can go stale.
    panSlider.onValueChange = [this] (float value)
    {
        if (std::abs (value) <= 0.005f)
            value = 0.0f;
        if (auto* faderPlugin = engine.getFaderPlugin (track))
            faderPlugin->panParam->setParameter (juce::jlimit (-1.0f, 1.0f, value), juce::sendNotification);
    };
    addAndMakeVisible (panSlider);

    styleLabel (modeLabel, "Peak", mutedText, 8.5f, juce::Justification::centredRight);
    styleLabel (valueLabel, "-inf", cyan, 10.0f, juce::Justification::centredRight);
    // Both labels share one handler, so a click on either the mode or the value works the same.
    modeLabel.onClick = valueLabel.onClick = [this] (const juce::MouseEvent& ev) { handleReadoutClick (ev); };
    if (track != nullptr)
        modeLabel.setTooltip ("Click to toggle Peak / RMS override (right-click to follow Master)");
    addAndMakeVisible (modeLabel);
    addAndMakeVisible (valueLabel);

    buildFader();

    meter.setMasterMeter (track == nullptr);
    meter.attachToLevelMeter (engine.getOrCreateLevelMeter (track));
    addAndMakeVisible (meter);

    // A strip created while a generation is running picks up its progress here instead of waiting
    // for the next setGenerationProgress call.
    if (track != nullptr)
    {
        const auto& info = engine.getTrackInfo (track->itemID);
        aiProgress = info.aiProgress;
        aiStatus = info.aiStatus;
    }

    // Makes the strip receive mouse events that land on these labels too. The destructor removes
    // both listeners again.
    nameLabel.addMouseListener (this, false);
    sendsLabel.addMouseListener (this, false);
}

// Undoes the links made in the constructor: the label listeners, the shared look-and-feel on the
// fader, and the meter's connection to the engine's level meter.
MixerStripComponent::~MixerStripComponent()
{
    nameLabel.removeMouseListener (this);
    sendsLabel.removeMouseListener (this);
    fader.setLookAndFeel (nullptr);
    meter.detachFromLevelMeter();
}

void MixerStripComponent::buildNameLabel (juce::Colour colour)
{
    if (track == nullptr)
    {
        styleLabel (nameLabel, "MASTER BUS", amber, 11.0f, juce::Justification::centred);
        addAndMakeVisible (nameLabel);
        return;
    }

    // A default Colour is transparent, so isOpaque tells whether the track has a submix colour;
    // without one the name is white.
    styleLabel (nameLabel, track->getName(), colour.isOpaque() ? colour.brighter (0.25f) : juce::Colours::white, 11.0f,
                juce::Justification::centred);
    // Editing starts on a double click, not a single one. The last false means that losing focus
    // commits the text rather than dropping it.
    nameLabel.setEditable (false, true, false);
    nameLabel.setTooltip (kind == Kind::auxReturn ? "Double-click to rename; right-click strip to add Aux to a Submix Group"
                                                  : "Double-click to rename; drag strip to move in/out of Submix Groups");
    nameLabel.onTextChange = [this] { rename(); };
    addAndMakeVisible (nameLabel);
}

// Called for non-null tracks only, which is why the mute and solo code uses the track unchecked.
// Aux returns get no sends, and only audio and MIDI tracks get an input box; an input box that is
// never made visible here is how resized knows to leave it out.
void MixerStripComponent::buildRoutingBoxes()
{
    if (kind != Kind::auxReturn)
    {
        styleLabel (sendsLabel, "Sends", mutedText, 9.5f, juce::Justification::centredLeft);
        addAndMakeVisible (sendsLabel);
        sendsViewport.setViewedComponent (&sendsPanel, false);
        setVerticalScrollingOnly (sendsViewport);
        addAndMakeVisible (sendsViewport);
    }

    if (kind == Kind::audioTrack || kind == Kind::midiTrack)
    {
        updateInputLabel();
        inputBox.onChange = [this] { inputChanged(); };
        addAndMakeVisible (inputBox);
    }

    updateOutputLabel();
    outputBox.onChange = [this] { outputChanged(); };
    addAndMakeVisible (outputBox);

    // The button flips its own state before onClick runs, so the handler reads the new state and
    // passes it on.
    muteButton.setClickingTogglesState (true);
    muteButton.setColour (juce::TextButton::buttonOnColourId, red);
    muteButton.setToggleState (track->isMuted (false), juce::dontSendNotification);
    muteButton.onClick = [this]
    {
        track->setMute (muteButton.getToggleState());
        if (onMuteSoloChanged)
            onMuteSoloChanged();
    };
    soloButton.setClickingTogglesState (true);
    soloButton.setColour (juce::TextButton::buttonOnColourId, amber);
    soloButton.setToggleState (track->isSolo (false), juce::dontSendNotification);
    soloButton.onClick = [this]
    {
        track->setSolo (soloButton.getToggleState());
        if (onMuteSoloChanged)
            onMuteSoloChanged();
    };
    addAndMakeVisible (muteButton);
    addAndMakeVisible (soloButton);
}

void MixerStripComponent::buildMasterMeterMode()
{
    styleLabel (meterLabel, "Meter:", mutedText, 10.0f, juce::Justification::centredLeft);
    addAndMakeVisible (meterLabel);
    // Item ids start at 1 and modes at 0, so id = mode + 1. "LUFS I" has id 3 and mode 2, the
    // first of the loudness modes 2 to 4 that refreshReadout tests for; the order of this list
    // must match those numbers.
    meterModeBox.addItemList ({ "Peak", "RMS", "LUFS I", "LUFS S", "LUFS M" }, 1);
    meterModeBox.setSelectedId (engine.meterMode + 1, juce::dontSendNotification);
    meterModeBox.onChange = [this]
    {
        // An id of 0, meaning nothing is selected, would give -1, and the limit turns it into mode
        // 0. The mode is stored twice: in the engine, which fills this box when a strip is built,
        // and in mixerMeterMode, which refreshReadout loads.
        const auto mode = juce::jlimit (0, 4, meterModeBox.getSelectedId() - 1);
        engine.meterMode = mode;
        mixerMeterMode.store (mode);
    };
    addAndMakeVisible (meterModeBox);
}

void MixerStripComponent::buildFader()
{
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 14);
    // The range has to be set before the opening value, because the slider clamps values to its
    // current range.
    fader.setNormalisableRange (makeConsoleFaderRange());
    fader.setDoubleClickReturnValue (true, 0.0);
    fader.setLookAndFeel (&ThinFaderLookAndFeel::getInstance());
    fader.textFromValueFunction = [] (double value) { return console_fader::textFromValue (value); };
    // Text that is not a level keeps the fader where it is (the slider then shows its value again).
    fader.valueFromTextFunction = [this] (const juce::String& text)
    { return console_fader::valueFromText (text).value_or (fader.getValue()); };

    // Levels at or below -60 dB open at the minus-infinity position, and others are held between
    // -60 and the maximum. Without a fader plugin the fader opens at 0 dB.
    const auto opening = engine.getFaderPlugin (track) != nullptr ? (double) engine.getFaderDb (track) : 0.0;
    fader.setValue (opening <= -60.0 ? console_fader::minusInfinityDb : juce::jlimit (-60.0, console_fader::maximumDb, opening),
                    juce::dontSendNotification);
    // setValue refreshes the text box only when the value changes, so the text is refreshed here
    // to use the custom format in every case.
    fader.updateText();
    fader.onValueChange = [this] { applyFaderValue (fader.getValue()); };
    addAndMakeVisible (fader);
}

// Works out pre or post from the plugin order. The last volume plugin counts as the fader, and the
// first plugin that is not a fixed channel plugin decides. With the fader at index 2, a first
// insert at index 1 means pre and one at index 3 means post. With no fader or no inserts the
// answer is pre.
void MixerStripComponent::detectInsertMode()
{
    insertsPostFader = false;
    if (auto* list = getPluginList())
    {
        int lastFader = -1;
        for (int i = 0; i < list->size(); ++i)
            if (dynamic_cast<VolumeAndPanPlugin*> ((*list)[i]) != nullptr)
                lastFader = i;

        if (lastFader >= 0)
            for (int i = 0; i < list->size(); ++i)
                if (! engine.isFixedChannelPlugin ((*list)[i], track))
                {
                    insertsPostFader = i > lastFader;
                    // Only the first insert is looked at; the chain is treated as moving as a
                    // whole.
                    break;
                }
    }

    insertRack.setPostFader (insertsPostFader);
    insertRack.repaint();
    updateInsertModeButton();
}

// Returns null only for the master strip when no edit is loaded, so callers test the result.
PluginList* MixerStripComponent::getPluginList() const
{
    if (track != nullptr)
        return &track->getPluginList();
    return engine.edit != nullptr ? &engine.edit->getMasterPluginList() : nullptr;
}

//==============================================================================
void MixerStripComponent::rename()
{
    if (track == nullptr)
        return;
    // The text is trimmed first. An empty or unchanged name falls through to the last line, which
    // puts the stored name back: typing "Bass " for a track named "Bass" just removes the space.
    const auto name = nameLabel.getText().trim();
    if (name.isNotEmpty() && name != track->getName())
    {
        track->setName (name);
        // Track names are part of the routing entries, such as "-> Bass", so the owner is told
        // about the rename as a routing change.
        if (onRoutingChanged)
            onRoutingChanged();
        return;
    }
    nameLabel.setText (track->getName(), juce::dontSendNotification);
}

void MixerStripComponent::applyTrim (float dB, bool minusInfinity)
{
    if (engine.edit == nullptr)
        return;
    // Minus infinity is passed to the trim plugin as -100 dB, since the plugin takes a plain
    // number.
    if (auto* trim = engine.getTrimPlugin (track))
        trim->setVolumeDb (minusInfinity ? -100.0f : dB);
}

void MixerStripComponent::applyFaderValue (double dB)
{
    if (engine.getFaderPlugin (track) == nullptr)
        return;
    // The last argument marks minus infinity. Its limit lies just under -60, so a fader at exactly
    // -60.0 dB is still sent as a real level.
    engine.setFaderDb (track, (float) dB, dB <= -60.05);
}

void MixerStripComponent::toggleInsertBypass()
{
    // The bypass state lives in the engine, not in the button: it is flipped there, then the
    // button and the rows are redrawn from it.
    engine.setInsertsBypassed (track, ! engine.areInsertsBypassed (track));
    updateFxButton();
    insertRack.rebuildRows();
}

void MixerStripComponent::toggleInsertMode()
{
    // Flips the strip's flag, moves the inserts in the engine if there is a plugin list, and then
    // brings the rack, button and layout in line. The owner is notified last, once the strip
    // agrees with the engine.
    insertsPostFader = ! insertsPostFader;
    if (auto* list = getPluginList())
        engine.setInsertsPostFader (*list, insertsPostFader);
    insertRack.setPostFader (insertsPostFader);
    insertRack.repaint();
    insertRack.rebuildRows();
    updateInsertModeButton();
    resized();
    if (onInsertsChanged)
        onInsertsChanged();
}

void MixerStripComponent::updateFxButton()
{
    const bool bypassed = engine.areInsertsBypassed (track);
    fxButton.setButtonText (bypassed ? "BYP" : "FX");
    fxButton.setColour (juce::TextButton::buttonColourId, juce::Colour (bypassed ? 0x59f43f5e : 0x3310b981));
    fxButton.setColour (juce::TextButton::textColourOffId, juce::Colour (bypassed ? 0xfff43f5e : 0xff10b981));
}

void MixerStripComponent::updateInsertModeButton()
{
    insertModeButton.setButtonText (insertsPostFader ? "Insert: Post" : "Insert: Pre");
    insertModeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (insertsPostFader ? 0x3df59e0b : 0x3d22d3ee));
    insertModeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (insertsPostFader ? 0xfff59e0b : 0xff22d3ee));
}

//==============================================================================
namespace
{
// Rebuilds a box from its table without notifications. With them, a refresh would fire onChange
// and apply a routing the user never picked. Ids are index + 1 because a ComboBox uses 0 for
// "nothing selected".
void fillBox (juce::ComboBox& box, const RoutingChoices& choices)
{
    box.clear (juce::dontSendNotification);
    for (size_t i = 0; i < choices.entries.size(); ++i)
        box.addItem (choices.entries[i].text, RoutingChoices::menuIdOf ((int) i));
    box.setSelectedId (RoutingChoices::menuIdOf (choices.selectedIndex), juce::dontSendNotification);
}
} // namespace

void MixerStripComponent::updateInputLabel()
{
    auto* audioTrack = dynamic_cast<AudioTrack*> (track);
    if (audioTrack == nullptr || (kind != Kind::audioTrack && kind != Kind::midiTrack))
        return;
    // The table and the box are replaced together, since inputChanged looks up the box's id in
    // this table.
    inputChoices = buildInputChoices (engine, *audioTrack);
    fillBox (inputBox, inputChoices);
}

void MixerStripComponent::updateOutputLabel()
{
    if (track == nullptr)
        return;
    outputChoices = buildOutputChoices (engine, track);
    fillBox (outputBox, outputChoices);
    // A submix folder shows its output box but cannot use it, because applyOutputChoice takes
    // audio tracks only.
    outputBox.setEnabled (dynamic_cast<AudioTrack*> (track) != nullptr);
}

void MixerStripComponent::inputChanged()
{
    auto* audioTrack = dynamic_cast<AudioTrack*> (track);
    // The pointer leads into inputChoices, and refilling the table invalidates it, so it is used
    // before the owner's callback runs. It is null when no item is selected.
    const auto* choice = inputChoices.forMenuId (inputBox.getSelectedId());
    if (audioTrack == nullptr || choice == nullptr)
        return;
    applyInputChoice (engine, *audioTrack, *choice);
    // The owner is notified whether or not the choice was accepted.
    if (onStructureChanged)
        onStructureChanged();
}

void MixerStripComponent::outputChanged()
{
    auto* audioTrack = dynamic_cast<AudioTrack*> (track);
    const auto* choice = outputChoices.forMenuId (outputBox.getSelectedId());
    if (audioTrack == nullptr || choice == nullptr)
        return;
    applyOutputChoice (engine, *audioTrack, *choice);
    if (onStructureChanged)
        onStructureChanged();
}

void MixerStripComponent::refresh()
{
    if (track == nullptr)
        return;
    // The sends and both routing tables are built from other tracks, so they are read again when
    // those tracks may have changed. The master has none of these.
    sendsPanel.rebuildSends();
    updateInputLabel();
    updateOutputLabel();
}

//==============================================================================
void MixerStripComponent::updateMeter (bool refreshReadoutToo)
{
    // The level meter ticks on every call; the readout and button checks run only on request, so
    // the caller can do them less often.
    meter.tick();
    if (! refreshReadoutToo)
        return;

    // Mute and solo can also change outside this strip, so they are polled. Setting the toggles
    // silently keeps the click handlers from running.
    if (track != nullptr)
    {
        if (muteButton.getToggleState() != track->isMuted (false))
            muteButton.setToggleState (track->isMuted (false), juce::dontSendNotification);
        if (soloButton.getToggleState() != track->isSolo (false))
            soloButton.setToggleState (track->isSolo (false), juce::dontSendNotification);
    }
    refreshReadout();
}

void MixerStripComponent::refreshReadout()
{
    const auto mode = mixerMeterMode.load();
    const bool rms = meter.showsRms();
    auto value = meter.getDisplayValue();
    const bool overridden = ! meter.isMaster() && meter.getRmsOverride() != 0;
    // Only the master shows loudness. In modes 2 to 4 track strips stay with Peak or RMS, as their
    // meter reports.
    const bool loudness = track == nullptr && mode >= 2 && mode <= 4;

    juce::String modeText;
    if (loudness)
    {
        modeText = mode == 2 ? "LUFS I" : mode == 3 ? "LUFS S" : "LUFS M";
        // Without a master mix bus the value becomes -100, which falls under the -99 limit below
        // and shows as "-inf".
        value = engine.getMasterMixBusPlugin() != nullptr ? engine.getMasterLoudness (mode) : -100.0f;
    }
    else
    {
        modeText = juce::String (rms ? "RMS" : "Peak") + (overridden ? "*" : "");
    }

    // Each label property is compared before it is set, so an unchanged readout causes no repaint.
    if (modeLabel.getText() != modeText)
        modeLabel.setText (modeText, juce::dontSendNotification);
    const auto modeColour = juce::Colour (overridden ? 0xfff59e0b : 0xff8b93a7);
    if (modeLabel.findColour (juce::Label::textColourId) != modeColour)
        modeLabel.setColour (juce::Label::textColourId, modeColour);

    // Peak and RMS count as silent from -59.95 dB down, loudness from -99 down. A peak of -59.97
    // shows "-inf", while -6.5 shows "-6.50".
    const bool silent = loudness ? value <= -99.0f : value <= -59.95f;
    const auto valueText = silent ? juce::String ("-inf") : juce::String (value, 2);
    if (valueLabel.getText() != valueText)
        valueLabel.setText (valueText, juce::dontSendNotification);
    // The order sets the priority: loudness is amber at any level, then red from -0.1 dB up wins
    // over the RMS and Peak colours.
    const auto valueColour = loudness ? amber : value >= -0.1f ? red : rms ? violet : cyan;
    if (valueLabel.findColour (juce::Label::textColourId) != valueColour)
        valueLabel.setColour (juce::Label::textColourId, valueColour);
}

void MixerStripComponent::handleReadoutClick (const juce::MouseEvent& e)
{
    if (track == nullptr || meter.isMaster())
        return;
    // A right click drops this strip's override so that it follows the mixer mode; other clicks
    // toggle the override, which the readout marks with "*".
    if (e.mods.isRightButtonDown())
        meter.followMixerMode();
    else
        meter.toggleRmsOverride();
    meter.repaint();
}

void MixerStripComponent::setGenerationProgress (float progress, const juce::String& status)
{
    // The busy state is read before the fields change and compared afterwards. The layout depends
    // on it, so the strip is laid out again only when it flips; ordinary progress steps need just
    // a repaint.
    const bool wasBusy = isBusy();
    aiProgress = progress;
    aiStatus = status;
    if (wasBusy != isBusy())
        resized();
    repaint();
}

void MixerStripComponent::setFullSizeLayout (bool full)
{
    if (fullSizeLayout == full)
        return;
    fullSizeLayout = full;
    resized();
}

//==============================================================================
void MixerStripComponent::resized()
{
    // Collects what the layout depends on, lets layoutMixerStrip work out the rectangles, and
    // applies them. It must run again after any change to these inputs, which is why the insert,
    // progress and layout-mode handlers call it.
    MixerStripLayoutInput in;
    in.width = getWidth();
    in.height = getHeight();
    in.busy = isBusy();
    in.hasInstrumentSlot = instrumentSlot != nullptr;
    in.inputVisible = inputBox.isVisible();
    in.fullSizeLayout = fullSizeLayout;
    in.isMaster = track == nullptr;
    in.hasSendsPanel = track != nullptr && kind != Kind::auxReturn;
    in.rackHeight = insertRack.getHeight();
    in.numSendBoxes = (int) sendsPanel.getSendBoxes().size();
    const auto layout = layoutMixerStrip (in);

    nameLabel.setBounds (layout.name);
    trimBox.setBounds (layout.trim);
    progressArea = layout.progress;
    if (instrumentSlot != nullptr)
    {
        instrumentSlot->setVisible (layout.instrumentVisible);
        instrumentSlot->setBounds (layout.instrument);
    }
    fxButton.setBounds (layout.fx);
    insertModeButton.setBounds (layout.insertMode);

    insertViewport.setBounds (layout.inserts);
    insertViewport.setVisible (layout.insertsVisible);
    insertViewport.setScrollBarsShown (layout.insertsScrollBar, false);
    // Only the width comes from the layout. The rack keeps its own height, which was passed in as
    // rackHeight, and the viewport scrolls over it.
    insertRack.setSize (layout.rackWidth, insertRack.getHeight());

    if (in.hasSendsPanel)
    {
        sendsLabel.setBounds (layout.sendsHeading);
        sendsLabel.setVisible (layout.sendsLabelVisible);
        sendsViewport.setBounds (layout.sends);
        sendsViewport.setVisible (layout.sendsVisible);
        sendsViewport.setScrollBarsShown (layout.sendsScrollBar, false);
        sendsPanel.setSize (layout.sendsPanelWidth, layout.sendsPanelHeight);
    }

    if (track == nullptr)
    {
        meterLabel.setVisible (layout.meterLabelVisible);
        meterLabel.setBounds (layout.meterLabel);
        meterModeBox.setBounds (layout.meterModeBox);
    }

    inputBox.setBounds (layout.input);
    outputBox.setBounds (layout.output);
    muteButton.setBounds (layout.mute);
    soloButton.setBounds (layout.solo);
    panSlider.setBounds (layout.pan);
    modeLabel.setBounds (layout.modeLabel);
    // Replaces the right alignment given in the constructor, so the mode text sits at the left and
    // the value at the right.
    modeLabel.setJustificationType (juce::Justification::centredLeft);
    valueLabel.setBounds (layout.valueLabel);
    fader.setBounds (layout.fader);
    meter.setBounds (layout.meter);

    // Aligns the meter scale with the fader's travel, so it has to follow fader.setBounds. On a
    // vertical slider the maximum is at the top, so top is the smaller number. A travel of 12
    // pixels or less, as on a strip not yet sized, leaves the old scale in place.
    const auto top = (float) fader.getPositionOfValue (fader.getMaximum());
    const auto bottom = (float) fader.getPositionOfValue (fader.getMinimum());
    if (bottom > top + 12.0f)
        meter.setScaleRange (top, bottom);
}

void MixerStripComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The submix colour tints the background of folders and aux returns only; on other strips it
    // still colours the top bar and the border.
    const bool colourShown = submixColour.isOpaque() && (kind == Kind::submixFolder || kind == Kind::auxReturn);

    auto background = juce::Colour (0xff13151a);
    if (track == nullptr)
        background = juce::Colour (0xff171921);
    else if (colourShown)
        background = background.overlaidWith (submixColour.withAlpha ((juce::uint8) 0x24));
    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    const auto barColour = track == nullptr ? amber : submixColour.isOpaque() ? submixColour : cyan;
    g.setColour (barColour.withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (6.0f, 1.5f, w - 12.0f, 2.5f, 1.25f);

    // dropPosition 2 means dropping into this strip, shown by a thick cyan border; -1 and 1 mean
    // before and after it, shown by a bar with a dot at the left or right edge.
    const bool intoHover = dragHover && dropPosition == 2;
    g.setColour (intoHover ? cyan : submixColour.isOpaque() ? submixColour.withAlpha ((juce::uint8) 0x66) : juce::Colour (0xff262a35));
    // The half-pixel inset keeps the one-pixel line inside the strip, and jmax stops the size
    // going negative when the strip has no area.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, intoHover ? 2.0f : 1.0f);

    if (dragHover && (dropPosition == -1 || dropPosition == 1))
    {
        g.setColour (cyan);
        const auto x = dropPosition == -1 ? 0.0f : w - 3.5f;
        g.fillRoundedRectangle (x, 4.0f, 3.5f, h - 8.0f, 1.5f);
        g.fillEllipse (dropPosition == -1 ? 0.0f : w - 7.0f, 2.0f, 7.0f, 7.0f);
    }

    // progressArea comes from the last resized call, so an empty one means the layout left no room
    // for the bar.
    if (isBusy() && ! progressArea.isEmpty())
    {
        const bool midi = track != nullptr && engine.getTrackInfo (track->itemID).kind == DawEngine::midi;
        const auto left = juce::Colour (midi ? 0xffa78bfa : 0xff2563eb), right = juce::Colour (midi ? 0xff22d3ee : 0xff38bdf8);
        const auto area = progressArea.toFloat();
        g.setColour (juce::Colour (0xff0c0d10));
        g.fillRoundedRectangle (area, 3.5f);
        // The gradient spans the whole area, not just the filled part, so colours stay in place as
        // the bar grows.
        g.setGradientFill (juce::ColourGradient (left, area.getX(), area.getCentreY(), right, area.getRight(), area.getCentreY(), false));
        // Progress is limited to 0 to 1 and the bar to at least 4 pixels: in a 100-pixel area,
        // 0.01 would give 1 pixel and is drawn as 4.
        g.fillRoundedRectangle (area.withWidth (juce::jmax (4.0f, juce::jlimit (0.0f, 1.0f, aiProgress) * area.getWidth())), 3.5f);
        g.setColour (right.withAlpha ((juce::uint8) 0xbf));
        g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (area.getWidth() - 1.0f, 0.0f),
                                juce::jmax (area.getHeight() - 1.0f, 0.0f), 3.5f, 1.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (9.5f, juce::Font::bold));
        // The text stays between 1% and 99% while the strip is busy, so progress 0.0 reads 1% and
        // 1.0 reads 99%.
        const auto percent = juce::jlimit (1, 99, juce::roundToInt (aiProgress * 100.0f));
        g.drawText ((midi ? "MIDI " : "AI ") + juce::String (percent) + "%", progressArea, juce::Justification::centred, false);
    }
}
