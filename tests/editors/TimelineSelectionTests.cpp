/*
 * Drives a TimelineComponent over a real edit with synthetic clicks and keys, and checks how its
 * selection decides what delete, paste, split and join act on. Tests build tracks and clips
 * through the engine, then call tracksChanged() before they ask for row positions. The selection
 * comes from gestures or is written straight into the timeline's fields. Results are read back
 * from the edit, from return values and from the ActivityLog, where refused actions leave their
 * warnings.
 */
#include "tests/editors/TimelineTestSupport.h"

using namespace tolvan::test;

class TimelineSelectionTest : public TimelineTest
{
protected:
    // With snapping off, drops and pastes land at the raw time a test asks for instead of on a
    // grid line.
    TimelineSelectionTest() { timeline->snapEnabled = false; }
};

// The header click leaves B selected as a track, so the paste must replace that selection with the
// new clip; otherwise Delete could take the whole track.
TEST_F (TimelineSelectionTest, DeleteAfterPastingFromAHeaderRightClickRemovesOnlyTheClip)
{
    auto* a = audioTrack ("A");
    auto* b = audioTrack ("B");
    auto* clip = waveClip (*a, 1.0, 1.0);
    timeline->tracksChanged();
    ASSERT_TRUE (daw->copyClip (*clip));

    // Right-click B's header (selects B, asks for its menu), paste at the playhead, Delete.
    click (60, middleOf (b), right());
    EXPECT_EQ (timeline->lastMenuRequest.menu, "trackHeader");
    EXPECT_EQ (timeline->selectedTrackIds.size(), 1u);
    daw->edit->getTransport().setPosition (3.0);
    ASSERT_TRUE (key ('v', ctrl));
    ASSERT_EQ (b->getClips().size(), 1);
    EXPECT_TRUE (timeline->selectedTrackIds.empty()) << "selecting a clip deselects tracks";
    EXPECT_EQ (timeline->getDeleteCommandLabel(), "Delete Clip (Del)");

    ASSERT_TRUE (key (juce::KeyPress::deleteKey));
    EXPECT_EQ (b->getClips().size(), 0);
    EXPECT_EQ (timeline->getAudioTracks().size(), 2) << "the track stays";
    EXPECT_EQ (a->getClips().size(), 1);
}

TEST_F (TimelineSelectionTest, DeleteLabelsAndWhatTheyRemove)
{
    auto* a = audioTrack ("A");
    auto* b = audioTrack ("B");
    // The clips need different names because waveClip() writes its source to name + ".wav"; equal
    // names would share one file.
    auto* c1 = waveClip (*a, 1.0, 1.0, 0.0, "One");
    auto* c2 = waveClip (*b, 1.0, 1.0, 0.0, "Two");
    timeline->tracksChanged();

    EXPECT_EQ (timeline->getDeleteCommandLabel(), "Delete Selected (Del)");
    EXPECT_FALSE (timeline->deleteSelectedClips());

    // The count joins both fields: One is in the set and Two is the single id, which gives 2.
    timeline->selectedClipIds = { c1->itemID };
    timeline->selectedClipId = c2->itemID;
    EXPECT_EQ (timeline->getDeleteCommandLabel(), "Delete 2 Selected Clips (Del)");
    timeline->selectedTrackIds = { a->itemID };
    EXPECT_TRUE (timeline->deleteSelectedClips());
    EXPECT_EQ (a->getClips().size() + b->getClips().size(), 0);
    EXPECT_EQ (timeline->getAudioTracks().size(), 2) << "clips were selected, so only clips go";
    EXPECT_TRUE (logged (ActivityLog::Info, "Edit", "Deleted clip 'One'"));

    // The label can name tracks here only if the deletion above also emptied the clip selection,
    // since clips take precedence.
    timeline->selectedTrackIds = { a->itemID, b->itemID };
    EXPECT_EQ (timeline->getDeleteCommandLabel(), "Delete 2 Selected Tracks (Del)");
    int tracksChanged = 0;
    // Attached after the clip deletion, so it counts the track deletion alone: two tracks are
    // selected, one goes, and the callback fires once.
    timeline->onTracksChanged = [&] { ++tracksChanged; };
    EXPECT_TRUE (timeline->deleteSelectedClips());
    EXPECT_EQ (timeline->getAudioTracks().size(), 1) << "the last track is refused by the engine";
    EXPECT_EQ (tracksChanged, 1);

    // The survivor is read from the list because either a or b now points to a deleted track.
    timeline->selectedTrackIds = { timeline->getAudioTracks()[0]->itemID };
    EXPECT_EQ (timeline->getDeleteCommandLabel(), "Delete Track (Del)");
    EXPECT_FALSE (timeline->deleteSelectedClips());

    auto* group = daw->addSubmixGroup ("G", nullptr);
    timeline->selectedGroupId = group->itemID;
    EXPECT_EQ (timeline->getDeleteCommandLabel(), "Delete Submix Group (Del)");
    EXPECT_TRUE (timeline->deleteSelectedClips());
    EXPECT_TRUE (daw->getSubmixGroups().isEmpty());
}

