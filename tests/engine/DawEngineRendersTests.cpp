/*
 * Renders sine tones through the engine's offline paths and checks the resulting WAV files for
 * length, level and format. The range hand-off writes a 48 kHz stereo float file to a path the
 * test chooses, while the track and clip renders return a new clip whose source file is read back.
 * Expected peaks follow from the tone amplitudes and expected sample counts from seconds times the
 * rate, so changing a tone or a range means recomputing the numbers below it. Refusals are checked
 * through the return value, the log and what is left untouched.
 */
#include "tests/engine/DawEngineExportTestSupport.h"

#include <gtest/gtest.h>

namespace tolvan::test
{
namespace
{
using DawEngineRendersTest = DawEngineRenderTest;

TEST_F (DawEngineRendersTest, HandOffIsFloatAt48kHzAndClampsItsRange)
{
    addSineTrack ("tone", 0.0, 6.0, 0.5f);
    const auto file = temp.file ("handoff/context.wav");

    // Frames are seconds times 48000: the two ranges without usable length come out at 0.05 s, so
    // 0.05 * 48000 = 2400, and the plain 2 s range gives 96000.
    const std::pair<audio_engine::TimeRange, int> cases[] = {
        { { -2.0, -1.0 }, 2400 },   // 0..0.05 s
        { { 5.0, 3.0 }, 2400 },     // 5..5.05 s
        { { 1.0, 3.0 }, 96000 },
    };
    for (const auto& [range, frames] : cases)
    {
        // The cases share one path, so each render has to replace the file left by the round
        // before.
        ASSERT_TRUE (daw->renderRangeTo48kWav (range, {}, file));
        auto back = readBack (file);
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->sampleRate, 48000.0);
        // The bit depth alone does not settle the format, since 32-bit WAVs can also hold
        // integers; the float flag has to be checked with it.
        EXPECT_EQ (back->bitsPerSample, 32);
        EXPECT_TRUE (back->isFloat);
        EXPECT_EQ (back->numChannels, 2);
        EXPECT_EQ (back->samples.getNumSamples(), frames);
    }
}

// Same-phase tones of amplitudes 0.1, 0.2 and 0.4: each sum of tracks has its own peak.
TEST_F (DawEngineRendersTest, OnlyTheListedTracksSoundAndAFolderSumsOnlyListedChildren)
{
    auto* group = daw->addSubmixGroup ("Group", nullptr);
    auto* a = addSineTrack ("A", 0.0, 1.0, 0.1f, group);
    auto* b = addSineTrack ("B", 0.0, 1.0, 0.2f, group);
    auto* c = addSineTrack ("C", 0.0, 1.0, 0.4f);
    const auto file = temp.file ("handoff/set.wav");

    // Each call overwrites the same file, so the peak is taken before the next render. The check
    // is an EXPECT because a gtest ASSERT needs a function returning void, and this lambda returns
    // the peak.
    auto peakFor = [&] (const juce::Array<Track*>& tracks) {
        EXPECT_TRUE (daw->renderRangeTo48kWav ({ 0.0, 1.0 }, tracks, file));
        return peakOf (file);
    };
    const auto pa = peakFor ({ a });
    // The peak of A is the divisor for all ratios below, so a silent render has to stop the test
    // here. Working with ratios also cancels any fixed gain that the tracks share.
    ASSERT_GT (pa, 0.01f);
    EXPECT_NEAR (peakFor ({ b }) / pa, 2.0f, 0.02f);
    // Both children are heard although their folder is not listed: (0.1 + 0.2) / 0.1 = 3.
    EXPECT_NEAR (peakFor ({ a, b }) / pa, 3.0f, 0.03f);
    // C lies outside the group, so the sum is 0.1 + 0.4 and the ratio 5. If the folder let the
    // unlisted B through, the ratio would be 7.
    EXPECT_NEAR (peakFor ({ a, c }) / pa, 5.0f, 0.05f);
    EXPECT_NEAR (peakFor ({ group }), 0.0f, 1.0e-6f) << "a folder listed alone has no listed child to sum";
}

// The stock pitch shifter at 0 semitones is a pure delay of its latency; the hand-off of a range
// still starts with the audio at the range start, sample for sample.
TEST_F (DawEngineRendersTest, AHandOffThroughALatentPluginStartsAtTheRangeStart)
{
    auto* track = addSineTrack ("tone", 0.0, 4.0, 0.25f);
    ASSERT_NE (daw->insertStockPlugin (&track->getPluginList(), "Stock Pitch Shift", 2), nullptr);
    const auto file = temp.file ("handoff/shifted.wav");
    ASSERT_TRUE (daw->renderRangeTo48kWav ({ 1.0, 2.0 }, {}, file));
    auto back = readBack (file);
    ASSERT_NE (back, nullptr);
    ASSERT_EQ (back->samples.getNumSamples(), 48000);
    // Keeping the largest error gives one number to report instead of up to 48000 failed checks.
    float worst = 0.0f;
    for (int i = 0; i < back->samples.getNumSamples(); ++i)
    {
        // The range starts at 1 s, so file sample i must equal tone sample 48000 + i. At 48 kHz a
        // shift by a single sample changes this tone by up to about 0.25 * 2 * pi * 441 / 48000 =
        // 0.014, far above the 1.0e-5 allowed.
        const auto expected = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * (48000 + i) / fileRate);
        worst = juce::jmax (worst, std::abs (back->samples.getSample (0, i) - expected));
    }
    EXPECT_LT (worst, 1.0e-5f);
}

