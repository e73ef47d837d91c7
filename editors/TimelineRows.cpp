/*
 * Computes where each timeline row sits vertically and answers pointer queries against the result.
 * Main tracks start below the rulers and scroll, while the aux block and the master block stay
 * fixed at the bottom. The rows are stored in that order: main, aux, master. The find functions
 * expect rows, auxTop, masterTop and tracksBottom from the same layout, since scrolled main rows
 * can extend behind the fixed blocks and are told apart by those limits.
 */
#include "editors/TimelineRows.h"

#include "editors/TimelineGeometry.h"

namespace
{
// The row is taken by value and reused as a template, so its lanes inherit the track and flags. A
// row at y 100 with height 60 puts its first lane at 160.
void addRowWithLanes (std::vector<TimelineRow>& rows, TimelineRow row, int lanes)
{
    rows.push_back (row);
    row.y += row.height;
    row.height = timeline::laneRowHeight;
    for (int lane = 0; lane < lanes; ++lane)
    {
        row.laneIndex = lane;
        rows.push_back (row);
        row.y += timeline::laneRowHeight;
    }
}

// Must equal the total height addRowWithLanes() produces, or the next track would overlap or leave
// a gap.
int heightWithLanes (const TimelineRowSource& source)
{
    return source.height + timeline::laneRowHeight * source.shownLanes;
}
} // namespace

TimelineLayout layoutTimelineRows (const TimelineLayoutInput& input)
{
    using namespace timeline;
    TimelineLayout layout;

    const int height = juce::jmax (200, input.componentHeight);
    const int masterBlock = masterRowHeight + laneRowHeight * input.shownMasterLanes;
    // The master block is anchored to the bottom edge, but its top is held at 78 or lower down
    // when the component is short.
    layout.masterTop = juce::jmax (78, height - masterBlock);

    int auxBlock = 0;
    if (! input.auxTracks.empty())
    {
        auxBlock = 20;
        for (const auto& aux : input.auxTracks)
            auxBlock += heightWithLanes (aux);
    }
    // With masterTop 400 and one aux track of height 60 without lanes, the block is 80 high and
    // auxTop is 316. The row then spans 336 to 396, leaving the 4 pixel gap.
    layout.auxTop = juce::jmax (78, layout.masterTop - auxBlock - 4);

    int y = rulersHeight;
    const auto firstMainRow = layout.rows.size();
    for (const auto& source : input.mainTracks)
    {
        TimelineRow row;
        row.track = source.track;
        row.audioTrack = source.audioTrack;
        row.isFolder = source.isFolder;
        row.inSubmix = source.inSubmix;
        row.colour = source.colour;
        row.y = y;
        row.height = source.height;
        addRowWithLanes (layout.rows, row, source.shownLanes);
        y += heightWithLanes (source);
    }

    const int bottom = y;
    // The ruler height cancels out, leaving bottom minus auxTop. With bottom 700 and auxTop 316
    // the limit is 384, so a request for 500 is cut to 384 and the last row ends exactly at
    // auxTop.
    const int maxScroll = juce::jmax (0, (bottom - rulersHeight) - (layout.auxTop - rulersHeight));
    layout.verticalScroll = juce::jlimit (0, maxScroll, input.verticalScroll);
    // Rows are shifted afterwards because the scroll limit needs their total height. Aux and
    // master rows are added later and so stay put.
    for (auto i = firstMainRow; i < layout.rows.size(); ++i)
        layout.rows[i].y -= layout.verticalScroll;
    layout.tracksBottom = bottom - layout.verticalScroll;

    // Skips the same 20 pixels that were reserved at the top of auxBlock.
    y = layout.auxTop + 20;
    for (const auto& source : input.auxTracks)
    {
        TimelineRow row;
        row.track = source.track;
        row.audioTrack = source.audioTrack;
        row.isAux = true;
        row.colour = source.colour;
        row.y = y;
        row.height = source.height;
        addRowWithLanes (layout.rows, row, source.shownLanes);
        y += heightWithLanes (source);
    }

    TimelineRow master;
    master.isMaster = true;
    master.y = layout.masterTop;
    master.height = masterRowHeight;
    addRowWithLanes (layout.rows, master, input.shownMasterLanes);
    return layout;
}

