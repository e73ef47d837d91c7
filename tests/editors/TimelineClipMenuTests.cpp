/*
 * Exercises the clip context menu through its two halves: `buildClipMenu` turns the state of a
 * clip, the engine and the timeline into a model of items with integer ids, and `handleMenuChoice`
 * carries out one id against such a model. Tests either compare the model as text or choose an id
 * and read the effect back from the clips, the engine, the hooks or the activity log. A model is a
 * snapshot, so state has to be set before it is built. Several tests use that on purpose by
 * keeping a model while the clip changes or is deleted.
 */
#include "tests/editors/TimelineTestSupport.h"

using namespace tolvan::test;

class TimelineClipMenuTest : public TimelineTest
{
protected:
    // Snapping is off in every test here. The quantize tests set `gridBeats` themselves and still
    // expect clips to move, so the quantize items must work without snapping.
    TimelineClipMenuTest() { timeline->snapEnabled = false; }


    // Builds the expected text of the stretch submenu: a heading, then one indented line per mode
    // with id 100 plus its index. With `tickedIndex` 0 the line for id 100 gets the tick; an index
    // outside the list ticks nothing. The names come from the engine, so the expectation follows
    // whatever modes it offers.
    static juce::StringArray stretchLines (int tickedIndex)
    {
        juce::StringArray lines { "> Time-Stretch Algorithm" };
        const auto names = DawEngine::getStretchModeNames();
        for (int i = 0; i < names.size(); ++i)
            lines.add ("  " + juce::String (100 + i) + " " + names[i] + (i == tickedIndex ? " [ticked]" : ""));
        return lines;
    }

    // Clicks every half second (120 bpm) over silence.
    WaveAudioClip* clicksClip (AudioTrack& track, double start, const juce::String& name = "Clicks")
    {
        // The clip name is also the file name, so two calls in one test need different names to
        // get separate files.
        const auto file = temp.file ("media/" + name + ".wav");
        // The output stream does not create missing folders, so the folder has to exist before the
        // writer is made.
        file.getParentDirectory().createDirectory();
        const double rate = 48000.0;
        juce::AudioBuffer<float> buffer (1, (int) (8 * rate));
        buffer.clear();
        // Writes 16 clicks 24000 samples apart, every fourth one louder (0.9 against 0.5). The
        // last starts at sample 360000 and ends 400 samples later, inside the 384000-sample
        // buffer. The exponential has faded to about 0.001 by the end of a click, so it stops
        // without a second audible edge.
        for (int k = 0; k < 16; ++k)
            for (int i = 0; i < 400; ++i)
                buffer.setSample (0, (int) (k * 0.5 * rate) + i, (k % 4 == 0 ? 0.9f : 0.5f) * std::exp (-i / 60.0f) * (i % 2 == 0 ? 1.0f : -1.0f));
        juce::WavAudioFormat wav;
        // The writer takes over the stream and deletes it, which is why the raw `new` has no
        // matching delete here.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        // Destroying the writer completes the WAV header and closes the file. This must come
        // before the clip is inserted, or the engine could read an unfinished file.
        writer.reset();
        return audio_engine::insertWaveClip (track, name, file, { { start, start + 8.0 }, 0.0 }).get();
    }

    // Builds a fresh model from the current state for each choice. Tests that need an outdated
    // model, or one whose clip is gone, keep their own and call `handleMenuChoice` directly. A
    // `warpMarker` of -1 means that the click was not on a marker.
    void choose (Clip& clip, int id, int warpMarker = -1)
    {
        timeline->handleMenuChoice (timeline->buildClipMenu (clip, warpMarker), id);
    }
};

