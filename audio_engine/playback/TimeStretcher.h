#pragma once

#include "../model/StretchModes.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace audio_engine
{
// One stereo stream time-stretched in one of the stretch modes (whose names and numbers it shares,
// so TimeStretcher::rubberbandDefault and StretchModes::rubberbandDefault are one value).
class TimeStretcher : public StretchModes
{
public:
    // The mode's back end is SoundTouch or Rubber Band in real-time mode. initialise allocates
    // (message or streaming thread); the rest never does beyond the back ends' own internal buffers.
    TimeStretcher();
    ~TimeStretcher();

    bool initialise (double sampleRate, Mode);   // false for disabled
    bool isInitialised() const noexcept { return backend != nullptr; }
    void reset();

    // tempo: input seconds consumed per output second; pitchScale: frequency factor.
    void setSpeedAndPitch (double tempo, double pitchScale);

    // Zero frames to push after a reset and output frames to drop, so that output frame 0 is the
    // first real input frame.
    int getFramesToPrime() const;
    int getFramesToDiscard() const;

    // Output frames, beyond getFramesAvailable(), until the next pushed frame comes out at the
    // current ratios (for WSOLA: where a transient's first copy lands on average).
    int getLatencyFrames() const;
    // True when that figure follows the input still queued, so a caller can steer the ratio to hold
    // the stream on a time map; otherwise it is a fixed estimate.
    bool latencyTracksQueuedInput() const;

    void push (const float* left, const float* right, int numFrames);
    int getFramesAvailable() const;
    int retrieve (float* left, float* right, int maxFrames);

    struct Backend;

private:
    std::unique_ptr<Backend> backend;

    JUCE_DECLARE_NON_COPYABLE (TimeStretcher)
};
} // namespace audio_engine
