/*
 * Exercises the parts of the timeline around the clips: rulers, loop edges, playhead, track
 * headers, row edges, wheel, dialogs and pointer shapes. Mouse events go to the timeline at
 * positions taken from its current rows, and the results are read from the timeline's own state,
 * the transport and the DAW engine's tracks. Rows move whenever tracks or lanes are added, resized
 * or reordered, so the tests look up a row again before each gesture that depends on it. Dialogs
 * and playback finish through the message loop, so the tests poll for them.
 */
#include "tests/editors/TimelineTestSupport.h"
#include "tests/support/SyntheticKeys.h"

using namespace tolvan::test;
using namespace timeline;

// Adds header helpers to the shared fixture and starts with snapping off; a test that needs the
// grid switches it on itself.
class TimelineHeaderTest : public TimelineTest
{
protected:
    TimelineHeaderTest() { timeline->snapEnabled = false; }
    HeaderLayout headerOf (const Track* track)
    {
        const auto& r = rowFor (track);
        // Works out the layout with the row's own position and flags, so a click follows a header
        // that has moved or changed its height.
        return layoutHeader (r.y, r.height, r.indent(), r.isAux, r.isFolder, r.isMaster);
    }
    void clickIn (juce::Rectangle<int> area, juce::ModifierKeys mods = left()) { click (area.getCentreX(), area.getCentreY(), mods); }
    audio_engine::TransportControl& transport() { return daw->edit->getTransport(); }
};

TEST_F (TimelineHeaderTest, RulerSelectionRanges)
{
    timeline->snapEnabled = true; // whole beats of 0.5 s
    // 2.0 s is beat 4 at 120 bpm, so the default four beats end at beat 8. The click also moves
    // the playhead there.
    click (xAt (2.0), 30);
    EXPECT_DOUBLE_EQ (timeline->selectionStartBeats, 4.0);
    EXPECT_DOUBLE_EQ (timeline->selectionEndBeats, 8.0) << "a click leaves four beats";
    EXPECT_DOUBLE_EQ (transport().getPosition(), 2.0);
    EXPECT_TRUE (daw->selectionHeadSet);

    dragFromTo (xAt (3.0), 30, xAt (1.0), 30);
    EXPECT_DOUBLE_EQ (timeline->selectionStartBeats, 2.0);
    EXPECT_DOUBLE_EQ (timeline->selectionEndBeats, 6.0) << "dragging left makes the press point the end";

    // Press and release are at the same place as in a click, yet the result is one beat and not
    // four: once a drag has begun, the one-beat minimum applies.
    dragFromTo (xAt (3.0), 30, xAt (3.0), 30);
    EXPECT_DOUBLE_EQ (timeline->selectionEndBeats - timeline->selectionStartBeats, 1.0) << "a zero-width drag keeps a beat";
}

TEST_F (TimelineHeaderTest, LoopEdgesKeepTheirDistanceAndStayAboveZero)
{
    transport().setLoopRange ({ 2.0, 4.0 });
    transport().looping = true;
    // The start stops 0.05 s before the loop end at 4.0 s.
    dragFromTo (xAt (2.0), 25, xAt (5.0), 25);
    EXPECT_NEAR (transport().getLoopRange().start, 3.95, 1e-9);
    // x = 200 is left of the lane area's edge at 258 and stands for a time below zero, so the
    // start is held at 0.
    dragFromTo (xAt (3.95), 25, 200, 25);
    EXPECT_DOUBLE_EQ (transport().getLoopRange().start, 0.0);
    // With the start at 0, the end cannot come closer than 0.05 s.
    dragFromTo (xAt (4.0), 25, xAt (0.0), 25);
    EXPECT_NEAR (transport().getLoopRange().end, 0.05, 1e-9);
}

TEST_F (TimelineHeaderTest, HeldPlayheadPlaysOnlyWhileHeldAndStill)
{
    timeline->setVisible (true);
    transport().setPosition (1.0);
    transport().play (false);
    ASSERT_TRUE (runUntil ([this] { return transport().isPlaying(); }));
    // Playback keeps moving the playhead, so its pixel is read just before the press.
    const int px = timeline->timeToX (transport().getPosition());
    press (px, 5);
    EXPECT_EQ (timeline->dragMode, DragMode::playheadScrub);
    EXPECT_FALSE (transport().isPlaying()) << "grabbing the playhead stops playback";

    drag (xAt (3.0), 5);
    EXPECT_NEAR (transport().getPosition(), 3.0, 0.02) << "seeks unsnapped";
    // The timer callback is called by hand on each pass, so noticing that the pointer rests does
    // not depend on the component's own timer.
    ASSERT_TRUE (runUntil ([this] { timeline->timerCallback(); return transport().isPlaying(); }, 3000))
        << "resting 100 ms plays from the held position";
    // Moving again stops the sound, and letting go does not start it.
    drag (xAt (4.0), 5);
    EXPECT_FALSE (transport().isPlaying());
    release (xAt (4.0), 5);
    EXPECT_FALSE (transport().isPlaying());
    EXPECT_EQ (timeline->dragMode, DragMode::none);
}

