/*
 * Exercises clip editing through the engine: clipboard, duplicate, cut and delete, split, and
 * joining clips into one rendered file. Edits are judged by the resulting clips, the last log line
 * and, for joins, the samples of the written file. Cuts and other edits made during playback arm a
 * de-click on the mix buses, which the tests provoke by setting the transport's playing flag
 * without starting a real render. The join tests share a fixture with two clips of constant level,
 * so a sample's value tells which clip, or silence, is heard at that point.
 */
#include "tests/engine/DawEngineClipTestSupport.h"
#include "tests/engine/DawEngineInputsTestSupport.h"

namespace tolvan::test
{
namespace
{
using namespace audio_engine;

// Adds to the clip fixture what the de-click tests need: a way to fake playback and a way to see
// whether a bus was asked to fade.
class ClipEditsTest : public ClipEditTest
{
protected:
    // Starts the transport flag without a device: the facade only asks whether it plays.
    void setPlaying (bool playing) { daw->edit->getTransport().transportState.setProperty ("playing", playing, nullptr); }

    // Pending, or already taken by the device's audio thread (a de-clicked removal waits for that).
    static bool declickArmed (DoublePrecisionMixBusPlugin* mixBus)
    {
        // A missing bus counts as not armed, so tests that expect false must first assert that the
        // bus exists.
        if (mixBus == nullptr)
            return false;
        const auto& declick = mixBus->getProcessor().getDeclick();
        return declick.hasPendingRequest() || declick.getNumRequestsTaken() > 0;
    }
};

TEST_F (ClipEditsTest, CopyPasteAcrossProjectsKeepsTheFileAndGivesFreshIdsWithoutGroups)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, writeSine (media ("a.wav"), 44100, 2.0, 440), 1.0, 2.0, "Source");
    // Set straight on the state so that the copy has memberships to lose. Kept, they would tie the
    // pasted clip to a group or link of another project.
    clip->state.setProperty (IDs::groupID, "7", nullptr);
    clip->state.setProperty (IDs::linkID, "3", nullptr);
    ASSERT_TRUE (daw->copyClip (*clip));
    EXPECT_EQ (lastLogLine(), "Copied clip 'Source'");
    EXPECT_TRUE (juce::File::isAbsolutePath (daw->clipClipboard[IDs::source].toString()));

    // The track and clip above belong to the project being left and are not used past this point.
    // Only the clipboard carries the clip over.
    daw->newProject (true);
    removeStartupAuxReturns();
    auto* target = audioTrack ("Other");
    // A negative paste time is moved to 0, and the length stays 2 s.
    auto* pasted = dynamic_cast<WaveAudioClip*> (daw->pasteClip (target, -3.0));
    ASSERT_NE (pasted, nullptr);
    EXPECT_EQ (pasted->getPosition().getStart(), 0.0);
    EXPECT_NEAR (pasted->getPosition().getLength(), 2.0, 1e-9);
    EXPECT_EQ (pasted->getCurrentSourceFile(), media ("a.wav"));
    EXPECT_FALSE (pasted->state.hasProperty (IDs::groupID));
    EXPECT_FALSE (pasted->state.hasProperty (IDs::linkID));
    EXPECT_EQ (lastLogLine(), "Pasted clip 'Source' onto Other");
    EXPECT_NE (daw->pasteClip (target, 5.0)->itemID, pasted->itemID);   // the clipboard is not consumed
}

// A reference relative to the first project's folder goes onto the clipboard as a full path and comes
// back relative to whichever Edit the clip is pasted into, when the file lies inside its folder.
TEST_F (ClipEditsTest, ARelativeSourceSurvivesPastingIntoAnotherProject)
{
    const auto projects = temp.file ("projects");
    ASSERT_TRUE (daw->createNewProjectInFolder ("One", projects, true));
    // The file is written inside the project's own folder, which is why the clip stores it as
    // "Audio/take.wav" and not as a full path.
    const auto audio = writeSine (daw->getProjectAudioFolder().getChildFile ("take.wav"), 44100, 1.0, 440);
    auto* track = audioTrack();
    auto* clip = waveClip (*track, audio, 0.0, 1.0, "Take");
    ASSERT_EQ (clip->state[IDs::source].toString(), "Audio/take.wav");

    ASSERT_TRUE (daw->copyClip (*clip));
    EXPECT_EQ (daw->clipClipboard[IDs::source].toString(), audio.getFullPathName());
    auto* same = dynamic_cast<WaveAudioClip*> (daw->pasteClip (track, 2.0));
    ASSERT_NE (same, nullptr);
    EXPECT_EQ (same->state[IDs::source].toString(), "Audio/take.wav");

    ASSERT_TRUE (daw->createNewProjectInFolder ("Two", projects, true));
    auto* other = dynamic_cast<WaveAudioClip*> (daw->pasteClip (audioTrack ("Other"), 0.0));
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (other->getCurrentSourceFile(), audio);
    // Read through the new Edit: whatever form the reference took on pasting, it must lead from
    // there to the file in the first project's folder.
    EXPECT_EQ (daw->edit->resolveSourceReference (other->state[IDs::source].toString()), audio);
}

