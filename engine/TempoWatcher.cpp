/*
 * Moves one listener from tree to tree and funnels its callbacks into the optional onChange
 * handler.
 */
#include "engine/TempoWatcher.h"

TempoWatcher::~TempoWatcher()
{
    watched.removeListener (this);
}

void TempoWatcher::watch (const juce::ValueTree& tempoSequenceState)
{
    watched.removeListener (this);
    watched = tempoSequenceState;
    watched.addListener (this);
    report();
}

void TempoWatcher::report()
{
    if (onChange)
        onChange();
}
