/*
 * Shows a track's instrument and lets the user load, open, bypass, replace or remove it. mouseDown
 * picks the load menu, the options menu or the plug-in window by what getInstrument returns at
 * that moment. Menu results pass through a handler to handleInstrumentResult or
 * handleContextResult, which act through the engine and normally finish in changed. Since track
 * and instrument are looked up again for each step, an answer that arrives late works on the
 * present state.
 */
#include "mixer/InstrumentSlotComponent.h"

#include "mixer/PluginTypeMenus.h"

using namespace audio_engine;

namespace
{
// These ids share one menu with the scan entry and the known types, so they must stay distinct
// from the ids that plugin_menus hands out.
enum InstrumentMenuId
{
    stockSynth = 1,
    stockSampler = 2
};
enum ContextMenuId
{
    openUi = 1,
    toggleBypass = 2,
    replace = 3,
    removeIt = 4
};
} // namespace

// A null track leaves the id invalid; findTrack then returns null and the slot ignores clicks.
InstrumentSlotComponent::InstrumentSlotComponent (DawEngine& e, AudioTrack* t)
    : engine (e), track (t), trackId (t != nullptr ? t->itemID : EditItemID())
{
    setTooltip ("Dedicated MIDI Instrument Slot (click to load/open, right-click for options)");
}

InstrumentSlotComponent::~InstrumentSlotComponent() = default;

AudioTrack* InstrumentSlotComponent::findTrack() const
{
    if (engine.edit == nullptr || ! trackId.isValid())
        return nullptr;
    // The cast also gives null for a track that is not an AudioTrack, so callers treat it like a
    // missing one.
    return dynamic_cast<AudioTrack*> (engine.edit->findTrackForID (trackId));
}

Plugin* InstrumentSlotComponent::getInstrument() const
{
    auto* t = findTrack();
    return t != nullptr ? engine.getInstrumentPlugin (*t) : nullptr;
}

void InstrumentSlotComponent::changed()
{
    // paint asks for the instrument itself, so a repaint is enough to show the new state.
    repaint();
    if (onChanged)
        onChanged();
}

juce::PopupMenu InstrumentSlotComponent::buildInstrumentMenu (const juce::Array<juce::PluginDescription>& knownTypes) const
{
    juce::PopupMenu menu;
    menu.addItem (stockSynth, "Stock 4OSC Synth");
    menu.addItem (stockSampler, "Stock MIDI Sampler");
    menu.addSeparator();
    menu.addSubMenu ("VST3 Instruments", plugin_menus::makeKnownTypesMenu (knownTypes, [] (const juce::PluginDescription& type)
                                                                         { return type.name + (type.isInstrument ? " [Synth]" : ""); }));
    return menu;
}

std::function<void (int)> InstrumentSlotComponent::instrumentMenuHandler (juce::Array<juce::PluginDescription> knownTypes)
{
    // Takes the types along because a result id is resolved against the array the menu was built
    // from, not against the engine's current list.
    return [safeThis = juce::Component::SafePointer<InstrumentSlotComponent> (this), types = std::move (knownTypes)] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleInstrumentResult (types, result);
    };
}

void InstrumentSlotComponent::handleInstrumentResult (const juce::Array<juce::PluginDescription>& knownTypes, int result)
{
    auto* t = findTrack();
    // Checked before the result is interpreted, so without a track even a scan request is dropped.
    if (t == nullptr || result == 0)
        return;

    // The fixed ids are tested first and whatever remains is looked up among the known types. An
    // id that matches nothing returns without calling changed, whereas a scan does call it.
    if (result == plugin_menus::scanItemId)
        engine.scanVst3Plugins();
    else if (result == stockSynth)
        engine.loadStockInstrument (*t, "Stock 4OSC Synth");
    else if (result == stockSampler)
        engine.loadStockInstrument (*t, "Stock MIDI Sampler");
    else if (const auto* type = plugin_menus::knownTypeForId (knownTypes, result))
    {
        // A failed load opens no window but still reaches changed, so the slot redraws with
        // whatever instrument the engine now reports.
        if (auto* loaded = engine.loadVst3Instrument (*t, *type))
            engine.openPluginWindow (*loaded);
    }
    else
        return;

    changed();
}