TEST_F (ClipEditsTest, PasteOntoAnIncompatibleTrackIsBlocked)
{
    registerStandInInstrument();
    auto* audio = audioTrack();
    auto* midi = midiTrack();
    auto* wave = waveClip (*audio, writeSine (media ("a.wav"), 44100, 1.0, 440), 0.0, 1.0);
    ASSERT_TRUE (daw->copyClip (*wave));
    EXPECT_EQ (daw->pasteClip (midi, 0.0), nullptr);
    EXPECT_EQ (lastLogLine(), "Blocked: Cannot paste clip onto incompatible track '" + midi->getName() + "'.");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);

    auto* aux = daw->addAuxReturn ("Verb", 1);
    ASSERT_NE (aux, nullptr);
    // An aux return refuses the audio clip too, and nothing may be left on it by the refused
    // paste.
    EXPECT_EQ (daw->pasteClip (aux, 0.0), nullptr);
    EXPECT_EQ (lastLogLine(), "Blocked: Cannot paste clip onto incompatible track 'Verb'.");
    EXPECT_TRUE (aux->getClips().isEmpty());

    auto* midiClip = daw->createMidiClip (*midi, { 0.0, 2.0 }, "M");
    ASSERT_TRUE (daw->copyClip (*midiClip));
    EXPECT_EQ (daw->pasteClip (audio, 0.0), nullptr);
    // The one clip is the audio clip made at the start, so the refused MIDI paste added nothing.
    EXPECT_EQ (audio->getClips().size(), 1);
}

TEST_F (ClipEditsTest, DuplicateLandsAtTheEndAndLeavesTheClipboardAsItWas)
{
    auto* track = audioTrack();
    auto* first = waveClip (*track, writeSine (media ("a.wav"), 44100, 2.0, 440), 1.0, 2.0, "One");
    auto* second = waveClip (*track, media ("a.wav"), 8.0, 1.0, "Two");
    // The clipboard holds "Two" while "One" is duplicated. A duplicate made by way of copy and
    // paste would show up here as a changed clipboard.
    ASSERT_TRUE (daw->copyClip (*second));
    const auto before = daw->clipClipboard;

    auto* copy = daw->duplicateClip (*first);
    ASSERT_NE (copy, nullptr);
    // The first clip starts at 1 s and lasts 2 s, so its copy begins at 1 + 2 = 3 s.
    EXPECT_NEAR (copy->getPosition().getStart(), 3.0, 1e-9);
    EXPECT_EQ (copy->getTrack(), track);
    EXPECT_TRUE (daw->clipClipboard == before);
    EXPECT_EQ (lastLogLine(), "Duplicated clip 'One'");
}

TEST_F (ClipEditsTest, CutAndDeleteArmTheDeclickOnlyWhilePlaying)
{
    auto* track = audioTrack();
    // The chains hold the mix buses that carry the de-click, so they must exist before the buses
    // are looked up.
    daw->ensureTrackChain (*track);
    daw->ensureMasterChain();
    auto* trackBus = DawEngine::findMixBusPlugin (track->getPluginList());
    auto* masterBus = daw->getMasterMixBusPlugin();
    ASSERT_NE (trackBus, nullptr);
    ASSERT_NE (masterBus, nullptr);

    auto* a = waveClip (*track, writeSine (media ("a.wav"), 44100, 1.0, 440), 0.0, 1.0, "A");
    auto* b = waveClip (*track, media ("a.wav"), 2.0, 1.0, "B");

    // The stopped case goes first. declickArmed also reports requests already taken, so one left
    // by an edit during playback could make this check fail.
    ASSERT_TRUE (daw->cutClip (*a));
    EXPECT_FALSE (declickArmed (trackBus));
    EXPECT_FALSE (declickArmed (masterBus));
    EXPECT_EQ (lastLogLine(), "Cut clip 'A'");
    EXPECT_EQ (daw->clipClipboard[IDs::name].toString(), "A");

    setPlaying (true);
    ASSERT_TRUE (daw->deleteClip (*b));
    EXPECT_TRUE (declickArmed (trackBus));
    EXPECT_TRUE (declickArmed (masterBus));
    EXPECT_EQ (track->getClips().size(), 0);
    setPlaying (false);
}

