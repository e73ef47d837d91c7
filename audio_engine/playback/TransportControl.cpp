#include "TransportControl.h"

#include "../core/Identifiers.h"

namespace audio_engine
{
TransportControl::TransportControl (Edit& e, const juce::ValueTree& element)
    : edit (e), state (element), transportState (IDs::TRANSPORTSTATE)
{
    looping.referTo (state, IDs::looping, nullptr, false);
}

double TransportControl::getPosition() const
{
    return juce::jmax (0.0, (double) state.getProperty (IDs::position, 0.0));
}

void TransportControl::setPosition (double time)
{
    state.setProperty (IDs::position, juce::jmax (0.0, time), nullptr);
}

TimeRange TransportControl::getLoopRange() const
{
    return TimeRange::ordered (state.getProperty (IDs::loopStart, 0.0), state.getProperty (IDs::loopEnd, 0.0));
}

void TransportControl::setLoopRange (TimeRange range, juce::UndoManager* um)
{
    auto ordered = TimeRange::ordered (juce::jmax (0.0, range.start), juce::jmax (0.0, range.end));
    state.setProperty (IDs::loopStart, ordered.start, um);
    state.setProperty (IDs::loopEnd, ordered.end, um);
}
} // namespace audio_engine