TEST_F (TimelineHeaderTest, PlusAddsLanesInParameterOrderAndMinusRemovesThem)
{
    auto* track = audioTrack();
    daw->insertStockPlugin (&track->getPluginList(), "Reverb", -1);
    timeline->tracksChanged();
    const auto expected = timeline->getAutomatableParameters (track, false);
    // At least three are needed, because the first three lanes are compared one by one below.
    ASSERT_GE (expected.size(), 3u);

    for (size_t i = 0; i < expected.size() + 1; ++i)
        clickIn (headerOf (track).addLane);
    auto& lanes = timeline->automationLanes[track->itemID];
    EXPECT_TRUE (lanes.shown);
    ASSERT_EQ (lanes.params.size(), expected.size() + 1);
    EXPECT_EQ (lanes.params[0], expected[0]);
    EXPECT_EQ (lanes.params[1], expected[1]);
    EXPECT_EQ (lanes.params[2], expected[2]);
    EXPECT_EQ (lanes.params.back(), expected[0]) << "wraps round to volume";
    EXPECT_EQ (expected[0]->paramID, "volume");
    EXPECT_EQ (expected[1]->paramID, "pan");

    const auto laneCount = lanes.params.size();
    click (240, rowFor (track, 0).y + 20); // the "-" of the first lane
    EXPECT_EQ (lanes.params.size(), laneCount - 1);
    // The lanes behind the removed one move up, so the second parameter is now first.
    EXPECT_EQ (lanes.params[0], expected[1]);

    // Left of the minus, the lane's header asks for the parameter menu and passes on the lane
    // index.
    click (100, rowFor (track, 0).y + 20);
    EXPECT_EQ (timeline->lastMenuRequest.menu, "autoParam");
    EXPECT_EQ (timeline->lastMenuRequest.index, 0);

    // The lanes are showing at this point, so the automation button hides them.
    clickIn (headerOf (track).automation);
    EXPECT_FALSE (lanes.shown);
}

TEST_F (TimelineHeaderTest, MuteSoloAndArm)
{
    auto* track = audioTrack();
    timeline->tracksChanged();
    clickIn (headerOf (track).mute);
    EXPECT_TRUE (track->isMuted (false));
    clickIn (headerOf (track).solo);
    EXPECT_TRUE (track->isSolo (false));
    clickIn (headerOf (track).mute);
    EXPECT_FALSE (track->isMuted (false));
}

TEST_F (TimelineHeaderTest, ArmAssignsADefaultInputOnlyWhenTheTrackHasNone)
{
    auto* source = midiTrack ("Keys");
    auto* routed = midiTrack ("Routed");
    auto* audio = audioTrack ("Vocal");
    // Gives this track an input before it is armed, so a default chosen by the arm button would
    // show up as a changed name.
    ASSERT_TRUE (daw->routeMidiFromTrack (*routed, source));
    const auto routedInput = daw->getTrackInputName (*routed);
    timeline->tracksChanged();

    clickIn (headerOf (routed).arm);
    EXPECT_EQ (daw->getTrackInputName (*routed), routedInput) << "an existing MIDI route is kept";

    const auto audioInputs = daw->getAudioInputDeviceNames();
    clickIn (headerOf (audio).arm);
    // The devices depend on the machine running the tests, so these checks run only if it has an
    // audio input.
    if (! audioInputs.isEmpty())
    {
        EXPECT_EQ (daw->getTrackInputName (*audio), audioInputs[0]);
        EXPECT_TRUE (daw->isTrackArmed (*audio));
        EXPECT_TRUE (logged (ActivityLog::Info, "Recording", "Vocal ARMED"));

        // Choose another input, disarm and arm again: the user's choice stays.
        clickIn (headerOf (audio).arm);
        EXPECT_FALSE (daw->isTrackArmed (*audio));
        // Choosing another input takes at least two devices.
        if (audioInputs.size() > 1)
        {
            ASSERT_TRUE (daw->assignTrackInput (audio, audioInputs[1]));
            clickIn (headerOf (audio).arm);
            EXPECT_EQ (daw->getTrackInputName (*audio), audioInputs[1]);
        }
    }

    const auto midiInputs = daw->getMidiInputDeviceNames();
    clickIn (headerOf (source).arm);
    EXPECT_EQ (daw->getTrackInputName (*source), midiInputs.isEmpty() ? juce::String ("None") : midiInputs[0])
        << "a MIDI track gets a MIDI input, never an audio one";
}

