#include "engine/DawEngine.h"

#include "analysis/TransientDetection.h"
#include "base/ActivityLog.h"
#include "engine/ClipPitchChange.h"

#include <cmath>

using namespace audio_engine;

namespace
{
const char* const warpCategory = "Warp";
const juce::String noStretchName ("No Stretch");

int markerCount (AudioClipBase& clip) { return clip.getWarpTimeManager().getMarkers().size(); }

bool isEditableMarker (AudioClipBase& clip, int index) { return index >= 0 && index <= markerCount (clip) - 2; }

void resetMarkers (AudioClipBase& clip) { clip.getWarpTimeManager().removeAllMarkers(); }

void stopProxyRendering (AudioClipBase& clip)
{
    clip.setProxyAllowed (false);
    clip.cancelPendingProxyRender();
}

void switchOffLoopingWithoutLoopInfo (AudioClipBase& clip)
{
    if (clip.isLooping() && ! clip.getLoopInfo().isUsable())
        clip.disableLooping();
}
} // namespace

bool DawEngine::isClipWarpEnabled (AudioClipBase& clip)
{
    return clip.getTimeStretchMode() != StretchModes::disabled && clip.getWarpTime();
}

void DawEngine::refreshClipWarp (AudioClipBase& clip)
{
    if (isClipWarpEnabled (clip))
        clip.changed();
}

juce::StringArray DawEngine::getStretchModeNames()
{
    juce::StringArray names { noStretchName };
    names.addArray (StretchModes::getPossibleModes());
    return names;
}

double DawEngine::getClipPitchSemitones (const AudioClipBase& clip)
{
    const auto speed = juce::jmax (clip.getSpeedRatio(), 0.01);
    const auto semitones = std::abs (speed - 1.0) > 0.00001 ? 12.0 * std::log2 (speed) : clip.getPitchChange();
    return juce::jlimit (-36.0, 36.0, semitones);
}

bool DawEngine::setClipStretchMode (AudioClipBase& clip, const juce::String& modeName)
{
    const auto pitch = getClipPitchSemitones (clip);

    if (modeName.isNotEmpty() && ! modeName.equalsIgnoreCase (noStretchName))
    {
        const auto mode = StretchModes::findModeByName (modeName);
        if (! mode.has_value())
        {
            tolvan::activity::warn (warpCategory, "Unknown stretch mode '" + modeName + "' for clip '" + clip.getName()
                                                      + "'; nothing changed.");
            return false;
        }

        const bool wasUnwarped = ! isClipWarpEnabled (clip);
        clip.setAutoTempo (false);
        stopProxyRendering (clip);
        clip.setTimeStretchMode (*mode);
        clip.setWarpTime (true);
        clip.setPitchChange (juce::jlimit (-48.0, 48.0, (double) (float) pitch));

        if (wasUnwarped || markerCount (clip) < 2)
            resetMarkers (clip);

        clip.changed();
        tolvan::activity::info (warpCategory,
                                "Set clip '" + clip.getName() + "' stretch -> " + modeName + " (1 start warp marker ready)");
        return true;
    }

    clip.setAutoTempo (false);
    clip.setWarpTime (false);
    clip.setTimeStretchMode (StretchModes::disabled);
    switchOffLoopingWithoutLoopInfo (clip);
    clip.setPitchChange (0.0);
    stopProxyRendering (clip);
    if (clip.state.getChildWithName (IDs::WARPTIME).isValid())
        resetMarkers (clip);

    clip.changed();
    tolvan::activity::info (warpCategory, "Set clip '" + clip.getName() + "' stretch -> No Stretch (warps cleared & bypassed)");
    return true;
}

int DawEngine::addWarpMarker (AudioClipBase& clip, double warpTime, double targetWarpTime)
{
    if (! isClipWarpEnabled (clip))
    {
        const auto mode = chooseWarpStretchMode (StretchModes::getPossibleModes());
        if (mode.isEmpty())
            return -1;
        setClipStretchMode (clip, mode);
    }

    auto& warp = clip.getWarpTimeManager();
    const auto markers = warp.getMarkers();
    const auto sourceLength = juce::jmax (clip.getSourceLength(), 0.05);
    const auto lastWarp = markers.isEmpty() ? sourceLength : markers.getLast().warpTime;

    auto e = warpTime < 0.0 ? 0.0 : juce::jmin (warpTime, juce::jmax (lastWarp - 0.015, 0.001));
    auto d = warp.warpTimeToSourceTime (e);
    d = d < 0.0 ? 0.0 : juce::jmin (d, juce::jmax (sourceLength - 0.015, 0.001));

    for (int i = 0; i <= markers.size() - 2; ++i)
        if (std::abs (markers[i].warpTime - e) < 0.012 || std::abs (markers[i].sourceTime - d) < 0.012)
            return i;

    const auto index = warp.insertMarker ({ d, e });
    if (index < 0)
        return -1;

    if (targetWarpTime >= 0.0 && std::abs (targetWarpTime - e) > 0.0001)
        e = warp.moveMarker (index, juce::jmax (targetWarpTime, 0.0));

    clip.changed();
    tolvan::activity::info (warpCategory, "Added warp marker #" + juce::String (index) + " on '" + clip.getName()
                                              + "' (src=" + juce::String (d, 3) + "s -> warp=" + juce::String (e, 3) + "s)");
    return index;
}