TEST_F (ClipEditsTest, DeclickTimingsFollowTheOperation)
{
    struct Case
    {
        const char* name;
        float fadeOut, hold, fadeIn;
    };
    // This test plays the audio thread's part itself, so no device may run the mix buses beside it.
    daw->deviceManager->deviceManager.closeAudioDevice();
    auto* track = audioTrack();
    daw->ensureTrackChain (*track);
    daw->ensureMasterChain();
    auto* master = daw->getMasterMixBusPlugin();
    const double rate = 48000.0;

    // Takes whatever request the last edit armed and returns its lengths in samples, to be
    // compared with those worked out from the expected timings. Each call uses up one request, so
    // it follows each edit directly.
    auto takeArmed = [&]
    {
        juce::AudioBuffer<float> block (2, 16);
        // Plays the part of the audio thread, which takes the pending request.
        auto& declick = const_cast<DeclickEnvelope&> (master->getProcessor().getDeclick());
        // Ends the envelope still running from the previous case. The pending request has to
        // outlast the reset, since process takes it afterwards.
        declick.reset();
        // Both zeros make this an empty block: the request is taken, but the envelope does not
        // advance, so the lengths read next are still the full ones.
        declick.process (block.getArrayOfWritePointers(), 2, 0, 0);
        return declick.getRunningLengths();
    };

    // Lengths are counted in samples, so the rate must be set before a request is armed and must
    // match the one used for the expected value.
    master->getProcessor().prepare (rate, 512);
    daw->armEditDeclick (track, 5.0f, 18.0f, 8.0f);
    EXPECT_TRUE (takeArmed() == DeclickEnvelope::lengthsForEnvelope (5.0f, 18.0f, 8.0f, rate));
    // With a single time the de-click uses its duration form, which works out the lengths
    // differently from the three-part envelope.
    daw->armEditDeclick (track, 8.0f);
    EXPECT_TRUE (takeArmed() == DeclickEnvelope::lengthsForDuration (8.0f, rate));

    // At 120 bpm a beat lasts 0.5 s, so 0.3 s is beat 0.6, off any whole beat. The snap below
    // therefore has a real move to make.
    auto* clip = waveClip (*track, writeSine (media ("a.wav"), 44100, 4.0, 440), 0.3, 4.0);
    daw->setBpm (120.0);
    setPlaying (true);
    // Without a device play starts the engine's silent clock, whose audio thread would take the
    // request before this test can; the transport keeps playing without it.
    if (auto* devices = audio_engine::DeviceManager::findFor (*daw->engine))
        devices->stopInternalClock();
    // Playing prepared the mix buses for the clock's rate, which the lengths follow.
    const auto playRate = master->getProcessor().getSampleRate();
    // From here each kind of edit is checked for its own timings: snapping 4/12/6, pitch 3/8/5, a
    // general edit 5/18/8, and a cut the single duration of 8.
    ASSERT_TRUE (daw->snapClipStartToGrid (*clip, 1.0));
    EXPECT_TRUE (takeArmed() == DeclickEnvelope::lengthsForEnvelope (4.0f, 12.0f, 6.0f, playRate));
    ASSERT_TRUE (daw->setClipPitchSemitones (*clip, 12.0));
    EXPECT_TRUE (takeArmed() == DeclickEnvelope::lengthsForEnvelope (3.0f, 8.0f, 5.0f, playRate));
    // The edit does nothing, yet the de-click is still armed: the request depends on the call and
    // the playing state, not on what the edit changes.
    daw->performDeclickedEdit (track, [] {});
    EXPECT_TRUE (takeArmed() == DeclickEnvelope::lengthsForEnvelope (5.0f, 18.0f, 8.0f, playRate));
    ASSERT_TRUE (daw->cutClip (*clip));
    EXPECT_TRUE (takeArmed() == DeclickEnvelope::lengthsForDuration (8.0f, playRate));
    setPlaying (false);
}

