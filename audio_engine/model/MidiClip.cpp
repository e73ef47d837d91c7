/*
 * Gives a MIDI clip its note list, first adding an empty SEQUENCE child to the clip's state,
 * without undo, if there is none.
 */
#include "MidiClip.h"

#include "../core/Identifiers.h"

namespace audio_engine
{
MidiClip::MidiClip (Edit& e, const juce::ValueTree& s) : Clip (e, s)
{
    auto sequenceState = state.getChildWithName (IDs::SEQUENCE);
    if (! sequenceState.isValid())
    {
        sequenceState = juce::ValueTree (IDs::SEQUENCE);
        state.appendChild (sequenceState, nullptr);
    }
    sequence = std::make_unique<MidiList> (sequenceState);
}

MidiClip::~MidiClip() = default;
} // namespace audio_engine
