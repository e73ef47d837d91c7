/*
 * These tests drive clips through the fixture's engine and edit: they write small wav files,
 * insert clips on a track, change them and read the results back from getters or straight from the
 * state tree. They cover how a clip is split, how fades are shaped and limited, how a source path
 * is stored and found again, how warp markers bend time, and how a MIDI list edits its notes.
 * Within a test the steps build on each other, so later numbers depend on earlier calls. The fade
 * curve and source reference tests need no engine.
 */
#include "AudioEngineTestSupport.h"

namespace audio_engine::test
{
// Cutting divides the timeline range and moves only the right part's offset. With start 2.0, end
// 6.0 and offset 0.5, a cut at 3.5 leaves 1.5 seconds on the left, and the right part reads its
// source from 0.5 + 1.5 = 2.0.
TEST_F (EngineTest, SplitKeepsTheLeftPartAndReturnsTheRightWithItsOffset)
{
    auto wav = writeWav ("a.wav", 4.0);
    auto* track = addAudioTrack();
    auto audio = insertWaveClip (*track, "take", wav, { { 2.0, 6.0 }, 0.5 });
    audio->setFadeIn (0.3);
    audio->setFadeOut (0.4);
    audio->setGainDB (-3.0f);
    // Despite its name this leaves the two end markers in place, so the clip has warp data that
    // the right part must also have after the split.
    audio->getWarpTimeManager().removeAllMarkers();

    // A cut at either edge or beyond the end returns null. The clip must also stay as it was, or
    // the numbers checked after the real split would be off.
    EXPECT_EQ (split (*audio, 2.0), nullptr);
    EXPECT_EQ (split (*audio, 6.0), nullptr);
    EXPECT_EQ (split (*audio, 7.0), nullptr);

    // The pointer returned by split is a temporary that ends with this statement, so the raw
    // pointer relies on the new clip being kept alive by its track.
    auto right = dynamic_cast<AudioClipBase*> (split (*audio, 3.5).get());
    ASSERT_NE (right, nullptr);
    EXPECT_NE (right->itemID, audio->itemID);
    EXPECT_EQ (right->getName(), "take");
    EXPECT_EQ (audio->getPosition().getStart(), 2.0);
    EXPECT_EQ (audio->getPosition().getLength(), 1.5);
    EXPECT_EQ (audio->getPosition().getOffset(), 0.5);
    // A fade belongs to an outer edge: the left part keeps the fade in, the right part takes the
    // fade out, and both sides of the cut get 0.
    EXPECT_EQ (audio->getFadeOut(), 0.0);
    EXPECT_EQ (audio->getFadeIn(), 0.3);
    EXPECT_EQ (right->getPosition().getStart(), 3.5);
    EXPECT_EQ (right->getPosition().getEnd(), 6.0);
    EXPECT_EQ (right->getPosition().getOffset(), 2.0);
    EXPECT_EQ (right->getFadeIn(), 0.0);
    EXPECT_EQ (right->getFadeOut(), 0.4);
    EXPECT_FLOAT_EQ (right->getGainDB(), -3.0f);
    EXPECT_EQ (right->getWarpTimeManager().getMarkers().size(), 2);
    EXPECT_EQ (right->getTrack(), track);

    auto midi = track->insertMIDIClip ("notes", { 1.0, 5.0 });
    // The offset of 0.25 puts the list's start at 1.0 - 0.25 = 0.75 on the timeline. After the cut
    // at 2.0 the right part has offset 0.25 + 1.0 = 1.25, and 2.0 - 1.25 is again 0.75.
    midi->setPosition ({ { 1.0, 5.0 }, 0.25 });
    midi->getSequence().addNote (60, 0.0, 1.0, 100, 0, nullptr);
    midi->getSequence().addNote (64, 4.0, 2.0, 90, 0, nullptr);
    auto midiRight = dynamic_cast<MidiClip*> (split (*midi, 2.0).get());
    ASSERT_NE (midiRight, nullptr);
    EXPECT_EQ (midi->getPosition().getLength(), 1.0);
    EXPECT_EQ (midiRight->getPosition().getOffset(), 1.25);
    // Both parts keep the note list's start, so every note stays where it sounded.
    EXPECT_EQ (midiRight->getPosition().getStart() - midiRight->getPosition().getOffset(),
               midi->getPosition().getStart() - midi->getPosition().getOffset());
    // The note list is duplicated whole, not divided: the right part still holds the note at beat
    // 0, although that starts before its own range.
    EXPECT_EQ (midiRight->getSequence().getNotes().size(), 2);
}

TEST (FadeCurveTest, ShapesMatchTheTimeline)
{
    struct Case { int type; double x, expected; };
    const Case cases[] = {
        { 1, 0.25, 0.25 }, { 2, 0.25, 0.5 }, { 3, 0.5, 0.25 }, { 4, 0.5, 0.5 }, { 4, 0.25, 0.15625 },
        { 1, 1.5, 1.0 }, { 3, -1.0, 0.0 }, { 2, 1.0, 1.0 },
    };
    for (auto& c : cases)
        EXPECT_DOUBLE_EQ (fadeCurveGain (c.type, c.x), c.expected) << "type " << c.type << " x " << c.x;
}

// The clips overlap in a chain: the first and second share 3.0 to 4.0, the second and third share
// 5.5 to 6.0. Those lengths, 1.0 and 0.5, are the crossfades expected below.
TEST_F (EngineTest, EffectiveFadesCrossfadeOverlapsAndShrinkProportionally)
{
    auto wav = writeWav ("a.wav", 10.0);
    auto* track = addAudioTrack();
    auto first = insertWaveClip (*track, "1", wav, { { 0.0, 4.0 }, 0.0 });
    auto second = insertWaveClip (*track, "2", wav, { { 3.0, 6.0 }, 0.0 });
    auto third = insertWaveClip (*track, "3", wav, { { 5.5, 8.0 }, 0.0 });

    second->setFadeIn (0.2);
    second->setFadeOut (0.1);
    EXPECT_EQ (second->getFadeIn(), 0.2);   // auto-crossfade off: stored values
    second->setAutoCrossfade (true);
    EXPECT_DOUBLE_EQ (second->getFadeIn(), 1.0);    // overlap with the previous clip
    EXPECT_DOUBLE_EQ (second->getFadeOut(), 0.5);   // overlap with the next one

    // A crossfaded edge without a neighbour falls back to the stored fade, while the other edge
    // still follows the overlap.
    first->setAutoCrossfade (true);
    first->setFadeIn (0.25);
    EXPECT_EQ (first->getFadeIn(), 0.25);   // nothing before it
    EXPECT_DOUBLE_EQ (first->getFadeOut(), 1.0);

    // This clip has auto-crossfade off, so its overlap with the second plays no part. The factor
    // is 2.5 / 5 = 0.5, which keeps the ratio of the two fades.
    third->setFadeIn (2.0);
    third->setFadeOut (3.0);   // sum 5 > length 2.5: both halved
    EXPECT_DOUBLE_EQ (third->getFadeIn(), 1.0);
    EXPECT_DOUBLE_EQ (third->getFadeOut(), 1.5);

    third->setFadeIn (-1.0);
    // The property is read directly because the getter also limits fades to the clip's length;
    // this shows that the negative value was already raised to 0 when stored.
    EXPECT_EQ ((double) third->state["fadeIn"], 0.0);
}

// Insertion returns null both for a file that exists but holds no audio and for one that does not
// exist.
TEST_F (EngineTest, InsertWaveClipNeedsReadableAudioAndWritesSourceReferences)
{
    auto* track = addAudioTrack();
    auto notAudio = temp.file ("notes.wav");
    notAudio.replaceWithText ("not audio");
    EXPECT_EQ (insertWaveClip (*track, "x", notAudio, { { 0, 1 }, 0 }), nullptr);
    EXPECT_EQ (insertWaveClip (*track, "x", temp.file ("missing.wav"), { { 0, 1 }, 0 }), nullptr);

    // 8 beats at 120 bpm last 4 seconds, which agrees with the file's length. The loop data must
    // be readable from the clip, yet must not switch on looping, auto tempo or stretching.
    juce::StringPairArray acid;
    acid.set (juce::WavAudioFormat::acidBeats, "8");
    acid.set (juce::WavAudioFormat::acidTempo, "120");
    acid.set (juce::WavAudioFormat::acidRootSet, "1");
    acid.set (juce::WavAudioFormat::acidRootNote, "60");
    acid.set (juce::WavAudioFormat::acidOneShot, "0");
    acid.set (juce::WavAudioFormat::acidDiskBased, "1");
    acid.set (juce::WavAudioFormat::acidStretch, "1");
    acid.set (juce::WavAudioFormat::acidDenominator, "4");
    acid.set (juce::WavAudioFormat::acidNumerator, "4");
    auto inside = writeWav ("Audio/loop.wav", 4.0, 48000.0, acid);
    auto clip = insertWaveClip (*track, "loop", inside, { { 1.0, 3.0 }, 0.0 });
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->state["source"].toString(), "Audio/loop.wav");
    EXPECT_FALSE (clip->isLooping());
    EXPECT_EQ (clip->getTimeStretchMode(), 0);
    EXPECT_FALSE (clip->getAutoTempo());
    EXPECT_EQ (clip->getSpeedRatio(), 1.0);
    EXPECT_DOUBLE_EQ (clip->getSourceLength(), 4.0);
    EXPECT_TRUE (clip->getLoopInfo().isUsable());
    EXPECT_EQ (clip->getLoopInfo().numBeats, 8);
    EXPECT_EQ (clip->getLoopInfo().bpm, 120.0);

