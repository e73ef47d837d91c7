#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace audio_engine
{
// The live playhead as the streaming threads see it, to decide which clips get read-ahead buffers:
// the edit sample of the next block and whether the transport runs. Written by the playback context
// (the audio thread while playing), read by anyone.
struct PlayheadClock
{
    std::atomic<juce::int64> position { 0 };
    std::atomic<bool> playing { false };
};
} // namespace audio_engine