bool DawEngine::moveWarpMarker (AudioClipBase& clip, int index, double newWarpTime, bool refresh)
{
    if (! isClipWarpEnabled (clip) || ! isEditableMarker (clip, index))
        return false;

    auto& warp = clip.getWarpTimeManager();
    auto target = juce::jmax (newWarpTime, 0.0);
    if (index == 0)
    {
        const auto startSource = warp.getMarkers()[0].sourceTime;
        if (startSource > 0.0001)
            target = juce::jmax (target, 0.105 * startSource);
    }

    warp.moveMarker (index, target);
    if (refresh)
        clip.changed();
    return true;
}

bool DawEngine::deleteWarpMarker (AudioClipBase& clip, int index)
{
    if (! isClipWarpEnabled (clip) || ! isEditableMarker (clip, index))
        return false;

    auto markersState = clip.state.getChildWithName (IDs::WARPTIME).getChildWithName (IDs::WARPMARKERS);
    if (! markersState.getChild (index).isValid() && index == 0)
        return false;

    clip.getWarpTimeManager().removeMarker (index, edit != nullptr ? &edit->getUndoManager() : nullptr);
    clip.changed();
    tolvan::activity::info (warpCategory, "Deleted warp marker #" + juce::String (index) + " on '" + clip.getName() + "'");
    return true;
}

void DawEngine::resetWarpMarkers (AudioClipBase& clip)
{
    if (! isClipWarpEnabled (clip))
        return;

    resetMarkers (clip);
    clip.changed();
    tolvan::activity::info (warpCategory, "Reset warp markers on '" + clip.getName() + "'");
}

std::vector<std::pair<double, double>> DawEngine::getWarpMarkerTimes (AudioClipBase& clip)
{
    std::vector<std::pair<double, double>> times;
    if (! isClipWarpEnabled (clip))
        return times;

    const auto markers = clip.getWarpTimeManager().getMarkers();
    for (int i = 0; i <= markers.size() - 2; ++i)
        times.emplace_back (markers[i].sourceTime, markers[i].warpTime);
    return times;
}

std::vector<DawEngine::WarpSegment> DawEngine::getWarpSegments (AudioClipBase& clip)
{
    std::vector<WarpSegment> segments;
    if (! isClipWarpEnabled (clip))
        return segments;

    const auto markers = clip.getWarpTimeManager().getMarkers();
    if (markers.isEmpty())
        return segments;

    if (markers[0].sourceTime > 0.000001 && markers[0].warpTime > 0.000001)
        segments.push_back ({ 0.0, markers[0].sourceTime, 0.0, markers[0].warpTime });

    for (int i = 0; i + 1 < markers.size(); ++i)
    {
        const auto& a = markers[i];
        const auto& b = markers[i + 1];
        if (b.sourceTime > a.sourceTime + 0.000001 && b.warpTime > a.warpTime + 0.000001)
            segments.push_back ({ a.sourceTime, b.sourceTime, a.warpTime, b.warpTime });
    }
    return segments;
}

bool DawEngine::setClipPitchSemitones (AudioClipBase& clip, double semitones, double* timeFactorOut)
{
    const auto position = clip.getPosition();
    const auto change = tolvan::planClipPitchChange (semitones, clip.getSpeedRatio(), position.getStart(), position.getEnd(),
                                                     position.getOffset(), clip.getFadeIn(), clip.getFadeOut());
    if (timeFactorOut != nullptr)
        *timeFactorOut = change.scale;

    makeDeclickedEdit (clip.getTrack(), 3.0f, 8.0f, 5.0f, [&]
    {
        stopProxyRendering (clip);
        clip.setPitchChange (clip.getTimeStretchMode() != StretchModes::disabled ? juce::jlimit (-48.0, 48.0, change.semitones) : 0.0);
        clip.setSpeedRatio (change.ratio);
        clip.setPosition ({ { position.getStart(), position.getStart() + change.length }, change.offset });
        clip.setFadeIn (change.fadeIn);
        clip.setFadeOut (change.fadeOut);
    });
    return true;
}
