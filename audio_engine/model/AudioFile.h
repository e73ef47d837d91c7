/*
 * Describes an audio file by its header alone, as plain values that can be copied freely.
 * AudioFileManager shares one locked cache of AudioFileInfo between callers, while each AudioFile
 * keeps its own copy, taken at construction, and so does not follow later changes to the file.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <mutex>

namespace audio_engine
{
class Engine;

// Tempo information a file carries (WAV "acid" chunk, AIFF loop keys).
struct LoopInfo
{
    double bpm = 0.0;
    int numBeats = 0;
    // -1 stands for no root note, since 0 could be a stored note.
    int rootNote = -1;

    bool isUsable() const noexcept { return bpm > 0.0 && numBeats > 0; }
};

struct AudioFileInfo
{
    bool valid = false;
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;
    int numChannels = 0;
    int bitsPerSample = 0;
    juce::StringPairArray metadata;
    LoopInfo loopInfo;

    static AudioFileInfo read (juce::AudioFormatManager&, const juce::File&);
};

// Header information of audio files, cached by path, size and modification time.
class AudioFileManager
{
public:
    explicit AudioFileManager (juce::AudioFormatManager& formats) : formats (formats) {}

    AudioFileInfo getInfo (const juce::File&);
    void clear();

private:
    struct Key
    {
        juce::String path;
        juce::int64 size;
        juce::int64 modified;
        // Compares path, then size, then time, so keys are equal only when all three match.
        bool operator< (const Key& o) const { return std::tie (path, size, modified) < std::tie (o.path, o.size, o.modified); }
    };

    // Held by reference, so the format manager must outlive this object.
    juce::AudioFormatManager& formats;
    std::mutex lock;
    std::map<Key, AudioFileInfo> cache;
};

class AudioFile
{
public:
    AudioFile() = default;
    AudioFile (Engine&, const juce::File&);

    const juce::File& getFile() const { return file; }
    bool isValid() const { return info.valid; }
    double getSampleRate() const { return info.sampleRate; }
    juce::int64 getLengthInSamples() const { return info.lengthInSamples; }
    // In seconds: 88200 samples at 44100 Hz give 2.0. An unread file has rate 0 and gives 0
    // instead of a division by zero.
    double getLength() const { return info.sampleRate > 0 ? (double) info.lengthInSamples / info.sampleRate : 0.0; }
    int getNumChannels() const { return info.numChannels; }
    int getBitsPerSample() const { return info.bitsPerSample; }
    const juce::StringPairArray& getMetadata() const { return info.metadata; }
    LoopInfo getLoopInfo() const { return info.loopInfo; }

private:
    juce::File file;
    AudioFileInfo info;
};
} // namespace audio_engine
