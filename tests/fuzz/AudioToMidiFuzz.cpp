// An audio file handed to the audio-to-MIDI converter, in every mode: whatever the header claims
// (rates, channel counts, lengths, sample formats, non-finite samples), the converter returns a
// result without crashing, and a failure always carries an error text.
#include "tests/fuzz/FuzzTarget.h"

#include "analysis/AudioToMidiConverter.h"

#include <cstdlib>

namespace
{
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();
    return manager;
}

juce::File inputFile()
{
    static const juce::File file = juce::File::createTempFile (".wav");
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = inputFile();
    if (! file.replaceWithData (data, size))
        return 0;

    for (int mode = 0; mode < 4; ++mode)
    {
        tolvan::AudioToMidiConverter::Options options;
        options.mode = mode;
        const auto result = tolvan::AudioToMidiConverter::convert (formats(), file, options);
        if (! result.ok && result.error.isEmpty())
            std::abort(); // a failure must say what went wrong
        for (const auto& note : result.notes)
            if (note.pitch < 0 || note.pitch > 127 || note.velocity < 1 || note.velocity > 127 || ! (note.length > 0.0) || note.start < 0.0)
                std::abort();
    }
    return 0;
}

extern "C" void TolvanFuzzCleanup() { inputFile().deleteFile(); }
