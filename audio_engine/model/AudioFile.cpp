/*
 * Reads the header facts and tempo data of audio files and remembers them, so that asking again
 * about an unchanged file costs a map lookup. Constructing an AudioFile asks the engine's
 * AudioFileManager for the info; on a miss the manager calls AudioFileInfo::read, which opens a
 * reader, copies its fields and derives the loop data from the metadata.
 */
#include "AudioFile.h"

#include "../core/Engine.h"
#include "../formats/AudioHeaderCheck.h"

namespace audio_engine
{
namespace
{
LoopInfo readLoopInfo (const juce::StringPairArray& metadata, double lengthSeconds)
{
    LoopInfo info;

    // WAV "acid" chunk.
    if (metadata.containsKey (juce::WavAudioFormat::acidBeats))
    {
        // These keys win over the AIFF ones below. A beat count of 0 is passed on as it is, and
        // LoopInfo::isUsable() then turns it down.
        info.numBeats = metadata[juce::WavAudioFormat::acidBeats].getIntValue();
        info.bpm = metadata[juce::WavAudioFormat::acidTempo].getDoubleValue();
        if (metadata[juce::WavAudioFormat::acidRootSet].getIntValue() != 0)
            info.rootNote = metadata[juce::WavAudioFormat::acidRootNote].getIntValue();
        return info;
    }

    // AIFF loop keys carry beats but no tempo: the file's length gives it.
    if (metadata.containsKey (juce::AiffAudioFormat::appleBeats))
    {
        info.numBeats = metadata[juce::AiffAudioFormat::appleBeats].getIntValue();
        // 8 beats in a file of 4 seconds give 8 * 60 / 4 = 120 bpm. Without beats or a length, bpm
        // stays 0.
        if (info.numBeats > 0 && lengthSeconds > 0.0)
            info.bpm = info.numBeats * 60.0 / lengthSeconds;
        if (metadata[juce::AiffAudioFormat::appleRootSet].getIntValue() != 0)
            info.rootNote = metadata[juce::AiffAudioFormat::appleRootNote].getIntValue();
    }
    return info;
}
} // namespace

AudioFileInfo AudioFileInfo::read (juce::AudioFormatManager& formats, const juce::File& file)
{
    AudioFileInfo info;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return info;

    info.sampleRate = reader->sampleRate;
    info.lengthInSamples = reader->lengthInSamples;
    info.numChannels = (int) reader->numChannels;
    info.bitsPerSample = (int) reader->bitsPerSample;
    info.metadata = reader->metadataValues;
    // A header out of any sane range makes the file unusable rather than a source of absurd sizes.
    info.valid = checkAudioHeader (*reader, file.getSize()).isEmpty();
    info.loopInfo = readLoopInfo (info.metadata, info.sampleRate > 0 ? (double) info.lengthInSamples / info.sampleRate : 0.0);
    return info;
}

AudioFileInfo AudioFileManager::getInfo (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    // Size and modification time are part of the key, so a rewritten file misses its old entry,
    // which stays in the map until clear().
    Key key { file.getFullPathName(), file.getSize(), file.getLastModificationTime().toMilliseconds() };
    {
        std::lock_guard<std::mutex> guard (lock);
        if (auto found = cache.find (key); found != cache.end())
            return found->second;
    }

    // The file is read without holding the lock, so a slow disk does not block lookups from other
    // threads. Two threads that miss together both read it, and the later one overwrites the
    // entry.
    auto info = AudioFileInfo::read (formats, file);
    std::lock_guard<std::mutex> guard (lock);
    cache[key] = info;
    return info;
}

void AudioFileManager::clear()
{
    std::lock_guard<std::mutex> guard (lock);
    cache.clear();
}

AudioFile::AudioFile (Engine& engine, const juce::File& f)
    : file (f), info (engine.getAudioFileManager().getInfo (f))
{
}
} // namespace audio_engine
