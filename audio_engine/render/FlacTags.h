#pragma once

#include <juce_core/juce_core.h>

namespace audio_engine
{
// Vorbis comments of a finished FLAC file, through libFLAC's metadata interface. The metadata keys
// are those the Ogg formats use: "encoder", "id3title", "id3artist" and "id3album" become ENCODER,
// TITLE, ARTIST and ALBUM.
namespace FlacTags
{
// Adds the comments present in metadata (replacing ones of the same name); true when nothing was
// asked or the file was rewritten.
bool write (const juce::File& flacFile, const juce::StringPairArray& metadata);

// The file's comments under the same keys (other comments under their upper-case names).
juce::StringPairArray read (const juce::File& flacFile);
} // namespace FlacTags
} // namespace audio_engine
