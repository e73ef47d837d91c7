/*
 * Checks the timeline's geometry and limits at their exact borders. The first two tests feed
 * hand-built input straight to the layout and hit-test functions; the others use a component on a
 * real edit held by the fixture. There, tracks go from the edit through tracksChanged() into the
 * row list, so row positions are read after that call. Expected pixels follow from rows starting
 * at y 44 and time 0 lying at x 258, with 52 px per second.
 */
#include "tests/editors/TimelineTestSupport.h"

using namespace tolvan::test;

namespace
{
// Fills in main tracks only and passes the scroll on unchecked, so a test can hand in -30 or 1000
// and see the layout clamp it.
TimelineLayoutInput tracksOfHeights (std::initializer_list<int> heights, int componentHeight, int scroll = 0)
{
    TimelineLayoutInput input;
    input.componentHeight = componentHeight;
    input.verticalScroll = scroll;
    for (auto h : heights)
    {
        TimelineRowSource source;
        source.height = h;
        input.mainTracks.push_back (source);
    }
    return input;
}
} // namespace

TEST (TimelineRowLayout, SectionsScrollClampsAndMinimumHeight)
{
    // Short components lay out as 200 px; the master never starts above 78.
    auto small = layoutTimelineRows (tracksOfHeights ({ 56 }, 120));
    // The master takes the last 50 px: 120 is raised to 200, and 200 - 50 = 150.
    EXPECT_EQ (small.masterTop, 150);
    auto tiny = layoutTimelineRows (tracksOfHeights ({}, 100));
    EXPECT_EQ (tiny.masterTop, 150);
    TimelineLayoutInput manyLanes = tracksOfHeights ({}, 200);
    // Three lanes would put the master at 200 - 50 - 3 * 44 = 18, so the floor of 78 applies.
    manyLanes.shownMasterLanes = 3;
    EXPECT_EQ (layoutTimelineRows (manyLanes).masterTop, 78);

    // Ten 56 px tracks in 500 px: 560 px of rows in a 402 px band (44..446).
    auto layout = layoutTimelineRows (tracksOfHeights ({ 56, 56, 56, 56, 56, 56, 56, 56, 56, 56 }, 500, 1000));
    EXPECT_EQ (layout.masterTop, 450);
    EXPECT_EQ (layout.auxTop, 446);
    // Unscrolled, the rows end at 44 + 560 = 604, so the requested 1000 becomes 158. The first row
    // then starts at -114 and the last one ends exactly at 446.
    EXPECT_EQ (layout.verticalScroll, 604 - 446) << "scroll is limited to the rows that do not fit";
    EXPECT_EQ (layout.rows.front().y, 44 - layout.verticalScroll);
    EXPECT_EQ (layout.tracksBottom, 604 - layout.verticalScroll);
    EXPECT_EQ (layoutTimelineRows (tracksOfHeights ({ 56 }, 500, -30)).verticalScroll, 0);

    // Aux rows sit above the master with a 20 px label band; lanes add 44 px each.
    auto input = tracksOfHeights ({ 56 }, 600);
    TimelineRowSource aux;
    aux.height = 46;
    aux.shownLanes = 1;
    input.auxTracks.push_back (aux);
    auto withAux = layoutTimelineRows (input);
    EXPECT_EQ (withAux.masterTop, 550);
    // This gives 436, so the aux row starts at 456 and its lane at 502. The lane ends at 546, 4 px
    // above the master.
    EXPECT_EQ (withAux.auxTop, 550 - (20 + 46 + 44) - 4);
    const auto& auxRow = withAux.rows[1];
    EXPECT_TRUE (auxRow.isAux);
    EXPECT_EQ (auxRow.y, withAux.auxTop + 20);
    // A shown lane is a row of its own after its track, so row indices count lanes too.
    EXPECT_EQ (withAux.rows[2].laneIndex, 0);
    EXPECT_EQ (withAux.rows[2].y, auxRow.y + 46);
    EXPECT_TRUE (withAux.rows.back().isMaster);
}

