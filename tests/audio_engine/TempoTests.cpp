/*
 * Checks how a tempo sequence converts between seconds and beats, and what a tempo change does to
 * everything placed on the timeline. Both tests rely on the Edit starting at 120 bpm, where a beat
 * lasts 0.5 s. The second makes three tempo changes in a row inside one undo transaction, so its
 * steps depend on their order and the closing undo takes back all three.
 */
#include "AudioEngineTestSupport.h"

namespace audio_engine::test
{
TEST_F (EngineTest, TimeAndBeatsFollowThePiecewiseTempo)
{
    auto& tempo = edit->getTempoSequence();
    EXPECT_DOUBLE_EQ (tempo.timeToBeats (1.5), 3.0);
    EXPECT_DOUBLE_EQ (tempo.beatsToTime (3.0), 1.5);

    juce::ValueTree second ("TEMPO");
    second.setProperty ("startBeat", 8.0, nullptr);
    second.setProperty ("bpm", 60.0, nullptr);
    tempo.state.addChild (second, 1, nullptr);
    ASSERT_EQ (tempo.getNumTempos(), 2);
    // Eight beats at 120 bpm take 4 s and the two after them 1 s each at 60 bpm, so beat 10 falls
    // at 6 s.
    EXPECT_DOUBLE_EQ (tempo.beatsToTime (8.0), 4.0);
    EXPECT_DOUBLE_EQ (tempo.beatsToTime (10.0), 6.0);
    EXPECT_DOUBLE_EQ (tempo.timeToBeats (6.0), 10.0);
    // getBpmAt takes seconds: 5 s is beat 9, past the change, while beat 5 would still be at 120.
    EXPECT_DOUBLE_EQ (tempo.getBpmAt (5.0), 60.0);
    EXPECT_DOUBLE_EQ (tempo.getBpmAt (1.0), 120.0);
}

TEST_F (EngineTest, TempoChangeIsClampedAndKeepsBeatPositions)
{
    auto wav = writeWav ("a.wav", 8.0);
    auto* track = addAudioTrack();
    auto midi = track->insertMIDIClip ("m", { 2.0, 4.0 });
    midi->setPosition ({ { 2.0, 4.0 }, 0.5 });
    auto follower = insertWaveClip (*track, "auto", wav, { { 1.0, 3.0 }, 0.25 });
    // An auto-tempo clip is tied to beats in start, length and offset. The plain clip below keeps
    // its start beat only; its length, offset and fade stay in seconds.
    follower->setAutoTempo (true);
    auto plain = insertWaveClip (*track, "plain", wav, { { 4.0, 5.5 }, 0.75 });
    plain->setFadeIn (0.3);
    auto* volume = dynamic_cast<VolumeAndPanPlugin*> (track->getPluginList()[0]);
    volume->volParam->getCurve().addPoint (3.0, 0.5f, 0.0f, nullptr);
    edit->getMasterVolumePlugin()->volParam->getCurve().addPoint (1.0, 0.5f, 0.0f, nullptr);
    edit->getTransport().setLoopRange ({ 1.0, 2.0 });
    edit->getTransport().setPosition (3.0);

    auto* first = edit->getTempoSequence().getTempo (0);
    // Separates the tempo changes from the setup, so the undo doesn't remove the clips.
    edit->getUndoManager().beginNewTransaction ("tempo");
    first->setBpm (60.0);   // every beat now takes twice as long

    EXPECT_DOUBLE_EQ (midi->getPosition().getStart(), 4.0);
    EXPECT_DOUBLE_EQ (midi->getPosition().getEnd(), 8.0);
    EXPECT_DOUBLE_EQ (midi->getPosition().getOffset(), 1.0);
    EXPECT_DOUBLE_EQ (follower->getPosition().getStart(), 2.0);
    EXPECT_DOUBLE_EQ (follower->getPosition().getLength(), 4.0);
    EXPECT_DOUBLE_EQ (follower->getPosition().getOffset(), 0.5);
    EXPECT_DOUBLE_EQ (plain->getPosition().getStart(), 8.0);
    EXPECT_DOUBLE_EQ (plain->getPosition().getLength(), 1.5);
    EXPECT_DOUBLE_EQ (plain->getPosition().getOffset(), 0.75);
    EXPECT_DOUBLE_EQ (plain->getFadeIn(), 0.3);
    EXPECT_DOUBLE_EQ (volume->volParam->getCurve().getPoint (0).time, 6.0);
    EXPECT_DOUBLE_EQ (edit->getMasterVolumePlugin()->volParam->getCurve().getPoint (0).time, 2.0);
    EXPECT_EQ (edit->getTransport().getLoopRange(), (TimeRange { 2.0, 4.0 }));
    EXPECT_DOUBLE_EQ (edit->getTransport().getPosition(), 6.0);

    // Clamped to 300 bpm, a beat lasts 0.2 s, so the clip's start at beat 4 moves to 0.8 s.
    first->setBpm (1000.0);
    EXPECT_EQ (first->getBpm(), 300.0);
    EXPECT_DOUBLE_EQ (midi->getPosition().getStart(), 0.8);
    // At 20 bpm beat 4 would fall at 12 s, but passing false leaves the clip where it was in
    // seconds.
    first->setBpm (1.0, false);
    EXPECT_EQ (first->getBpm(), 20.0);
    EXPECT_DOUBLE_EQ (midi->getPosition().getStart(), 0.8);   // no remapping asked for

    edit->getUndoManager().undo();
    EXPECT_EQ (first->getBpm(), 120.0);
    EXPECT_DOUBLE_EQ (midi->getPosition().getStart(), 2.0);
}
} // namespace audio_engine::test