// Stopped or playing, the edit has been made when the call returns (while playing, inside the held
// silence of the de-click).
TEST_F (ClipEditsTest, DeclickedEditIsMadeBeforeTheCallReturns)
{
    int runs = 0;
    // A null track is allowed, and the edit must still run exactly once. A second run would apply
    // a change twice.
    daw->performDeclickedEdit (nullptr, [&] { ++runs; });
    EXPECT_EQ (runs, 1);

    setPlaying (true);
    daw->performDeclickedEdit (nullptr, [&] { ++runs; });
    EXPECT_EQ (runs, 2);
    setPlaying (false);
}

TEST_F (ClipEditsTest, SplitRefusesNearTheEndsAndMovesTheRightPartToANewTrack)
{
    auto* track = audioTrack ("Drums");
    auto* clip = waveClip (*track, writeSine (media ("a.wav"), 44100, 10.0, 440), 0.0, 10.0, "Loop");
    // 5 ms is inside the clip but too near its start, 10.0 is exactly its end and 12.0 lies beyond
    // it. All three are refused with the same message and without a change.
    for (double t : { 0.005, 10.0, 12.0 })
    {
        EXPECT_EQ (daw->splitClip (*clip, t, false), nullptr);
        EXPECT_EQ (lastLogLine(), "Selection head must lie strictly inside the clip to split.");
    }
    EXPECT_EQ (track->getClips().size(), 1);

    // The last argument asks for a new track for the right part. The left part stays where it is
    // and keeps its name.
    auto* right = daw->splitClip (*clip, 4.0, true);
    ASSERT_NE (right, nullptr);
    EXPECT_EQ (right->getName(), "Loop (R)");
    EXPECT_EQ (clip->getName(), "Loop");
    EXPECT_NEAR (right->getPosition().getStart(), 4.0, 1e-9);
    // Both parts play the same file. The right one starts 4 s into it, so the sound stays at its
    // place on the timeline.
    EXPECT_NEAR (right->getPosition().getOffset(), 4.0, 1e-9);
    ASSERT_NE (right->getTrack(), track);
    EXPECT_EQ (right->getTrack()->getName(), "Drums 2");
    EXPECT_EQ (lastLogLine(), "Split clip 'Loop' at 4.00s (right start=4.00s, offset=4.00s) -> new track 'Drums 2'");
}

// A MIDI clip splits like an audio clip, its notes staying where they sound.
TEST_F (ClipEditsTest, SplittingAMidiClipKeepsItsNotesInPlace)
{
    registerStandInInstrument();
    auto* track = midiTrack();
    auto* clip = daw->createMidiClip (*track, { 0.0, 4.0 }, "Keys");
    clip->getSequence().addNote (60, 1.0, 0.5, 100, 0, nullptr);
    clip->getSequence().addNote (64, 5.0, 0.5, 100, 0, nullptr);

    auto* right = dynamic_cast<MidiClip*> (daw->splitClip (*clip, 2.0, false));
    ASSERT_NE (right, nullptr);
    EXPECT_EQ (lastLogLevel(), ActivityLog::Info);
    EXPECT_NEAR (right->getPosition().getStart(), 2.0, 1e-9);
    EXPECT_NEAR (right->getPosition().getOffset(), 2.0, 1e-9);   // list start stays at 0 s
    // The right part keeps the whole sequence, and the offset hides what lies before the split. No
    // note is moved or dropped.
    EXPECT_EQ (right->getSequence().getNotes().size(), 2);
    EXPECT_NEAR (clip->getPosition().getEnd(), 2.0, 1e-9);
}

// Builds on the clip edit fixture, so joins can also be checked by log line.
class JoinTest : public ClipEditsTest
{
protected:
    // Two clips of constant value (0.25 and 0.5) with 2 s between them.
    void SetUp() override
    {
        // The first clip covers 1 to 2 s and the second 4 to 5 s. Each file holds 44100 samples at
        // 44.1 kHz, exactly the one second its clip shows.
        track = audioTrack();
        juce::AudioBuffer<float> one (2, 44100), two (2, 44100);
        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::fill (one.getWritePointer (c), 0.25f, 44100);
            juce::FloatVectorOperations::fill (two.getWritePointer (c), 0.5f, 44100);
        }
        writeBuffer (media ("one.wav"), one, 44100);
        writeBuffer (media ("two.wav"), two, 44100);
        first = waveClip (*track, media ("one.wav"), 1.0, 1.0, "First Take");
        second = waveClip (*track, media ("two.wav"), 4.0, 1.0, "Second");
    }

    AudioTrack* track = nullptr;
    WaveAudioClip* first = nullptr;
    WaveAudioClip* second = nullptr;
};

