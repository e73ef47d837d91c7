#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace audio_engine
{
// The engine's formats: WAV, AIFF, FLAC, Ogg Vorbis, Opus and MP3 (reading).
class AudioFileFormatManager : public juce::AudioFormatManager
{
public:
    AudioFileFormatManager();
};
} // namespace audio_engine
