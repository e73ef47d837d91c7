/*
 * Makes stereo test signals, runs them through a plug-in block by block and measures the result as
 * level, frequency or sample validity. The audio stays in one buffer: processInBlocks replaces its
 * content with the plug-in's output, so a caller that still needs the input copies it first, as
 * measuredGainDb does. processInBlocks leaves initialising the plug-in to its caller, and the
 * sample rate passed to it must match the one used there. Signals depend only on their arguments,
 * so results repeat from run to run.
 */
#pragma once

#include "PluginTestSupport.h"

#include <juce_dsp/juce_dsp.h>

namespace audio_engine::test
{
inline juce::AudioBuffer<float> makeStereoSine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // The phase comes from the sample index and not from a running sum, so rounding errors
        // don't build up in long buffers.
        const auto x = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }
    return buffer;
}

inline juce::AudioBuffer<float> makeNoise (int numSamples, float amplitude = 0.5f, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, numSamples);
    // Both channels draw in turn from one generator, so left and right differ. nextFloat gives [0,
    // 1), which becomes [-amplitude, amplitude).
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

inline double rmsOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int num)
{
    double sum = 0.0;
    for (int i = start; i < start + num; ++i)
        sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
    // An empty range divides by 1 and gives 0 instead of 0/0.
    return std::sqrt (sum / juce::jmax (1, num));
}

// The floor turns silence into -240 dB (20 * -12) instead of minus infinity.
inline double toDb (double gain) { return 20.0 * std::log10 (juce::jmax (gain, 1.0e-12)); }

// Processes the buffer in blocks; the MIDI (times in seconds from the buffer's start) goes to the block
// it falls in.
inline void processInBlocks (Plugin& plugin, juce::AudioBuffer<float>& buffer, int blockSize,
                             const std::vector<std::pair<double, juce::MidiMessage>>& events = {},
                             double sampleRate = testSampleRate)
{
    MidiMessageArray midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int num = juce::jmin (blockSize, buffer.getNumSamples() - start);
        // The array is reused, so without clearing it earlier events would play again in every
        // later block.
        midi.clear();
        for (auto& [time, message] : events)
        {
            // Offsets count in seconds from the block's start. The range is half open, so an event
            // on a boundary goes to the later block only: with 480-sample blocks at 48000 Hz, one
            // at 0.01 s misses the first block and gets offset 0 in the second.
            const double offset = time - start / sampleRate;
            if (offset >= 0.0 && offset < num / sampleRate)
                midi.addMidiMessage (message, offset);
        }
        auto context = makeContext (buffer, nullptr, &midi);
        context.bufferStartSample = start;
        context.bufferNumSamples = num;
        plugin.applyToBuffer (context);
    }
}

// The strongest frequency of channel 0 in [start, start + 2^order): Hann window, parabolic
// interpolation of the log magnitude around the peak bin.
inline double peakFrequency (const juce::AudioBuffer<float>& buffer, int start, double sampleRate, int order = 15)
{
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    // The transform works in place and needs twice its size. Samples beyond the buffer's end stay
    // zero.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size && start + i < buffer.getNumSamples(); ++i)
    {
        const float window = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (size - 1));
        data[(size_t) i] = buffer.getSample (0, start + i) * window;
    }
    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    // The search keeps off both ends of the spectrum, so the peak has a neighbour on each side for
    // the interpolation.
    int peak = 1;
    for (int bin = 2; bin < size / 2 - 1; ++bin)
        if (data[(size_t) bin] > data[(size_t) peak])
            peak = bin;
    const double a = std::log (data[(size_t) peak - 1] + 1e-20), b = std::log (data[(size_t) peak] + 1e-20),
                 c = std::log (data[(size_t) peak + 1] + 1e-20);
    // Vertex of the parabola through the three points, in bins from the peak. Equal neighbours
    // give 0; a = 1, b = 3, c = 2 gives 0.5 * -1 / -3, about 0.17 towards c.
    const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (peak + shift) * sampleRate / size;
}

// Steady-state gain in dB of a sine of the given frequency through the plug-in (second half measured).
inline double measuredGainDb (Plugin& plugin, double frequency, double sampleRate = testSampleRate, double seconds = 1.0)
{
    plugin.initialise ({ 0.0, sampleRate, testBlockSize, nullptr });
    const int numSamples = (int) (seconds * sampleRate);
    auto buffer = makeStereoSine (frequency, sampleRate, numSamples, 0.25f);
    const auto input = buffer;
    processInBlocks (plugin, buffer, testBlockSize, {}, sampleRate);
    // Skipping the first half keeps the plug-in's settling out of both levels.
    const int from = numSamples / 2, num = numSamples - from;
    return toDb (rmsOf (buffer, 0, from, num) / rmsOf (input, 0, from, num));
}

inline bool hasNonFiniteOrSubnormal (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto kind = std::fpclassify (buffer.getSample (ch, i));
            if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL)
                return true;
        }
    return false;
}

inline juce::MidiMessage noteOn (int note, float velocity = 1.0f) { return juce::MidiMessage::noteOn (1, note, velocity); }
inline juce::MidiMessage noteOff (int note) { return juce::MidiMessage::noteOff (1, note); }
} // namespace audio_engine::test
