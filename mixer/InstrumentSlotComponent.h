#pragma once

#include "engine/DawEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The instrument position of a MIDI track's strip: "+ Instrument" when empty, "INST: name" when
// loaded. Empty: any click offers the stock instruments and the known VST3 types. Loaded: a click
// opens the instrument's window, a right click offers open, bypass, replace and remove. The engine
// keeps which plug-in is the instrument; the slot asks anew each time.
class InstrumentSlotComponent final : public juce::Component, public juce::SettableTooltipClient
{
public:
    std::function<void()> onChanged;

    InstrumentSlotComponent (DawEngine&, audio_engine::AudioTrack*);
    ~InstrumentSlotComponent() override;

    audio_engine::Plugin* getInstrument() const;

    juce::PopupMenu buildInstrumentMenu (const juce::Array<juce::PluginDescription>& knownTypes) const;
    std::function<void (int)> instrumentMenuHandler (juce::Array<juce::PluginDescription> knownTypes);
    juce::PopupMenu buildContextMenu (audio_engine::Plugin& instrument) const;
    std::function<void (int)> contextMenuHandler (audio_engine::Plugin& instrument);

    void showInstrumentMenu();
    void showContextMenu (audio_engine::Plugin&, juce::Point<int> screenPosition);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    audio_engine::AudioTrack* findTrack() const;
    void changed();
    void handleInstrumentResult (const juce::Array<juce::PluginDescription>&, int result);
    void handleContextResult (audio_engine::EditItemID instrumentId, int result);

    DawEngine& engine;
    audio_engine::AudioTrack* track;
    audio_engine::EditItemID trackId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentSlotComponent)
};
