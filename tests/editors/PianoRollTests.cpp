#include "tests/editors/ClipEditorTestSupport.h"
#include "tests/support/AudioFileReading.h"

using namespace tolvan::test;

namespace
{
class PianoRollTest : public ClipEditorTest
{
protected:
    PianoRollTest()
    {
        track = midiTrack();
        clip = midiClip (*track, 0.0, 8.0);
        pianoRoll->setMidiClip (clip);
    }

    MidiNote* add (int pitch, double start, double length = 0.5, int velocity = 100)
    {
        return clip->getSequence().addNote (pitch, start, length, velocity, 0, nullptr);
    }

    juce::Array<MidiNote*> notes() { return clip->getSequence().getNotes(); }

    std::vector<double> starts()
    {
        std::vector<double> result;
        for (auto* n : notes())
            result.push_back (n->getStartBeat());
        return result;
    }

    bool key (int code, int mods = 0) { return pianoRoll->keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); }

    AudioTrack* track = nullptr;
    MidiClip* clip = nullptr;
};
} // namespace

TEST_F (PianoRollTest, OpeningAClipSetsTheTitleAndRestoresItsSwing)
{
    EXPECT_EQ (pianoRoll->titleLabel.getText(), "Piano Roll: Notes  (Double-click grid to add note)");
    pianoRoll->swingSlider.setValue (40.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (daw->swingPercent, 40.0);

    auto* other = midiClip (*track, 10.0, 4.0, "Other");
    pianoRoll->setMidiClip (other);
    EXPECT_DOUBLE_EQ (daw->swingPercent, 0.0) << "a clip never opened before sets the global swing to 0";
    EXPECT_DOUBLE_EQ (pianoRoll->swingSlider.getValue(), 0.0);

    pianoRoll->setMidiClip (clip);
    EXPECT_DOUBLE_EQ (daw->swingPercent, 40.0);
    EXPECT_DOUBLE_EQ (pianoRoll->swingSlider.getValue(), 40.0);

    pianoRoll->setMidiClip (nullptr);
    EXPECT_EQ (pianoRoll->titleLabel.getText(), "Piano Roll (No MIDI clip selected)");

    // A clip deleted elsewhere resets the editor on the next look-up.
    pianoRoll->setMidiClip (other);
    ASSERT_TRUE (daw->deleteClip (*other));
    EXPECT_EQ (pianoRoll->getMidiClip(), nullptr);
    EXPECT_TRUE (pianoRoll->editedClipId.isInvalid());
    EXPECT_EQ (pianoRoll->titleLabel.getText(), "Piano Roll (No MIDI clip selected)");
}

TEST_F (PianoRollTest, LiveSwingMovesOddSixteenthsAndBack)
{
    for (int i = 0; i < 8; ++i)
        add (60, i * 0.25, 0.2);
    const auto straight = starts();

    // A drag: captured at its start, re-timed on each value change.
    pianoRoll->swingDragStarted();
    pianoRoll->swingSlider.setValue (100.0, juce::sendNotificationSync);
    auto swung = starts();
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (swung[(size_t) i], straight[(size_t) i] + (i % 2 != 0 ? 0.125 : 0.0), 1e-9) << i;
    pianoRoll->swingSlider.setValue (50.0, juce::sendNotificationSync);
    EXPECT_NEAR (starts()[1], 0.3125, 1e-9);
    pianoRoll->swingDragEnded();
    EXPECT_TRUE (pianoRoll->liveSwingNotes.empty());

    // A change without a drag (typing) re-reads the notes from the applied swing.
    pianoRoll->swingSlider.setValue (0.0, juce::sendNotificationSync);
    const auto back = starts();
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (back[(size_t) i], straight[(size_t) i], 1e-9) << i;
    EXPECT_DOUBLE_EQ (pianoRoll->swingByClip[clip->itemID], 0.0);
}

TEST_F (PianoRollTest, QuantizeReadsNotesBackOnTheSwungGrid)
{
    add (60, 0.02);
    add (62, 0.27);   // odd sixteenth, a little late
    add (64, 0.49);
    add (65, 0.77);

    pianoRoll->swingSlider.setValue (100.0, juce::dontSendNotification);
    pianoRoll->quantizeNotes (false);
    auto s = starts();
    EXPECT_NEAR (s[0], 0.0, 1e-9);
    EXPECT_NEAR (s[1], 0.375, 1e-9);
    EXPECT_NEAR (s[2], 0.5, 1e-9);
    EXPECT_NEAR (s[3], 0.875, 1e-9);
    EXPECT_TRUE (logged (ActivityLog::Info, "PianoRoll", "Quantized 4 note(s) in 'Notes' (Swing 100%)"));
    EXPECT_DOUBLE_EQ (pianoRoll->appliedSwingPercent, 100.0);

    // Quantizing again at 0 reads them back on the 100 % grid and returns them to the straight one.
    pianoRoll->swingSlider.setValue (0.0, juce::dontSendNotification);
    pianoRoll->quantizeNotes (false);
    s = starts();
    EXPECT_NEAR (s[1], 0.25, 1e-9);
    EXPECT_NEAR (s[3], 0.75, 1e-9);

    // The button quantizes only the selection when there is one.
    notes()[0]->setStartAndLength (0.1, 0.5, nullptr);
    notes()[2]->setStartAndLength (0.6, 0.5, nullptr);
    pianoRoll->selectedNotes = { notes()[2] };
    pianoRoll->quantizeButton.triggerClick();
    pump (20);
    EXPECT_NEAR (notes()[0]->getStartBeat(), 0.1, 1e-9);
    EXPECT_NEAR (notes()[2]->getStartBeat(), 0.5, 1e-9);
}

TEST_F (PianoRollTest, CopyAndPasteKeepOffsetsAndLandAtTheSelectionHead)
{
    add (60, 1.0, 0.5, 90);
    add (64, 1.5, 0.25, 70);
    add (67, 3.0);
    ASSERT_TRUE (key ('a', ctrl));
    pianoRoll->selectedNotes.removeLast();   // the first two
    ASSERT_TRUE (key ('c', ctrl));
    ASSERT_EQ (pianoRoll->noteClipboard.size(), 2u);
    EXPECT_DOUBLE_EQ (pianoRoll->noteClipboard[1].offsetBeats, 0.5);
    EXPECT_TRUE (logged (ActivityLog::Info, "PianoRoll", "Copied 2 MIDI note(s)."));

    // Copy with nothing selected keeps the clipboard.
    pianoRoll->selectedNotes.clear();
    pianoRoll->copySelectedNotes();
    EXPECT_EQ (pianoRoll->noteClipboard.size(), 2u);

    // Paste into another clip whose start was trimmed: the head at 7 s is clip beat (7 - 5 + 1) / 0.5 = 6.
    auto* other = midiClip (*track, 4.0, 8.0, "Other");
    other->setPosition ({ { 5.0, 12.0 }, 1.0 });
    pianoRoll->setMidiClip (other);
    daw->selectionHeadSet = true;
    daw->selectionHead = 7.0;
    ASSERT_TRUE (key ('v', ctrl));
    const auto pasted = other->getSequence().getNotes();
    ASSERT_EQ (pasted.size(), 2);
    EXPECT_DOUBLE_EQ (pasted[0]->getStartBeat(), 6.0);
    EXPECT_DOUBLE_EQ (pasted[1]->getStartBeat(), 6.5);
    EXPECT_EQ (pasted[1]->getNoteNumber(), 64);
    EXPECT_EQ (pasted[1]->getVelocity(), 70);
    EXPECT_EQ (pianoRoll->selectedNotes.size(), 2);
    EXPECT_TRUE (logged (ActivityLog::Info, "PianoRoll", "Pasted 2 MIDI note(s)."));

    // The pasted notes sound at the head: clip start - offset + beat x beat length.
    EXPECT_DOUBLE_EQ (pianoRoll->clipBeatsToSeconds (pasted[0]->getStartBeat()), 7.0);
}

TEST_F (PianoRollTest, HeadAndPlayheadUseTheClipOffset)
{
    // The clip at 4 s with 2 s trimmed off its start: its note list begins at 2 s.
    clip->setPosition ({ { 4.0, 10.0 }, 2.0 });
    pianoRoll->setMidiClip (clip);

    // A plain click on the grid sets the head; beat 2 (x 182) sounds at 2 + 2 x 0.5 = 3 s.
    click (*pianoRoll, beatX (2.0), noteY (60));
    EXPECT_TRUE (daw->selectionHeadSet);
    EXPECT_DOUBLE_EQ (daw->selectionHead, 3.0);
    EXPECT_DOUBLE_EQ (daw->edit->getTransport().getPosition(), 3.0);

    // The ruler too, and its drag follows.
    press (*pianoRoll, beatX (5.0), 40);
    EXPECT_DOUBLE_EQ (daw->selectionHead, 4.5);
    drag (*pianoRoll, beatX (6.0), 40);
    EXPECT_DOUBLE_EQ (daw->selectionHead, 5.0);
    release (*pianoRoll, beatX (6.0), 40);

    // The playhead timer repaints the column of the transport's clip beat.
    daw->edit->getTransport().setPosition (4.0);
    pianoRoll->setVisible (true);
    pianoRoll->timerCallback();
    EXPECT_EQ (pianoRoll->lastPlayheadX, beatX (4.0));
}

TEST_F (PianoRollTest, VelocityLaneSetsTheNearestNoteStart)
{
    auto* a = add (60, 1.0);
    auto* b = add (62, 2.0);
    press (*pianoRoll, beatX (1.2), 668);   // 0.2 beats from a; (1 - 30/60) x 127
    EXPECT_EQ (a->getVelocity(), 63);
    drag (*pianoRoll, beatX (1.2), 697);
    EXPECT_EQ (a->getVelocity(), 2);
    release (*pianoRoll, beatX (1.2), 697);
    EXPECT_EQ (b->getVelocity(), 100);

    click (*pianoRoll, beatX (1.5), 640);   // 0.5 beats from both: nothing
    EXPECT_EQ (a->getVelocity(), 2);
    EXPECT_EQ (b->getVelocity(), 100);
}

TEST_F (PianoRollTest, CtrlPressCopiesOnlyAfterThreePixels)
{
    auto* note = add (60, 1.0);
    const int x = beatX (1.2), y = noteY (60);

    // Up to 3 px it is a Ctrl+click: it toggles the selection and creates nothing.
    press (*pianoRoll, x, y, left (ctrl));
    drag (*pianoRoll, x + 3, y, left (ctrl));
    EXPECT_FALSE (pianoRoll->copyDragActive);
    release (*pianoRoll, x + 3, y, left (ctrl));
    EXPECT_EQ (notes().size(), 1);
    EXPECT_TRUE (pianoRoll->isSelected (note));
    click (*pianoRoll, x, y, left (ctrl));
    EXPECT_FALSE (pianoRoll->isSelected (note));
    EXPECT_EQ (notes().size(), 1);

    // Beyond 3 px it copies, one beat later and two semitones up, when released.
    press (*pianoRoll, x, y, left (ctrl));
    drag (*pianoRoll, x + 4, y, left (ctrl));
    EXPECT_TRUE (pianoRoll->copyDragActive);
    drag (*pianoRoll, x + 64, noteY (62), left (ctrl));
    EXPECT_EQ (notes().size(), 1) << "only a preview while dragging";
    release (*pianoRoll, x + 64, noteY (62), left (ctrl));
    ASSERT_EQ (notes().size(), 2);
    EXPECT_DOUBLE_EQ (notes()[1]->getStartBeat(), 2.0);
    EXPECT_EQ (notes()[1]->getNoteNumber(), 62);
    EXPECT_DOUBLE_EQ (note->getStartBeat(), 1.0);
    EXPECT_TRUE (logged (ActivityLog::Info, "PianoRoll", "Ctrl+Drag copied 1 MIDI note(s) in 'Notes'."));
    EXPECT_EQ (pianoRoll->selectedNotes, juce::Array<MidiNote*> ({ notes()[1] }));
}

TEST_F (PianoRollTest, MovingAGroupKeepsItsIntervalsAndOutOfRangePitches)
{
    auto* low = add (30, 1.0);    // below the visible rows (an imported note)
    auto* mid = add (60, 1.0);
    auto* high = add (80, 2.0);

    // A horizontal move of all three keeps every pitch, also the one outside 36..84.
    pianoRoll->selectedNotes = { low, mid, high };
    dragFromTo (*pianoRoll, beatX (1.2), noteY (60), beatX (2.2), noteY (60));
    EXPECT_EQ (low->getNoteNumber(), 30);
    EXPECT_EQ (mid->getNoteNumber(), 60);
    EXPECT_EQ (high->getNoteNumber(), 80);
    EXPECT_DOUBLE_EQ (low->getStartBeat(), 2.0);
    EXPECT_DOUBLE_EQ (high->getStartBeat(), 3.0);

    // Dragged up by 10: the group stops when the top note reaches 84, intervals intact.
    pianoRoll->selectedNotes = { mid, high };
    dragFromTo (*pianoRoll, beatX (2.2), noteY (60), beatX (2.2), noteY (70));
    EXPECT_EQ (mid->getNoteNumber(), 64);
    EXPECT_EQ (high->getNoteNumber(), 84);

    // Dragged left past the clip start: each note stops at beat 0.
    dragFromTo (*pianoRoll, beatX (2.2), noteY (64), beatX (0.0), noteY (64));
    EXPECT_DOUBLE_EQ (mid->getStartBeat(), 0.0);
    EXPECT_DOUBLE_EQ (high->getStartBeat(), 1.0);

    // A Ctrl+drag copy of the group clamps the same way.
    pianoRoll->selectedNotes = { mid, high };
    dragFromTo (*pianoRoll, beatX (0.2), noteY (64), beatX (0.2), noteY (74), left (ctrl));
    ASSERT_EQ (notes().size(), 5);
    EXPECT_EQ (notes()[3]->getNoteNumber(), 64);
    EXPECT_EQ (notes()[4]->getNoteNumber(), 84);
}

TEST_F (PianoRollTest, ResizeKeepsAtLeastOneGridStep)
{
    auto* note = add (60, 1.0, 1.0);
    const int edge = beatX (2.0) - 2;
    dragFromTo (*pianoRoll, edge, noteY (60), beatX (0.5), noteY (60));
    EXPECT_DOUBLE_EQ (note->getLengthBeats(), 0.25);
    dragFromTo (*pianoRoll, beatX (1.25) + 2, noteY (60), beatX (3.1), noteY (60));
    EXPECT_DOUBLE_EQ (note->getLengthBeats(), 2.0);

    pianoRoll->snapButton.triggerClick();
    pump (20);
    ASSERT_FALSE (pianoRoll->snapToGrid);
    dragFromTo (*pianoRoll, beatX (3.0) + 2, noteY (60), beatX (0.2), noteY (60));
    EXPECT_DOUBLE_EQ (note->getLengthBeats(), 0.03125);
}

TEST_F (PianoRollTest, AltDrawsANoteAndTheDragSetsItsLength)
{
    press (*pianoRoll, beatX (1.1), noteY (65), left (alt));
    ASSERT_EQ (notes().size(), 1);
    auto* note = notes()[0];
    EXPECT_DOUBLE_EQ (note->getStartBeat(), 1.0);
    EXPECT_EQ (note->getNoteNumber(), 65);
    EXPECT_EQ (note->getVelocity(), 100);
    EXPECT_DOUBLE_EQ (note->getLengthBeats(), 0.25);
    drag (*pianoRoll, beatX (2.0), noteY (65), left (alt));
    release (*pianoRoll, beatX (2.0), noteY (65), left (alt));
    EXPECT_DOUBLE_EQ (note->getLengthBeats(), 1.0);
    EXPECT_TRUE (pianoRoll->isSelected (note));
}

// A clip of 8 beats (4 s at 120 bpm) whose end lies inside the view at x 566: no gesture puts a note's
// start at or after it; a note starting inside and running past it is kept.
class PianoRollClipEndTest : public PianoRollTest
{
protected:
    PianoRollClipEndTest()
    {
        clip = midiClip (*track, 10.0, 4.0, "Short");
        pianoRoll->setMidiClip (clip);
        ActivityLog::getInstance().clear();
    }

    bool refusalLogged (int count)
    {
        return logged (ActivityLog::Warn, "PianoRoll",
                       juce::String (count) + " MIDI note(s) not placed: a note must start before the end of 'Short' (beat 8).");
    }
};

TEST_F (PianoRollClipEndTest, NoGestureStartsANoteAtOrAfterTheEnd)
{
    EXPECT_DOUBLE_EQ (pianoRoll->clipEndBeat (*clip), 8.0);

    // Drawing: Alt+press, double-click and "Insert Note Here" past the end (or snapping onto it) add nothing.
    press (*pianoRoll, beatX (7.9), noteY (60), left (alt));
    release (*pianoRoll, beatX (7.9), noteY (60), left (alt));
    pianoRoll->mouseDoubleClick (event (*pianoRoll, beatX (9.0), noteY (62), left(), 2));
    pianoRoll->handleContextMenuResult (4, 8.5, 64);
    EXPECT_EQ (notes().size(), 0);
    EXPECT_TRUE (refusalLogged (1));
    press (*pianoRoll, beatX (7.8), noteY (60), left (alt));
    release (*pianoRoll, beatX (7.8), noteY (60), left (alt));
    ASSERT_EQ (notes().size(), 1);
    EXPECT_DOUBLE_EQ (notes()[0]->getStartBeat(), 7.75) << "the last grid step inside the clip";
    notes()[0]->setStartAndLength (5.0, 0.5, nullptr);

    // Moving: the note stops on the last grid point before the end, with or without snap.
    auto* moved = notes()[0];
    dragFromTo (*pianoRoll, beatX (5.1), noteY (60), beatX (11.0), noteY (60));
    EXPECT_DOUBLE_EQ (moved->getStartBeat(), 7.75);
    pianoRoll->snapToGrid = false;
    dragFromTo (*pianoRoll, beatX (7.8), noteY (60), beatX (12.0), noteY (60));
    EXPECT_DOUBLE_EQ (moved->getStartBeat(), 8.0 - 0.03125);
    pianoRoll->snapToGrid = true;
    moved->setStartAndLength (6.0, 0.5, nullptr);

    // Ctrl+drag copy of a group: the latest copy starts before the end and the intervals hold.
    auto* second = add (62, 7.0);
    pianoRoll->selectedNotes = { moved, second };
    dragFromTo (*pianoRoll, beatX (6.1), noteY (60), beatX (10.1), noteY (60), left (ctrl));
    ASSERT_EQ (notes().size(), 4);
    EXPECT_DOUBLE_EQ (notes()[2]->getStartBeat(), 6.75);
    EXPECT_DOUBLE_EQ (notes()[3]->getStartBeat(), 7.75);

    // Paste at 7.5: the first note fits, the one a beat later is refused and said.
    pianoRoll->selectedNotes = { moved, second };
    pianoRoll->copySelectedNotes();
    ActivityLog::getInstance().clear();
    pianoRoll->pasteNotes (7.5);
    ASSERT_EQ (notes().size(), 5);
    EXPECT_DOUBLE_EQ (notes()[4]->getStartBeat(), 7.5);
    EXPECT_TRUE (refusalLogged (1));
    EXPECT_TRUE (logged (ActivityLog::Info, "PianoRoll", "Pasted 1 MIDI note(s)."));

    // Quantize to whole beats: 7.6 would round onto the end and takes the beat before it.
    auto* late = add (65, 7.6);
    pianoRoll->gridBeats = 1.0;
    pianoRoll->selectedNotes = { late };
    pianoRoll->quantizeNotes (true);
    EXPECT_DOUBLE_EQ (late->getStartBeat(), 7.0);

    // A note that starts inside may run past the end.
    pianoRoll->gridBeats = 0.25;
    auto* longNote = add (67, 6.0, 1.0);
    dragFromTo (*pianoRoll, beatX (7.0) - 2, noteY (67), beatX (10.0), noteY (67));
    EXPECT_DOUBLE_EQ (longNote->getLengthBeats(), 4.0);

    for (auto* note : notes())
        EXPECT_LT (note->getStartBeat(), 8.0) << note->getNoteNumber();
}

TEST_F (PianoRollClipEndTest, TheEndIsDrawnAsALineAcrossTheNoteArea)
{
    const auto image = pianoRoll->createComponentSnapshot (pianoRoll->getLocalBounds());
    const int x = beatX (8.0);
    for (const int y : { 60, 300, 630 })
    {
        EXPECT_EQ (image.getPixelAt (x, y).toDisplayString (false), "F43F5E") << y;
        EXPECT_LT (image.getPixelAt (x + 40, y).getBrightness(), image.getPixelAt (x - 40, y).getBrightness() + 1.0e-6)
            << "after the end the grid is dimmed";
    }
    EXPECT_NE (image.getPixelAt (x, 660).toDisplayString (false), "F43F5E") << "not in the velocity lane";
}

// What the piano roll shows inside the clip sounds: the notes placed at the end by each gesture are heard
// in the master export where they start.
TEST_F (PianoRollClipEndTest, EveryNoteInsideTheClipIsHeardInTheExport)
{
    // Drawn at the end and stretched past it; moved from beat 2 towards beat 11; one well inside.
    press (*pianoRoll, beatX (7.8), noteY (60), left (alt));
    drag (*pianoRoll, beatX (10.0), noteY (60), left (alt));
    release (*pianoRoll, beatX (10.0), noteY (60), left (alt));
    add (64, 2.0);
    dragFromTo (*pianoRoll, beatX (2.1), noteY (64), beatX (11.0), noteY (64));
    add (67, 4.0, 1.0);
    ASSERT_EQ (notes().size(), 3);

    DawEngine::ExportMasterOptions options;
    options.destinationPath = temp.file ("out/end.wav").getFullPathName();
    options.rangeMode = 2;
    options.rangeStart = 10.0;
    options.rangeEnd = 14.5;
    ASSERT_TRUE (daw->exportMaster (options));
    double rate = 0.0;
    const auto audio = readAudioFile (temp.file ("out/end.wav"), &rate);
    ASSERT_GT (audio.getNumSamples(), 0);
    const auto rmsOver = [&] (double from, double to)
    { return audio.getRMSLevel (0, (int) (from * rate), (int) ((to - from) * rate)); };

    for (auto* note : notes())
    {
        const auto start = note->getStartBeat() * 0.5; // seconds into the clip at 120 bpm
        ASSERT_LT (start, 4.0);
        const auto after = rmsOver (start + 0.01, juce::jmin (start + 0.1, 3.995));
        EXPECT_GT (after, 0.001f) << "note " << note->getNoteNumber() << " at beat " << note->getStartBeat();
        EXPECT_GT (after, 4.0f * rmsOver (start - 0.1, start - 0.01)) << "it starts where it is shown";
    }
}

TEST_F (PianoRollTest, DoubleClickAddsAndRemovesNotes)
{
    doubleClick (*pianoRoll, beatX (2.1), noteY (72));
    ASSERT_EQ (notes().size(), 1);
    EXPECT_DOUBLE_EQ (notes()[0]->getStartBeat(), 2.0);
    EXPECT_EQ (notes()[0]->getNoteNumber(), 72);
    EXPECT_TRUE (pianoRoll->isSelected (notes()[0]));

    doubleClick (*pianoRoll, beatX (2.1), noteY (72));
    EXPECT_EQ (notes().size(), 0);
    EXPECT_TRUE (pianoRoll->selectedNotes.isEmpty());

    doubleClick (*pianoRoll, beatX (2.1), 30);   // the ruler: nothing
    doubleClick (*pianoRoll, 20, noteY (72));    // the keyboard: nothing
    EXPECT_EQ (notes().size(), 0);
}

TEST_F (PianoRollTest, LassoNeedsFourPixelsAndSelectsWhatItTouches)
{
    auto* a = add (60, 1.0);
    auto* b = add (62, 2.0);
    auto* c = add (70, 4.0);

    // 3 px: a click, which moves the head instead.
    press (*pianoRoll, beatX (0.5), noteY (64));
    drag (*pianoRoll, beatX (0.5) + 3, noteY (64));
    EXPECT_FALSE (pianoRoll->lassoMoved);
    release (*pianoRoll, beatX (0.5) + 3, noteY (64));
    EXPECT_TRUE (daw->selectionHeadSet);

    daw->selectionHeadSet = false;
    press (*pianoRoll, beatX (0.5), noteY (64));
    drag (*pianoRoll, beatX (0.5) + 4, noteY (64));
    EXPECT_TRUE (pianoRoll->lassoMoved);
    drag (*pianoRoll, beatX (2.2), noteY (59));
    EXPECT_TRUE (pianoRoll->isSelected (a));
    EXPECT_TRUE (pianoRoll->isSelected (b));
    EXPECT_FALSE (pianoRoll->isSelected (c));
    release (*pianoRoll, beatX (2.2), noteY (59));
    EXPECT_FALSE (daw->selectionHeadSet) << "a lasso is no click";
    EXPECT_EQ (pianoRoll->selectedNotes.size(), 2);
}

TEST_F (PianoRollTest, KeysDeleteSelectAllAndLeaveSpaceAlone)
{
    add (60, 1.0);
    add (62, 2.0);
    EXPECT_FALSE (key (juce::KeyPress::spaceKey));
    EXPECT_TRUE (key ('a', ctrl));
    EXPECT_EQ (pianoRoll->selectedNotes.size(), 2);
    pianoRoll->selectedNotes.removeLast();
    EXPECT_TRUE (key (juce::KeyPress::deleteKey));
    ASSERT_EQ (notes().size(), 1);
    EXPECT_EQ (notes()[0]->getNoteNumber(), 62);
    EXPECT_FALSE (key (juce::KeyPress::deleteKey, shift));

    pianoRoll->setMidiClip (nullptr);
    EXPECT_FALSE (key ('a', ctrl)) << "no clip: keys are not used";
}

TEST_F (PianoRollTest, ContextMenuItemsAndHandlers)
{
    const auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        std::map<int, std::pair<juce::String, bool>> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
                items[it.getItem().itemID] = { it.getItem().text, it.getItem().isEnabled };
        return items;
    };

    add (60, 1.0);
    auto items = itemsOf (pianoRoll->buildContextMenu());
    ASSERT_EQ (items.size(), 7u);
    EXPECT_EQ (items[1].first, "Copy (Ctrl+C)");
    EXPECT_FALSE (items[1].second);
    EXPECT_FALSE (items[2].second) << "empty clipboard";
    EXPECT_FALSE (items[6].second) << "Quantize Selected needs a selection";
    EXPECT_TRUE (items[7].second);
    EXPECT_EQ (items[4].first, "Insert Note Here");

    pianoRoll->handleContextMenuResult (5, 0.0, 60);
    EXPECT_EQ (pianoRoll->selectedNotes.size(), 1);
    items = itemsOf (pianoRoll->buildContextMenu());
    EXPECT_TRUE (items[1].second);
    EXPECT_TRUE (items[6].second);

    pianoRoll->handleContextMenuResult (4, 3.1, 67);   // insert: snapped, the new selection
    ASSERT_EQ (notes().size(), 2);
    EXPECT_DOUBLE_EQ (notes()[1]->getStartBeat(), 3.0);
    EXPECT_EQ (notes()[1]->getNoteNumber(), 67);
    EXPECT_EQ (pianoRoll->selectedNotes.size(), 1);

    pianoRoll->handleContextMenuResult (1, 0.0, 60);
    pianoRoll->handleContextMenuResult (2, 5.0, 60);   // no head: at the press beat
    ASSERT_EQ (notes().size(), 3);
    EXPECT_DOUBLE_EQ (notes()[2]->getStartBeat(), 5.0);
    pianoRoll->handleContextMenuResult (3, 0.0, 60);
    EXPECT_EQ (notes().size(), 2);
}