//==============================================================================
TEST_F (TimelineClipMenuTest, ModelForEachClipKindAndState)
{
    auto* audio = audioTrack ("A");
    // The MIDI clip goes on its own track, but it can still be selected together with the audio
    // clips in the second case.
    auto* midi = midiTrack ("M");
    // This clip covers 1.0 to 3.0 seconds, so the head position of 2.0 set in the second case
    // falls inside it.
    auto* wave = waveClip (*audio, 1.0, 2.0, 0.0, "Loop");
    auto* other = waveClip (*audio, 4.0, 1.0, 0.0, "Other");
    auto* notes = midiClip (*midi, 1.0, 4.0);
    const auto names = DawEngine::getStretchModeNames();

    // One row of the table. `setUp` changes the shared engine and timeline just before the menu is
    // built, and nothing resets them between rows.
    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        Clip* clip;
        int warpMarker;
        juce::StringArray expected;
    };

    // Each line is an id and its text, with the shortcut and "(disabled)" appended where they
    // apply, and "--" for a separator. Split and Join are disabled because there is no head
    // position and no selection, item 42 because there are no warp markers, and item 23 because no
    // tempo is stored.
    juce::StringArray plainAudio { "8 Edit Audio...", "--", "20 Generate Audio...", "21 Cover Audio...",
                                   "38 Lego Layer Stem...", "27 SAM Audio...", "31 Convert Audio to MIDI...", "--",
                                   "28 Split clip... (Ctrl+E) (disabled)", "29 Join clips... (Ctrl+J) (disabled)",
                                   "40 Quantize Clip Start to Grid", "42 Quantize Warp Markers to Grid (disabled)",
                                   "44 Quantize / Swing Settings (Swing 0%, Strength 100%)...", "--",
                                   "22 Detect Clip Tempo", "23 Match Project to Clip Tempo (Detect Tempo First) (disabled)",
                                   "24 Auto First Downbeat Alignment (8-Bar Grid)",
                                   "25 Auto First Downbeat Alignment on Import/Gen", "--", "1 Cut (Ctrl+X)",
                                   "2 Copy (Ctrl+C)", "3 Duplicate (Ctrl+D)", "4 Delete Clip (Del)", "--",
                                   "5 Render in Place (Replace Clip)", "6 Render in Place (New Audio Track Below)", "--" };
    // Index 0 is the entry for a clip that is not stretched, so that one carries the tick.
    plainAudio.addArray (stretchLines (0));
    // There is no item 35 in this list: Reset Warp Markers is left out, not disabled, for a clip
    // with nothing to reset.
    plainAudio.addArray ({ "9 Add Grid Warp Marker (Alt+Click)", "> Auto-Detect Transients -> Warp Markers",
                           "  32 Low Sensitivity (Major Hits)", "  33 Medium Sensitivity (Balanced)",
                           "  34 High Sensitivity (Detailed)", "37 Show Fade Handles", "10 Reset Fade In / Out" });

    // Busy, a stored tempo, a stretched clip opened over marker 1, three clips selected with the head
    // inside the clip, automatic alignment on and the fade handles shown.
    juce::StringArray busyStretched { "8 Edit Audio...", "--", "20 Generate Audio... (AI Busy) (disabled)",
                                      "21 Cover Audio... (AI Busy) (disabled)", "38 Lego Layer Stem... (AI Busy) (disabled)",
                                      "27 SAM Audio... (AI Busy) (disabled)", "31 Convert Audio to MIDI...", "--",
                                      "28 Split clip... (Ctrl+E)", "29 Join clips... (Ctrl+J)",
                                      "41 Quantize This Warp Marker to Grid", "30 Delete Warp Marker",
                                      "40 Quantize Selected Clips to Grid", "42 Quantize Warp Markers to Grid",
                                      "44 Quantize / Swing Settings (Swing 37.5%, Strength 33.3333%)...", "--",
                                      "22 Re-Detect Clip Tempo (240.00 BPM)", "23 Match Project to Clip Tempo (240.00 BPM)...",
                                      "24 Auto First Downbeat Alignment (8-Bar Grid)",
                                      "25 Auto First Downbeat Alignment on Import/Gen [ticked]", "--", "1 Cut (Ctrl+X)",
                                      "2 Copy (Ctrl+C)", "3 Duplicate (Ctrl+D)", "4 Delete 3 Selected Clips (Del)", "--",
                                      "5 Render in Place (Replace Clip)", "6 Render in Place (New Audio Track Below)", "--" };
    // Looked up by name because the position in the list belongs to the engine.
    const auto soundtouch = names.indexOf ("SoundTouch (Better)");
    // Stops the test both when the mode is absent (-1) and when it is entry 0. The first would
    // give a bad index below, and the second would make this case tick the same line as the clip
    // at rest.
    ASSERT_GT (soundtouch, 0);
    busyStretched.addArray (stretchLines (soundtouch));
    busyStretched.addArray ({ "9 Add Grid Warp Marker (Alt+Click)", "> Auto-Detect Transients -> Warp Markers",
                              "  32 Low Sensitivity (Major Hits)", "  33 Medium Sensitivity (Balanced)",
                              "  34 High Sensitivity (Detailed)", "35 Reset Warp Markers", "37 Hide Fade Handles",
                              "10 Reset Fade In / Out" });

    // A MIDI clip gets no split, join, tempo, stretch, warp or fade items, and only the render
    // onto a new track. Its own items are 7, 26, 36 and 43.
    const juce::StringArray plainMidi { "7 Edit MIDI...", "--", "20 Generate Audio...", "21 Cover Audio...",
                                        "26 Vary / Spice MIDI...", "36 Export MIDI...", "--",
                                        "40 Quantize Clip Start to Grid", "43 Quantize MIDI Notes to Grid",
                                        "44 Quantize / Swing Settings (Swing 0%, Strength 100%)...", "--", "1 Cut (Ctrl+X)",
                                        "2 Copy (Ctrl+C)", "3 Duplicate (Ctrl+D)", "4 Delete Clip (Del)", "--",
                                        "6 Render in Place (New Audio Track Below)" };

    // The order of the rows matters: the second one changes shared state, and the third undoes
    // only the parts that a MIDI menu would show.
    const std::vector<Case> cases {
        { "an audio clip at rest", [] {}, wave, -1, plainAudio },
        { "a busy, stretched, selected audio clip over a marker",
          [&]
          {
              // Being busy disables the four AI items 20, 21, 38 and 27 and adds "(AI Busy)" to
              // their text. Convert Audio to MIDI stays enabled.
              timeline->isAiBusy = [] { return true; };
              daw->storeDetectedClipTempo (*wave, 240.0);
              daw->setClipStretchMode (*wave, names[soundtouch]);
              // Two markers are added so that marker index 1, which this row passes as the one
              // under the mouse, is sure to exist. That index brings up items 41 and 30.
              daw->addWarpMarker (*wave, 0.5, 0.5);
              daw->addWarpMarker (*wave, 1.0, 1.0);
              // Together these two values pin down the number format: 37.5 is shown without
              // trailing zeros, and 33.333333 is cut to four decimals as 33.3333.
              daw->swingPercent = 37.5;
              daw->quantizeStrengthPercent = 33.333333;
              daw->autoDownbeatAlign = true;
              daw->selectionHeadSet = true;
              daw->selectionHead = 2.0;
              // The selection mixes clip kinds on purpose: the delete item counts all three, the
              // MIDI clip included.
              timeline->selectedClipIds = { wave->itemID, other->itemID, notes->itemID };
              timeline->fadeHandleClipIds = { wave->itemID };
          },
          wave, 1, busyStretched },
        { "a MIDI clip at rest",
          [&]
          {
              // An unset hook has to count as not busy, so the AI items are enabled again.
              timeline->isAiBusy = nullptr;
              daw->swingPercent = 0.0;
              daw->quantizeStrengthPercent = 100.0;
              // Needed because a remaining selection would change the wording of the quantize and
              // delete items. The head position, downbeat flag and fade handles stay set, as a
              // MIDI menu has no items for them.
              timeline->selectedClipIds.clear();
          },
          notes, -1, plainMidi },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Must run before the menu is built, since the model takes its texts and enabled flags at
        // that moment.
        c.setUp();
        EXPECT_EQ (join (menuLines (timeline->buildClipMenu (*c.clip, c.warpMarker))), join (c.expected));
    }
}

