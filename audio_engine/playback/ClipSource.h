#pragma once

#include "ClipStreamSettings.h"
#include "Resampler.h"
#include "../formats/PcmWaveReader.h"
#include "TimeStretcher.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace audio_engine
{
// Produces a clip's audio at the output rate, frame after frame from a timeline position: read the
// file (backwards when reversed) -> libsamplerate -> time-stretcher. Not thread-safe; one user.
class ClipSource
{
public:
    ClipSource (const ClipStreamSettings&, juce::AudioFormatManager&);
    ~ClipSource();

    bool isValid() const noexcept { return reader != nullptr; }
    void seek (juce::int64 timelineSample);
    void render (float* left, float* right, int numFrames);   // the next frames after the seek point

private:
    static constexpr int chunk = 1024;
    static constexpr int stretchChunk = 256;   // ratio updates this often
    ClipStreamSettings settings;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<PcmWaveReader> fastReader;   // uncompressed WAV: the same samples, read cheaply
    double fileRate = 0.0;
    juce::int64 fileLength = 0;
    bool passThrough = false;

    Resampler resampler;
    TimeStretcher stretcher;
    juce::AudioBuffer<float> fileScratch, sourceChunk, resampledChunk;
    int pendingStart = 0, pendingCount = 0;   // unread frames in sourceChunk (resampler input)

    // Mode 0: warp frame counter at the file rate. Stretch modes: source frame counter.
    juce::int64 feedPosition = 0;
    juce::int64 loopStartFrames = 0, loopLengthFrames = 0;
    int framesToDiscard = 0;
    juce::int64 seekSample = 0, framesRetrieved = 0;   // stretch modes: output since the seek

    void readSourceFrames (juce::int64 sourceFrame, int num, float* l, float* r);
    void readFileFrames (juce::int64 first, int num, float* l, float* r);
    int fillSourceFrames (float* l, float* r, int maxFrames);
    void renderVarispeed (float* l, float* r, int n);
    void renderStretched (float* l, float* r, int n);
    double spanTempoAt (double sourceTime, double& spanEndSource) const;
    juce::int64 outputFrameOfNextInput() const;
    double outputSpanTempo() const;
    double positionCorrection (double tempo) const;
    double sourceTimeForTimeline (double timelineTime) const;
};
} // namespace audio_engine
