#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace audio_engine
{
// A fixed stereo delay of a whole number of samples: the plan's latency compensation. Memory is
// allocated when it is made (message thread, plan build); processing never allocates, locks or logs.
//
// A live plan that replaces another takes over the old plan's lines whose length is unchanged (the
// audio thread runs one plan at a time, so one line is never processed twice), so an edit during
// playback never empties them. A new line (a latency changed) starts with silence that holds no audio
// yet; given a fade-in length, its first real samples are faded in (raised cosine), so the audio that
// arrives after a live swap never starts with a step.
class CompensationDelay
{
public:
    static constexpr int numChannels = 2;

    CompensationDelay (int delaySamples, int fadeInSamples);

    int getDelay() const noexcept { return delay; }

    // Audio thread: delays samples [0, n) of the first two channels of the buffer in place.
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    // Audio thread: writes the delayed copy of source [0, n) into dest [0, n).
    void processInto (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& dest, int numSamples) noexcept;

private:
    const int delay;
    std::vector<float> ring[numChannels];
    int position = 0;
    juce::int64 samplesPushed = 0;   // counts up to the delay plus the fade: afterwards nothing to fade
    int fadeLength = 0;              // 0: no fade-in (offline, or a line that runs from the start)

    void delayChannel (float* samples, int channel, int numSamples) noexcept;
    void fadeInFirstAudio (float* const* channels, int numSamples) noexcept;
};
} // namespace audio_engine