TEST_F (TimelineClipMenuTest, SplitIsOfferedOnlyMoreThanTenMillisecondsInsideTheClip)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, 1.0, 2.0);
    daw->selectionHeadSet = true;
    // The clip covers 1.0 to 3.0. Heads at 1.01 and 2.99 are exactly 10 ms from an edge and are
    // refused, while 1.011 and 2.989 are one millisecond further in and accepted, so the limit
    // itself is excluded at both ends.
    for (const auto& [head, enabled] : { std::pair { 1.01, false }, { 1.011, true }, { 2.99, false }, { 2.989, true } })
    {
        daw->selectionHead = head;
        const auto menu = timeline->buildClipMenu (*clip, -1);
        // The item is looked up without a null check because Split stays in an audio clip's menu
        // even when it is disabled.
        EXPECT_EQ (menu.find (28)->enabled, enabled) << head;
    }
}

TEST_F (TimelineClipMenuTest, RightClickOpensTheMenuOfTheClipUnderTheMouse)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, 1.0, 1.0, 0.0, "Hit");
    // The clip was added straight to the track, so the timeline is told to catch up before the
    // click has to find it in row 0.
    timeline->tracksChanged();
    click (xAt (1.5), rowMiddle (0), right());
    // An assertion, because the lines below index the first menu.
    ASSERT_EQ (shownMenus.size(), 1u);
    EXPECT_EQ (shownMenus[0].subject, clip->itemID);
    EXPECT_EQ (shownMenus[0].kind, TimelineComponent::MenuModel::Kind::clip);
    EXPECT_EQ (shownMenus[0].items.front().text, "Edit Audio...");
}

