#pragma once

// Media the engine benchmarks play: a temporary folder removed afterwards and 48 kHz noise files.
#include <juce_audio_formats/juce_audio_formats.h>

namespace bench_media
{
struct TemporaryFolder
{
    explicit TemporaryFolder (const juce::String& name) : folder (juce::File::createTempFile (name)) { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

// Stereo 16-bit white noise at a quarter of full scale, whole seconds, from its own seed.
inline juce::File writeNoise (const juce::File& file, double seconds, int seed)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 16, {}, 0));
    juce::Random random (seed);
    juce::AudioBuffer<float> block (2, 48000);
    for (double done = 0.0; done < seconds; done += 1.0)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, 0.25f * (random.nextFloat() - 0.5f));
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }
    return file;
}
} // namespace bench_media