juce::PopupMenu InstrumentSlotComponent::buildContextMenu (Plugin& instrument) const
{
    juce::PopupMenu menu;
    menu.addItem (openUi, "Open Instrument UI");
    // The wording is fixed when the menu is built, while the answer toggles the state found when
    // it arrives.
    menu.addItem (toggleBypass, instrument.isEnabled() ? "Bypass Instrument" : "Enable Instrument");
    menu.addItem (replace, "Replace Instrument...");
    menu.addSeparator();
    menu.addItem (removeIt, "Remove Instrument");
    return menu;
}

std::function<void (int)> InstrumentSlotComponent::contextMenuHandler (Plugin& instrument)
{
    // Remembers which instrument the menu was opened for, so that handleContextResult can compare
    // it with the one loaded by then.
    return [safeThis = juce::Component::SafePointer<InstrumentSlotComponent> (this), instrumentId = instrument.itemID] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleContextResult (instrumentId, result);
    };
}

void InstrumentSlotComponent::handleContextResult (EditItemID instrumentId, int result)
{
    auto* t = findTrack();
    // The counted pointer keeps the instrument alive through the switch, including its removal by
    // the engine.
    Plugin::Ptr instrument = t != nullptr ? engine.getInstrumentPlugin (*t) : nullptr;
    // The instrument may have been replaced while the menu was open: then the answer is stale.
    if (instrument == nullptr || instrument->itemID != instrumentId)
        return;

    switch (result)
    {
        case openUi:       engine.openPluginWindow (*instrument); break;
        case toggleBypass: instrument->setEnabled (! instrument->isEnabled()); break;
        // Returns early because nothing has been replaced yet; handleInstrumentResult calls
        // changed once a new instrument is chosen.
        case replace:      showInstrumentMenu(); return;
        case removeIt:     engine.removeInstrument (*t); break;
        // A dismissed menu ends up here and still goes on to changed.
        default: break;
    }
    changed();
}

void InstrumentSlotComponent::showInstrumentMenu()
{
    auto types = plugin_menus::copyKnownTypes (engine);
    plugin_menus::showAt (buildInstrumentMenu (types), instrumentMenuHandler (types));
}

void InstrumentSlotComponent::showContextMenu (Plugin& instrument, juce::Point<int> screenPosition)
{
    plugin_menus::showAt (buildContextMenu (instrument), contextMenuHandler (instrument), screenPosition);
}

void InstrumentSlotComponent::mouseDown (const juce::MouseEvent& e)
{
    // getInstrument returns null for a missing track too, so without this check such a slot would
    // offer a load menu with nowhere to load to.
    if (findTrack() == nullptr)
        return;
    auto* instrument = getInstrument();
    if (instrument == nullptr)
        showInstrumentMenu();
    else if (e.mods.isRightButtonDown())
        showContextMenu (*instrument, e.getScreenPosition());
    else
        engine.openPluginWindow (*instrument);
}

void InstrumentSlotComponent::paint (juce::Graphics& g)
{
    const auto* instrument = getInstrument();
    const bool loaded = instrument != nullptr;
    // The half-pixel inset keeps the centre of the outline inside the component, and the clamps
    // prevent a negative size.
    const auto box = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax ((float) getWidth() - 1.0f, 0.0f),
                                             juce::jmax ((float) getHeight() - 1.0f, 0.0f));

    g.setColour (juce::Colour (loaded ? 0xff1a1630 : 0xff121022));
    g.fillRoundedRectangle (box, 3.5f);
    g.setColour (juce::Colour (0xffa78bfa).withAlpha ((juce::uint8) (loaded ? 0xf2 : 0xa6)));
    g.drawRoundedRectangle (box, 3.5f, 1.4f);

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.setColour (loaded ? juce::Colours::white : juce::Colour (0xffbda9fb));
    // The text keeps 5 pixels free on both sides: a slot 120 wide gives it 110, and one narrower
    // than 11 gives it none.
    g.drawText (loaded ? "INST: " + instrument->getName() : juce::String ("+ Instrument"),
                juce::Rectangle<int> (5, 0, getWidth() < 11 ? 0 : getWidth() - 10, getHeight()), juce::Justification::centredLeft, true);
}
