/*
 * Gives render tests tracks that play sines of known level, and the means to inspect the resulting
 * files and log. addSineTrack builds on addSineClip, which builds on writeSine, so one call makes
 * the file, the clip and the track; peakOf then measures a file through readBack.
 */
#pragma once

#include "tests/audio_engine/RenderTestSupport.h"
#include "tests/engine/DawEngineTestSupport.h"

#include <cmath>

namespace tolvan::test
{
// A facade whose tracks play stereo float sine files written into the temporary folder.
class DawEngineRenderTest : public DawEngineTest
{
protected:
    static constexpr double fileRate = 48000.0;

    juce::File writeSine (const juce::String& name, double seconds, float amplitude, double frequency = 441.0)
    {
        const auto file = temp.file ("media/" + name + ".wav");
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        // The stream appends to an existing file, so each name should be used once per test. The
        // writer owns the stream and completes the header when it is destroyed on return.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), fileRate, 2, 32, {}, 0));
        const auto frames = (int) std::round (seconds * fileRate);
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / fileRate);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return file;
    }

    audio_engine::WaveAudioClip* addSineClip (AudioTrack& track, const juce::String& name, double start, double length,
                                              float amplitude)
    {
        // File and clip get the same length, so the sine fills the clip from start to end. The
        // file is named after the clip, so clips need distinct names.
        auto clip = audio_engine::insertWaveClip (track, name, writeSine (name, length, amplitude), { { start, start + length }, 0.0 });
        return clip.get();
    }

    AudioTrack* addSineTrack (const juce::String& name, double start, double length, float amplitude, Track* parent = nullptr)
    {
        auto* track = daw->addTrack (name, parent, DawEngine::audio);
        addSineClip (*track, name + "_clip", start, length, amplitude);
        return track;
    }

    // The qualified name reaches the free function; a plain readBack would call this member again.
    static std::unique_ptr<audio_engine::test::ReadBack> readBack (const juce::File& f) { return audio_engine::test::readBack (f); }

    static float peakOf (const juce::File& file)
    {
        auto back = readBack (file);
        // A magnitude is never negative, so -1 tells an unreadable file from a silent one, which
        // gives 0. The peak is taken over all channels.
        return back == nullptr ? -1.0f : back->samples.getMagnitude (0, back->samples.getNumSamples());
    }

    static juce::String lastEntryOfLevel (int level)
    {
        const auto entries = ActivityLog::getInstance().getEntries();
        // Searches from the newest entry backwards; an empty string means that no entry has this
        // level.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->level == level)
                return it->message;
        return {};
    }
};
} // namespace tolvan::test
