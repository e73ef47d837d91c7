#pragma once

#include <juce_core/juce_core.h>

namespace audio_engine
{
// A WAV file whose writing stopped early (the disk refused a write) can hold more whole frames than its
// header says, since the header is only rewritten now and then. This sets the RIFF and data chunk
// sizes, in place, to the whole frames the file holds after its data chunk's start, for files whose
// data chunk comes last (as the recorder writes them). Needs no new disk space. Returns the frames the
// header now gives, or -1 when the file is no plain RIFF/WAVE file with a data chunk (an RF64 file is
// left alone), when a chunk follows the data, or when it cannot be patched.
juce::int64 repairWaveDataLength (const juce::File& file);
} // namespace audio_engine