TEST_F (DawEngineRendersTest, AListBypassesTheMasterChainAndAnEmptyListUsesIt)
{
    auto* a = addSineTrack ("A", 0.0, 1.0, 0.25f);
    // A null track addresses the master fader here, which is why only the render with the empty
    // list drops in level.
    daw->setFaderDb (nullptr, -6.0f, false);
    const auto file = temp.file ("handoff/master.wav");

    ASSERT_TRUE (daw->renderRangeTo48kWav ({ 0.0, 1.0 }, { a }, file));
    const auto direct = peakOf (file);
    ASSERT_TRUE (daw->renderRangeTo48kWav ({ 0.0, 1.0 }, {}, file));
    // The bypassing render is the reference, so only the master chain's share remains: -6 dB is a
    // factor of about 0.5, taking 0.25 down to about 0.125.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peakOf (file) / direct), -6.0f, 0.1f);
}

TEST_F (DawEngineRendersTest, WithNothingToRenderTheHandOffFailsAndKeepsTheOldFile)
{
    const auto file = temp.file ("handoff/old.wav");
    file.getParentDirectory().createDirectory();
    // The old content is plain text, so even an empty or partly written WAV at this path would
    // show in the final comparison.
    ASSERT_TRUE (file.replaceWithText ("earlier context"));

    // No track has been added, so there is nothing for the empty list to select. The refusal must
    // come before the destination is touched.
    EXPECT_FALSE (daw->renderRangeTo48kWav ({ 0.0, 1.0 }, {}, file));
    EXPECT_EQ (lastLogLine(), "renderRangeTo48kWav aborted: no tracks selected in trackBits.");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Error);
    EXPECT_EQ (file.loadFileAsString(), "earlier context");
}

