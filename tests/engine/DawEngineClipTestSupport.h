/*
 * Lets clip tests generate WAV files and place them on tracks of the engine under test. A test
 * takes a path from media, fills it through writeSine or writeBuffer and hands it to waveClip
 * together with a track.
 */
#pragma once

#include "tests/engine/DawEngineTestSupport.h"
#include "tests/support/AudioFileReading.h"

#include <cmath>

namespace tolvan::test
{
// Audio and MIDI tracks with clips made from generated WAV files.
class ClipEditTest : public DawEngineTest
{
protected:
    using Clip = audio_engine::Clip;
    using WaveAudioClip = audio_engine::WaveAudioClip;
    using MidiClip = audio_engine::MidiClip;

    // A sine (or silence at 0 Hz) of the given length, written as 32-bit float WAV.
    static juce::File writeSine (const juce::File& file, double rate, double seconds, double hz, float gain = 0.5f,
                                 int channels = 2)
    {
        file.getParentDirectory().createDirectory();
        // The stream opened in writeBuffer appends to an existing file, so an old one has to go
        // first; direct callers of writeBuffer should pass a fresh path.
        file.deleteFile();
        const auto frames = (int) std::llround (seconds * rate);
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, gain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        writeBuffer (file, buffer, rate);
        return file;
    }

    static void writeBuffer (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits = 32)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the WAV header when it is destroyed, so the
        // file is finished only once this function returns.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
        // A fatal assertion leaves only this void function: writeSine would still return its path.
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    static juce::AudioBuffer<float> readAll (const juce::File& file, double* rate = nullptr)
    {
        return tolvan::test::readAudioFile (file, rate);
    }

    AudioTrack* audioTrack (const juce::String& name = "Audio") { return daw->addTrack (name, nullptr, DawEngine::audio); }
    AudioTrack* midiTrack (const juce::String& name = "MIDI") { return daw->addTrack (name, nullptr, DawEngine::midi); }

    WaveAudioClip* waveClip (AudioTrack& track, const juce::File& file, double start, double length, const juce::String& name = "Clip")
    {
        auto clip = audio_engine::insertWaveClip (track, name, file, { { start, start + length }, 0.0 });
        // The local handle ends here, so the plain pointer is good only while the track keeps the
        // clip.
        return clip.get();
    }

    juce::File media (const juce::String& name) const { return temp.file ("media/" + name); }
};
} // namespace tolvan::test
