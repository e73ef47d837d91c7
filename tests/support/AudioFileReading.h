#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tolvan::test
{
// The whole of an audio file (any of JUCE's basic formats) as floats; an empty buffer when it cannot be
// read. The file's sample rate goes to `sampleRate` when one is given.
inline juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* sampleRate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return buffer;
}
} // namespace tolvan::test
