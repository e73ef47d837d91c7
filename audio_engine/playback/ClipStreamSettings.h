#pragma once

#include "../model/StretchModes.h"
#include "../model/WarpTimeManager.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace audio_engine
{
class AudioClipBase;

// What decides whether a rebuilt plan may keep a streamer: every field of ClipStreamSettings plus the
// file's modification time (a file rewritten in place is read anew). Compared exactly, field by field.
struct ClipStreamKey
{
    juce::uint64 clipID = 0;
    juce::String path;
    juce::int64 fileModified = 0;
    double clipStart = 0.0, clipOffset = 0.0, speed = 1.0;
    StretchMode mode = StretchModes::disabled;
    double pitchChange = 0.0, loopStart = 0.0, loopLength = 0.0;
    bool reversed = false;
    double outputRate = 0.0;
    bool offline = false;
    std::vector<std::pair<double, double>> markers;   // source time, warp time

    bool operator< (const ClipStreamKey&) const;
    bool operator== (const ClipStreamKey&) const;
};

// Everything that shapes what a wave clip sounds like on the timeline, before fades, gain and clip
// edges (those are applied by the plan on the audio thread).
struct ClipStreamSettings
{
    juce::uint64 clipID = 0;            // offline, two identical clips still read separately
    juce::File file;
    double clipStart = 0.0, clipOffset = 0.0;
    double speed = 1.0;                 // max(speed, 0.01), tempo-follow applied
    StretchMode mode = StretchModes::disabled;
    double pitchChange = 0.0;           // semitones (stretch modes only)
    juce::Array<WarpMarker> markers;    // empty = no warp
    double loopStart = 0.0, loopLength = 0.0;   // warp time; looping when loopLength > 0
    bool reversed = false;
    double outputRate = 44100.0;
    bool offline = false;

    static ClipStreamSettings fromClip (AudioClipBase&, double outputRate, bool offline);
    ClipStreamKey getKey() const;
};
} // namespace audio_engine