//==============================================================================
TEST_F (TimelineClipMenuTest, AiAndEditorItemsCallTheirHooksWithTheClipAndItsTrack)
{
    auto* audio = audioTrack ("A");
    auto* midi = midiTrack ("M");
    auto* wave = waveClip (*audio, 1.0, 2.0);
    auto* notes = midiClip (*midi, 1.0, 4.0);

    // Nothing set: every item does nothing.
    for (int id : { 7, 8, 20, 21, 26, 27, 31, 36, 38, 44 })
    {
        // Also covers ids that belong to the other clip kind, such as 7 on the audio clip.
        choose (*wave, id);
        choose (*notes, id);
    }

    // One log for all hooks, so the final comparison checks the order, the track and the clip of
    // each call as well as which hooks ran.
    juce::StringArray calls;
    const auto name = [] (const Clip* c) { return c != nullptr ? c->getName() : juce::String ("none"); };
    timeline->onOpenAudioClip = [&] (WaveAudioClip* c) { calls.add ("audio " + name (c)); };
    timeline->onOpenMidiClip = [&] (MidiClip* c) { calls.add ("midi " + name (c)); };
    timeline->onGenerateAudio = [&] (AudioTrack* t, Clip* c) { calls.add ("generate " + t->getName() + " " + name (c)); };
    timeline->onCoverAudio = [&] (AudioTrack* t, Clip* c) { calls.add ("cover " + t->getName() + " " + name (c)); };
    timeline->onLegoLayer = [&] (AudioTrack* t, WaveAudioClip* c) { calls.add ("lego " + t->getName() + " " + name (c)); };
    timeline->onSamAudio = [&] (AudioTrack* t, WaveAudioClip* c) { calls.add ("sam " + t->getName() + " " + name (c)); };
    timeline->onConvertAudioToMidi = [&] (AudioTrack* t, WaveAudioClip* c) { calls.add ("convert " + t->getName() + " " + name (c)); };
    timeline->onVaryMidi = [&] (AudioTrack* t, MidiClip* c) { calls.add ("vary " + t->getName() + " " + name (c)); };
    timeline->onExportMidiClip = [&] (MidiClip* c) { calls.add ("export " + name (c)); };

    // The first six ids apply to an audio clip and the last three to MIDI only. The loop for the
    // MIDI clip is arranged the same way with five and four, so 18 choices must give exactly 11
    // calls.
    for (int id : { 8, 20, 21, 38, 27, 31, 7, 26, 36 })
        choose (*wave, id);
    for (int id : { 7, 20, 21, 26, 36, 8, 38, 27, 31 })
        choose (*notes, id);

    EXPECT_EQ (calls.joinIntoString (" | "),
               "audio Clip | generate A Clip | cover A Clip | lego A Clip | sam A Clip | convert A Clip | "
               "midi Notes | generate M Notes | cover M Notes | vary M Notes | export Notes")
        << "items of the other clip kind do nothing";
}

TEST_F (TimelineClipMenuTest, SwingSettingsOpenWithTheCurrentValuesAndStoreClampedAnswers)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, 1.0, 1.0);
    daw->swingPercent = 20.0;
    daw->quantizeStrengthPercent = 80.0;
    // Keeps the answer callback after the hook has returned, so the test can reply as the dialog
    // would, at a time of its choosing.
    std::function<void (double, double)> apply;
    double shownSwing = -1.0, shownStrength = -1.0;
    juce::Component* parent = nullptr;
    timeline->onShowSwingQuantizeSettings = [&] (double swing, double strength, juce::Component* p, std::function<void (double, double)> a)
    {
        shownSwing = swing;
        shownStrength = strength;
        parent = p;
        apply = std::move (a);
    };
    int edits = 0;
    timeline->onEditChanged = [&] { ++edits; };

    const auto menu = timeline->buildClipMenu (*clip, -1);
    // The model has to be built first, because building needs a live clip. Handling item 44
    // afterwards shows that it does not look the clip up.
    daw->deleteClip (*clip);
    timeline->handleMenuChoice (menu, 44);
    ASSERT_TRUE (apply != nullptr) << "the dialog needs no clip";
    EXPECT_EQ (shownSwing, 20.0);
    EXPECT_EQ (shownStrength, 80.0);
    EXPECT_EQ (parent, timeline.get());

    // Both values are out of range: 150 becomes 100 and -5 becomes 0. One answer reports one edit
    // even though it stores two values.
    apply (150.0, -5.0);
    EXPECT_EQ (daw->swingPercent, 100.0);
    EXPECT_EQ (daw->quantizeStrengthPercent, 0.0);
    EXPECT_EQ (edits, 1);

    // A dialog answered after its timeline is gone changes nothing.
    auto other = std::make_unique<TimelineComponent> (*daw);
    // The copied hook writes to the same locals, so `apply` now holds the callback made by `other`
    // in place of the earlier one.
    other->onShowSwingQuantizeSettings = timeline->onShowSwingQuantizeSettings;
    auto* clip2 = waveClip (*track, 3.0, 1.0);
    other->handleMenuChoice (other->buildClipMenu (*clip2, -1), 44);
    // The timeline must be destroyed before the answer arrives. Had the callback still been
    // applied, the swing would read 10 instead of 100 below.
    other.reset();
    apply (10.0, 10.0);
    EXPECT_EQ (daw->swingPercent, 100.0);
}

