/*
 * Supplies fixtures that turn known signals into WAV clips, play the resulting edit, and measure
 * the samples that come out. GraphTest writes the files and places them on tracks; its render()
 * builds an offline plan from the current edit and returns stereo output for maxDifference,
 * peakFrequency and rms to examine. ManualDeviceTest adds a device manager whose dummy device runs
 * at the same graphRate, so captured output can be compared with render() sample by sample. Its
 * destructor frees the playback context before the manager, an order that the tests rely on.
 */
#pragma once

#include "AudioEngineTestSupport.h"
#include "audio_engine/playback/PlanBuilder.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>

namespace audio_engine::test
{
constexpr double graphRate = 48000.0;

// One counter shared by every TestSinePlugin instance and every source that includes this header.
// The plugin only ever adds to it.
inline std::atomic<int> noteOnsHeard { 0 };

// Adds a 1 kHz sine (amplitude 0.25) while any note is held.
class TestSinePlugin : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "test_sine" };
    using Plugin::Plugin;
    juce::String getPluginType() override { return xmlTypeName; }
    bool isSynth() override { return true; }
    void initialise (const PluginInitialisationInfo& info) override { rate = info.sampleRate; }
    void deinitialise() override {}

    // Works sample by sample, taking in the messages due before adding the sine, so notes start
    // and stop inside a block. The index only moves forward, so messages must be in time order.
    void applyToBuffer (const PluginRenderContext& c) override
    {
        // Cleared before the block's own messages are read, so a note-on in the same block still
        // sounds.
        if (c.bufferForMidiMessages != nullptr && c.bufferForMidiMessages->isAllNotesOff)
            held = 0;
        int next = 0;
        auto* midi = c.bufferForMidiMessages;
        for (int i = 0; i < c.bufferNumSamples; ++i)
        {
            // The half sample rounds to the nearest position: a message at sample 10.4 is taken at
            // i = 10, one at 10.6 waits for i = 11.
            while (midi != nullptr && next < midi->size() && (*midi)[next].timeSeconds * rate <= i + 0.5)
            {
                auto& m = (*midi)[next++].message;
                // The floor at zero matters after an all-notes-off: a late note-off would
                // otherwise make the count negative and cancel the next note-on.
                if (m.isNoteOn()) { ++held; ++noteOnsHeard; }
                else if (m.isNoteOff()) held = juce::jmax (0, held - 1);
            }
            if (held > 0 && c.destBuffer != nullptr)
            {
                // The phase carries on from block to block, so a held note has no step at block
                // edges.
                auto x = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) ++phase / rate);
                for (int ch = 0; ch < c.destBuffer->getNumChannels(); ++ch)
                    c.destBuffer->addSample (ch, c.bufferStartSample + i, x);
            }
        }
    }

    double rate = 48000.0;
    int held = 0;
    juce::int64 phase = 0;
};

// Edits with wave clips of known signals, rendered through an offline plan.
class GraphTest : public EngineTest
{
protected:
    using Signal = std::function<float (int sample, double rate)>;

