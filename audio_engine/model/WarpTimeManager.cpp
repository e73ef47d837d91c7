/*
 * Keeps a clip's warp markers in its ValueTree and maps times between source and warp through
 * them. Edits read the markers with getMarkers, limit the new warp time against its neighbours and
 * then write the tree, so source and warp times keep rising together. Both mapping calls go
 * through mapThrough on a fresh copy of the list. The list is created by the first edit that needs
 * it, and until then the mapping is the identity. repairMarkers brings a WARPTIME state whose list
 * breaks the order back to it.
 */
#include "WarpTimeManager.h"

#include "../core/Identifiers.h"

#include <cmath>

namespace audio_engine
{
namespace
{
WarpMarker readMarker (const juce::ValueTree& m)
{
    return { (double) m.getProperty (IDs::sourceTime, 0.0), (double) m.getProperty (IDs::warpTime, 0.0) };
}

juce::ValueTree makeMarker (WarpMarker marker)
{
    juce::ValueTree m (IDs::WARPMARKER);
    m.setProperty (IDs::sourceTime, marker.sourceTime, nullptr);
    m.setProperty (IDs::warpTime, marker.warpTime, nullptr);
    return m;
}

// One routine serves both directions by swapping which time is looked up and which is returned.
// With markers {0, 0} and {2, 4} (source, warp), warp 3 gives source 0 + 3 * 2 / 4 = 1.5. Past the
// last marker the slope is 1, so warp 5 gives 2 + 1 = 3. Values below the first marker use the
// line from {0, 0} to it.
double mapThrough (const juce::Array<WarpMarker>& markers, double value, bool fromWarp)
{
    if (markers.isEmpty())
        return value;

    auto from = [fromWarp] (const WarpMarker& m) { return fromWarp ? m.warpTime : m.sourceTime; };
    auto to = [fromWarp] (const WarpMarker& m) { return fromWarp ? m.sourceTime : m.warpTime; };

    auto interpolate = [&] (WarpMarker a, WarpMarker b) {
        auto span = from (b) - from (a);
        // A span of zero width, such as the one from {0, 0} to a first marker at {0, 0}, would
        // divide by zero, so it yields its start.
        return span > 0.0 ? to (a) + (value - from (a)) * (to (b) - to (a)) / span : to (a);
    };

    if (value < from (markers.getFirst()))
        return interpolate ({}, markers.getFirst());

    for (int i = 1; i < markers.size(); ++i)
        if (value < from (markers[i]))
            return interpolate (markers[i - 1], markers[i]);

    return to (markers.getLast()) + (value - from (markers.getLast()));
}
} // namespace

WarpTimeManager::WarpTimeManager (juce::ValueTree clip, juce::UndoManager* um, std::function<double()> length)
    : clipState (std::move (clip)), undoManager (um), sourceLength (std::move (length))
{
}

juce::ValueTree WarpTimeManager::getMarkersState() const
{
    return clipState.getChildWithName (IDs::WARPTIME).getChildWithName (IDs::WARPMARKERS);
}

juce::ValueTree WarpTimeManager::getOrCreateMarkersState()
{
    auto warpTime = clipState.getChildWithName (IDs::WARPTIME);
    if (! warpTime.isValid())
    {
        warpTime = juce::ValueTree (IDs::WARPTIME);
        // The inner list is attached without undo because its parent is not in the clip yet. The
        // append below then brings both in as one undoable step.
        warpTime.appendChild (juce::ValueTree (IDs::WARPMARKERS), nullptr);
        clipState.appendChild (warpTime, undoManager);
    }
    auto markers = warpTime.getChildWithName (IDs::WARPMARKERS);
    if (! markers.isValid())
    {
        markers = juce::ValueTree (IDs::WARPMARKERS);
        warpTime.appendChild (markers, undoManager);
    }
    return markers;
}

juce::Array<WarpMarker> WarpTimeManager::getMarkers() const
{
    juce::Array<WarpMarker> result;
    for (auto m : getMarkersState())
        if (m.hasType (IDs::WARPMARKER))
            result.add (readMarker (m));
    return result;
}

int WarpTimeManager::insertMarker (WarpMarker marker)
{
    if (marker.sourceTime < 0.0)
        return -1;

    auto markers = getMarkers();
    int index = 0;
    while (index < markers.size() && markers[index].sourceTime < marker.sourceTime)
        ++index;
    if (index < markers.size() && markers[index].sourceTime == marker.sourceTime)
        return -1;

    // With neighbours at warp 1.0 and 3.0 the allowed range is 1.001 to 2.999, so a request for
    // 5.0 lands on 2.999. Neighbours closer than two spacings leave no range (low > high), and the
    // marker goes halfway: between 1.0 and 1.001 that is 1.0005. A missing neighbour leaves that
    // side open.
    auto low = index > 0 ? markers[index - 1].warpTime + minimumSpacing : -std::numeric_limits<double>::max();
    auto high = index < markers.size() ? markers[index].warpTime - minimumSpacing : std::numeric_limits<double>::max();
    marker.warpTime = low <= high ? juce::jlimit (low, high, marker.warpTime) : (low + high) * 0.5;

    getOrCreateMarkersState().addChild (makeMarker (marker), index, undoManager);
    return index;
}

// The caller picks the undo manager here, and null makes the removal permanent. An index out of
// range is ignored.
void WarpTimeManager::removeMarker (int index, juce::UndoManager* um)
{
    auto markers = getMarkersState();
    if (juce::isPositiveAndBelow (index, markers.getNumChildren()))
        markers.removeChild (index, um);
}

void WarpTimeManager::removeAllMarkers()
{
    auto markers = getOrCreateMarkersState();
    markers.removeAllChildren (undoManager);

    // Without a known length there is no end marker to place, so the list stays empty and the
    // mapping falls back to the identity.
    auto length = getSourceLength();
    if (length <= 0.0)
        return;
    markers.appendChild (makeMarker ({ 0.0, 0.0 }), undoManager);
    markers.appendChild (makeMarker ({ length, length }), undoManager);
}

double WarpTimeManager::moveMarker (int index, double warpTime)
{
    auto markers = getMarkers();
    if (! juce::isPositiveAndBelow (index, markers.size()))
        return 0.0;

    auto current = markers[index];
    double low = -std::numeric_limits<double>::max(), high = std::numeric_limits<double>::max();

    // The span on the left runs from the previous marker, or from {0, 0} for marker 0.
    auto hasLeftSpan = index > 0 || current.sourceTime > 1.0e-6;
    if (hasLeftSpan)
    {
        auto previous = index > 0 ? markers[index - 1] : WarpMarker {};
        auto span = current.sourceTime - previous.sourceTime;
        // Both neighbours narrow the same range. For marker 1 of {0, 0}, {2, 2}, {4, 4} the left
        // span gives 0.2 to 20, and the right span gives -16 to 3.8, so the marker may move
        // between 0.2 and 3.8. The spacing limit takes over where a tenth of the source span is
        // under a millisecond.
        low = juce::jmax (previous.warpTime + minimumRatio * span, previous.warpTime + minimumSpacing);
        high = previous.warpTime + maximumRatio * span;
    }

    if (index + 1 < markers.size())
    {
        auto next = markers[index + 1];
        auto span = next.sourceTime - current.sourceTime;
        low = juce::jmax (low, next.warpTime - maximumRatio * span);
        high = juce::jmin (high, next.warpTime - minimumRatio * span, next.warpTime - minimumSpacing);
    }

    // If the neighbours already contradict each other, no position satisfies both, so the marker
    // stays and its present time is returned.
    if (low > high)
        return current.warpTime;

    auto newTime = juce::jlimit (low, high, warpTime);
    getMarkersState().getChild (index).setProperty (IDs::warpTime, newTime, undoManager);
    return newTime;
}

double WarpTimeManager::warpTimeToSourceTime (double warpTime) const
{
    return mapThrough (getMarkers(), warpTime, true);
}

double WarpTimeManager::sourceTimeToWarpTime (double sourceTime) const
{
    return mapThrough (getMarkers(), sourceTime, false);
}

// The first pass only checks, so a list already in order is left untouched and reports false.
bool WarpTimeManager::repairMarkers (juce::ValueTree warpTimeState)
{
    auto markersState = warpTimeState.getChildWithName (IDs::WARPMARKERS);
    if (! markersState.isValid())
        return false;

    std::vector<juce::ValueTree> markers;
    auto inOrder = true;
    for (int i = 0; i < markersState.getNumChildren(); ++i)
    {
        auto m = markersState.getChild (i);
        inOrder = inOrder && m.hasType (IDs::WARPMARKER);
        if (! m.hasType (IDs::WARPMARKER))
            continue;
        if (! markers.empty())
        {
            auto previous = readMarker (markers.back()), marker = readMarker (m);
            inOrder = inOrder && marker.sourceTime > previous.sourceTime && marker.warpTime > previous.warpTime;
        }
        markers.push_back (m);
    }
    if (inOrder)
        return false;

    auto sorted = markers;
    // Stable, so of two markers with equal source times the one stored first comes first and is
    // the one that can be kept.
    std::stable_sort (sorted.begin(), sorted.end(), [] (const juce::ValueTree& a, const juce::ValueTree& b) {
        return readMarker (a).sourceTime < readMarker (b).sourceTime;
    });

    std::vector<juce::ValueTree> kept;
    for (auto& m : sorted)
    {
        auto marker = readMarker (m);
        // Each marker is compared with the last one kept, not with its original neighbour. Warp
        // times 0, 5, 3, 6 become 0, 5, 6.
        if (kept.empty() || (marker.sourceTime > readMarker (kept.back()).sourceTime
                             && marker.warpTime > readMarker (kept.back()).warpTime))
            kept.push_back (m);
    }

    if (kept == markers && (int) markers.size() == markersState.getNumChildren())
        return false;

    // The trees must leave the list before they are added again, since a ValueTree has one parent
    // at a time. No undo manager is used, so a repair cannot be undone.
    markersState.removeAllChildren (nullptr);
    for (auto& m : kept)
        markersState.appendChild (m, nullptr);
    return true;
}
} // namespace audio_engine
