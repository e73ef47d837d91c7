#pragma once

#include "analysis/AnalyzerAnalysis.h"
#include "mixer/MasterTap.h"

#include <cmath>
#include <functional>
#include <memory>
#include <random>

// Feeds known stereo signals through a master tap of its own into an analysis, tick by tick, the way
// the panel's timer does: each tick the "audio thread" has written one tick's worth of new frames.
namespace tolvan::test
{
using StereoSource = std::function<std::pair<float, float> (uint64_t frame)>;

class AnalyzerFeed
{
public:
    explicit AnalyzerFeed (double rateToUse = 48000.0) : rate (rateToUse) {}

    // Writes about 16 ms of the source into the tap and runs one analysis step; true when the step
    // changed what the views show.
    bool tick (const StereoSource& source, const AnalyzerNeeds& needs = AnalyzerNeeds::all(), double a4 = 440.0)
    {
        const auto frames = (int) std::lround (rate * 0.016);
        juce::AudioBuffer<float> block (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            const auto [l, r] = source (written + (uint64_t) i);
            block.setSample (0, i, l);
            block.setSample (1, i, r);
        }
        tap->write (block, 0, frames, rate);
        written += (uint64_t) frames;
        return analysis->processTap (*tap, needs, a4);
    }

    void ticks (int count, const StereoSource& source, const AnalyzerNeeds& needs = AnalyzerNeeds::all(), double a4 = 440.0)
    {
        for (int i = 0; i < count; ++i)
            tick (source, needs, a4);
    }

    // A tick in which the tap did not move (transport stopped).
    bool staleTick (const AnalyzerNeeds& needs = AnalyzerNeeds::all(), double a4 = 440.0) { return analysis->processTap (*tap, needs, a4); }

    double rate;
    uint64_t written = 0;
    std::unique_ptr<MasterTap> tap = std::make_unique<MasterTap>();
    std::unique_ptr<AnalyzerAnalysis> analysis = std::make_unique<AnalyzerAnalysis>();
};

inline StereoSource sine (double hz, double rate, float amplitude = 0.5f, double rightPhase = 0.0)
{
    return [=] (uint64_t n)
    {
        const auto phase = 2.0 * juce::MathConstants<double>::pi * hz * (double) n / rate;
        return std::pair<float, float> ((float) (amplitude * std::sin (phase)), (float) (amplitude * std::sin (phase + rightPhase)));
    };
}

// Independent (or shared) Gaussian white noise on the two channels, seeded.
inline StereoSource whiteNoise (unsigned seed, float level, bool independent)
{
    auto generator = std::make_shared<std::mt19937> (seed);
    return [=] (uint64_t)
    {
        std::normal_distribution<float> normal (0.0f, level);
        const auto l = normal (*generator);
        return std::pair<float, float> (l, independent ? normal (*generator) : l);
    };
}

// Pink noise (Paul Kellet's refined filter over white noise), the same on both channels.
inline StereoSource pinkNoise (unsigned seed, float level)
{
    struct State
    {
        std::mt19937 generator;
        double b[7] {};
    };
    auto state = std::make_shared<State>();
    state->generator.seed (seed);
    return [=] (uint64_t)
    {
        std::normal_distribution<double> normal (0.0, 1.0);
        const auto white = normal (state->generator);
        auto& b = state->b;
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        const auto pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
        const auto sample = (float) (pink * 0.11 * level);
        return std::pair<float, float> (sample, sample);
    };
}
} // namespace tolvan::test