// key() passes on the result of keyPressed(), so false means the timeline left the key unhandled.
// The steps build on each other: the clip cut here is the one pasted later.
TEST_F (TimelineSelectionTest, ClipboardKeys)
{
    auto* a = audioTrack ("A");
    auto* midi = midiTrack ("M");
    auto* clip = waveClip (*a, 1.0, 1.0);
    timeline->tracksChanged();

    EXPECT_FALSE (key ('c', ctrl)) << "no selection: not handled";
    timeline->selectClip (clip->itemID);
    // Duplicating moves the selection to the new clip, so the copy and cut below act on the
    // duplicate and the original stays.
    EXPECT_TRUE (key ('d', ctrl));
    ASSERT_EQ (a->getClips().size(), 2);
    EXPECT_EQ (timeline->selectedClipId, a->getClips()[1]->itemID);

    EXPECT_TRUE (key ('c', ctrl));
    EXPECT_TRUE (key ('x', ctrl));
    EXPECT_EQ (a->getClips().size(), 1);
    EXPECT_TRUE (timeline->selectedClipIds.empty());

    // Ctrl+V onto a MIDI track is refused with the facade's warning, and the key is still handled.
    timeline->selectedTrackIndex = timeline->indexOfAudioTrack (midi);
    // Emptied so that the warning found below must come from this paste.
    ActivityLog::getInstance().clear();
    EXPECT_TRUE (key ('v', ctrl));
    EXPECT_EQ (midi->getClips().size(), 0);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Edit", "Blocked: Cannot paste clip onto incompatible track 'M'."));

    // The edit has two tracks, so 9 names no target. Unlike the refused paste above, the key is
    // then reported as not handled.
    timeline->selectedTrackIndex = 9;
    EXPECT_FALSE (key ('v', ctrl)) << "an index out of range is not handled";

    timeline->selectedTrackIndex = timeline->indexOfAudioTrack (a);
    // The head counts only together with its flag; once both are set, the paste starts at 5.0.
    daw->selectionHead = 5.0;
    daw->selectionHeadSet = true;
    EXPECT_TRUE (key ('v', ctrl));
    EXPECT_NEAR (daw->findClipById (timeline->selectedClipId)->getPosition().getStart(), 5.0, 1e-9);

    // Selects the original and the pasted clip, which gives 2.
    EXPECT_TRUE (key ('a', ctrl));
    EXPECT_EQ (timeline->selectedClipIds.size(), 2u);
    EXPECT_FALSE (key ('q', ctrl));
    EXPECT_FALSE (key (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (key (juce::KeyPress::backspaceKey));
    EXPECT_EQ (a->getClips().size(), 0);
}

TEST_F (TimelineSelectionTest, FileDropsOntoTracksAndIntoEmptySpace)
{
    auto* a = audioTrack ("A");
    timeline->tracksChanged();
    // writeSine() also creates the media folder that the files written below go into.
    const auto wav = writeSine ("drop.wav", 1.0);

    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // 480 ticks at 480 ticks per quarter note make a note of one beat.
    sequence.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (480);
    midiFile.addTrack (sequence);
    const auto mid = temp.file ("media/drop.mid");
    {
        juce::FileOutputStream out (mid);
        midiFile.writeTo (out);
    }
    // The .wav extension gets this file past the choice by file type, so that the failure happens
    // in the import itself.
    const auto broken = temp.file ("media/broken.wav");
    broken.replaceWithText ("not audio at all");
    const auto text = temp.file ("media/notes.txt");
    text.replaceWithText ("hello");

    // One usable file is enough to accept a drag that also carries others.
    EXPECT_TRUE (timeline->isInterestedInFileDrag ({ text.getFullPathName(), wav.getFullPathName() }));
    EXPECT_FALSE (timeline->isInterestedInFileDrag ({ text.getFullPathName() }));

    timeline->filesDropped ({ wav.getFullPathName() }, xAt (2.0), middleOf (a));
    ASSERT_EQ (a->getClips().size(), 1);
    // One pixel is 1/52 s, about 0.019 s, so a time taken from a mouse position is compared within
    // 0.02.
    EXPECT_NEAR (a->getClips()[0]->getPosition().getStart(), 2.0, 0.02);

    int changes = 0;
    timeline->onTracksChanged = [&] { ++changes; };
    const int empty = rowFor (a).bottom() + 40;
    timeline->filesDropped ({ mid.getFullPathName(), text.getFullPathName() }, xAt (1.0), empty);
    ASSERT_EQ (timeline->getAudioTracks().size(), 2);
    // New tracks go first in the edit, so the created one is at index 0 and A has moved down.
    auto* created = timeline->getAudioTracks()[0];
    EXPECT_TRUE (daw->isMidiTrack (created));
    EXPECT_EQ (created->getClips().size(), 1);
    EXPECT_EQ (changes, 1);

    // The y is computed again because the new track pushed A's row down, which makes the earlier
    // value of empty stale.
    timeline->filesDropped ({ broken.getFullPathName() }, xAt (1.0), rowFor (a).bottom() + 40);
    EXPECT_EQ (timeline->getAudioTracks().size(), 2) << "a track whose import failed is removed again";
    EXPECT_EQ (changes, 2) << "the views refresh whenever a track was created";

    timeline->filesDropped ({ text.getFullPathName() }, xAt (1.0), rowFor (a).bottom() + 40);
    EXPECT_EQ (timeline->getAudioTracks().size(), 2);
    EXPECT_EQ (changes, 2);

    // y 690 is near the bottom of the 700 px component and counts as neither a matching track nor
    // empty space.
    timeline->filesDropped ({ wav.getFullPathName() }, xAt (1.0), 690);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Import", "Drop audio/MIDI files onto a matching track or into empty timeline space."));
}

TEST_F (TimelineSelectionTest, LanesOfARemovedPluginAreDroppedBeforeAnyGesture)
{
    auto* track = audioTrack();
    auto* reverb = daw->insertStockPlugin (&track->getPluginList(), "Reverb", -1);
    ASSERT_NE (reverb, nullptr);
    timeline->tracksChanged();
    auto& lanes = timeline->automationLanes[track->itemID];
    lanes.shown = true;
    lanes.params = { reverb->getAutomatableParameters()[0] };
    // The lane fields were written directly, so the rows must be marked for rebuilding before the
    // lane has a position.
    timeline->markRowsDirty();
    // Taken while the lane still exists; after the removal rowFor() could find no such row.
    const int laneY = middleOf (track, 0);

    track->getPluginList().removePlugin (*reverb);
    reverb = nullptr;

    // No tracksChanged() comes between the removal and this click, so the press itself has to drop
    // the stale parameter before using the lane.
    click (xAt (1.0), laneY);
    EXPECT_TRUE (timeline->automationLanes[track->itemID].params.empty());
    EXPECT_FALSE (timeline->automationLanes[track->itemID].shown);
    EXPECT_EQ (timeline->dragMode, DragMode::none);
    timeline->tracksChanged();
    EXPECT_EQ (timeline->getRows().size(), 2u) << "the track and the master, no lane";
}

TEST_F (TimelineSelectionTest, SplitAndJoinDialogs)
{
    auto* a = audioTrack ("A");
    auto* b = audioTrack ("B");
    auto* one = waveClip (*a, 1.0, 2.0, 0.0, "One");
    auto* two = waveClip (*a, 4.0, 1.0, 0.0, "Two");
    auto* other = waveClip (*b, 1.0, 1.0, 0.0, "Other");
    timeline->tracksChanged();

    timeline->showSplitClipDialog (nullptr);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Edit", "Select an audio clip to split."));

    // One spans 1.0 to 3.0, so 1.01 is inside it but only 0.01 s from its start, which is refused
    // as well.
    daw->selectionHead = 1.01;
    daw->selectionHeadSet = true;
    timeline->showSplitClipDialog (one);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Edit", "Place the selection head inside the audio clip before splitting."));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // The clicked clip joins the candidates although it is not selected, and Other drops out
    // because it is on B.
    timeline->selectedClipIds = { two->itemID, other->itemID };
    const auto candidates = timeline->getJoinCandidates (one);
    EXPECT_EQ (candidates, (juce::Array<WaveAudioClip*> { one, two })) << "a clip on another track is not included";

    timeline->selectedClipIds.clear();
    timeline->showJoinClipsDialog (one);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Edit", "Select at least two audio clips on the same track to join."));

    daw->selectionHead = 2.0;
    timeline->selectClip (one->itemID);
    // A null clip now falls back to the selected one, whereas the first call had no selection to
    // use.
    timeline->showSplitClipDialog (nullptr);
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Split Audio Clip");
    // Result 1 confirms the dialog. The split runs later from the message loop, hence the wait for
    // 3 clips: Two and both halves of One.
    alert->exitModalState (1);
    ASSERT_TRUE (runUntil ([&] { return a->getClips().size() == 3; }));
    // The selection moves to the right half, which starts at the head.
    EXPECT_NE (timeline->selectedClipId, one->itemID);
    EXPECT_NEAR (daw->findClipById (timeline->selectedClipId)->getPosition().getStart(), 2.0, 1e-9);
}

TEST_F (TimelineSelectionTest, RenameDialogIgnoresBlankNames)
{
    auto* a = audioTrack ("Before");
    timeline->showRenameTrackDialog (a);
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    alert->getTextEditor ("name")->setText ("   ");
    alert->exitModalState (1);
    // A refused name changes nothing that could be waited for, so the loop runs for a fixed time
    // to let the dialog's callback finish.
    pump (50);
    EXPECT_EQ (a->getName(), "Before");

    timeline->showRenameTrackDialog (a);
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    // The blanks around the name are trimmed before it is applied.
    alert->getTextEditor ("name")->setText ("  After ");
    alert->exitModalState (1);
    ASSERT_TRUE (runUntil ([&] { return a->getName() == "After"; }));
}
