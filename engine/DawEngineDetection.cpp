/*
 * Runs tempo, downbeat and transient analysis on the source files of clips and applies the
 * results. Detected tempos go into one map, keyed by source file or, for clips without one, by
 * item ID; the lookups and the store choose between the two in the same way. Downbeat alignment
 * takes its tempo from that map or from the project, then moves the clip. Transient detection
 * replaces the clip's warp markers. In both, the analysis comes before the move or the marker
 * change, so a failed one leaves position and markers alone.
 */
#include "engine/DawEngine.h"

#include "analysis/ClipTempoKeys.h"
#include "analysis/FirstDownbeatDetection.h"
#include "analysis/TempoDetection.h"
#include "analysis/TransientDetection.h"
#include "base/ActivityLog.h"
#include "engine/NumberText.h"

#include <cmath>

using namespace audio_engine;
using tolvan::plainNumber;

namespace
{
// Gives an empty file for null and for clips that are not wave clips, which sends the callers to
// the item ID key.
juce::File sourceFileOf (const Clip* clip)
{
    if (auto* wave = dynamic_cast<const WaveAudioClip*> (clip))
        return wave->getCurrentSourceFile();
    return {};
}
} // namespace

// Tempo keys are relative to the project folder once the project has one of its own.
static juce::File tempoKeyProjectFolder (const juce::File& projectFile)
{
    // An empty folder tells the key functions that there is no project folder to be relative to.
    if (projectFile.getFullPathName().isEmpty() || DawEngine::isUntitledProjectPath (projectFile.getFullPathName()))
        return {};
    return projectFile.getParentDirectory();
}

juce::String DawEngine::getClipTempoKey (const Clip* clip) const
{
    if (clip == nullptr)
        return {};
    const auto source = sourceFileOf (clip);
    // Clips that share a source file share the key, and with it one detected tempo.
    if (source.getFileName().isNotEmpty())
        return clipTempoKeyForFile (source, tempoKeyProjectFolder (projectFile));
    return clipTempoKeyForItemId (clip->itemID.getRawID());
}

double DawEngine::getDetectedClipTempo (const Clip* clip) const
{
    // Returns 0 when nothing is stored. Since 0 could also be a stored value, use
    // hasDetectedClipTempo to tell the two apart.
    if (clip == nullptr)
        return 0.0;
    const auto source = sourceFileOf (clip);
    if (source.getFileName().isNotEmpty())
        return findClipTempo (clipDetectedTempos, source, tempoKeyProjectFolder (projectFile)).value_or (0.0);

    const auto found = clipDetectedTempos.find (getClipTempoKey (clip));
    return found != clipDetectedTempos.end() ? found->second : 0.0;
}

bool DawEngine::hasDetectedClipTempo (const Clip* clip) const
{
    if (clip == nullptr)
        return false;
    // Tests for an entry, not its value, so a stored tempo of 0 counts as present.
    const auto source = sourceFileOf (clip);
    if (source.getFileName().isNotEmpty())
        return findClipTempo (clipDetectedTempos, source, tempoKeyProjectFolder (projectFile)).has_value();
    return clipDetectedTempos.count (getClipTempoKey (clip)) > 0;
}

void DawEngine::storeDetectedClipTempo (const Clip& clip, double bpm)
{
    // Must branch on the file name exactly as the lookups do, or a stored tempo would not be found
    // again.
    const auto source = sourceFileOf (&clip);
    if (source.getFileName().isNotEmpty())
        storeClipTempo (clipDetectedTempos, source, bpm, tempoKeyProjectFolder (projectFile));
    else
        clipDetectedTempos[getClipTempoKey (&clip)] = bpm;
}

//==============================================================================
double DawEngine::detectClipTempo (WaveAudioClip& clip)
{
    const auto result = detectTempoOfFile (formatManager, clip.getCurrentSourceFile());
    // Both a failed analysis and an undetected tempo return 0 without storing, so a tempo found
    // earlier stays in the map.
    switch (result.status)
    {
        case TempoDetectionResult::Status::analysisFailed:
            tolvan::activity::error ("Tempo", "Tempo detection failed: could not analyze '" + clip.getName() + "'");
            return 0.0;
        case TempoDetectionResult::Status::notDetected:
            return 0.0;
        case TempoDetectionResult::Status::detected:
            break;
    }

    storeDetectedClipTempo (clip, result.bpm);
    tolvan::activity::info ("Tempo", "Detected tempo for '" + clip.getName() + "': " + juce::String (result.bpm, 2)
                                         + " BPM (saved with project)");
    return result.bpm;
}

//==============================================================================
std::optional<double> DawEngine::detectFirstDownbeat (WaveAudioClip& clip, double bpm)
{
    // A tempo of 0 or less falls back to the project's, and the result is held to 20-300: 0 in a
    // 120 BPM project gives 120, and 400 gives 300.
    const auto tempo = juce::jlimit (20.0, 300.0, bpm > 0.0 ? bpm : getBpm());
    const auto result = detectFirstDownbeatOfFile (formatManager, clip.getCurrentSourceFile(), tempo);
    if (! result.succeeded())
        return std::nullopt;
    return result.seconds;
}