//==============================================================================
TEST_F (TimelineClipMenuTest, QuantizeClipStartsMovesTheSelectionOnlyWhenTheClickedClipBelongsToIt)
{
    auto* track = audioTrack();
    // The four starts lie 0.1 s after beats 2, 4, 6 and 10. Those are even grid points, which
    // swing does not shift, so the clips should land on 1.0, 2.0, 3.0 and 5.0 whatever the swing.
    auto* a = waveClip (*track, 1.1, 0.5, 0.0, "A");
    auto* b = waveClip (*track, 2.1, 0.5, 0.0, "B");
    auto* c = waveClip (*track, 3.1, 0.5, 0.0, "C");
    auto* d = waveClip (*track, 5.1, 0.5, 0.0, "D");
    timeline->gridBeats = 1.0; // half a second at 120 bpm
    daw->swingPercent = 37.5;

    // `d` is left out of the selection, so choosing the item on it must move `d` alone.
    timeline->selectedClipIds = { a->itemID, b->itemID, c->itemID };
    const auto menu = timeline->buildClipMenu (*d, -1);
    EXPECT_EQ (menu.find (40)->text, "Quantize Selected Clips to Grid");
    timeline->handleMenuChoice (menu, 40);
    EXPECT_NEAR (d->getPosition().getStart(), 5.0, 1e-9);
    EXPECT_NEAR (d->getPosition().getLength(), 0.5, 1e-9);
    EXPECT_NEAR (a->getPosition().getStart(), 1.1, 1e-9) << "the unclicked selection stays";
    EXPECT_TRUE (logged (ActivityLog::Info, "Quantize", "Quantized 1 clip(s) to grid (Swing 37.5%, Strength 100%)"));

    // `b` belongs to the selection, so `a` and `c` move with it and the log counts three.
    choose (*b, 40);
    for (auto* clip : { a, b, c })
        EXPECT_NEAR (std::fmod (clip->getPosition().getStart(), 0.5), 0.0, 1e-9);
    EXPECT_TRUE (logged (ActivityLog::Info, "Quantize", "Quantized 3 clip(s) to grid (Swing 37.5%, Strength 100%)"));

    // Leaves only the entries of the repeated pass to be matched.
    ActivityLog::getInstance().clear();
    choose (*b, 40);
    EXPECT_TRUE (logged (ActivityLog::Info, "Quantize", "Quantized 0 clip(s) to grid (Swing 37.5%, Strength 100%)"))
        << "clips already on the grid are not counted";
}

TEST_F (TimelineClipMenuTest, QuantizeClipStartNeverGoesBelowZero)
{
    auto* track = audioTrack();
    // At 120 bpm, 0.2 s is beat 0.4, which is closest to the grid point at 0.
    auto* clip = waveClip (*track, 0.2, 0.5);
    timeline->gridBeats = 1.0;
    daw->swingPercent = 100.0; // pushes odd grid points late; the first point stays at 0
    choose (*clip, 40);
    EXPECT_GE (clip->getPosition().getStart(), 0.0);
}

