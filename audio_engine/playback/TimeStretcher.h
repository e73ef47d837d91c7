#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace audio_engine
{
// Stretch modes by the numbers saved in documents ("elastiqueMode"). The numbers never change meaning.
class TimeStretcher
{
public:
    enum Mode
    {
        disabled = 0,
        soundtouchNormal = 1,
        soundtouchBetter = 2,
        rubberbandDefault = 3,
        rubberbandCheaper = 4
    };

    static constexpr Mode defaultMode = rubberbandDefault;

    static juce::StringArray getPossibleModes();
    static juce::String getNameOfMode (Mode);
    static std::optional<Mode> findModeByName (const juce::String& name);
    static Mode getModeFromName (const juce::String& name);
    // A stored number as it plays: unknown non-zero numbers play as defaultMode.
    static Mode getModeForNumber (int storedNumber);

    // One stereo stream through the mode's back end (SoundTouch or Rubber Band in real-time mode).
    // initialise allocates (message or streaming thread); the rest never does beyond the back ends'
    // own internal buffers.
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
