#include "TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <cmath>
#include <vector>

namespace audio_engine
{
struct TimeStretcher::Backend
{
    virtual ~Backend() = default;
    virtual void reset() = 0;
    virtual void setSpeedAndPitch (double tempo, double pitch) = 0;
    virtual int framesToPrime() const = 0;
    virtual int framesToDiscard() const = 0;
    virtual int latency() const = 0;
    virtual bool tracksQueuedInput() const { return false; }
    virtual void push (const float* l, const float* r, int n) = 0;
    virtual int available() const = 0;
    virtual int retrieve (float* l, float* r, int n) = 0;
};

namespace
{
constexpr int maxChunk = 8192;

// WSOLA copies the input in fixed-length sequences, each read from where the tempo says it should
// start. Inside a sequence the material runs at its own speed, so when slowing down a transient's
// first copy comes out early by up to a sequence (when speeding up, late by up to half of one).
// Short fixed sequences keep that spread within a few milliseconds; latency() adds the mean of it,
// so the streamer can hold transients on their warp times.
struct SoundTouchBackend final : TimeStretcher::Backend
{
    SoundTouchBackend (double sampleRate, bool better) : rate (sampleRate)
    {
        touch.setSampleRate ((unsigned int) rate);
        touch.setChannels (2);
        touch.setSetting (SETTING_USE_QUICKSEEK, better ? 0 : 1);
        touch.setSetting (SETTING_AA_FILTER_LENGTH, better ? 64 : 32);
        auto sequenceMs = better ? 30 : 40, seekMs = better ? 10 : 15;
        touch.setSetting (SETTING_SEQUENCE_MS, sequenceMs);
        touch.setSetting (SETTING_SEEKWINDOW_MS, seekMs);
        touch.setSetting (SETTING_OVERLAP_MS, 8);
        sequenceFrames = sequenceMs * rate / 1000.0;
        // Reads start this many input frames before the nominal position (the middle of the seek
        // window, less a small constant offset of the library; measured).
        seekLead = seekMs * rate / 2000.0 - 36.0;
        interleaved.resize ((size_t) maxChunk * 2);
    }

    void reset() override { touch.clear(); }
    void setSpeedAndPitch (double tempo, double pitch) override
    {
        if (tempo != lastTempo) touch.setTempo (lastTempo = tempo);
        if (pitch != lastPitch) touch.setPitch (lastPitch = pitch);
    }

    // Mean offset (output frames, negative = early) of a transient's first copy at the current
    // ratios, against a stream that played every sequence from its nominal start.
    double transientOffset() const
    {
        auto t = lastTempo / lastPitch;   // the WSOLA stage's own tempo
        double offset = t < 1.0 ? -sequenceFrames * (1.0 - t / 2.0) * (1.0 - t) / t
                                : sequenceFrames / 2.0 * (1.0 - 1.0 / t);
        return lastPitch > 1.0 ? offset / lastPitch : offset;   // the transposer runs after it when raising pitch
    }

    // Zeros (or dropped output) that put the first real input frame's transients on output frame 0.
    double startOffset() const { return seekLeadInput() - lastTempo * transientOffset(); }
    int framesToPrime() const override { return (int) std::lround (juce::jmax (0.0, startOffset())); }
    int framesToDiscard() const override { return (int) std::lround (juce::jmax (0.0, -startOffset() / lastTempo)); }

    // Output frames, beyond those available, until the next pushed frame comes out.
    int latency() const override
    {
        auto& t = const_cast<soundtouch::SoundTouch&> (touch);
        auto queued = (double) t.numUnprocessedSamples();
        if (lastPitch < 1.0)
            queued *= lastPitch;   // the transposer runs first: queued frames are already resampled
        return (int) std::lround ((queued - seekLeadInput()) / lastTempo + transientOffset());
    }
    bool tracksQueuedInput() const override { return true; }

    void push (const float* l, const float* r, int n) override
    {
        while (n > 0)
        {
            auto num = juce::jmin (n, maxChunk);
            for (int i = 0; i < num; ++i)
            {
                interleaved[(size_t) i * 2] = l[i];
                interleaved[(size_t) i * 2 + 1] = r[i];
            }
            touch.putSamples (interleaved.data(), (unsigned int) num);
            l += num; r += num; n -= num;
        }
    }

    int available() const override { return (int) const_cast<soundtouch::SoundTouch&> (touch).numSamples(); }

    int retrieve (float* l, float* r, int n) override
    {
        int done = 0;
        while (done < n)
        {
            auto got = (int) touch.receiveSamples (interleaved.data(), (unsigned int) juce::jmin (n - done, maxChunk));
            if (got <= 0)
                break;
            for (int i = 0; i < got; ++i)
            {
                l[done + i] = interleaved[(size_t) i * 2];
                r[done + i] = interleaved[(size_t) i * 2 + 1];
            }
            done += got;
        }
        return done;
    }

    // The seek lead in input frames as pushed.
    double seekLeadInput() const { return lastPitch < 1.0 ? seekLead * lastPitch : seekLead; }

