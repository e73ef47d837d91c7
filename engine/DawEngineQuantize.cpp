/*
 * Snaps MIDI notes, warp markers and clip starts to a beat grid with optional swing. The snapping
 * itself is done in beats by snapBeatToGrid, which snapTimeToGrid wraps for seconds using the
 * project tempo. Notes go straight to the beat version, while warp markers are first carried from
 * warp time to the timeline and back through WarpFrame. A grid argument of zero or less falls back
 * to quantizeGridBeats.
 */
#include "engine/DawEngine.h"

#include "base/ActivityLog.h"
#include "engine/NumberText.h"

#include <cmath>

using namespace audio_engine;
using tolvan::plainNumber;

namespace
{
// Converts between a clip's warp time and timeline seconds. With start 4, offset 1 and speed 2,
// warp time 6 lies at 4 + 6 / 2 - 1 = 6 s, and toWarp gives (6 - 4 + 1) * 2 = 6 again. Negative
// times are clamped to zero on the way back only.
struct WarpFrame
{
    double start, offset, speed;

    double toTimeline (double warpTime) const { return start + warpTime / speed - offset; }
    double toWarp (double timelineTime) const { return juce::jmax ((juce::jmax (timelineTime, 0.0) - start + offset) * speed, 0.0); }
};

WarpFrame warpFrameOf (const AudioClipBase& clip)
{
    const auto position = clip.getPosition();
    // The floor keeps the division in toTimeline finite when the speed ratio is zero.
    return { position.getStart(), position.getOffset(), juce::jmax (clip.getSpeedRatio(), 0.01) };
}
} // namespace

double DawEngine::snapBeatToGrid (double beats, double gridBeats) const
{
    const auto grid = gridBeats > 0.000001 ? gridBeats : quantizeGridBeats;
    if (grid <= 0.000001)
        return beats;

    const auto swing = juce::jlimit (0.0, 100.0, swingPercent) / 100.0;
    const auto strength = juce::jlimit (0.0, 100.0, quantizeStrengthPercent) / 100.0;
    // Swing delays the odd grid points by at most half a step: grid 0.5, swing 50 and strength 100
    // give 0.125, so beat 0.6 snaps to 0.625.
    const auto offset = strength * swing * grid * 0.5;
    const auto steps = beats / grid;
    // Past 2^53 steps the grid is finer than a double can show; NaN and infinity have no grid point.
    if (! (std::abs (steps) < 9007199254740992.0))
        return beats;
    const auto nearest = (juce::int64) std::llround (steps);   // halves away from zero

    if (offset <= 0.000000001)
        return (double) nearest * grid;

    // A delayed point can be further away than its neighbour, so both neighbours are tried. With
    // grid 1 and offset 0.5, beat 0.6 rounds to step 1, which sits at 1.5, yet 0 is nearer and
    // wins.
    auto best = 0.0;
    auto bestDistance = std::numeric_limits<double>::max();
    for (auto k = nearest - 1; k <= nearest + 1; ++k)
    {
        const auto candidate = (double) k * grid + ((k % 2) != 0 ? offset : 0.0);
        const auto distance = std::abs (candidate - beats);
        if (distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

double DawEngine::snapTimeToGrid (double seconds, double gridBeats) const
{
    const auto bpm = juce::jmax (getBpm(), 20.0);
    const auto beatLength = 60.0 / bpm;
    return snapBeatToGrid (seconds / beatLength, gridBeats) * beatLength;
}

int DawEngine::quantizeMidiNotes (MidiClip& clip, double gridBeats)
{
    int moved = 0;
    for (auto* note : clip.getSequence().getNotes())
    {
        if (note == nullptr)
            continue;
        const auto oldStart = note->getStartBeat();
        const auto newStart = juce::jmax (snapBeatToGrid (oldStart, gridBeats), 0.0);
        if (std::abs (newStart - oldStart) > 0.00001)
        {
            // The length is kept, and the null undo manager leaves the move out of the undo
            // history.
            note->setStartAndLength (newStart, note->getLengthBeats(), nullptr);
            ++moved;
        }
    }

    tolvan::activity::info ("Quantize", "Quantized " + juce::String (moved) + " MIDI note(s) in '" + clip.getName() + "' (Swing "
                                            + plainNumber (swingPercent) + "%, Strength " + plainNumber (quantizeStrengthPercent)
                                            + "%)");
    return moved;
}

int DawEngine::quantizeWarpMarkers (AudioClipBase& clip, double gridBeats)
{
    if (! isClipWarpEnabled (clip))
        return 0;
    const auto times = getWarpMarkerTimes (clip);
    if (times.empty())
        return 0;

    const auto frame = warpFrameOf (clip);
    auto& warp = clip.getWarpTimeManager();
    int moved = 0;

    for (int i = 0; i < (int) times.size(); ++i)
    {
        const auto [sourceTime, warpTime] = times[(size_t) i];
        auto target = frame.toWarp (snapTimeToGrid (frame.toTimeline (warpTime), gridBeats));
        // The last marker stays put: with 5 markers, indexes 0 to 3 can move. The live count is
        // read again for this test, while the times come from the copy taken before the loop.
        if (std::abs (target - warpTime) <= 0.0001 || ! isClipWarpEnabled (clip) || i > warp.getMarkers().size() - 2)
            continue;

        // A first marker at 2 s in the source can't land before 0.21, which limits how far the
        // audio ahead of it is squeezed.
        if (i == 0 && sourceTime > 0.0001)
            target = juce::jmax (target, 0.105 * sourceTime);
        warp.moveMarker (i, target);
        ++moved;
    }

    if (moved > 0)
        refreshClipWarp (clip);

    tolvan::activity::info ("Quantize", "Quantized " + juce::String (moved) + " warp marker(s) in '" + clip.getName()
                                            + "' (Swing " + plainNumber (swingPercent) + "%, Strength "
                                            + plainNumber (quantizeStrengthPercent) + "%)");
    return moved;
}

bool DawEngine::quantizeWarpMarker (AudioClipBase& clip, int index, double gridBeats)
{
    if (! isClipWarpEnabled (clip))
        return false;
    const auto times = getWarpMarkerTimes (clip);
    if (index < 0 || index >= (int) times.size())
        return false;

    const auto frame = warpFrameOf (clip);
    const auto target = frame.toWarp (snapTimeToGrid (frame.toTimeline (times[(size_t) index].second), gridBeats));
    return moveWarpMarker (clip, index, juce::jmax (target, 0.0), true);
}

bool DawEngine::snapClipStartToGrid (Clip& clip, double gridBeats)
{
    const auto position = clip.getPosition();
    const auto snapped = juce::jmax (snapTimeToGrid (position.getStart(), gridBeats), 0.0);
    if (std::abs (snapped - position.getStart()) < 0.000001)
        return false;

    // Length and offset are kept, so the clip slides as a whole: at 120 bpm with a one-beat grid
    // and no swing, 1.3 to 3.3 s becomes 1.5 to 3.5 s.
    makeDeclickedEdit (clip.getTrack(), 4.0f, 12.0f, 6.0f,
                       [&] { clip.setPosition ({ { snapped, snapped + position.getLength() }, position.getOffset() }); });
    return true;
}
