/*
 * Supplies the signals, contexts and fixture for driving plug-ins directly, without a running
 * playback engine. A test makes a plug-in through the fixture, fills a stereo buffer, wraps it in
 * a context and passes that to the plug-in, which works on the buffer in place. Rate and block
 * size are shared constants, so signals and initialisation agree.
 */
#pragma once

#include "AudioEngineTestSupport.h"

namespace audio_engine::test
{
constexpr double testSampleRate = 48000.0;
constexpr int testBlockSize = 256;

// A stereo sine, amplitude 0.5, 1 kHz; the right channel is the left one inverted so a swapped
// channel shows.
inline juce::AudioBuffer<float> makeSine (int numSamples, double startSample = 0.0)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // The phase comes from the absolute sample number, so a block made with startSample 256
        // continues exactly where a first block of 256 ended.
        auto x = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (startSample + i) / testSampleRate);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, -x);
    }
    return buffer;
}

inline juce::AudioBuffer<float> makeConstant (int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);
    return buffer;
}

// The context only points at the buffer, so the buffer must outlive it, and the sample count is
// read now: after a resize a new context is needed.
inline PluginRenderContext makeContext (juce::AudioBuffer<float>& buffer, AuxBusSums* buses = nullptr,
                                        MidiMessageArray* midi = nullptr)
{
    PluginRenderContext context {};
    context.destBuffer = &buffer;
    context.bufferStartSample = 0;
    context.bufferNumSamples = buffer.getNumSamples();
    context.bufferForMidiMessages = midi;
    context.auxBuses = buses;
    return context;
}

inline PluginInitialisationInfo makeInitialisationInfo()
{
    return { 0.0, testSampleRate, testBlockSize, nullptr };
}

// Stricter than comparing values: 0.0f and -0.0f count as different, and NaNs with the same bits
// as equal. The sizes are checked first because the byte comparison relies on them.
inline bool buffersAreBitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Plug-ins made by the edit's cache, not inserted anywhere, initialised for the test rate.
class PluginProcessingTest : public EngineTest
{
protected:
    // Returns the plug-in uninitialised, for tests that set it up first or check initialisation
    // itself.
    template <typename Type>
    juce::ReferenceCountedObjectPtr<Type> make (const juce::String& type)
    {
        auto plugin = edit->getPluginCache().createNewPlugin (type);
        auto* typed = dynamic_cast<Type*> (plugin.get());
        // EXPECT and not ASSERT, because ASSERT can only leave functions returning void; a wrong
        // type is reported and null is returned.
        EXPECT_NE (typed, nullptr) << type;
        return typed;
    }

    template <typename Type>
    juce::ReferenceCountedObjectPtr<Type> makeInitialised (const juce::String& type)
    {
        auto plugin = make<Type> (type);
        plugin->initialise (makeInitialisationInfo());
        return plugin;
    }
};
} // namespace audio_engine::test
