#pragma once

#include "audio_engine/AudioEngine.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// One laid-out row of the timeline: a track, a submix group, an aux return, the master bus, or one
// automation lane of any of them.
struct TimelineRow
{
    audio_engine::Track* track = nullptr;           // null for the master rows
    audio_engine::AudioTrack* audioTrack = nullptr; // the same track when it is an audio track
    bool isMaster = false;
    bool isFolder = false;
    bool isAux = false;
    bool inSubmix = false;
    juce::uint32 colour = 0; // submix colour; alpha below 0xff means none
    int laneIndex = -1;      // -1 for the track's own row, else its automation lane
    int y = 0;
    int height = 0;

    bool isOwnRow() const noexcept { return laneIndex < 0; }
    bool isColoured() const noexcept { return (colour >> 24) == 0xffu; }
    int bottom() const noexcept { return y + height; }
    bool contains (int py) const noexcept { return py >= y && py < y + height; }
    int indent() const noexcept { return inSubmix ? 20 : 8; }
};

// The automation lanes shown for one track: lane i shows parameter i.
struct AutomationLaneSet
{
    bool shown = false;
    std::vector<audio_engine::AutomatableParameter::Ptr> params;
};

// What the layout needs of each track, gathered from the engine by the component.
struct TimelineRowSource
{
    audio_engine::Track* track = nullptr;
    audio_engine::AudioTrack* audioTrack = nullptr;
    bool isFolder = false;
    bool inSubmix = false;
    juce::uint32 colour = 0;
    int height = 56;
    int shownLanes = 0;
};

struct TimelineLayoutInput
{
    int componentHeight = 0;
    int verticalScroll = 0;
    std::vector<TimelineRowSource> mainTracks; // groups followed by their tracks, then top-level tracks
    std::vector<TimelineRowSource> auxTracks;
    int shownMasterLanes = 0;
};

struct TimelineLayout
{
    std::vector<TimelineRow> rows;
    int tracksBottom = 0, auxTop = 0, masterTop = 0;
    int verticalScroll = 0; // clamped
};

// Track rows scroll between the rulers and the aux section; aux returns and the master stay pinned
// above the bottom edge.
TimelineLayout layoutTimelineRows (const TimelineLayoutInput&);

// The first aux or master row containing y; else, inside the track band, the first other row.
const TimelineRow* findRowAt (const std::vector<TimelineRow>&, int y, int auxTop);

// The row whose bottom edge lies within 4 px of y and may be resized there.
const TimelineRow* findResizeRow (const std::vector<TimelineRow>&, int y, int auxTop, int masterTop);

// Where a track dragged by its header would go.
struct TrackDropTarget
{
    bool valid = false;
    audio_engine::Track* target = nullptr; // null: after the last track
    bool before = false;
    bool intoGroup = false;
    int indicatorY = -1;
    juce::Rectangle<int> highlight;
};

TrackDropTarget findTrackDropTarget (const std::vector<TimelineRow>&, int y, int tracksBottom, int auxTop,
                                     const audio_engine::Track* dragged, bool draggedIsAux, int componentWidth);
