#include "TimeStretcher.h"

namespace audio_engine
{
juce::StringArray TimeStretcher::getPossibleModes()
{
    return { "SoundTouch (Normal)", "SoundTouch (Better)", "Rubber Band (Default)", "Rubber Band (Cheaper)" };
}

juce::String TimeStretcher::getNameOfMode (Mode mode)
{
    if (mode >= soundtouchNormal && mode <= rubberbandCheaper)
        return getPossibleModes()[(int) mode - 1];
    return {};
}

std::optional<TimeStretcher::Mode> TimeStretcher::findModeByName (const juce::String& name)
{
    auto modes = getPossibleModes();
    for (int i = 0; i < modes.size(); ++i)
        if (modes[i].equalsIgnoreCase (name))
            return (Mode) (i + 1);
    return std::nullopt;
}

TimeStretcher::Mode TimeStretcher::getModeFromName (const juce::String& name)
{
    return findModeByName (name).value_or (disabled);
}
} // namespace audio_engine

#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <cmath>
#include <vector>

namespace audio_engine
{
TimeStretcher::Mode TimeStretcher::getModeForNumber (int number)
{
    if (number == 0)
        return disabled;
    if (number >= soundtouchNormal && number <= rubberbandCheaper)
        return (Mode) number;
    return defaultMode;
}

struct TimeStretcher::Backend
{
    virtual ~Backend() = default;
    virtual void reset() = 0;
    virtual void setSpeedAndPitch (double tempo, double pitch) = 0;
    virtual int framesToPrime() const = 0;
    virtual int framesToDiscard() const = 0;
    virtual int latency() const = 0;
    virtual void push (const float* l, const float* r, int n) = 0;
    virtual int available() const = 0;
    virtual int retrieve (float* l, float* r, int n) = 0;
};

namespace
{
constexpr int maxChunk = 8192;

struct SoundTouchBackend final : TimeStretcher::Backend
{
    SoundTouchBackend (double sampleRate, bool better) : rate (sampleRate)
    {
        touch.setSampleRate ((unsigned int) rate);
        touch.setChannels (2);
        touch.setSetting (SETTING_USE_QUICKSEEK, better ? 0 : 1);
        touch.setSetting (SETTING_AA_FILTER_LENGTH, better ? 64 : 32);
        interleaved.resize ((size_t) maxChunk * 2);
    }

    void reset() override { touch.clear(); }
    void setSpeedAndPitch (double tempo, double pitch) override
    {
        if (tempo != lastTempo) touch.setTempo (lastTempo = tempo);
        if (pitch != lastPitch) touch.setPitch (lastPitch = pitch);
    }
    // Its output runs about 24.5 ms ahead (measured with the default automatic sequence
    // settings); leading silence of that length lines output frame 0 up with input frame 0.
    int framesToPrime() const override { return (int) std::lround (0.0245 * rate); }
    int framesToDiscard() const override { return 0; }
    int latency() const override
    {
        auto& t = const_cast<soundtouch::SoundTouch&> (touch);
        return t.getSetting (SETTING_INITIAL_LATENCY) - t.getSetting (SETTING_NOMINAL_OUTPUT_SEQUENCE) / 2;
    }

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

    double rate;
    soundtouch::SoundTouch touch;
    std::vector<float> interleaved;
    double lastTempo = -1.0, lastPitch = -1.0;
};

struct RubberBandBackend final : TimeStretcher::Backend
{
    RubberBandBackend (double rate, bool finer)
        : stretcher ((size_t) rate, 2,
                     RubberBand::RubberBandStretcher::OptionProcessRealTime
                         | RubberBand::RubberBandStretcher::OptionChannelsTogether
                         | RubberBand::RubberBandStretcher::OptionPitchHighConsistency
                         | (finer ? RubberBand::RubberBandStretcher::OptionEngineFiner
                                  : RubberBand::RubberBandStretcher::OptionEngineFaster))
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
    int framesToPrime() const override { return (int) stretcher.getPreferredStartPad(); }
    int framesToDiscard() const override { return (int) stretcher.getStartDelay(); }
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
void TimeStretcher::push (const float* l, const float* r, int n)   { if (backend) backend->push (l, r, n); }
int TimeStretcher::getFramesAvailable() const                      { return backend ? backend->available() : 0; }
int TimeStretcher::retrieve (float* l, float* r, int n)            { return backend ? backend->retrieve (l, r, n) : 0; }
} // namespace audio_engine
