#pragma once

#include <juce_core/juce_core.h>

namespace audio_engine
{
// The "source" of a clip: an absolute path, a path relative to the edit file's folder ("/"
// separators), or a project item id ("hex/hex" or "hex_hex"), which cannot be resolved here.
struct SourceFileReference
{
    static bool isProjectItemID (const juce::String& reference);

    // Relative when the file lies inside the edit file's folder, else absolute.
    static juce::String create (const juce::File& editFile, const juce::File& file);
    // An empty File when the reference cannot be resolved.
    static juce::File resolve (const juce::File& editFile, const juce::String& reference);
};
} // namespace audio_engine
