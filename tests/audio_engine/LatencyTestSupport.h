#pragma once

#include "audio_engine/AudioEngine.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace audio_engine::test
{
// A test-only pure delay of N samples that reports N as its latency. setDelay (message thread) moves
// it: the plug-in cross-fades to the new delay over 5 ms (so it never clicks by itself) and tells the
// plan. Offline copies take the live instance's delay.
class TestDelayPlugin : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "test_delay" };
    static constexpr int ringSize = 1 << 18;   // more than 5 s at 48 kHz

    using Plugin::Plugin;

    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo& info) override
    {
        for (auto& channel : ring)
            channel.assign ((size_t) ringSize, 0.0f);
        fadeLength = juce::jmax (1, (int) std::lround (0.005 * info.sampleRate));
        current = delay.load();
        written = 0;
        fadePosition = 0;
    }
    void deinitialise() override {}
    int getLatencySamples() override { return delay.load(); }
    void copyRuntimeStateFrom (const Plugin& live) override
    {
        if (auto* other = dynamic_cast<const TestDelayPlugin*> (&live))
            delay.store (other->delay.load());
    }

    void setDelay (int samples)
    {
        delay.store (juce::jlimit (0, ringSize - 1, samples));
        latencyChanged();
    }

    void applyToBuffer (const PluginRenderContext& c) override
    {
        if (c.destBuffer == nullptr || ring[0].empty())
            return;
        const auto target = delay.load();
        for (int i = 0; i < c.bufferNumSamples; ++i)
        {
            const auto at = c.bufferStartSample + i;
            float gain = 0.0f;
            if (target != current)
            {
                ++fadePosition;
                gain = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) fadePosition / (float) fadeLength);
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                ring[ch][(size_t) (written & (ringSize - 1))] = c.destBuffer->getSample (ch, at);
                const auto old = ring[ch][(size_t) ((written - current) & (ringSize - 1))];
                const auto next = ring[ch][(size_t) ((written - target) & (ringSize - 1))];
                c.destBuffer->setSample (ch, at, (1.0f - gain) * old + gain * next);
            }
            ++written;
            if (target != current && fadePosition >= fadeLength)
            {
                current = target;
                fadePosition = 0;
            }
        }
    }

private:
    std::atomic<int> delay { 0 };
    std::vector<float> ring[2];
    juce::int64 written = 0;
    int current = 0, fadePosition = 0, fadeLength = 1;
};
} // namespace audio_engine::test