TEST_F (JoinTest, GapsKeptRendersSilenceBetweenAndReplacesTheClips)
{
    // Given in reverse on purpose: the join goes by timeline order, so name and start still come
    // from the first clip.
    auto* joined = daw->joinClips (*track, { second, first }, false);
    ASSERT_NE (joined, nullptr);
    EXPECT_EQ (track->getClips().size(), 1);
    EXPECT_EQ (joined->getName(), "First Take [Joined]");
    EXPECT_NEAR (joined->getPosition().getStart(), 1.0, 1e-9);
    // From 1 s to the second clip's end at 5 s makes 4 s, gap included.
    EXPECT_NEAR (joined->getPosition().getLength(), 4.0, 1e-3);
    // Speed, fades and gain are already in the rendered file, so the new clip has to play it
    // plainly, without stretching or looping.
    EXPECT_EQ (joined->getTimeStretchMode(), 0);
    EXPECT_FALSE (joined->isLooping());
    const auto file = joined->getCurrentSourceFile();
    // Blanks become underscores and the brackets go in the file name, while the clip name above
    // keeps them.
    EXPECT_TRUE (file.getFileName().startsWith ("First_Take_Joined_"));
    EXPECT_TRUE (lastLogLine().startsWith ("Joined 2 clips (gaps kept) -> First_Take_Joined_"));

    double rate = 0;
    const auto audio = readAll (file, &rate);
    ASSERT_EQ (audio.getNumSamples(), (int) std::llround (4.0 * rate));
    // File time is timeline time less 1 s: 0.5 s falls in the first clip, 2.0 s (3 s on the
    // timeline) in the gap, and 3.5 s (4.5 s) in the second clip.
    EXPECT_NEAR (audio.getSample (0, (int) (0.5 * rate)), 0.25f, 1e-4);
    EXPECT_NEAR (audio.getSample (1, (int) (2.0 * rate)), 0.0f, 1e-6);
    EXPECT_NEAR (audio.getSample (0, (int) (3.5 * rate)), 0.5f, 1e-4);
    // Nothing but the joined file is left in the folder.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (JoinTest, GapsEliminatedPutsTheSecondClipRightAfterTheFirst)
{
    auto* joined = daw->joinClips (*track, { first, second }, true);
    ASSERT_NE (joined, nullptr);
    double rate = 0;
    const auto audio = readAll (joined->getCurrentSourceFile(), &rate);
    // Without the gap, 1 + 1 = 2 s remain, and the second clip starts at 1 s in the file.
    ASSERT_EQ (audio.getNumSamples(), (int) std::llround (2.0 * rate));
    EXPECT_NEAR (audio.getSample (0, (int) (0.5 * rate)), 0.25f, 1e-4);
    EXPECT_NEAR (audio.getSample (0, (int) (1.5 * rate)), 0.5f, 1e-4);
    EXPECT_EQ (joined->getCurrentSourceFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
}

// The join used to read the raw source: a clip at double speed or with a fade sounded different
// after joining.
TEST_F (JoinTest, TheJoinedFileSoundsLikeTheClipsDid)
{
    // -6.0206 dB is a factor of 0.5, so the level of 0.25 becomes 0.125. That is measured at 0.9
    // s, well after the half-second fade-in has ended.
    first->setGainDB (-6.0206f);
    first->setFadeIn (0.5);
    second->setIsReversed (false);
    second->setGainDB (-100.0f);
    auto* joined = daw->joinClips (*track, { first, second }, true);
    ASSERT_NE (joined, nullptr);
    double rate = 0;
    const auto audio = readAll (joined->getCurrentSourceFile(), &rate);
    EXPECT_LT (std::abs (audio.getSample (0, 10)), 0.01f);                        // fade-in applied
    EXPECT_NEAR (audio.getSample (0, (int) (0.9 * rate)), 0.125f, 2e-3);         // gain applied
    // The window starts 64 samples after the joint, so a short transition there is not counted,
    // and ends shortly before the file does.
    EXPECT_NEAR (audio.getMagnitude (0, (int) (1.0 * rate) + 64, (int) (0.9 * rate)), 0.0f, 1e-6);   // -100 dB is silent
}

// Speed is part of how a clip sounds: a ramp played at double speed joins as the faster ramp.
TEST_F (JoinTest, ASpedUpClipJoinsAtItsSpeed)
{
    // Each sample's value is its own time in seconds, so a value in the joined file tells which
    // point of the source was played there.
    juce::AudioBuffer<float> ramp (2, 44100);
    for (int i = 0; i < 44100; ++i)
        for (int c = 0; c < 2; ++c)
            ramp.setSample (c, i, (float) i / 44100.0f);
    writeBuffer (media ("ramp.wav"), ramp, 44100);
    // Makes room: the sped-up clip takes the same place at 1 s.
    first->removeFromParent();
    // At double speed half a second on the timeline uses up the whole one-second ramp.
    auto* fast = waveClip (*track, media ("ramp.wav"), 1.0, 0.5, "Fast");
    fast->setSpeedRatio (2.0);

    auto* joined = daw->joinClips (*track, { fast, second }, true);
    ASSERT_NE (joined, nullptr);
    double rate = 0;
    const auto audio = readAll (joined->getCurrentSourceFile(), &rate);
    // The fast clip gives 0.5 s and the second clip 1 s. At 0.25 s the ramp has reached source
    // time 0.5 s, hence the value 0.5; played at normal speed it would read 0.25.
    ASSERT_EQ (audio.getNumSamples(), (int) std::llround (1.5 * rate));
    EXPECT_NEAR (audio.getSample (0, (int) (0.25 * rate)), 0.5f, 0.01f);
    EXPECT_NEAR (audio.getSample (1, (int) (1.0 * rate)), 0.5f, 1e-4);
}

// Muting silences the mix, not the clips: joining on a muted track (or inside a muted folder) used
// to replace the clips by silence.
TEST_F (JoinTest, ClipsOnAMutedTrackJoinWithTheirAudio)
{
    for (bool inMutedFolder : { false, true })
    {
        SCOPED_TRACE (inMutedFolder ? "muted folder" : "muted track");
        auto folder = daw->edit->insertNewFolderTrack ({ nullptr, nullptr });
        auto* muted = daw->addTrack ("Muted", inMutedFolder ? folder.get() : nullptr, DawEngine::audio);
        (inMutedFolder ? static_cast<Track*> (folder.get()) : muted)->setMute (true);
        auto* a = waveClip (*muted, media ("one.wav"), 1.0, 1.0, "A");
        auto* b = waveClip (*muted, media ("two.wav"), 3.0, 1.0, "B");

        // Gaps kept must come first: that join spans 1 to 4 s and becomes the first clip of the
        // next one, with a new clip at 6 s behind it.
        for (bool eliminateGaps : { false, true })
        {
            auto* joined = daw->joinClips (*muted, { a, b }, eliminateGaps);
            ASSERT_NE (joined, nullptr);
            double rate = 0;
            const auto audio = readAll (joined->getCurrentSourceFile(), &rate);
            EXPECT_NEAR (audio.getSample (0, (int) (0.5 * rate)), 0.25f, 1e-4);
            // Counted back from the end because the lengths differ: 3 s in the first pass, 3 + 1 =
            // 4 s in the second. Half a second before the end lies in the last clip both times.
            EXPECT_NEAR (audio.getSample (1, audio.getNumSamples() - (int) (0.5 * rate)), 0.5f, 1e-4);
            // The join may not unmute anything to get its audio. In the folder case only the
            // parent is muted, so the query has to take parents into account.
            EXPECT_TRUE (muted->isMuted (true));
            if (! eliminateGaps)   // join the joined clip with a fresh one next
            {
                a = joined;
                b = waveClip (*muted, media ("two.wav"), 6.0, 1.0, "C");
            }
        }
    }
}

// A clip listed twice is one clip: gaps eliminated it would otherwise be rendered twice.
TEST_F (JoinTest, AClipListedTwiceJoinsOnce)
{
    // Rendered twice, the first clip would make the file 3 s long. The expected 2 s and the count
    // of two in the log show that the repeat was dropped.
    auto* joined = daw->joinClips (*track, { first, first, second }, true);
    ASSERT_NE (joined, nullptr);
    double rate = 0;
    const auto audio = readAll (joined->getCurrentSourceFile(), &rate);
    EXPECT_EQ (audio.getNumSamples(), (int) std::llround (2.0 * rate));
    EXPECT_TRUE (lastLogLine().startsWith ("Joined 2 clips (gaps eliminated) -> "));
    // A clip paired with itself leaves just one, too few to join, so the call gives null.
    EXPECT_EQ (daw->joinClips (*track, { joined, joined }, false), nullptr);
}

// The join renders at the device's rate, at 48 kHz for a device reporting 1000 Hz or less, and at
// 44.1 kHz without a device; a 1 kHz sine at 44.1 kHz stays 1 kHz at any of them.
TEST_F (JoinTest, RendersAtTheDeviceRate)
{
    // The rates below are set on the dummy device, so the test makes no sense on real hardware.
    ASSERT_TRUE (dummyAudioForced);
    struct Case
    {
        double deviceRate;   // 0: no device open
        double joinRate;
    };
    for (const auto& c : { Case { 48000.0, 48000.0 }, Case { 800.0, 48000.0 }, Case { 0.0, 44100.0 } })
    {
        SCOPED_TRACE (c.deviceRate);
        auto& devices = daw->deviceManager->deviceManager;
        // Closed before the rate changes, so that the device is opened afresh with the new one.
        // For rate 0 it simply stays closed.
        devices.closeAudioDevice();
        if (c.deviceRate > 0.0)
        {
            for (auto* type : devices.getAvailableDeviceTypes())
                if (auto* dummy = dynamic_cast<DummyAudioIODeviceType*> (type))
                    dummy->config.sampleRate = c.deviceRate;
            auto setup = devices.getAudioDeviceSetup();
            setup.sampleRate = c.deviceRate;
            devices.setAudioDeviceSetup (setup, true);
        }
        // The engine reports 800 Hz as it is. The change to 48 kHz belongs to the join, which is
        // checked further down.
        ASSERT_EQ (daw->getSampleRate(), c.deviceRate > 0.0 ? c.deviceRate : 44100.0);

        // Placed from 10 s on, clear of the fixture's clips at 1 to 5 s. With the gap the pair
        // spans 10 to 13 s, hence the 3 s expected below.
        auto* a = waveClip (*track, writeSine (media ("sine.wav"), 44100, 1.0, 1000.0), 10.0, 1.0, "A");
        auto* b = waveClip (*track, media ("sine.wav"), 12.0, 1.0, "B");
        auto* joined = daw->joinClips (*track, { a, b }, false);
        ASSERT_NE (joined, nullptr);
        double rate = 0;
        const auto audio = readAll (joined->getCurrentSourceFile(), &rate);
        EXPECT_EQ (rate, c.joinRate);
        EXPECT_EQ (audio.getNumSamples(), (int) std::llround (3.0 * c.joinRate));
        // A 1 kHz sine changes sign 2000 times a second, so 0.8 s gives 1600 crossings. The range
        // leaves out the first and last tenth of a second of the first clip, and a wrong pitch
        // after resampling would shift the count.
        int crossings = 0;
        for (int i = (int) (0.1 * rate); i < (int) (0.9 * rate); ++i)
            crossings += (audio.getSample (0, i - 1) < 0.0f) != (audio.getSample (0, i) < 0.0f);
        EXPECT_NEAR (crossings, 1600, 2);
        // Clears the place at 10 s for the next rate.
        joined->removeFromParent();
    }
}

TEST_F (JoinTest, RefusesMidiClipsAndIgnoresClipsOfOtherTracks)
{
    registerStandInInstrument();
    auto* other = audioTrack ("Other");
    auto* stranger = waveClip (*other, media ("one.wav"), 0.0, 1.0);
    // The clip from the other track is left out, which leaves one and so no join. Both clips on
    // the track must survive the refusal.
    EXPECT_EQ (daw->joinClips (*track, { first, stranger }, false), nullptr);
    EXPECT_EQ (track->getClips().size(), 2);

    auto* midi = midiTrack();
    auto* a = daw->createMidiClip (*midi, { 0.0, 1.0 }, "A");
    auto* b = daw->createMidiClip (*midi, { 2.0, 3.0 }, "B");
    // Both clips are on the right track here, so it is their kind that is refused, with a warning
    // and with neither clip removed.
    EXPECT_EQ (daw->joinClips (*midi, { a, b }, false), nullptr);
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    EXPECT_EQ (midi->getClips().size(), 2);
}
} // namespace
} // namespace tolvan::test