    static Signal sine (double hz, float amplitude = 0.5f)
    {
        return [=] (int i, double rate) { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); };
    }

    // A 32-bit float stereo WAV whose left channel is the signal and right channel its negation.
    juce::File writeSignal (const juce::String& name, double seconds, Signal signal, double rate = graphRate, bool mono = false)
    {
        auto file = temp.file (name);
        // juce::FileOutputStream appends to an existing file, so a second signal under the same
        // name would land behind the old one.
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto channels = mono ? 1 : 2;
        // The writer owns the stream. It is destroyed when this method returns, which completes
        // and closes the file before the caller uses it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, 32, {}, 0));
        auto n = (int) std::llround (seconds * rate);
        juce::AudioBuffer<float> buffer (channels, n);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, signal (i, rate));
            if (! mono)
                buffer.setSample (1, i, -signal (i, rate));
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, n);
        return file;
    }

    WaveAudioClip* addWave (AudioTrack& track, const juce::File& file, double start, double length, double offset = 0.0)
    {
        return insertWaveClip (track, "wave", file, { { start, start + length }, offset }).get();
    }

    // Relies on a new track having its volume plugin at index 0; the result is null if another
    // type is there.
    static VolumeAndPanPlugin* volumeOf (Track& track)
    {
        return dynamic_cast<VolumeAndPanPlugin*> (track.getPluginList()[0]);
    }

    Plugin* appendPlugin (Track& track, const juce::String& type)
    {
        auto plugin = edit->getPluginCache().createNewPlugin (type);
        return track.getPluginList().insertPlugin (plugin, -1);
    }

    // The sample rate and offline flag are overwritten whatever the caller passes; a session is
    // supplied only if the caller gave none.
    juce::AudioBuffer<float> render (double start, double seconds, PlanOptions options = {})
    {
        // Declared before the plan, so it is destroyed after the plan that was built with its
        // address.
        RenderSession session;
        options.sampleRate = graphRate;
        options.offline = true;
        if (options.session == nullptr)
            options.session = &session;
        auto plan = PlanBuilder::build (*edit, options);
        auto n = (int) std::llround (seconds * graphRate);
        juce::AudioBuffer<float> out (2, n);
        // The whole length goes through as one block: 0.5 s is a single call for 24000 samples.
        plan->process (out, n, start, true);
        return out;
    }

    // A negative `to` means the end of `a`, so `b` must be at least as long.
    static float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel = 0,
                                int from = 0, int to = -1)
    {
        if (to < 0) to = a.getNumSamples();
        float worst = 0.0f;
        for (int i = from; i < to; ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
        return worst;
    }

    // Frequency of the strongest FFT bin (with parabolic interpolation) over [from, from + 2^order).
    static double peakFrequency (const juce::AudioBuffer<float>& buffer, int from, int order = 15, int channel = 0)
    {
        auto size = 1 << order;
        // The frequency-only transform works in place and needs twice the FFT size. Samples past
        // the buffer's end stay zero.
        std::vector<float> data ((size_t) size * 2, 0.0f);
        for (int i = 0; i < size && from + i < buffer.getNumSamples(); ++i)
        {
            auto window = 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::twoPi * i / size);
            data[(size_t) i] = buffer.getSample (channel, from + i) * window;
        }
        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (data.data());
        // The search leaves out bin 0 and the top of the range, so both neighbours of the best bin
        // can be read.
        int best = 1;
        for (int i = 1; i < size / 2 - 1; ++i)
            if (data[(size_t) i] > data[(size_t) best])
                best = i;
        auto a = data[(size_t) best - 1], b = data[(size_t) best], c = data[(size_t) best + 1];
        // With neighbours 1 and 2 around a peak of 4, the shift is 0.5 * -1 / -5 = 0.1 bin towards
        // the larger one.
        auto shift = 0.5 * (a - c) / (a - 2.0 * b + c);
        return (best + shift) * graphRate / size;
    }

    static double rms (const juce::AudioBuffer<float>& buffer, int from, int to, int channel = 0)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
        // An empty range divides by 1 and gives 0.
        return std::sqrt (sum / juce::jmax (1, to - from));
    }
};

// An edit played through the Dummy device in manual pace: blocks run only when the test asks.
class ManualDeviceTest : public GraphTest
{
protected:
    ManualDeviceTest (int blockSize, double captureSeconds)
    {
        DummyAudioIODevice::Config config;
        config.sampleRate = graphRate;
        config.blockSize = blockSize;
        config.pace = DummyAudioIODevice::Pace::manual;
        config.outputCaptureSamples = (int) (captureSeconds * graphRate);
        {
            // The variable is needed only while the manager is constructed; the inner block ends
            // its scope before initialise().
            tolvan::test::ScopedEnvironment forceDummy;
            forceDummy.set ("TOLVAN_AUDIO", "dummy");
            devices = std::make_unique<DeviceManager> (*engine, config);
        }
        devices->initialise();
    }

    ~ManualDeviceTest() override
    {
        // A test may already have destroyed the edit. Otherwise its context goes first, while the
        // device manager it plays through still exists.
        if (edit != nullptr)
            edit->getTransport().freePlaybackContext();
        devices.reset();
    }

    DummyAudioIODevice& device() { return *devices->getDummyDevice(); }
    TransportControl& transport() { return edit->getTransport(); }

    std::unique_ptr<DeviceManager> devices;
};
} // namespace audio_engine::test