TEST_F (TimelineClipMenuTest, QuantizeNotesAndWarpMarkers)
{
    auto* midi = midiTrack();
    auto* notes = midiClip (*midi, 0.0, 4.0);
    // Note times are in beats, so with a grid of one beat 0.1 rounds to 0. The null argument means
    // that no undo manager is used.
    notes->getSequence().getNotes()[0]->setStartAndLength (0.1, 1.0, nullptr);
    timeline->gridBeats = 1.0;
    choose (*notes, 43);
    EXPECT_NEAR (notes->getSequence().getNotes()[0]->getStartBeat(), 0.0, 1e-9);

    auto* audio = audioTrack();
    auto* wave = waveClip (*audio, 0.0, 4.0);
    // Index 0 is the start marker, so the added one is index 1 in everything below. The clip is 4
    // s long, which puts the middle at 2.0.
    choose (*wave, 9);
    ASSERT_EQ (DawEngine::getWarpMarkerTimes (*wave).size(), 2u) << "the start marker and one in the middle";
    EXPECT_NEAR (DawEngine::getWarpMarkerTimes (*wave)[1].first, 2.0, 1e-3);

    // Moving changes the second time of the pair, so that is the one checked after quantizing.
    // With a grid of 0.5 s, 2.1 goes back to 2.0.
    daw->moveWarpMarker (*wave, 1, 2.1, true);
    choose (*wave, 41, 1);
    EXPECT_NEAR (DawEngine::getWarpMarkerTimes (*wave)[1].second, 2.0, 1e-6);

    daw->moveWarpMarker (*wave, 1, 2.2, true);
    // Item 42 handles the markers of the clip as a whole, so it needs no marker index.
    choose (*wave, 42);
    EXPECT_NEAR (DawEngine::getWarpMarkerTimes (*wave)[1].second, 2.0, 1e-6);

    choose (*wave, 30, -1);
    EXPECT_EQ (DawEngine::getWarpMarkerTimes (*wave).size(), 2u) << "without a marker index nothing is deleted";
    choose (*wave, 30, 1);
    EXPECT_EQ (DawEngine::getWarpMarkerTimes (*wave).size(), 1u);

    choose (*wave, 9);
    ASSERT_EQ (DawEngine::getWarpMarkerTimes (*wave).size(), 2u);
    choose (*wave, 35);
    EXPECT_LE (DawEngine::getWarpMarkerTimes (*wave).size(), 1u) << "only the start marker may remain";
}

TEST_F (TimelineClipMenuTest, StretchModesAreChosenByTheNameTheMenuShowed)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, 0.0, 2.0);
    // This one model serves all the choices below. Its ticks go stale after the first, which must
    // not affect how an id is turned into a mode.
    const auto menu = timeline->buildClipMenu (*clip, -1);
    const auto names = DawEngine::getStretchModeNames();
    ASSERT_GE (names.size(), 2);

    // Starts at 1 because entry 0 switches stretching off and is checked separately after the
    // loop.
    for (int i = 1; i < names.size(); ++i)
    {
        timeline->handleMenuChoice (menu, 100 + i);
        EXPECT_EQ (clip->getTimeStretchMode(), *audio_engine::StretchModes::findModeByName (names[i]));
        // Choosing a mode also has to turn warping on for the clip.
        EXPECT_TRUE (clip->getWarpTime());
        // Ticks are fixed when a model is built, so a new one is needed to see the change.
        const auto shown = timeline->buildClipMenu (*clip, -1);
        EXPECT_TRUE (shown.find (100 + i)->ticked);
        EXPECT_FALSE (shown.find (100)->ticked);
        EXPECT_NE (shown.find (35), nullptr) << "a stretched clip offers Reset Warp Markers";
    }
    timeline->handleMenuChoice (menu, 100);
    EXPECT_EQ (clip->getTimeStretchMode(), audio_engine::StretchModes::disabled);
    EXPECT_EQ (timeline->buildClipMenu (*clip, -1).find (35), nullptr);

    // The last valid id is 100 plus the size minus 1, so this is the first one past the end.
    timeline->handleMenuChoice (menu, 100 + names.size());
    EXPECT_EQ (clip->getTimeStretchMode(), audio_engine::StretchModes::disabled) << "an id past the list does nothing";
}

TEST_F (TimelineClipMenuTest, TransientDetectionUsesTheChosenSensitivity)
{
    auto* track = audioTrack();
    auto* clip = clicksClip (*track, 0.0);

    std::map<int, size_t> found;
    for (int id : { 32, 33, 34 })
    {
        // Clears the markers of the previous pass, so each count comes from one sensitivity alone.
        daw->resetWarpMarkers (*clip);
        choose (*clip, id);
        found[id] = DawEngine::getWarpMarkerTimes (*clip).size();
    }
    // The recording has four louder clicks, which gives the floor for the lowest setting. The
    // other checks allow equal counts, because a higher sensitivity must not find fewer but need
    // not find more.
    EXPECT_GE (found[32], 4u);
    EXPECT_LE (found[32], found[33]);
    EXPECT_LE (found[33], found[34]);
}

