/*
 * Registers the audio formats that the engine can look up when it opens or writes a file.
 */
#include "AudioFileFormatManager.h"

#include "OpusAudioFormat.h"

namespace audio_engine
{
AudioFileFormatManager::AudioFileFormatManager()
{
    // The manager owns the objects passed in; true makes WAV the default format.
    registerFormat (new juce::WavAudioFormat(), true);
    registerFormat (new juce::AiffAudioFormat(), false);
    registerFormat (new juce::FlacAudioFormat(), false);
    registerFormat (new juce::OggVorbisAudioFormat(), false);
    registerFormat (new juce::MP3AudioFormat(), false);
    registerFormat (new OpusAudioFormat(), false);
}
} // namespace audio_engine