    // A second temporary folder lies outside the edit's own, so no relative path is expected and
    // the full path must be stored.
    tolvan::test::TempFolder elsewhere;
    auto outsideFile = elsewhere.file ("far.wav");
    writeWav ("far.wav", 1.0).copyFileTo (outsideFile);
    auto far = insertWaveClip (*track, "far", outsideFile, { { 5.0, 6.0 }, 0.0 }, false);
    EXPECT_EQ (far->state["source"].toString(), outsideFile.getFullPathName());
    EXPECT_EQ (far->getCurrentSourceFile(), outsideFile);

    // With true as the last argument the new clip clears what it overlaps: "loop" on 2.5 to 3.0
    // and "far" on 5.0 to 5.5. Both go entirely; neither is trimmed.
    auto replacing = insertWaveClip (*track, "r", inside, { { 2.5, 5.5 }, 0.0 }, true);
    ASSERT_EQ (track->getClips().size(), 1);
    EXPECT_EQ (track->getClips()[0], replacing.get());
}

TEST (SourceFileReferenceTest, FormsResolveAsDocumented)
{
    auto editFile = juce::File ("/projects/song/song.tolvanedit");
    EXPECT_EQ (SourceFileReference::create (editFile, juce::File ("/projects/song/Audio/a.wav")), "Audio/a.wav");
    EXPECT_EQ (SourceFileReference::create (editFile, juce::File ("/other/b.wav")), "/other/b.wav");
    // This file name has the same shape as "1a2b_3c4d", which resolve refuses below. The leading
    // "./" marks it as a path, so it survives the way back.
    EXPECT_EQ (SourceFileReference::create (editFile, juce::File ("/projects/song/beef_cafe")), "./beef_cafe");
    EXPECT_EQ (SourceFileReference::resolve (editFile, "./beef_cafe"), juce::File ("/projects/song/beef_cafe"));
    EXPECT_EQ (SourceFileReference::resolve (editFile, "Audio/a.wav"), juce::File ("/projects/song/Audio/a.wav"));
    EXPECT_EQ (SourceFileReference::resolve (editFile, "/other/b.wav"), juce::File ("/other/b.wav"));
    EXPECT_EQ (SourceFileReference::resolve (editFile, "1a2b/3c4d"), juce::File());
    EXPECT_EQ (SourceFileReference::resolve (editFile, "1a2b_3c4d"), juce::File());
    EXPECT_EQ (SourceFileReference::resolve (editFile, ""), juce::File());
}