    double rate;
    soundtouch::SoundTouch touch;
    std::vector<float> interleaved;
    double lastTempo = -1.0, lastPitch = -1.0;
    double sequenceFrames = 0.0, seekLead = 0.0;
};

// The faster engine (R2) places each analysis frame at its stretched position but copies the
// frame's content unstretched, taking a transient from the first frame that detects it, a fixed share
// of the half window after that frame's centre. So at time ratio r a transient comes out
// (r - 1) x that distance early (late when r < 1), while the start delay the library reports (half
// the window) holds for frame centres. The share was measured (0.40-0.44 at 44.1, 48 and 96 kHz for
// ratios 1.25 to 2; 0.3-0.34 below 1, where the lead is small); the lead is that share of the
// reported start delay times (r - 1), and the start discard holds the stream back by it. The start
// delay scales with 1 / pitch; lowering the pitch, the half window itself serves (measured a fifth
// either way). The lead is set by the ratio at the start: a later ratio change keeps it. The finer
// engine (R3) places transients from their own position and needs none of this.
struct RubberBandBackend final : TimeStretcher::Backend
{
    RubberBandBackend (double rate, bool finer)
        : stretcher ((size_t) rate, 2,
                     RubberBand::RubberBandStretcher::OptionProcessRealTime
                         | RubberBand::RubberBandStretcher::OptionChannelsTogether
                         | RubberBand::RubberBandStretcher::OptionPitchHighConsistency
                         | (finer ? RubberBand::RubberBandStretcher::OptionEngineFiner
                                  : RubberBand::RubberBandStretcher::OptionEngineFaster)),
          transientShare (finer ? 0.0 : 0.42)
    {
        stretcher.setMaxProcessSize (maxChunk);
    }

    void reset() override { stretcher.reset(); }
    void setSpeedAndPitch (double tempo, double pitch) override
    {
        auto ratio = 1.0 / juce::jmax (tempo, 1.0e-4);
        if (ratio != lastRatio) stretcher.setTimeRatio (lastRatio = ratio);
        if (pitch != lastPitch) stretcher.setPitchScale (lastPitch = pitch);
    }

    // Output frames by which a transient comes out ahead of its frame's place at this ratio.
    double transientLead (double ratio) const { return (ratio - 1.0) * transientShare * (double) stretcher.getStartDelay() * juce::jmin (1.0, lastPitch); }

    // Output frames to drop after the pad; when the lead exceeds the start delay, extra zeros go in first.
    double startOffset() const { return (double) stretcher.getStartDelay() - transientLead (lastRatio); }
    int extraPad() const { return (int) std::ceil (juce::jmax (0.0, -startOffset()) / lastRatio); }
    int framesToPrime() const override { return (int) stretcher.getPreferredStartPad() + extraPad(); }
    int framesToDiscard() const override { return (int) std::lround (startOffset() + extraPad() * lastRatio); }
    int latency() const override { return (int) stretcher.getStartDelay(); }

    void push (const float* l, const float* r, int n) override
    {
        while (n > 0)
        {
            auto num = juce::jmin (n, maxChunk);
            const float* channels[] = { l, r };
            stretcher.process (channels, (size_t) num, false);
            l += num; r += num; n -= num;
        }
    }

    int available() const override { return juce::jmax (0, stretcher.available()); }

    int retrieve (float* l, float* r, int n) override
    {
        float* channels[] = { l, r };
        return (int) stretcher.retrieve (channels, (size_t) juce::jmin (n, available()));
    }

    RubberBand::RubberBandStretcher stretcher;
    const double transientShare;
    double lastRatio = -1.0, lastPitch = -1.0;
};
} // namespace

TimeStretcher::TimeStretcher() = default;
TimeStretcher::~TimeStretcher() = default;

bool TimeStretcher::initialise (double sampleRate, Mode mode)
{
    backend.reset();
    switch (mode)
    {
        case soundtouchNormal:  backend = std::make_unique<SoundTouchBackend> (sampleRate, false); break;
        case soundtouchBetter:  backend = std::make_unique<SoundTouchBackend> (sampleRate, true); break;
        case rubberbandDefault: backend = std::make_unique<RubberBandBackend> (sampleRate, true); break;
        case rubberbandCheaper: backend = std::make_unique<RubberBandBackend> (sampleRate, false); break;
        case disabled:          break;
    }
    if (backend != nullptr)
        backend->setSpeedAndPitch (1.0, 1.0);
    return backend != nullptr;
}

void TimeStretcher::reset()                                        { if (backend) backend->reset(); }
void TimeStretcher::setSpeedAndPitch (double tempo, double pitch)  { if (backend) backend->setSpeedAndPitch (tempo, pitch); }
int TimeStretcher::getFramesToPrime() const                        { return backend ? backend->framesToPrime() : 0; }
int TimeStretcher::getFramesToDiscard() const                      { return backend ? backend->framesToDiscard() : 0; }
int TimeStretcher::getLatencyFrames() const                        { return backend ? backend->latency() : 0; }
bool TimeStretcher::latencyTracksQueuedInput() const               { return backend && backend->tracksQueuedInput(); }
void TimeStretcher::push (const float* l, const float* r, int n)   { if (backend) backend->push (l, r, n); }
int TimeStretcher::getFramesAvailable() const                      { return backend ? backend->available() : 0; }
int TimeStretcher::retrieve (float* l, float* r, int n)            { return backend ? backend->retrieve (l, r, n) : 0; }
} // namespace audio_engine