//==============================================================================
TEST_F (TimelineClipMenuTest, TempoDetectionAndMatchingTheProjectTempo)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, 0.0, 4.0);
    // Stores a tempo directly, so the dialog can be tested without running detection. Half and
    // double of 240 give the 120.00 and 480.00 on the buttons.
    daw->storeDetectedClipTempo (*clip, 240.0);
    double reported = 0.0;
    timeline->onProjectTempoChanged = [&] (double bpm) { reported = bpm; };

    choose (*clip, 23);
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Match Project to Clip Tempo");
    juce::StringArray buttons;
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            buttons.add (button->getButtonText());
    EXPECT_EQ (buttons.joinIntoString (" | "), "Match 240.00 BPM | Half-Time (120.00) | Double-Time (480.00) | Cancel");
    // Result 2 is the half-time button, which gives 240 / 2 = 120.
    alert->exitModalState (2);
    // The result of a modal window arrives later through the message loop, so the test has to keep
    // that running. It waits for the hook and not for the engine tempo, as the project already
    // runs at 120.
    ASSERT_TRUE (runUntil ([&] { return reported != 0.0; }));
    EXPECT_DOUBLE_EQ (reported, 120.0);
    EXPECT_DOUBLE_EQ (daw->getBpm(), 120.0);

    // Goes through the result codes without a dialog: 3 doubles 70 to 140, 1 takes 70 as it is,
    // and 0 is Cancel.
    timeline->applyMatchedTempo (70.0, 3);
    EXPECT_DOUBLE_EQ (daw->getBpm(), 140.0);
    timeline->applyMatchedTempo (70.0, 1);
    EXPECT_DOUBLE_EQ (daw->getBpm(), 70.0);
    timeline->applyMatchedTempo (70.0, 0);
    EXPECT_DOUBLE_EQ (daw->getBpm(), 70.0) << "Cancel changes nothing";
    EXPECT_EQ (clip->getTimeStretchMode(), audio_engine::StretchModes::disabled) << "the audio is not stretched";

    auto* fresh = clicksClip (*track, 10.0, "Fresh");
    EXPECT_EQ (timeline->showMatchTempoDialog (*fresh), nullptr) << "no tempo, no alert";
    choose (*fresh, 22);
    ASSERT_TRUE (daw->hasDetectedClipTempo (fresh));
    const auto tempo = daw->getDetectedClipTempo (fresh);
    // Clicks 0.5 s apart mean 60 / 0.5 = 120 bpm. The project is at 70 by now, so a detector that
    // merely returned the project tempo would fail.
    EXPECT_NEAR (tempo, 120.0, 1.0);
    EXPECT_EQ (timeline->buildClipMenu (*fresh, -1).find (22)->text, "Re-Detect Clip Tempo (" + juce::String (tempo, 2) + " BPM)");

    // The outcome is read from the log entry that names the clip, so no particular shift is
    // required.
    choose (*fresh, 24);
    bool aligned = false;
    for (const auto& e : ActivityLog::getInstance().getEntries())
        aligned = aligned || (e.category == "Align" && e.message.contains ("'Fresh'"));
    EXPECT_TRUE (aligned) << "the downbeat alignment ran on the clip";

    EXPECT_FALSE (daw->autoDownbeatAlign);
    choose (*fresh, 25);
    EXPECT_TRUE (daw->autoDownbeatAlign);
    EXPECT_TRUE (timeline->buildClipMenu (*fresh, -1).find (25)->ticked);
}

