#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace audio_engine
{
struct WarpMarker
{
    double sourceTime = 0.0, warpTime = 0.0;
};

// The warp markers of an audio clip ("WARPTIME" / "WARPMARKERS" / "WARPMARKER"), ordered by source time
// with source and warp times both strictly increasing. Made on the first edit.
class WarpTimeManager
{
public:
    static constexpr double minimumSpacing = 0.001;   // seconds between neighbouring warp times
    static constexpr double minimumRatio = 0.1, maximumRatio = 10.0;

    WarpTimeManager (juce::ValueTree clipState, juce::UndoManager*, std::function<double()> sourceLength);

    juce::Array<WarpMarker> getMarkers() const;
    int insertMarker (WarpMarker);   // index, or -1 when a marker already has that source time
    void removeMarker (int index, juce::UndoManager*);
    void removeAllMarkers();         // leaves exactly {0, 0} and {L, L}
    double moveMarker (int index, double warpTime);   // the time actually set

    double warpTimeToSourceTime (double) const;
    double sourceTimeToWarpTime (double) const;
    double getSourceLength() const { return sourceLength != nullptr ? sourceLength() : 0.0; }

    // Sorts markers by source time and drops those whose warp time does not increase. Returns true
    // when something changed.
    static bool repairMarkers (juce::ValueTree warpTimeState);

private:
    juce::ValueTree clipState;
    juce::UndoManager* undoManager;
    std::function<double()> sourceLength;

    juce::ValueTree getMarkersState() const;
    juce::ValueTree getOrCreateMarkersState();
};
} // namespace audio_engine