TEST_F (DawEngineRendersTest, TrackInPlaceGoesOnANewTrackBelowInTheSameGroup)
{
    auto* group = daw->addSubmixGroup ("Group", nullptr);
    // The slash and the asterisk belong to the track name but cannot go into the file name as they
    // are; the checks below expect them kept in the names and replaced in the file.
    auto* track = daw->addTrack ("Lead/Vox*", group, DawEngine::audio);
    addSineClip (*track, "one", 1.0, 2.0, 0.3f);
    // The clips cover 1 to 3 s and 5 to 8 s. The render spans from the first start to the last
    // end, gap included, so one clip of 7 s is expected.
    addSineClip (*track, "two", 5.0, 3.0, 0.3f);

    auto* rendered = daw->renderTrackInPlace (*track);
    ASSERT_NE (rendered, nullptr);
    EXPECT_EQ (rendered->getName(), "Lead/Vox* [RIP]");
    EXPECT_EQ (rendered->getParentFolderTrack(), group);
    EXPECT_EQ (rendered->getIndexInParent(), track->getIndexInParent() + 1);
    EXPECT_EQ (daw->getTrackInfo (rendered->itemID).kind, DawEngine::audio);
    EXPECT_EQ (lastLogLine(), "Rendered track 'Lead/Vox*' -> Lead/Vox* [RIP]");

    ASSERT_EQ (rendered->getClips().size(), 1);
    auto* clip = dynamic_cast<audio_engine::WaveAudioClip*> (rendered->getClips().getObjectPointer (0));
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getName(), "Lead/Vox* [RIP]");
    EXPECT_DOUBLE_EQ (clip->getPosition().getStart(), 1.0);
    EXPECT_DOUBLE_EQ (clip->getPosition().getEnd(), 8.0);
    // With auto tempo off and no stretch mode the new clip plays its file at the recorded speed,
    // so its length stays equal to the rendered audio.
    EXPECT_FALSE (clip->getAutoTempo());
    EXPECT_EQ (clip->getTimeStretchMode(), 0);

    const auto source = clip->getCurrentSourceFile();
    EXPECT_EQ (source.getParentDirectory(), daw->getProjectSubfolder (DawEngine::ProjectSubfolder::bounces));
    // Each forbidden character becomes one underscore: "Lead/Vox*" turns into "Lead_Vox_", and the
    // suffix adds the second underscore before TrackRIP.
    EXPECT_TRUE (source.getFileName().startsWith ("Lead_Vox__TrackRIP_"));
    auto back = readBack (source);
    ASSERT_NE (back, nullptr);
    // This render stays at 44100 Hz, unlike the 48 kHz hand-off.
    EXPECT_EQ (back->samples.getNumSamples(), 7 * 44100);
    EXPECT_TRUE (back->isFloat);
}

TEST_F (DawEngineRendersTest, TrackInPlaceRefusals)
{
    auto* empty = daw->addTrack ("Empty", nullptr, DawEngine::audio);
    EXPECT_EQ (daw->renderTrackInPlace (*empty), nullptr);
    EXPECT_EQ (lastLogLine(), "Track 'Empty' has no clips to render.");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);

    auto* tiny = daw->addTrack ("Tiny", nullptr, DawEngine::audio);
    // A 5 ms clip is refused for its range, with a message different from that of a track without
    // clips.
    addSineClip (*tiny, "blip", 2.0, 0.005, 0.3f);
    EXPECT_EQ (daw->renderTrackInPlace (*tiny), nullptr);
    EXPECT_EQ (lastLogLine(), "Track 'Tiny' has invalid clip range.");
    // Only the two tracks made here exist, so neither refusal left a destination track behind.
    EXPECT_EQ (daw->edit->getAllTracks().size(), 2);
}

// The track's fader is at -6 dB and a second clip overlaps: the replacing render must hold the clip
// alone at its own level, or the track would play the fader and the other clip twice.
TEST_F (DawEngineRendersTest, ReplacingAClipRendersOnlyThatClipBeforeTheChain)
{
    auto* track = daw->addTrack ("Keys", nullptr, DawEngine::audio);
    auto* first = addSineClip (*track, "first", 0.0, 2.0, 0.2f);
    addSineClip (*track, "second", 1.0, 2.0, 0.3f);
    daw->setFaderDb (track, -6.0f, false);

    auto* result = daw->renderClipInPlace (*first, true);
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->getTrack(), track);
    EXPECT_EQ (result->getName(), "first [Audio]");
    EXPECT_DOUBLE_EQ (result->getPosition().getStart(), 0.0);
    EXPECT_DOUBLE_EQ (result->getPosition().getEnd(), 2.0);
    // The result takes the place of "first" while "second" stays, so the count does not change.
    EXPECT_EQ (track->getClips().size(), 2);
    EXPECT_EQ (lastLogLine(), "Rendered in place 'first' (No Stretch, 32-bit float @ 44100 Hz) -> Keys");

    auto back = readBack (result->getCurrentSourceFile());
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->samples.getNumSamples(), 2 * 44100);
    // A peak near 0.2 is the clip alone. Through the fader it would read about 0.1, and mixed with
    // the second clip it could reach 0.5.
    EXPECT_NEAR (back->samples.getMagnitude (0, back->samples.getNumSamples()), 0.2f, 0.005f);
    EXPECT_TRUE (result->getCurrentSourceFile().getFileName().startsWith ("first_RIP_"));
}

