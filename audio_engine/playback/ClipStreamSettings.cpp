/*
 * Takes a snapshot of what a clip stream needs from the edit model, so that playback code can work
 * from plain values. fromClip gathers the settings, and getKey reduces them to a value that can be
 * compared to tell whether two streams would be the same. The comparison operators share fieldsOf,
 * so ordering and equality agree on what counts.
 */
#include "ClipStreamSettings.h"

#include "../model/AudioClipBase.h"
#include "../model/AudioFile.h"
#include "../model/Edit.h"
#include "../model/TempoSequence.h"

#include <tuple>

namespace audio_engine
{
ClipStreamSettings ClipStreamSettings::fromClip (AudioClipBase& clip, double outputRate, bool offline)
{
    ClipStreamSettings s;
    s.clipID = clip.itemID.getRawID();
    s.file = clip.getCurrentSourceFile();
    auto position = clip.getPosition();
    s.clipStart = position.getStart();
    s.clipOffset = position.getOffset();
    s.mode = clip.getTimeStretchMode();
    // The floor keeps speed above zero, since ClipSource divides by it for its resampling ratio.
    s.speed = juce::jmax (clip.getSpeedRatio(), 0.01);

    // With stretching disabled, tempo following, pitch and markers keep their neutral defaults.
    if (s.mode != StretchModes::disabled)
    {
        auto loopInfo = clip.getLoopInfo();
        if (clip.getAutoTempo() && loopInfo.isUsable())
            s.speed *= clip.edit.getTempoSequence().getBpmAt (s.clipStart) / loopInfo.bpm;
        s.pitchChange = clip.getPitchChange();
        if (clip.getWarpTime())
            s.markers = clip.getWarpTimeManager().getMarkers();
    }

    if (clip.isLooping())
    {
        auto loop = clip.getLoopRange();
        s.loopStart = loop.start;
        s.loopLength = loop.getLength();
    }

    s.reversed = clip.getIsReversed();
    s.outputRate = outputRate;
    s.offline = offline;
    return s;
}

ClipStreamKey ClipStreamSettings::getKey() const
{
    ClipStreamKey key;
    key.clipID = clipID;
    key.path = file.getFullPathName();
    // Queried from the file system on each call, so a key built after the file changed on disk can
    // differ from one built before.
    key.fileModified = file.getLastModificationTime().toMilliseconds();
    key.clipStart = clipStart;
    key.clipOffset = clipOffset;
    key.speed = speed;
    key.mode = mode;
    key.pitchChange = pitchChange;
    key.loopStart = loopStart;
    key.loopLength = loopLength;
    key.reversed = reversed;
    key.outputRate = outputRate;
    key.offline = offline;
    for (auto& m : markers)
        key.markers.emplace_back (m.sourceTime, m.warpTime);
    if (! offline)
    {
        // Live, clips that map the timeline onto the source alike (the parts of a split clip) share
        // one streamer, which reads on across the cut as if it were not there. Offline, each clip
        // reads on its own: chains of several tracks may run at once.
        key.clipID = 0;
        // Start less offset is where the material's zero point lies on the timeline. A clip at 10
        // s cut at 12 s leaves a right part with start 12 and offset 2, and both parts give 480000
        // at 48 kHz. Rounding to whole samples keeps small floating-point differences from
        // separating them.
        key.clipStart = (double) std::llround ((clipStart - clipOffset) * outputRate);
        key.clipOffset = 0.0;
    }
    return key;
}

namespace
{
// A tuple of references, compared in the order listed without copying. A field added to
// ClipStreamKey has to be added here too, or two keys that differ in it count as equal.
auto fieldsOf (const ClipStreamKey& k)
{
    return std::tie (k.clipID, k.path, k.fileModified, k.clipStart, k.clipOffset, k.speed, k.mode, k.pitchChange, k.loopStart,
                     k.loopLength, k.reversed, k.outputRate, k.offline, k.markers);
}
} // namespace

bool ClipStreamKey::operator< (const ClipStreamKey& other) const { return fieldsOf (*this) < fieldsOf (other); }
bool ClipStreamKey::operator== (const ClipStreamKey& other) const { return fieldsOf (*this) == fieldsOf (other); }
} // namespace audio_engine
