#pragma once

// The stems project of the mixing benchmarks: generated stems, a project with one track per stem
// imported as the user's import does, and the master exported as the export dialog does by default
// (24-bit WAV, 48 kHz, dithered, master chain on). Shared by mix_stems_bench and engine_export_bench.
#include "engine/DawEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace stems_project
{
constexpr double rate = 48000.0;

// Each stem its own material: a few partials with a slow tremolo, a band of noise and a pulse, all
// from the stem's own seed, peaking well below full scale.
inline bool writeStem (const juce::File& file, int index, double seconds)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;

    juce::Random random (1000 + index);
    const double base = 55.0 * std::pow (2.0, random.nextInt (36) / 12.0);
    const double partials[] { base, base * 2.01, base * 3.02 };
    const double tremolo = 0.1 + random.nextDouble() * 3.0, pulseEvery = 0.25 + random.nextInt (4) * 0.125;
    const double pan = random.nextDouble();
    const auto total = (juce::int64) std::llround (seconds * rate);
    juce::AudioBuffer<float> block (2, 65536);
    double low = 0.0;

    for (juce::int64 start = 0; start < total; start += block.getNumSamples())
    {
        const int n = (int) std::min<juce::int64> (block.getNumSamples(), total - start);
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) (start + i) / rate;
            double v = 0.0;
            for (int k = 0; k < 3; ++k)
                v += std::sin (juce::MathConstants<double>::twoPi * partials[k] * t) / (k + 1);
            v *= 0.08 * (0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * tremolo * t));
            low += 0.05 * ((random.nextDouble() - 0.5) - low);
            v += 0.1 * low;
            const double sincePulse = std::fmod (t, pulseEvery);
            v += 0.15 * std::exp (-sincePulse * 40.0) * std::sin (juce::MathConstants<double>::twoPi * 80.0 * sincePulse);
            block.setSample (0, i, (float) (v * (1.0 - 0.5 * pan)));
            block.setSample (1, i, (float) (v * (0.5 + 0.5 * pan)));
        }
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;
    }
    return true;
}

// A new project in the work folder with one track per stem; false with a message on any failure.
inline bool setUp (DawEngine& daw, const juce::Array<juce::File>& stems, const juce::File& work, bool withFilter)
{
    if (! daw.createNewProjectInFolder ("Bench", work, true, true) || ! daw.setSampleRate (rate))
        return false;
    for (const auto& stem : stems)
    {
        auto* track = daw.addTrack (stem.getFileNameWithoutExtension(), nullptr, DawEngine::audio);
        if (track == nullptr
            || ! daw.importFileToTrack (stem, *track, 0.0, DawEngine::ProjectSubfolder::importedSamples, false))
            return false;
        if (withFilter)
        {
            // Where the insert rack puts a pre-fader insert: just before the track's fader.
            auto& list = track->getPluginList();
            int beforeFader = -1;
            for (int i = list.size(); --i >= 0 && beforeFader < 0;)
                if (dynamic_cast<audio_engine::VolumeAndPanPlugin*> (list[i]) != nullptr)
                    beforeFader = i;
            if (daw.insertStockPlugin (&list, "Analog Multimode Filter (Drive)", beforeFader) == nullptr)
                return false;
        }
    }
    return true;
}

inline bool exportMix (DawEngine& daw, const juce::File& work)
{
    DawEngine::ExportMasterOptions options;
    options.destinationPath = work.getChildFile ("mix.wav").getFullPathName();
    return daw.exportMaster (options);
}

} // namespace stems_project
