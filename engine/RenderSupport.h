#pragma once

#include "audio_engine/AudioEngine.h"
#include "audio_engine/render/Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tolvan::render
{
// A render counts only when the renderer reported a file and that file reads back as audio with at
// least one frame (a header-only file or a folder is no render).
bool isReadableRender (audio_engine::Engine&, const juce::File& rendered);

// The name with each of  / \ : * ? " < > | and space replaced by "_" (not trimmed).
juce::String makeFileBaseName (const juce::String& name);

// "48000" for a whole rate, otherwise the rate's own digits.
juce::String formatRate (double rate);

// Milliseconds since 1970 as decimal digits.
juce::String timeStamp();

// Bit i set for each track i of getAllTracks that `include` accepts.
template <typename Predicate>
juce::BigInteger makeTrackSet (audio_engine::Edit& edit, Predicate include)
{
    juce::BigInteger bits;
    const auto all = edit.getAllTracks();
    for (int i = 0; i < all.size(); ++i)
        if (include (*all[i]))
            bits.setBit (i);
    return bits;
}

// Mute decides what the mix plays, not what a clip holds: renders that replace clips read a copy of
// the edit with every track unmuted, so clips on a muted track (or in a muted folder) keep their audio.
// Track order and item ids are those of the edit.
std::unique_ptr<audio_engine::Edit> makeUnmutedCopy (audio_engine::Edit&);

// Renders under the description; the written file, or an empty file when it does not read back.
juce::File renderAndCheck (audio_engine::Engine&, const juce::String& taskDescription,
                           const audio_engine::Renderer::Parameters&);
} // namespace tolvan::render