TEST_F (EngineTest, ResolutionAsksTheEditFileAtCallTime)
{
    auto* track = addAudioTrack();
    auto wav = writeWav ("Audio/a.wav", 1.0);
    auto clip = insertWaveClip (*track, "a", wav, { { 0, 1 }, 0 });
    // The stored reference is "Audio/a.wav", so replacing the retriever after insertion moves the
    // result to the new folder. Nothing exists there, which shows that resolving does not require
    // the file.
    edit->editFileRetriever = [] { return juce::File ("/moved/song.tolvanedit"); };
    EXPECT_EQ (clip->getCurrentSourceFile(), juce::File ("/moved/Audio/a.wav"));
}

TEST_F (EngineTest, AudioFileInfoOfAWrittenWav)
{
    auto wav = writeWav ("info.wav", 0.5, 22050.0);
    AudioFile file (*engine, wav);
    EXPECT_TRUE (file.isValid());
    EXPECT_EQ (file.getSampleRate(), 22050.0);
    // 0.5 seconds at 22050 Hz are 11025 samples.
    EXPECT_EQ (file.getLengthInSamples(), 11025);
    EXPECT_DOUBLE_EQ (file.getLength(), 0.5);
    EXPECT_EQ (file.getNumChannels(), 2);
    EXPECT_EQ (file.getBitsPerSample(), 16);
    EXPECT_FALSE (file.getLoopInfo().isUsable());

    // A rewritten file (new size) is read again, not answered from the cache.
    writeWav ("info.wav", 1.0, 22050.0);
    EXPECT_EQ (AudioFile (*engine, wav).getLengthInSamples(), 22050);
    EXPECT_FALSE (AudioFile (*engine, temp.file ("none.wav")).isValid());

    auto& formats = engine->getAudioFileFormatManager();
    for (auto* extension : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
        EXPECT_NE (formats.findFormatForFileExtension (extension), nullptr) << extension;
}

TEST_F (EngineTest, WarpMarkerInsertMoveLimitsAndMapping)
{
    auto wav = writeWav ("w.wav", 4.0);
    auto* track = addAudioTrack();
    auto clip = insertWaveClip (*track, "w", wav, { { 0, 4 }, 0 });
    auto& warp = clip->getWarpTimeManager();

    EXPECT_EQ (warp.warpTimeToSourceTime (1.7), 1.7);   // no markers: identity
    warp.removeAllMarkers();
    auto markers = warp.getMarkers();
    ASSERT_EQ (markers.size(), 2);
    EXPECT_EQ (markers[1].sourceTime, 4.0);
    EXPECT_EQ (markers[1].warpTime, 4.0);
    EXPECT_TRUE (clip->state.getChildWithName ("WARPTIME").getChildWithName ("WARPMARKERS").isValid());

    // The result is the marker's index in source order, or -1 when refused. The map is now 0 to 0,
    // 2 to 3 and 4 to 4, so warp time 1.5, halfway through the first span, gives source time 1.0.
    EXPECT_EQ (warp.insertMarker ({ 2.0, 3.0 }), 1);
    EXPECT_EQ (warp.insertMarker ({ 2.0, 1.0 }), -1);   // that source time is taken
    EXPECT_EQ (warp.insertMarker ({ 3.0, 2.0 }), 2);     // warp clamped above its left neighbour
    EXPECT_NEAR (warp.getMarkers()[2].warpTime, 3.001, 1e-9);

    // Mapping: linear between markers, slope 1 after the last.
    EXPECT_DOUBLE_EQ (warp.warpTimeToSourceTime (1.5), 1.0);
    EXPECT_DOUBLE_EQ (warp.sourceTimeToWarpTime (1.0), 1.5);
    EXPECT_DOUBLE_EQ (warp.warpTimeToSourceTime (5.0), 5.0);
    EXPECT_DOUBLE_EQ (warp.sourceTimeToWarpTime (warp.warpTimeToSourceTime (2.2)), 2.2);

    warp.removeAllMarkers();
    warp.insertMarker ({ 2.0, 2.0 });
    // Each move starts from where the previous one left the markers. The source spans are 2
    // seconds, so a neighbour must stay at least 0.2 away in warp time: 4.0 - 0.2 = 3.8 at the
    // top, 0.0 + 0.2 = 0.2 at the bottom.
    EXPECT_DOUBLE_EQ (warp.moveMarker (1, 2.5), 2.5);
    EXPECT_DOUBLE_EQ (warp.moveMarker (1, 100.0), 3.8);    // right span ratio >= 0.1
    EXPECT_DOUBLE_EQ (warp.moveMarker (1, 0.01), 0.2);     // left span ratio >= 0.1
    EXPECT_DOUBLE_EQ (warp.moveMarker (2, 1000.0), 20.2);  // the end marker: only its left span (ratio <= 10)
    EXPECT_DOUBLE_EQ (warp.moveMarker (0, -50.0), 0.2 - 10 * 2.0);   // marker 0 at source 0: no left span

    // Markers 1 ms apart in warp time: an impossible window leaves the marker as it is.
    warp.removeAllMarkers();
    warp.insertMarker ({ 1.0, 1.0 });
    // Insertion pushes the warp time up to 1.001, 1 ms above the left neighbour. The source span
    // is only 0.00005, so a ratio of at most 10 allows 0.0005, less than that 1 ms gap: no
    // position fits.
    warp.insertMarker ({ 1.00005, 1.0005 });
    auto before = warp.getMarkers()[2].warpTime;
    EXPECT_EQ (warp.moveMarker (2, 1.2), before);
    EXPECT_EQ (warp.getMarkers()[2].warpTime, before);
}

TEST_F (EngineTest, MidiListNotesAndControllers)
{
    auto* track = addAudioTrack();
    auto clip = track->insertMIDIClip ("m", { 0.0, 4.0 });
    EXPECT_EQ (track->insertMIDIClip ("empty", { 2.0, 2.0 }), nullptr);
    auto& list = clip->getSequence();
    auto& um = edit->getUndoManager();

    auto* a = list.addNote (60, 0.0, 1.0, 100, 0, &um);
    auto* b = list.addNote (62, 1.0, 0.5, 80, 3, nullptr);
    EXPECT_NE (a->getNoteID(), b->getNoteID());
    EXPECT_EQ (b->getEndBeat(), 1.5);
    EXPECT_EQ (b->getColour(), 3);
    b->setStartAndLength (2.0, 1.0, nullptr);
    EXPECT_EQ (list.getNotes()[1], b);   // pointers stay valid while the note is in the list
    EXPECT_EQ (b->getStartBeat(), 2.0);

    // The id is saved first because the note pointer may not be used once the note has left the
    // list.
    auto aID = a->getNoteID();
    // A new transaction separates the removal from the earlier insertion, so one undo brings the
    // note back and does not also take away its creation.
    um.beginNewTransaction ("remove");
    list.removeNote (*a, &um);
    EXPECT_EQ (list.getNotes().size(), 1);
    um.undo();
    ASSERT_EQ (list.getNotes().size(), 2);
    EXPECT_EQ (list.getNotes()[0]->getNoteNumber(), 60);
    EXPECT_NE (list.getNotes()[0]->getNoteID(), aID);   // note ids are never reused

    auto* bend = list.addControllerEvent (1.0, MidiControllerEvent::pitchWheelType, 16383, nullptr);
    // Controller numbers end at 127, so pitch wheel events use 128 as their type and cannot be
    // mistaken for one.
    EXPECT_EQ (bend->getType(), 128);
    EXPECT_EQ (list.getControllerEvents().size(), 1);
    list.setMidiChannel (20, nullptr);
    // Channels above 16 are clamped, not refused.
    EXPECT_EQ (list.getMidiChannel(), 16);
}
} // namespace audio_engine::test