TEST (TimelineRowLayout, RowAndResizeHitTestsAtTheirMargins)
{
    auto layout = layoutTimelineRows (tracksOfHeights ({ 56, 56 }, 600));
    auto& rows = layout.rows;
    audio_engine::Track* fake = reinterpret_cast<audio_engine::Track*> (0x1000); // identity only, never used
    // Both rows share one pointer, so the checks below compare row addresses. That works because
    // rows is a reference into layout, not a copy.
    rows[0].track = rows[1].track = fake;

    EXPECT_EQ (findRowAt (rows, 44, layout.auxTop), &rows[0]);
    EXPECT_EQ (findRowAt (rows, 99, layout.auxTop), &rows[0]);
    // A row's bottom is exclusive: y 99 is the first row's last pixel and 100 belongs to the
    // second.
    EXPECT_EQ (findRowAt (rows, 100, layout.auxTop), &rows[1]);
    EXPECT_EQ (findRowAt (rows, 43, layout.auxTop), nullptr);
    EXPECT_EQ (findRowAt (rows, 170, layout.auxTop), nullptr);
    EXPECT_TRUE (findRowAt (rows, layout.masterTop + 10, layout.auxTop)->isMaster);

    // The grip reaches 4 px to both sides of a bottom edge and returns the row above that edge,
    // even from inside the next row.
    EXPECT_EQ (findResizeRow (rows, 100 + 4, layout.auxTop, layout.masterTop), &rows[0]);
    EXPECT_EQ (findResizeRow (rows, 100 - 4, layout.auxTop, layout.masterTop), &rows[0]);
    EXPECT_EQ (findResizeRow (rows, 100 - 5, layout.auxTop, layout.masterTop), nullptr);
    EXPECT_EQ (findResizeRow (rows, 156, layout.auxTop, layout.masterTop), &rows[1]);
}

TEST_F (TimelineTest, RowsFollowTheEditWithCustomHeightsClamped)
{
    auto* a = audioTrack ("A");
    auto* group = daw->addSubmixGroup ("Group", nullptr);
    daw->addTrack ("In Group", group, DawEngine::audio);
    daw->addAuxReturn ("Verb", -1);
    timeline->tracksChanged();

    timeline->trackHeights[a->itemID] = 10;
    timeline->trackHeights[group->itemID] = 500;
    // The heights went straight into the map after the last refresh, so the rows are marked dirty
    // before they are read.
    timeline->markRowsDirty();

    auto* inGroup = group->getChildTracks()[0];
    // Custom heights are held within 34 to 260; a track without an entry keeps its default.
    EXPECT_EQ (rowFor (a).height, 34);
    EXPECT_TRUE (rowFor (group).isFolder);
    EXPECT_EQ (rowFor (group).height, 260);
    EXPECT_TRUE (rowFor (group).isColoured());
    EXPECT_TRUE (rowFor (inGroup).inSubmix);
    EXPECT_EQ (rowFor (inGroup).colour, rowFor (group).colour);
    EXPECT_EQ (rowFor (inGroup).y, rowFor (group).bottom()) << "a group's tracks follow it";
    EXPECT_EQ (rowFor (inGroup).height, 56);
    const auto& rows = timeline->getRows();
    ASSERT_EQ (rows.size(), 5u);
    EXPECT_TRUE (rows[3].isAux);
    EXPECT_EQ (rows[3].height, 46);
    EXPECT_TRUE (rows[4].isMaster);
    EXPECT_EQ (rows[4].y, 650);
}