TEST_F (PianoRollTest, ZoomStaysWithinItsRange)
{
    for (int i = 0; i < 20; ++i)
        pianoRoll->zoomInButton.triggerClick();
    pump (20);
    EXPECT_DOUBLE_EQ (pianoRoll->pixelsPerBeat, 220.0);
    const auto wheel = [this] (float delta, int mods)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = delta;
        pianoRoll->mouseWheelMove (event (*pianoRoll, 300, 300, juce::ModifierKeys (mods)), details);
    };
    wheel (-1.0f, 0);
    EXPECT_DOUBLE_EQ (pianoRoll->pixelsPerBeat, 220.0) << "without Ctrl the wheel does nothing";
    for (int i = 0; i < 40; ++i)
        wheel (-1.0f, ctrl);
    EXPECT_DOUBLE_EQ (pianoRoll->pixelsPerBeat, 24.0);
}

TEST_F (PianoRollTest, SnapshotShowsNotesByVelocityAndSelection)
{
    auto* loud = add (60, 1.0, 1.0, 127);
    add (64, 1.0, 1.0, 20);
    auto* picked = add (67, 2.5, 0.5, 100);
    pianoRoll->selectedNotes = { picked };
    daw->selectionHeadSet = true;
    daw->selectionHead = 3.0;                  // beat 6
    daw->edit->getTransport().setPosition (4.0);   // beat 8

    const auto image = pianoRoll->createComponentSnapshot (pianoRoll->getLocalBounds(), true, 1.0f);
    keepSnapshot (image, "TOLVAN_PIANO_ROLL_SNAPSHOT"); // set it to a file path to keep the picture

    const auto green = juce::Colour (0xff10b981);
    const auto body = [&] (float v) { return green.withBrightness (juce::jmin (1.0f, green.getBrightness() * (0.6f + 0.45f * v))); };
    EXPECT_TRUE (near (image.getPixelAt (beatX (1.5), noteY (60) + 2), body (1.0f)));
    EXPECT_TRUE (near (image.getPixelAt (beatX (1.5), noteY (64) + 2), body (20.0f / 127.0f)));
    EXPECT_TRUE (near (image.getPixelAt (beatX (2.75), noteY (67) + 2), juce::Colour (0xffff7a18)));
    EXPECT_GT (body (1.0f).getBrightness(), body (0.2f).getBrightness() + 0.2f);

    // Velocity stems end in a dot at H - trunc(48 v) - 4: cyan, orange for the selected note.
    EXPECT_TRUE (near (image.getPixelAt (beatX (1.0) + 2, 698 - 48 - 4), juce::Colour (0xff22d3ee), 8));
    EXPECT_TRUE (near (image.getPixelAt (beatX (1.0) + 2, 698 - 7 - 4), juce::Colour (0xff22d3ee), 8)) << "the quiet note's";
    EXPECT_TRUE (near (image.getPixelAt (beatX (2.5) + 2, 698 - 37 - 4), juce::Colour (0xffff7a18), 8));
    EXPECT_EQ (loud->getVelocity(), 127);

    // Keyboard: a white key and a black key; the grid's rows; the head and the playhead.
    EXPECT_TRUE (near (image.getPixelAt (30, noteY (60)), juce::Colour (0xffd8dee9)));
    EXPECT_TRUE (near (image.getPixelAt (30, noteY (61)), juce::Colour (0xff191c24)));
    EXPECT_TRUE (near (image.getPixelAt (beatX (6.0), 45), juce::Colour (0xfff59e0b)));
    EXPECT_TRUE (near (image.getPixelAt (beatX (8.0), 300), juce::Colour (0xff22d3ee)));

    // Without a clip: keyboard, grid and lane, but no notes, head or playhead.
    pianoRoll->setMidiClip (nullptr);
    const auto empty = pianoRoll->createComponentSnapshot (pianoRoll->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (near (empty.getPixelAt (30, noteY (60)), juce::Colour (0xffd8dee9)));
    EXPECT_TRUE (near (empty.getPixelAt (beatX (1.5) + 5, noteY (60) + 2), juce::Colour (0xff14171f)));
    EXPECT_FALSE (near (empty.getPixelAt (beatX (8.0), 300), juce::Colour (0xff22d3ee), 60));
    EXPECT_FALSE (near (empty.getPixelAt (beatX (6.0), 45), juce::Colour (0xfff59e0b), 60));
}

// The header row detaches the pane once dragged more than 14 px and out of the top-level window
// (off the desktop the component is its own top level, 1000 x 698 at the origin).
TEST_F (PianoRollTest, HeaderDragDetachesOnlyBeyondFourteenPixelsOutsideTheWindow)
{
    std::vector<juce::Point<int>> requests;
    pianoRoll->onDetachRequested = [&] (juce::Point<int> p) { requests.push_back (p); };

    press (*pianoRoll, 500, 10);
    drag (*pianoRoll, 500, -4);     // 14 px: not yet
    drag (*pianoRoll, 520, 300);    // far, but inside the window
    EXPECT_TRUE (requests.empty());
    drag (*pianoRoll, 500, -20);    // out of the window
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0], juce::Point<int> (500, -20));
    drag (*pianoRoll, 500, -40);
    EXPECT_EQ (requests.size(), 1u) << "once per gesture";
    release (*pianoRoll, 500, -40);
    EXPECT_TRUE (notes().isEmpty()) << "the header drag touched no note";
}