// Replacing a clip on a muted track (or in a muted group) keeps its audio: mute is the mix's business.
TEST_F (DawEngineRendersTest, ReplacingAClipOnAMutedTrackKeepsItsAudio)
{
    // Both rounds use the same edit, so the second one adds its own group and track beside those
    // of the first.
    for (const bool muteTheGroup : { false, true })
    {
        SCOPED_TRACE (muteTheGroup ? "muted group" : "muted track");
        auto* group = daw->addSubmixGroup ("Group", nullptr);
        auto* track = daw->addTrack ("Keys", group, DawEngine::audio);
        auto* clip = addSineClip (*track, "muted", 0.0, 1.0, 0.3f);
        (muteTheGroup ? static_cast<Track*> (group) : track)->setMute (true);

        auto* result = daw->renderClipInPlace (*clip, true);
        ASSERT_NE (result, nullptr);
        auto back = readBack (result->getCurrentSourceFile());
        ASSERT_NE (back, nullptr);
        EXPECT_NEAR (back->samples.getMagnitude (0, back->samples.getNumSamples()), 0.3f, 0.005f);
        EXPECT_TRUE ((muteTheGroup ? static_cast<Track*> (group) : track)->isMuted (false)) << "the edit keeps its mute";
    }
}

TEST_F (DawEngineRendersTest, AClipOnAMidiRoleTrackGoesToANewAudioTrack)
{
    auto* track = daw->addTrack ("Synth", nullptr, DawEngine::audio);
    auto* clip = addSineClip (*track, "riff", 0.0, 2.5, 0.2f);
    // The track is created as audio so that it can take a sine clip, then its recorded kind is
    // switched. The role of the track, not the type of the clip, decides where the result goes.
    daw->getTrackInfo (track->itemID).kind = DawEngine::midi;

    // Replacement is asked for, yet on this kind of track the source clip stays and the result
    // gets a track of its own.
    auto* result = daw->renderClipInPlace (*clip, true);
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (track->getClips().size(), 1) << "the source clip stays";
    auto* destination = result->getTrack();
    ASSERT_NE (destination, track);
    EXPECT_EQ (destination->getName(), "Synth [Audio]");
    EXPECT_EQ (destination->getIndexInParent(), track->getIndexInParent() + 1);
    EXPECT_EQ (daw->getTrackInfo (destination->itemID).kind, DawEngine::audio);
    EXPECT_TRUE (logContains ("Rendering clip 'riff' (2.50s @ 44100 Hz) -> " + result->getCurrentSourceFile().getFullPathName()));
}

TEST_F (DawEngineRendersTest, ClipInPlaceRefusesATooShortClip)
{
    auto* track = daw->addTrack ("Keys", nullptr, DawEngine::audio);
    auto* clip = addSineClip (*track, "blip", 0.0, 0.005, 0.2f);
    EXPECT_EQ (daw->renderClipInPlace (*clip, false), nullptr);
    EXPECT_EQ (lastLogLine(), "Clip 'blip' length too short to render.");
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    // The count of one shows that no destination track was created before the length was refused.
    EXPECT_EQ (daw->edit->getAllTracks().size(), 1);
}
} // namespace
} // namespace tolvan::test
