/*
 * Drives the timeline's clip and automation gestures with synthetic mouse events and checks the
 * result in the edit. A test builds tracks and clips, tells the timeline through tracksChanged,
 * then presses, drags and releases at positions worked out from times and rows. While the
 * transport is stopped a drag changes the clip directly; during playback trims and fades are held
 * as pending previews and reach the clip later, which is why those tests wait or pump messages
 * before they look. Positions that come from the pointer are compared within 0.02 s, about one
 * pixel at 52 px per second, while limits and untouched values are compared far more tightly.
 */
#include "tests/editors/TimelineTestSupport.h"

using namespace tolvan::test;
using namespace timeline;

// At 52 px per second x = 258 + 52 t; snapping is off unless a test turns it on.
class TimelineGestureTest : public TimelineTest
{
protected:
    // Snapping off lets a drag land where the pointer is, so the expected times can be read
    // straight from the x positions.
    TimelineGestureTest() { timeline->snapEnabled = false; }


    void play()
    {
        daw->edit->getTransport().play (false);
        // Waits until the transport reports playback, because the gestures below behave
        // differently while it runs. A failed ASSERT leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE (runUntil ([this] { return daw->edit->getTransport().isPlaying(); }));
    }
    void stop() { daw->edit->getTransport().stop (false, false); }
};

TEST_F (TimelineGestureTest, MoveAcrossTracksKeepsLengthAndOffsetAndUndoRestores)
{
    auto* a = audioTrack ("A");
    auto* b = audioTrack ("B");
    auto* m = midiTrack ("M");
    auto* clip = waveClip (*a, 2.0, 2.0, 0.5);
    timeline->tracksChanged();
    // Taken after the setup, so the undo check at the end covers the two drags and nothing else.
    const auto before = daw->edit->state.createCopy();

    // The press is 1 s into the clip and the pointer moves 1 s, so the start goes from 2.0 to 3.0
    // and the grab point stays under the pointer.
    dragFromTo (xAt (3.0), middleOf (a), xAt (4.0), middleOf (b));
    EXPECT_EQ (clip->getTrack(), b);
    EXPECT_NEAR (clip->getPosition().getStart(), 3.0, 0.02);
    EXPECT_NEAR (clip->getPosition().getLength(), 2.0, 1e-9);
    EXPECT_DOUBLE_EQ (clip->getPosition().getOffset(), 0.5);
    EXPECT_EQ (timeline->selectedTrackIndex, timeline->indexOfAudioTrack (b));

    // An audio clip never lands on a MIDI track; the time change still applies.
    dragFromTo (xAt (4.0), middleOf (b), xAt (5.0), middleOf (m));
    EXPECT_EQ (clip->getTrack(), b);
    EXPECT_NEAR (clip->getPosition().getStart(), 4.0, 0.02);

    // Each drag is one undo step, however many changes it made: the first undo takes back the time
    // shift, the second the move to the other track.
    daw->edit->getUndoManager().undo();
    daw->edit->getUndoManager().undo();
    EXPECT_TRUE (daw->edit->state.isEquivalentTo (before));
}

