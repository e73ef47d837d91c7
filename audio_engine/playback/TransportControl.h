#pragma once

#include "../core/TimeRange.h"

#include <juce_data_structures/juce_data_structures.h>

namespace audio_engine
{
class Edit;

// The transport of an edit. Position, loop range and looping persist in "TRANSPORT"; they are not
// recorded for undo. `transportState` is transient and never saved.
class TransportControl
{
public:
    TransportControl (Edit&, const juce::ValueTree& transportElement);

    Edit& edit;
    juce::ValueTree state;
    juce::ValueTree transportState;
    juce::CachedValue<bool> looping;

    double getPosition() const;
    void setPosition (double);
    TimeRange getLoopRange() const;         // always ordered
    void setLoopRange (TimeRange, juce::UndoManager* = nullptr);

    bool isPlaying() const { return transportState.getProperty ("playing", false); }
    bool isRecording() const { return transportState.getProperty ("recording", false); }
};
} // namespace audio_engine