//==============================================================================
TEST_F (TimelineClipMenuTest, ClipboardDeleteRenderAndFades)
{
    auto* track = audioTrack ("A");
    auto* one = waveClip (*track, 1.0, 1.0, 0.0, "One");
    auto* two = waveClip (*track, 3.0, 1.0, 0.0, "Two");
    auto* three = waveClip (*track, 5.0, 1.0, 0.0, "Three");
    int tracksChanged = 0;
    timeline->onTracksChanged = [&] { ++tracksChanged; };

    choose (*one, 2);
    EXPECT_TRUE (daw->clipClipboard.isValid());
    choose (*one, 3);
    ASSERT_EQ (track->getClips().size(), 4);
    // The duplicate has the same name as its source, so only the id can show that the selection
    // moved to the new clip.
    EXPECT_NE (timeline->selectedClipId, one->itemID);
    EXPECT_EQ (daw->findClipById (timeline->selectedClipId)->getName(), "One");

    // Delete on an unselected clip while two others are selected removes all three.
    auto* copy = daw->findClipById (timeline->selectedClipId);
    timeline->selectedClipIds = { two->itemID, copy->itemID };
    choose (*three, 4);
    ASSERT_EQ (track->getClips().size(), 1);
    EXPECT_EQ (track->getClips()[0].get(), one);

    choose (*one, 1);
    EXPECT_EQ (track->getClips().size(), 0);
    EXPECT_TRUE (timeline->selectedClipIds.empty());

    // The earlier clips are all gone by now, so the rest of the test starts from an empty track.
    auto* wave = waveClip (*track, 1.0, 1.0, 0.0, "Wave");
    wave->setFadeIn (0.2);
    wave->setFadeOut (0.3);
    choose (*wave, 10);
    EXPECT_EQ (wave->getFadeIn(), 0.0);
    EXPECT_EQ (wave->getFadeOut(), 0.0);

    auto* other = waveClip (*track, 4.0, 1.0, 0.0, "Other");
    // With both clips selected, item 37 shows the handles of both, and choosing it again hides
    // both.
    timeline->selectedClipIds = { wave->itemID, other->itemID };
    choose (*wave, 37);
    EXPECT_EQ (timeline->fadeHandleClipIds, (std::set<audio_engine::EditItemID> { wave->itemID, other->itemID }))
        << "the selection follows the clicked clip";
    choose (*wave, 37);
    EXPECT_TRUE (timeline->fadeHandleClipIds.empty());

    const auto tracksBefore = timeline->getAudioTracks().size();
    // Item 6 leaves the source clip in place, which is why `wave` can still be used for the render
    // below.
    choose (*wave, 6);
    EXPECT_EQ (timeline->getAudioTracks().size(), tracksBefore + 1) << "rendered onto a new track";
    // The count is still 1 because copy, duplicate, delete and cut did not fire the hook; only the
    // two renders do.
    EXPECT_EQ (tracksChanged, 1);
    const auto waveId = wave->itemID;   // the clip is gone after the render in place
    choose (*wave, 5);
    EXPECT_EQ (daw->findClipById (waveId), nullptr) << "the rendered clip replaces it";
    // The selection must point to the new clip, as the old id no longer leads anywhere.
    EXPECT_NE (daw->findClipById (timeline->selectedClipId), nullptr);
    EXPECT_EQ (tracksChanged, 2);
}

TEST_F (TimelineClipMenuTest, SplitAndJoinOpenTheirDialogsForTheClip)
{
    auto* track = audioTrack();
    auto* one = waveClip (*track, 1.0, 2.0, 0.0, "One");
    auto* two = waveClip (*track, 4.0, 1.0, 0.0, "Two");
    daw->selectionHeadSet = true;
    // The head is at the middle of "One", which covers 1.0 to 3.0, so Split is enabled.
    daw->selectionHead = 2.0;

    choose (*one, 28);
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Split Audio Clip");
    alert->exitModalState (1);
    // The split happens once the dialog result has been delivered, so the clip count is polled.
    // One of the two clips is cut in two, which makes three.
    ASSERT_TRUE (runUntil ([&] { return track->getClips().size() == 3; }));

    // Uses `one` after the split, which relies on the original clip surviving as one of the two
    // parts.
    timeline->selectedClipIds = { one->itemID, two->itemID };
    choose (*one, 29);
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Join Audio Clips");
    // Joining two of the three clips leaves two.
    alert->exitModalState (2);
    ASSERT_TRUE (runUntil ([&] { return track->getClips().size() == 2; }));
}

TEST_F (TimelineClipMenuTest, AChoiceForAClipThatVanishedDoesNothingAndSaysSo)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, 1.0, 1.0, 0.0, "Gone");
    auto* keep = waveClip (*track, 3.0, 1.0, 0.0, "Kept");
    int opened = 0;
    timeline->onOpenAudioClip = [&] (WaveAudioClip*) { ++opened; };

    // The model keeps the clip's id and name, which lets the warning say 'Gone' after the clip
    // itself has been deleted.
    const auto menu = timeline->buildClipMenu (*clip, -1);
    daw->deleteClip (*clip);
    // Covers opening, delete, cut, duplicate, render and a stretch mode. None of them may fall
    // back to the clip that is left.
    for (int id : { 8, 4, 1, 3, 5, 101 })
        timeline->handleMenuChoice (menu, id);
    EXPECT_EQ (opened, 0);
    EXPECT_EQ (track->getClips().size(), 1);
    EXPECT_EQ (track->getClips()[0].get(), keep);
    EXPECT_TRUE (logged (ActivityLog::Warn, "Timeline", "Menu choice ignored: clip 'Gone' no longer exists."));
    // JUCE menus report 0 when they are dismissed without a choice, so this has to pass quietly
    // even for a clip that is gone.
    timeline->handleMenuChoice (menu, 0);
}