TEST_F (TimelineGestureTest, MoveSnapsToTheGridUnlessShiftIsHeld)
{
    auto* clip = waveClip (*audioTrack(), 2.0, 1.0);
    timeline->tracksChanged();
    timeline->snapEnabled = true; // 1 beat = 0.5 s at this zoom
    // 20 px is 0.385 s, so the raw start is 2.385, and the nearest half second is 2.5.
    dragFromTo (xAt (2.5), rowMiddle (0), xAt (2.5) + 20, rowMiddle (0));
    EXPECT_DOUBLE_EQ (clip->getPosition().getStart(), 2.5);
    // 10 px is 0.192 s. With snapping, 2.692 would fall back to 2.5 and the clip would seem not to
    // move, so this result shows that Shift bypasses the grid.
    dragFromTo (xAt (2.8), rowMiddle (0), xAt (2.8) + 10, rowMiddle (0), left (juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (clip->getPosition().getStart(), 2.5 + 10.0 / 52.0, 0.02);
}

TEST_F (TimelineGestureTest, TrimStartStopsAtTheSourceStartAndAddsAShortFade)
{
    auto* clip = waveClip (*audioTrack(), 2.0, 2.0, 0.5);
    timeline->tracksChanged();

    // With an offset of 0.5 s the source begins at 2.0 - 0.5 = 1.5 s, and the drag to 0.5 s has to
    // stop there.
    dragFromTo (xAt (2.0), rowMiddle (0), xAt (0.5), rowMiddle (0));
    EXPECT_NEAR (clip->getPosition().getStart(), 1.5, 1e-9) << "not before the source's start";
    EXPECT_NEAR (clip->getPosition().getOffset(), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ (clip->getFadeIn(), 0.0) << "no cut inside the audio, no fade";

    // Start and offset move together by 1 s, which keeps the audio in place in time. The new start
    // now cuts into the sound, hence the 5 ms fade.
    dragFromTo (xAt (1.5), rowMiddle (0), xAt (2.5), rowMiddle (0));
    EXPECT_NEAR (clip->getPosition().getStart(), 2.5, 0.02);
    EXPECT_NEAR (clip->getPosition().getOffset(), 1.0, 0.02);
    EXPECT_DOUBLE_EQ (clip->getFadeIn(), 0.005);

    // The end stays at 4.0 s, so the start is held at 3.9 s.
    dragFromTo (xAt (2.5), rowMiddle (0), xAt (10.0), rowMiddle (0));
    EXPECT_NEAR (clip->getPosition().getLength(), 0.1, 1e-9) << "never shorter than 0.1 s";
}

TEST_F (TimelineGestureTest, TrimEndKeepsATenthOfASecondAndAddsNoFadeWhileStopped)
{
    auto* clip = waveClip (*audioTrack(), 2.0, 2.0);
    timeline->tracksChanged();
    dragFromTo (xAt (4.0), rowMiddle (0), xAt (3.0), rowMiddle (0));
    EXPECT_NEAR (clip->getPosition().getEnd(), 3.0, 0.02);
    EXPECT_DOUBLE_EQ (clip->getFadeOut(), 0.0);
    // The start is at 2.0 s, so the earliest possible end is 2.1 s.
    dragFromTo (xAt (3.0), rowMiddle (0), xAt (0.0), rowMiddle (0));
    EXPECT_NEAR (clip->getPosition().getEnd(), 2.1, 1e-9);
}

TEST_F (TimelineGestureTest, MidiClipStartCannotBeExtendedPastItsNotes)
{
    auto* clip = midiClip (*midiTrack(), 4.0, 4.0, 1.0); // notes start 1 s before the clip
    timeline->tracksChanged();
    // The edit time of a note at beat 0: clip start minus offset, 4.0 - 1.0 = 3.0 s here. A start
    // trim must leave this value alone, or the notes would shift against the rest of the edit.
    const auto noteTime = [clip] { return 0.0 * 0.5 + clip->getPosition().getStart() - clip->getPosition().getOffset(); };
    const auto before = noteTime();

    // The drag asks for 1.0 s but stops at 3.0 s, where the offset has run down to zero.
    dragFromTo (xAt (4.0), rowMiddle (0), xAt (1.0), rowMiddle (0));
    EXPECT_NEAR (clip->getPosition().getStart(), 3.0, 1e-9);
    EXPECT_NEAR (clip->getPosition().getOffset(), 0.0, 1e-9);
    EXPECT_NEAR (noteTime(), before, 1e-9) << "the notes stay where they sound";
}

TEST_F (TimelineGestureTest, FadesAreLimitedByTheOtherFadeAndTheClipLength)
{
    auto* clip = waveClip (*audioTrack(), 2.0, 2.0);
    clip->setFadeOut (1.0);
    timeline->tracksChanged();
    // Marks the clip as one that shows its fade handles, so that the press below can find one.
    timeline->fadeHandleClipIds.insert (clip->itemID);

    const int handleY = row (0).y + 6;
    // The pointer asks for a 1.5 s fade. Only 1.0 s is free beside the fade-out, and a further
    // 0.02 s is kept between the two, which leaves 0.98 s.
    dragFromTo (xAt (2.0) + 8, handleY, xAt (3.5), handleY);
    EXPECT_NEAR (clip->getFadeIn(), 2.0 - 1.0 - 0.02, 1e-9);
    EXPECT_DOUBLE_EQ (clip->getFadeOut(), 1.0);

    // Alt on a handle steps the curve type instead of dragging.
    press (timeline->timeToX (2.0 + clip->getFadeIn()), handleY, left (juce::ModifierKeys::altModifier));
    release (timeline->timeToX (2.0 + clip->getFadeIn()), handleY);
    EXPECT_EQ (clip->getFadeInType(), 2);
}

TEST_F (TimelineGestureTest, TrimWhilePlayingIsPreviewedThenAppliedAtTheFinalPosition)
{
    auto* clip = waveClip (*audioTrack(), 2.0, 2.0, 0.5);
    timeline->tracksChanged();
    play();

    press (xAt (4.0), rowMiddle (0));
    drag (xAt (3.5), rowMiddle (0));
    EXPECT_TRUE (timeline->pendingTrim);
    EXPECT_NEAR (clip->getPosition().getEnd(), 4.0, 1e-9) << "previewed only";

    // The transport stops mid-drag; the user goes on dragging and lets go later.
    stop();
    drag (xAt (3.0), rowMiddle (0));
    release (xAt (3.0), rowMiddle (0));
    ASSERT_TRUE (runUntil ([&] { return ! timeline->pendingTrim; }));
    // Gives a late update time to run; if the older 3.5 s preview were still queued, it would
    // overwrite the end here and fail the check below.
    pump (50);
    EXPECT_NEAR (clip->getPosition().getEnd(), 3.0, 0.02) << "the final position, not the older preview";
}

TEST_F (TimelineGestureTest, TrimEndWhilePlayingAddsAShortFadeOnRelease)
{
    auto* clip = waveClip (*audioTrack(), 2.0, 2.0);
    timeline->tracksChanged();
    play();
    dragFromTo (xAt (4.0), rowMiddle (0), xAt (3.0), rowMiddle (0));
    // A trim made during playback may reach the clip after the release, so the test polls for the
    // new end before it looks at the fade.
    ASSERT_TRUE (runUntil ([&] { return std::abs (clip->getPosition().getEnd() - 3.0) < 0.02; }));
    EXPECT_DOUBLE_EQ (clip->getFadeOut(), 0.005);
}

TEST_F (TimelineGestureTest, FadeWhilePlayingAndFinishedAfterStopKeepsTheFinalLength)
{
    auto* clip = waveClip (*audioTrack(), 2.0, 4.0);
    timeline->tracksChanged();
    timeline->fadeHandleClipIds.insert (clip->itemID);
    const int handleY = row (0).y + 6;
    play();
    press (xAt (2.0) + 8, handleY);
    drag (xAt (3.0), handleY);
    EXPECT_TRUE (timeline->pendingFade);
    // The clip itself keeps its old fade while the new one is pending.
    EXPECT_DOUBLE_EQ (clip->getFadeIn(), 0.0);
    stop();
    drag (xAt (2.5), handleY);
    release (xAt (2.5), handleY);
    pump (50);
    // The length runs from the clip start to the pointer, 2.5 - 2.0 = 0.5 s. The 8 px between clip
    // start and grab point are not subtracted; that would give about 0.35 s.
    EXPECT_NEAR (clip->getFadeIn(), 0.5, 0.02);
}

TEST_F (TimelineGestureTest, AltClickAddsAWarpMarkerAndDragsIt)
{
    auto* clip = waveClip (*audioTrack(), 2.0, 4.0);
    timeline->tracksChanged();
    const auto countBefore = DawEngine::getWarpMarkerTimes (*clip).size();

    press (xAt (3.0), rowMiddle (0), left (juce::ModifierKeys::altModifier));
    EXPECT_EQ (timeline->dragMode, DragMode::warpMarker);
    // Kept from the press, to find the same marker again after the drag.
    const auto index = timeline->dragWarpMarkerIndex;
    EXPECT_GT (DawEngine::getWarpMarkerTimes (*clip).size(), countBefore);
    drag (xAt (3.5), rowMiddle (0));
    release (xAt (3.5), rowMiddle (0));
    // Marker times count from the clip start: 3.5 - 2.0 = 1.5 s. The second value of the pair is
    // the one a drag changes.
    EXPECT_NEAR (DawEngine::getWarpMarkerTimes (*clip)[(size_t) index].second, 1.5, 0.02);
}

TEST_F (TimelineGestureTest, AutomationPointsAreAddedDraggedBentAndRemoved)
{
    auto* track = audioTrack();
    timeline->tracksChanged();
    const auto header = layoutHeader (row (0).y, row (0).height, 8, false, false, false);
    click (header.automation.getCentreX(), header.automation.getCentreY());
    const auto& lane = row (1);
    ASSERT_EQ (lane.laneIndex, 0);
    auto parameter = timeline->automationLanes[track->itemID].params.at (0);
    auto& curve = parameter->getCurve();
    // Taken once the lane is showing and before the first point, so undo has to bring back an
    // empty curve.
    const auto before = daw->edit->state.createCopy();

    // Copied as plain numbers, since the row is a reference into the timeline's own list. The
    // value range spans the lane less 6 px at the top and at the bottom.
    const int top = lane.y, height = lane.height;
    click (xAt (1.0), top + height - 6);       // the bottom of the lane: the minimum
    ASSERT_EQ (curve.getNumPoints(), 1);
    EXPECT_FLOAT_EQ (curve.getPoint (0).value, parameter->getValueRange().start);

    // The press lands on the existing point, so it is moved and the count stays at one.
    dragFromTo (xAt (1.0), top + height - 6, xAt (2.0), top + 6); // to the top: the maximum
    ASSERT_EQ (curve.getNumPoints(), 1);
    EXPECT_NEAR (curve.getPoint (0).time, 2.0, 0.02);
    EXPECT_FLOAT_EQ (curve.getPoint (0).value, parameter->getValueRange().end);

    click (xAt (4.0), top + height / 2, right()); // a right-click on an empty spot adds too
    ASSERT_EQ (curve.getNumPoints(), 2);

    // 3.0 s lies between the points at 2.0 and 4.0 s, so Alt bends that segment. The bend is
    // stored in the left point, and 18 px upwards gives 0.5.
    press (xAt (3.0), top + height / 2, left (juce::ModifierKeys::altModifier));
    EXPECT_EQ (timeline->dragMode, DragMode::automationCurve);
    drag (xAt (3.0), top + height / 2 - 18, left (juce::ModifierKeys::altModifier));
    release (xAt (3.0), top + height / 2 - 18);
    EXPECT_NEAR (curve.getPoint (0).curve, 0.5, 1e-6);

    // On an existing point a right-click removes it, where on an empty spot it adds one.
    click (xAt (4.0), timeline->getRows()[1].y + height / 2, right());
    EXPECT_EQ (curve.getNumPoints(), 1);

    // Three undos take back all five changes (add, move, add, bend, remove), so some of them share
    // an undo step. A change to that grouping changes this count.
    for (int i = 0; i < 3; ++i)
        daw->edit->getUndoManager().undo();
    EXPECT_EQ (curve.getNumPoints(), 0);
    EXPECT_TRUE (daw->edit->state.isEquivalentTo (before)) << "undo restores the edit exactly";
}

TEST_F (TimelineGestureTest, RubberBandSelectsAndAJiggleIsAClickThatMovesThePlayhead)
{
    auto* a = audioTrack ("A");
    auto* b = audioTrack ("B");
    auto* first = waveClip (*a, 1.0, 1.0, 0.0, "First");
    auto* second = waveClip (*b, 3.0, 1.0, 0.0, "Second");
    waveClip (*b, 8.0, 1.0, 0.0, "Far");
    timeline->tracksChanged();

    // The band ends at 3.5 s, halfway through the second clip: touching a clip is enough to select
    // it.
    dragFromTo (xAt (0.5), middleOf (b), xAt (3.5), middleOf (a));
    EXPECT_EQ (timeline->selectedClipIds, (std::set<audio_engine::EditItemID> { first->itemID, second->itemID }));
    EXPECT_TRUE (timeline->selectedClipId == first->itemID || timeline->selectedClipId == second->itemID);

    press (xAt (6.0), rowMiddle (0));
    // A movement of 3 px by 2 px is still a click, so it clears the selection instead of starting
    // a new band.
    drag (xAt (6.0) + 3, rowMiddle (0) + 2);
    release (xAt (6.0) + 3, rowMiddle (0) + 2);
    EXPECT_TRUE (timeline->selectedClipIds.empty());
    EXPECT_TRUE (daw->selectionHeadSet);
    // The playhead goes to the point of release; the 3 px are 0.058 s, more than the tolerance, so
    // using the press position would fail.
    EXPECT_NEAR (daw->selectionHead, 6.0 + 3.0 / 52.0, 0.02);
    EXPECT_NEAR (daw->edit->getTransport().getPosition(), daw->selectionHead, 1e-9);
}

TEST_F (TimelineGestureTest, ClickSelectionAndCtrlToggle)
{
    auto* track = audioTrack();
    auto* a = waveClip (*track, 1.0, 1.0, 0.0, "A");
    auto* b = waveClip (*track, 3.0, 1.0, 0.0, "B");
    timeline->tracksChanged();

    click (xAt (1.5), rowMiddle (0));
    click (xAt (3.5), rowMiddle (0), left (ctrl));
    EXPECT_EQ (timeline->selectedClipIds.size(), 2u);
    EXPECT_EQ (timeline->selectedClipId, b->itemID);

    // A click on a member of the selection keeps it, but a drag moves only that clip.
    dragFromTo (xAt (1.5), rowMiddle (0), xAt (2.0), rowMiddle (0));
    EXPECT_EQ (timeline->selectedClipIds.size(), 2u);
    EXPECT_NEAR (a->getPosition().getStart(), 1.5, 0.02);
    EXPECT_NEAR (b->getPosition().getStart(), 3.0, 1e-9);

    // The clip now runs from 1.5 to 2.5 s, so this hits it and takes it out of the selection; the
    // other clip stays the main one.
    click (xAt (2.0), rowMiddle (0), left (ctrl));
    EXPECT_EQ (timeline->selectedClipIds, (std::set<audio_engine::EditItemID> { b->itemID }));
    EXPECT_EQ (timeline->selectedClipId, b->itemID);
}

TEST_F (TimelineGestureTest, DoubleClicksOpenClipsAndMakeMidiClipsOnMidiTracksOnly)
{
    auto* audio = audioTrack();
    auto* midi = midiTrack();
    auto* wave = waveClip (*audio, 1.0, 1.0);
    const int audioY = middleOf (audio), midiY = middleOf (midi);
    timeline->tracksChanged();
    WaveAudioClip* openedAudio = nullptr;
    MidiClip* openedMidi = nullptr;
    timeline->onOpenAudioClip = [&] (WaveAudioClip* c) { openedAudio = c; };
    timeline->onOpenMidiClip = [&] (MidiClip* c) { openedMidi = c; };

    doubleClick (xAt (1.5), audioY);
    EXPECT_EQ (openedAudio, wave);
    doubleClick (xAt (5.0), audioY);
    // An empty spot on an audio track gets no new clip.
    EXPECT_EQ (audio->getClips().size(), 1);

    doubleClick (xAt (2.0), midiY);
    ASSERT_NE (openedMidi, nullptr);
    EXPECT_EQ (openedMidi->getName(), "MIDI Clip");
    // 8 s is four bars at 120 bpm.
    EXPECT_NEAR (openedMidi->getPosition().getLength(), 8.0, 1e-9);
    EXPECT_EQ (midi->getClips().size(), 1);
    EXPECT_EQ (timeline->selectedClipId, openedMidi->itemID);
}

TEST_F (TimelineGestureTest, RightClicksAskForTheirMenus)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, 1.0, 1.0);
    timeline->tracksChanged();
    click (xAt (1.5), rowMiddle (0), right());
    EXPECT_EQ (timeline->lastMenuRequest.menu, "clip");
    EXPECT_EQ (timeline->lastMenuRequest.id, clip->itemID);
    click (xAt (5.0), rowMiddle (0), right());
    EXPECT_EQ (timeline->lastMenuRequest.menu, "lane");
    // The lane request carries the clicked time, so that a menu action can use that place.
    EXPECT_NEAR (timeline->lastMenuRequest.time, 5.0, 0.02);
}