TEST_F (TimelineTest, ViewModelOperations)
{
    EXPECT_DOUBLE_EQ (timeline->getSelectionTimeRange().start, 0.0);
    EXPECT_DOUBLE_EQ (timeline->getSelectionTimeRange().end, 8.0);
    timeline->selectionEndBeats = 0.0;
    EXPECT_DOUBLE_EQ (timeline->getSelectionTimeRange().end, 0.1);

    timeline->zoomBy (1000.0);
    EXPECT_DOUBLE_EQ (timeline->pixelsPerSecond, 24000.0);
    EXPECT_DOUBLE_EQ (daw->quantizeGridBeats, 1.0 / 128);
    // 24000 * 0.000001 = 0.024, which is raised to the lower limit of 2. The automatic grid
    // follows the zoom.
    timeline->zoomBy (0.000001);
    EXPECT_DOUBLE_EQ (timeline->pixelsPerSecond, 2.0);
    EXPECT_DOUBLE_EQ (daw->quantizeGridBeats, 4.0);

    // The synchronous notification runs the change handler before this call returns, so the result
    // can be checked at once.
    timeline->gridCombo.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (timeline->gridBeats, 2.0 / 3.0);
    EXPECT_TRUE (daw->quantizeGridTriplet);
    timeline->zoomBy (10.0);
    EXPECT_DOUBLE_EQ (daw->quantizeGridBeats, 2.0 / 3.0) << "a fixed grid leaves the engine's grid alone";

    timeline->selectedTrackIndex = 7;
    timeline->tracksChanged();
    // Without tracks the index falls back to 0, not -1; with three tracks 7 becomes the last
    // index, 2.
    EXPECT_EQ (timeline->selectedTrackIndex, 0);
    audioTrack(), audioTrack(), audioTrack();
    timeline->selectedTrackIndex = 7;
    timeline->tracksChanged();
    EXPECT_EQ (timeline->selectedTrackIndex, 2);
}

TEST_F (TimelineTest, ClipHitTestMargins)
{
    auto* track = audioTrack();
    timeline->snapEnabled = false;
    auto* clip = waveClip (*track, 2.0, 2.0); // x 362 .. 466
    auto* narrow = waveClip (*track, 6.0, 0.1, 0.0, "Narrow"); // x 570 .. 575, hit as 570 .. 580
    timeline->tracksChanged();
    const int y = middleOf (track);

    // Hits reach 4 px beyond the drawn ends, 358 to 470 inclusive, while the start zone goes 7 px
    // inwards, to 369.
    EXPECT_EQ (timeline->hitTestClip (357, y).clip, nullptr);
    EXPECT_EQ (timeline->hitTestClip (358, y).clip, clip);
    EXPECT_TRUE (timeline->hitTestClip (369, y).nearStart);
    EXPECT_FALSE (timeline->hitTestClip (370, y).nearStart);
    EXPECT_TRUE (timeline->hitTestClip (459, y).nearEnd);
    EXPECT_EQ (timeline->hitTestClip (470, y).clip, clip);
    EXPECT_EQ (timeline->hitTestClip (471, y).clip, nullptr);

    // The 5 px clip is widened to 10 px, then gets the same margin: 580 + 4 = 584.
    EXPECT_EQ (timeline->hitTestClip (584, y).clip, narrow);
    EXPECT_EQ (timeline->hitTestClip (585, y).clip, nullptr);
    const auto narrowHit = timeline->hitTestClip (570, y);
    EXPECT_FALSE (narrowHit.nearStart || narrowHit.nearEnd) << "a clip under 15 px offers no edges";

    EXPECT_EQ (timeline->hitTestClip (400, 43).clip, nullptr);
    EXPECT_EQ (timeline->hitTestClip (257, y).clip, nullptr);

    // Fade handles only for clips that show them; warp markers within 8 px.
    timeline->fadeHandleClipIds.insert (clip->itemID);
    EXPECT_TRUE (timeline->hitTestClip (368, rowFor (track).y + 5).onFadeIn);
    EXPECT_TRUE (timeline->hitTestClip (460, rowFor (track).y + 5).onFadeOut);
    EXPECT_FALSE (timeline->hitTestClip (368, rowFor (track).y + 30).onFadeIn);

    const auto marker = daw->addWarpMarker (*clip, 1.0, 1.0);
    ASSERT_GE (marker, 0);
    // The marker lies 1 s into the clip, at 3 s on the timeline: 258 + 3 * 52 = 414.
    EXPECT_EQ (timeline->hitTestClip (414 + 8, y).warpMarkerIndex, marker);
    EXPECT_EQ (timeline->hitTestClip (414 + 9, y).warpMarkerIndex, -1);
}