bool DawEngine::alignFirstDownbeat (WaveAudioClip& clip)
{
    if (edit == nullptr)
        return false;

    // Bars are counted as four beats, so 120 BPM gives 60 / 120 * 4 = 2 s per bar.
    const auto tempo = hasDetectedClipTempo (&clip) ? getDetectedClipTempo (&clip) : getBpm();
    const auto barLength = 60.0 / tempo * 4.0;
    // A stored tempo of 0 gives an endless bar, which would place the clip at NaN seconds.
    if (! (barLength > 0.01) || ! std::isfinite (barLength))
        return false;

    const auto downbeat = detectFirstDownbeat (clip, tempo);
    if (! downbeat.has_value())
    {
        tolvan::activity::warn ("Align", "First downbeat detection failed on '" + clip.getName() + "'; clip left where it was.");
        return false;
    }

    const auto downbeatBars = *downbeat / barLength;
    // The downbeat goes to the next multiple of eight bars. At 120 BPM a downbeat 5 s into the
    // file is 2.5 bars, so the target is bar 8, the clip starts at 8 - 2.5 = 5.5 bars or 11 s, and
    // the downbeat falls at 16 s. Exactly 8 bars stays at 8 and gives a start of 0.
    const auto targetBar = downbeatBars <= 0.001 ? 0.0 : std::ceil (downbeatBars / 8.0) * 8.0;
    // A downbeat just above 0 has target 0 and would give a slightly negative start.
    const auto startBars = juce::jmax (targetBar - downbeatBars, 0.0);
    const auto newStart = startBars * barLength;

    // The downbeat was measured in file seconds, so the clip must play unstretched for it to land
    // on the target bar.
    clip.setAutoTempo (false);
    clip.setTimeStretchMode (StretchModes::disabled);
    if (clip.isLooping() && ! clip.getLoopInfo().isUsable())
        clip.disableLooping();

    const auto position = clip.getPosition();
    // Only the start moves; length and offset are carried over.
    clip.setPosition ({ { newStart, newStart + position.getLength() }, position.getOffset() });

    tolvan::activity::info ("Align", "Auto First Downbeat Alignment on '" + clip.getName() + "' @ " + juce::String (tempo, 2)
                                         + " BPM: downbeat at bar " + juce::String (downbeatBars, 2) + " -> aligned to bar "
                                         + plainNumber (targetBar) + " (clip starts at bar " + juce::String (startBars, 2)
                                         + ", untrimmed)");
    return true;
}

int DawEngine::detectTransientWarpMarkers (AudioClipBase& clip, float sensitivity)
{
    const auto source = clip.getCurrentSourceFile();
    if (source.getFullPathName().isEmpty() || ! source.existsAsFile())
    {
        tolvan::activity::warn ("Warp", "Transient detection failed: original audio file missing.");
        return 0;
    }

    const auto s = clampTransientSensitivity (sensitivity);
    // Markers need a stretch mode that supports warping. A clip that already warps keeps its mode,
    // and if no mode is on offer the method stops before changing anything.
    if (! isClipWarpEnabled (clip))
    {
        const auto mode = chooseWarpStretchMode (StretchModes::getPossibleModes());
        if (mode.isEmpty())
            return 0;
        setClipStretchMode (clip, mode);
    }

    // The old markers are still in place during the analysis, and each outcome other than a
    // detection returns before they are touched.
    const auto result = detectTransientsOfFile (formatManager, source, s, clip.getWarpTimeManager().getSourceLength());
    switch (result.status)
    {
        case TransientDetectionResult::Status::missingFile:
            tolvan::activity::warn ("Warp", "Transient detection failed: original audio file missing.");
            return 0;
        case TransientDetectionResult::Status::analysisFailed:
            tolvan::activity::warn ("Warp", "Transient detection failed: could not analyze '" + clip.getName() + "'");
            return 0;
        case TransientDetectionResult::Status::noneFound:
            // The user's own markers are worth more than an empty detection.
            tolvan::activity::info ("Warp", "No transients found on '" + clip.getName()
                                                + "' (sensitivity=" + juce::String (transientSensitivityPercent (s))
                                                + "%); warp markers left as they were");
            return 0;
        case TransientDetectionResult::Status::detected:
            break;
    }

    auto& warp = clip.getWarpTimeManager();
    // Old markers go first, so the new set does not mix with them.
    warp.removeAllMarkers();
    // Source time and warped time are equal, so a transient at 1.5 s is pinned at 1.5 s and the
    // new markers alone do not alter the timing.
    for (const auto t : result.times)
        warp.insertMarker ({ t, t });
    clip.changed();

    tolvan::activity::info ("Warp", "Auto-detected " + juce::String ((int) result.times.size()) + " transient warp markers on '"
                                        + clip.getName() + "' (sensitivity=" + juce::String (transientSensitivityPercent (s))
                                        + "%)");
    // Counts the transients found; 0 stands for any outcome that set no markers.
    return (int) result.times.size();
}
