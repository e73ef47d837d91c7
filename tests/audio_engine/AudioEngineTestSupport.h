/*
 * Gives each test its own engine and one edit, with helpers that write a sine WAV and insert
 * tracks and clips into that edit. The edit is created against the engine, so the constructor
 * builds the engine first and the destructor releases the two in reverse. Engine log messages
 * arrive through a callback that captures the fixture and collects them in logLines.
 */
#pragma once

#include "audio_engine/AudioEngine.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace audio_engine::test
{
// A test with an engine, a temporary folder and an empty edit saved-to path inside it.
class EngineTest : public tolvan::test::TempFolderTest
{
protected:
    EngineTest()
    {
        EngineOptions options;
        options.applicationName = "TolvanEngineTest";
        options.storageFolder = temp.file ("storage");
        options.log = [this] (LogLevel, const juce::String& category, const juce::String& text) {
            logLines.add (category + ": " + text);
        };
        engine = std::make_unique<Engine> (std::move (options));
        edit = createEmptyEdit (*engine, editFile());
    }

    ~EngineTest() override
    {
        // logLines is declared after engine, so implicit member destruction would remove it first.
        // Resetting both here keeps it alive for anything logged during teardown.
        edit.reset();
        engine.reset();
    }

    juce::File editFile() const { return temp.file ("song.tolvanedit"); }

    // A 16-bit stereo sine WAV, optionally with an acid chunk.
    juce::File writeWav (const juce::String& name, double seconds, double sampleRate = 44100.0,
                         const juce::StringPairArray& metadata = {})
    {
        auto file = temp.file (name);
        file.getParentDirectory().createDirectory();
        // juce::FileOutputStream appends to an existing file, so a leftover would end up in front
        // of the new header.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // The writer owns the stream. Its destruction on return completes the file before the
        // caller opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 16, metadata, 0));
        auto numSamples = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate));
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
        return file;
    }

    AudioTrack* addAudioTrack (Track* parent = nullptr, Track* preceding = nullptr)
    {
        return edit->insertNewAudioTrack ({ parent, preceding }).get();
    }

    FolderTrack* addFolder (Track* parent = nullptr, Track* preceding = nullptr)
    {
        return edit->insertNewFolderTrack ({ parent, preceding }).get();
    }

    // A MIDI clip works as a clip without any media.
    Clip* addClip (AudioTrack& track, double start, double length, double offset = 0.0)
    {
        auto clip = track.insertMIDIClip ("clip", { start, start + length });
        // insertMIDIClip is given only the time range, so the offset needs this second call.
        clip->setPosition ({ { start, start + length }, offset });
        return clip.get();
    }

    // Needs a valid tree, since createXml returns null for an invalid one.
    static juce::String toXmlText (const juce::ValueTree& tree) { return tree.createXml()->toString(); }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<Edit> edit;
    juce::StringArray logLines;
};
} // namespace audio_engine::test