TEST_F (TimelineHeaderTest, TrackSelectionWithShiftAndCtrl)
{
    auto* a = audioTrack ("A");
    auto* b = audioTrack ("B");
    auto* c = audioTrack ("C");
    timeline->tracksChanged();
    const int nameX = 60;

    // Nothing has been clicked yet, so Shift has no starting point for a range.
    click (nameX, rowFor (c).y + 10, left (juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (timeline->selectedTrackIds, (std::set<audio_engine::EditItemID> { c->itemID })) << "no anchor: just this one";

    click (nameX, rowFor (a).y + 10);
    EXPECT_EQ (timeline->selectedTrackIds, (std::set<audio_engine::EditItemID> { a->itemID }));
    // The plain click above set the anchor at A, so the range runs from there to C and takes in B
    // between them.
    click (nameX, rowFor (c).y + 10, left (juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (timeline->selectedTrackIds.size(), 3u);

    // All three are selected, so Ctrl takes B out and leaves the others.
    press (nameX, rowFor (b).y + 10, left (ctrl));
    EXPECT_EQ (timeline->dragMode, DragMode::none) << "ctrl toggles without arming a drag";
    release (nameX, rowFor (b).y + 10);
    EXPECT_EQ (timeline->selectedTrackIds, (std::set<audio_engine::EditItemID> { a->itemID, c->itemID }));
}

TEST_F (TimelineHeaderTest, DraggingHeadersReordersAndGroups)
{
    auto* a = audioTrack ("A");
    auto* b = audioTrack ("B");
    auto* group = daw->addSubmixGroup ("Group", nullptr);
    timeline->tracksChanged();
    int changes = 0;
    timeline->onTracksChanged = [&] { ++changes; };

    // New tracks go first: the rows read Group, B, A. Drop A on B's upper half: A goes before B.
    dragFromTo (60, rowFor (a).y + 10, 60, rowFor (b).y + 10);
    const auto top = daw->edit->getTopLevelTracks();
    EXPECT_LT (top.indexOf (a), top.indexOf (b));
    EXPECT_EQ (changes, 1);

    // A plain track dropped on a group header within its top quarter goes above the group...
    dragFromTo (60, rowFor (b).y + 10, 60, rowFor (group).y + 5);
    EXPECT_EQ (b->getParentFolderTrack(), nullptr);
    // One less than the group's index means directly above it, not just somewhere before it.
    EXPECT_EQ (daw->edit->getTopLevelTracks().indexOf (b), daw->edit->getTopLevelTracks().indexOf (group) - 1);

    // ... and lower on the header into the group.
    dragFromTo (60, rowFor (b).y + 10, 60, rowFor (group).y + 30);
    EXPECT_EQ (b->getParentFolderTrack(), group);

    // A press that moves less than 6 px is no drag.
    press (60, rowFor (a).y + 10);
    drag (63, rowFor (a).y + 13);
    // 3 px each way is a distance of about 4.2 px, below the 6 px needed.
    EXPECT_FALSE (timeline->trackDragActive);
    release (63, rowFor (a).y + 13);
}

TEST (TimelineDropTarget, GroupsTakeTracksBelowTheirTopQuarter)
{
    TimelineLayoutInput input;
    input.componentHeight = 700;
    TimelineRowSource group;
    group.isFolder = true;
    group.height = 46;
    group.track = reinterpret_cast<audio_engine::Track*> (0x20);
    input.mainTracks.push_back (group);
    auto layout = layoutTimelineRows (input);

    // The stand-in track pointer is only compared here, never followed.
    const auto above = findTrackDropTarget (layout.rows, 44 + 5, layout.tracksBottom, layout.auxTop, nullptr, false, 1200);
    EXPECT_FALSE (above.valid) << "nothing dragged";

    // Below the last row there is no target track: the result is valid, its target is null and the
    // line is drawn at the bottom of the tracks.
    const auto after = findTrackDropTarget (layout.rows, layout.tracksBottom + 10, layout.tracksBottom, layout.auxTop,
                                            group.track, false, 1200);
    EXPECT_TRUE (after.valid);
    EXPECT_EQ (after.target, nullptr);
    EXPECT_EQ (after.indicatorY, layout.tracksBottom);
    // The only row covers y 44 to 90, so y = 60 falls on the row being dragged.
    const auto own = findTrackDropTarget (layout.rows, 60, layout.tracksBottom, layout.auxTop, group.track, false, 1200);
    EXPECT_FALSE (own.valid) << "the dragged row itself";
}

TEST_F (TimelineHeaderTest, RowEdgesResizeWithinLimitsAndDoubleClickRestores)
{
    auto* track = audioTrack();
    timeline->tracksChanged();
    const int edge = rowFor (track).bottom();
    // 100 px up would leave less than nothing, so the height stops at the minimum of 34.
    dragFromTo (400, edge, 400, edge - 100);
    EXPECT_EQ (timeline->trackHeights[track->itemID], 34);
    EXPECT_EQ (rowFor (track).height, 34);
    // The edge has moved with the row and is read again. 34 + 400 is past the limit, so the height
    // stops at 260.
    dragFromTo (400, rowFor (track).bottom(), 400, rowFor (track).bottom() + 400);
    EXPECT_EQ (rowFor (track).height, 260);
    doubleClick (400, rowFor (track).bottom());
    EXPECT_EQ (rowFor (track).height, 56);
}

TEST_F (TimelineHeaderTest, WheelZoomsOverRulersAndScrollsElsewhere)
{
    const auto wheel = [this] (int x, int y, float dx, float dy, int mods)
    {
        juce::MouseWheelDetails details { dx, dy, false, false, false };
        timeline->mouseWheelMove (event (x, y, juce::ModifierKeys (mods)), details);
    };
    // y = 10 is over the rulers, where the wheel zooms without a modifier: one step up multiplies
    // by 1.18.
    wheel (500, 10, 0.0f, 1.0f, 0);
    EXPECT_NEAR (timeline->pixelsPerSecond, 52.0 * 1.18, 1e-9);
    // Over the tracks, zooming needs Ctrl. One step down multiplies by 0.85, so an up and a down
    // step do not quite cancel out.
    wheel (500, 300, 0.0f, -1.0f, ctrl);
    EXPECT_NEAR (timeline->pixelsPerSecond, 52.0 * 1.18 * 0.85, 1e-9);

    // Back to a round zoom, so the scroll distances below can be worked out from 52 px per second.
    timeline->pixelsPerSecond = 52.0;
    for (int i = 0; i < 200; ++i)
        wheel (500, 300, 1.0f, 0.0f, 0);
    // A bar lasts 2 s at 120 bpm, so 32 bars are 64 s, and scrolling further has no effect.
    EXPECT_DOUBLE_EQ (timeline->scrollSeconds, -64.0) << "32 bars before zero at 120 bpm";
    // With Shift the vertical wheel scrolls in time, 180 px for each unit: two units are 360 px,
    // or 6.92 s.
    wheel (500, 300, 0.0f, -2.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (timeline->scrollSeconds, -64.0 + 180.0 / 52.0 * 2.0, 1e-9);

    // Enough rows to overflow the view, as vertical scrolling needs something below the edge; one
    // wheel unit is then 72 px.
    for (int i = 0; i < 20; ++i)
        audioTrack();
    timeline->tracksChanged();
    wheel (500, 300, 0.0f, -1.0f, 0);
    EXPECT_EQ (timeline->verticalScroll, 72);
}

TEST_F (TimelineHeaderTest, EmptyHeaderAreaOpensTheCreateTrackDialog)
{
    auto* track = audioTrack();
    timeline->tracksChanged();
    click (100, rowFor (track).bottom() + 20);
    // The dialog may open only after the click has returned, so the test waits for a modal
    // component.
    ASSERT_TRUE (runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Create New Track");
    dialog->exitModalState (3); // "Aux Return" with an empty name
    // The modal result is delivered through the message loop, so the new track appears a little
    // later. An empty name still creates it.
    ASSERT_TRUE (runUntil ([this] { return daw->getAuxTracks().size() == 1; }));
}

// A name typed into the name dialogs lands in their field: it has the focus with its text selected.
TEST_F (TimelineHeaderTest, NamesTypedIntoTheTrackDialogsAreKept)
{
    // Finds a button by its text, since an AlertWindow holds its buttons as plain children.
    // Returns false if none matches, which fails the test at the call.
    const auto pressButton = [] (juce::AlertWindow& dialog, const juce::String& text)
    {
        for (auto* child : dialog.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                return button->triggerClick(), true;
        return false;
    };

    auto* track = audioTrack ("Guitar");
    timeline->tracksChanged();
    click (100, rowFor (track).bottom() + 20);
    auto* dialog = waitForAlert();
    ASSERT_NE (dialog, nullptr);
    ASSERT_EQ (dialog->getName(), "Create New Track");
    ASSERT_TRUE (typeIntoWindow (*dialog, "Drums"));
    ASSERT_TRUE (pressButton (*dialog, "Audio Track"));
    const auto names = [this]
    {
        juce::StringArray result;
        for (auto* t : audio_engine::getTracksOfType<audio_engine::AudioTrack> (*daw->edit, true))
            result.add (t->getName());
        return result;
    };
    // triggerClick posts the click instead of running it at once, so the new track has to be
    // waited for.
    ASSERT_TRUE (runUntil ([&] { return names().size() == 2; }));
    EXPECT_TRUE (names().contains ("Drums")) << names().joinIntoString (", ");

    timeline->showRenameTrackDialog (track);
    dialog = waitForAlert();
    ASSERT_NE (dialog, nullptr);
    ASSERT_EQ (dialog->getName(), "Rename");
    ASSERT_TRUE (typeIntoWindow (*dialog, "Bass"));
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Bass") << "the typed name replaces the old one";
    // Only the text in the field is under test, so the dialog is closed with 0, and the pump lets
    // it finish closing before the fixture goes away.
    dialog->exitModalState (0);
    pump (20);
}

TEST_F (TimelineHeaderTest, PointerShapesFollowWhatAPressWouldDo)
{
    auto* track = audioTrack();
    waveClip (*track, 2.0, 2.0);
    timeline->tracksChanged();
    const auto shapeAt = [this] (int x, int y)
    {
        // The pointer shape is set by mouseMove, so each query first sends a move without a
        // button.
        timeline->mouseMove (event (x, y, juce::ModifierKeys()));
        return timeline->getMouseCursor();
    };
    using Cursor = juce::MouseCursor;
    const int y = middleOf (track);

    EXPECT_EQ (shapeAt (500, rowFor (track).bottom()), Cursor (Cursor::UpDownResizeCursor));
    EXPECT_EQ (timeline->dropIndicatorY, rowFor (track).bottom());
    EXPECT_EQ (shapeAt (xAt (3.0), y), Cursor (Cursor::DraggingHandCursor));
    // Leaving the row edge has to clear the indicator line the previous hover set.
    EXPECT_EQ (timeline->dropIndicatorY, -1);
    // 3 px inside the clip's start still counts as its edge, so a press here would trim and not
    // move.
    EXPECT_EQ (shapeAt (xAt (2.0) + 3, y), Cursor (Cursor::LeftRightResizeCursor));
    EXPECT_EQ (shapeAt (xAt (0.0) + 5, 8), Cursor (Cursor::DraggingHandCursor)) << "the playhead's head";
    EXPECT_EQ (shapeAt (xAt (8.0), y), Cursor (Cursor::NormalCursor));

    const auto button = timeline->getAddTrackButtonBounds();
    ASSERT_FALSE (button.isEmpty());
    EXPECT_EQ (shapeAt (button.getCentreX(), button.getCentreY()), Cursor (Cursor::PointingHandCursor));
    EXPECT_TRUE (timeline->addTrackButtonHover);
}

TEST_F (TimelineHeaderTest, AuxReturnsReorderAmongThemselves)
{
    auto* first = daw->addAuxReturn ("First", -1);
    auto* second = daw->addAuxReturn ("Second", -1);
    timeline->tracksChanged();
    // indexOf wants a non-const AudioTrack pointer; the cast is for the lookup only and changes
    // nothing.
    const auto orderOf = [this] (const Track* t) { return daw->getAuxTracks().indexOf (const_cast<AudioTrack*> (dynamic_cast<const AudioTrack*> (t))); };
    // Which return is shown on top is read from the rows, so the test does not depend on where new
    // ones are put.
    const bool firstAbove = rowFor (first).y < rowFor (second).y;
    auto* upper = firstAbove ? first : second;
    auto* lower = firstAbove ? second : first;

    dragFromTo (60, rowFor (upper).y + 10, 60, rowFor (lower).bottom() - 5);
    EXPECT_GT (orderOf (upper), orderOf (lower)) << "dropped on the lower half: after it";

    // Onto a track row instead: refused, nothing moves.
    auto* plain = audioTrack ("Plain");
    timeline->tracksChanged();
    // A copy of the whole list, so any change of order or number would show after the refused
    // drop.
    const auto before = daw->getAuxTracks();
    dragFromTo (60, rowFor (upper).y + 10, 60, middleOf (plain));
    EXPECT_EQ (daw->getAuxTracks(), before);
}