// Fixed rows are tested first because a scrolled main row can share their y. The result points
// into the given vector and is valid only while that vector is unchanged.
const TimelineRow* findRowAt (const std::vector<TimelineRow>& rows, int y, int auxTop)
{
    for (const auto& row : rows)
        if ((row.isAux || row.isMaster) && row.contains (y))
            return &row;

    if (y >= timeline::rulersHeight && y < auxTop)
        for (const auto& row : rows)
            if (! row.isAux && ! row.isMaster && row.contains (y))
                return &row;
    return nullptr;
}

// Finds the row whose bottom edge lies within 4 pixels of y. Lane edges do not count, and the
// first match wins.
const TimelineRow* findResizeRow (const std::vector<TimelineRow>& rows, int y, int auxTop, int masterTop)
{
    const auto nearEdge = [y] (const TimelineRow& row) { return std::abs (row.bottom() - y) <= 4; };

    // Inside the aux area the search ends here, so a main row's edge hidden behind it cannot be
    // picked.
    if (y >= auxTop && y <= masterTop)
    {
        for (const auto& row : rows)
            if (row.isAux && row.isOwnRow() && row.track != nullptr && row.bottom() >= auxTop + 8
                && row.bottom() <= masterTop + 2 && nearEdge (row))
                return &row;
        return nullptr;
    }

    if (y >= timeline::rulersHeight && y <= auxTop + 4)
        for (const auto& row : rows)
            if (! row.isAux && ! row.isMaster && row.isOwnRow() && row.track != nullptr && row.bottom() >= 48
                && row.bottom() <= auxTop + 2 && nearEdge (row))
                return &row;
    return nullptr;
}

namespace
{
TrackDropTarget beforeOrAfter (const TimelineRow& row, int y)
{
    TrackDropTarget drop;
    drop.valid = true;
    drop.target = row.track;
    // For a row at y 100 with height 60, 129 is before and 130 is after.
    drop.before = y < row.y + row.height / 2;
    drop.indicatorY = drop.before ? row.y : row.bottom();
    return drop;
}
} // namespace

// A default result means no drop. A valid one places the track beside the target, inside a folder,
// or at the end of the main tracks, where no target is set.
TrackDropTarget findTrackDropTarget (const std::vector<TimelineRow>& rows, int y, int tracksBottom, int auxTop,
                                     const audio_engine::Track* dragged, bool draggedIsAux, int componentWidth)
{
    if (dragged == nullptr)
        return {};

    if (draggedIsAux)
    {
        // An aux track can be dropped only beside another aux track's own row.
        for (const auto& row : rows)
            if (row.isAux && row.isOwnRow() && row.track != nullptr && row.contains (y))
                return row.track == dragged ? TrackDropTarget {} : beforeOrAfter (row, y);
        return {};
    }

    for (const auto& row : rows)
        if ((row.isAux || row.isMaster) && row.contains (y))
            return {};

    if (y >= timeline::rulersHeight && y < auxTop)
    {
        for (const auto& row : rows)
        {
            if (row.isAux || row.isMaster || ! row.contains (y))
                continue;
            if (row.track == nullptr || row.track == dragged)
                return {};
            // Only a non-folder track can be dropped into a folder; a dragged folder goes before
            // or after it.
            if (! row.isFolder || dragged->isFolderTrack())
                return beforeOrAfter (row, y);

            TrackDropTarget drop;
            drop.valid = true;
            drop.target = row.track;
            drop.before = true;
            // The top quarter, at least 10 pixels, means before the folder and the rest means into
            // it. A height of 60 gives 15 pixels, a height of 24 gives 10.
            if (y < row.y + juce::jmax (10, row.height / 4))
            {
                drop.indicatorY = row.y;
            }
            else
            {
                drop.intoGroup = true;
                drop.highlight = { 0, row.y, componentWidth, row.height };
            }
            return drop;
        }
    }

    // Covers the empty space between the last main row and the aux area. If the tracks reach
    // auxTop or beyond, the range is empty.
    if (y >= juce::jmin (auxTop, tracksBottom) && y < auxTop)
    {
        TrackDropTarget drop;
        drop.valid = true;
        // Keeps the line at least 2 pixels above auxTop: tracksBottom 315 with auxTop 316 gives
        // 314.
        drop.indicatorY = juce::jmin (auxTop - 2, tracksBottom);
        return drop;
    }
    return {};
}
