/*
 * Checks how the engine snaps beats, times, MIDI notes, warp markers and clip starts to a grid
 * that swing and strength can bend. The table at the top pins the arithmetic of snapBeatToGrid;
 * the later tests meet the same kind of rounding in seconds, note starts and marker positions. The
 * settings are members of daw, so a test sets them before it calls a snap. Checks of the log read
 * its last line, so nothing else may log between the call and the check.
 */
#include "tests/engine/DawEngineClipTestSupport.h"

namespace tolvan::test
{
namespace
{
// The first three values go into daw, the next two are the arguments, and gridMember steps in when
// grid is 0. An odd step moves later by grid / 2 * swing * strength: with grid 0.5, swing 50 and
// strength 50, step 1 lands on 0.5 + 0.25 * 0.5 * 0.5 = 0.5625.
struct SnapCase
{
    double swing, strength, gridMember, grid, beats, expected;
};

class SnapBeatTest : public ClipEditTest, public ::testing::WithParamInterface<SnapCase>
{
};

TEST_P (SnapBeatTest, SnapsToTheSwungGrid)
{
    const auto c = GetParam();
    daw->swingPercent = c.swing;
    daw->quantizeStrengthPercent = c.strength;
    daw->quantizeGridBeats = c.gridMember;
    EXPECT_NEAR (daw->snapBeatToGrid (c.beats, c.grid), c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Grid, SnapBeatTest,
                          ::testing::Values (SnapCase { 0, 100, 0.25, 0.25, 0.125, 0.25 },    // half goes away from zero
                                             SnapCase { 0, 100, 0.25, 0.25, -0.125, -0.25 },
                                             SnapCase { 50, 100, 0.25, 0.5, 0.6, 0.625 },     // odd step swung
                                             SnapCase { 50, 100, 0.25, 0.5, 0.9, 1.0 },
                                             SnapCase { 50, 100, 0.25, 0.5, 0.3, 0.0 },
                                             SnapCase { 50, 100, 0.25, 0.5, 0.3125, 0.0 },    // tie: earlier candidate
                                             SnapCase { 200, 100, 0.25, 0.5, 0.74, 0.75 },    // swing used as 100
                                             SnapCase { 100, 150, 0.25, 0.5, 0.74, 0.75 },    // strength used as 100
                                             SnapCase { -10, 100, 0.25, 0.5, 0.6, 0.5 },      // negative swing as 0
                                             SnapCase { 50, 0, 0.25, 0.5, 0.6, 0.5 },         // strength 0: plain grid
                                             SnapCase { 50, 50, 0.25, 0.5, 0.6, 0.5625 },     // strength scales offset
                                             SnapCase { 0, 100, 0.25, 0.0, 0.3, 0.25 },       // grid 0: member grid
                                             SnapCase { 0, 100, 0.0, 0.0, 0.3, 0.3 },         // both 0: unchanged
                                             SnapCase { 100, 100, 0.25, 0.5, -0.6, -0.25 })); // negative odd step swung

// Positions past the reach of the grid (or no number at all) come back as they were.
TEST_F (ClipEditTest, SnapBeatLeavesPositionsWithoutAGridPointAlone)
{
    daw->swingPercent = 50;
    // Even 4.0e18 beats are 1.6e19 steps of 0.25, more than a signed 64-bit integer can count.
    for (const auto beats : { 1.0e300, -1.0e300, 4.0e18, std::numeric_limits<double>::infinity() })
        EXPECT_EQ (daw->snapBeatToGrid (beats, 0.25), beats) << beats;
    // NaN is unequal to itself, so the comparison used in the loop could not pass for it.
    EXPECT_TRUE (std::isnan (daw->snapBeatToGrid (std::numeric_limits<double>::quiet_NaN(), 0.25)));
    // Step 4000001 is odd, so swing adds 0.25 / 2 * 0.5 = 0.0625.
    EXPECT_NEAR (daw->snapBeatToGrid (1.0e6 + 0.3, 0.25), 1.0e6 + 0.25 + 0.0625, 1e-6);   // large but on the grid
}

TEST_F (ClipEditTest, SnapTimeUsesTheFirstTempoNotBelowTwentyBpm)
{
    daw->setBpm (120.0);
    // A beat lasts 0.5 s here, so 0.3 s is beat 0.6 and rounds to beat 1.
    EXPECT_NEAR (daw->snapTimeToGrid (0.3, 1.0), 0.5, 1e-9);
    // The 10 bpm go straight into the tempo's state, not through setBpm. Counted as 20 bpm they
    // give 3 s beats, so 1.6 s is beat 0.53 and rounds up; real 6 s beats would send it to 0.
    daw->edit->getTempoSequence().getTempo (0)->getState().setProperty ("bpm", 10.0, nullptr);
    EXPECT_NEAR (daw->snapTimeToGrid (1.4, 1.0), 0.0, 1e-9);   // 3 s beats
    EXPECT_NEAR (daw->snapTimeToGrid (1.6, 1.0), 3.0, 1e-9);
}

TEST_F (ClipEditTest, QuantizeMidiNotesMovesNotesToTheGridAndLogsAlsoWhenNothingMoved)
{
    registerStandInInstrument();
    auto* track = midiTrack();
    auto* clip = daw->createMidiClip (*track, { 0.0, 4.0 }, "Notes");
    ASSERT_NE (clip, nullptr);

    // An empty clip still writes its summary, which here also shows the default swing and
    // strength.
    EXPECT_EQ (daw->quantizeMidiNotes (*clip, 0.25), 0);
    EXPECT_EQ (lastLogLine(), "Quantized 0 MIDI note(s) in 'Notes' (Swing 0%, Strength 100%)");

    clip->getSequence().addNote (60, 0.26, 0.5, 100, 0, nullptr);
    clip->getSequence().addNote (62, -0.1, 0.5, 100, 0, nullptr);
    clip->getSequence().addNote (64, 1.0, 0.5, 100, 0, nullptr);
    // Odd beats now move by 1.0 / 2 * 0.125 * 0.5 = 0.03125.
    daw->swingPercent = 12.5;
    daw->quantizeStrengthPercent = 50;
    EXPECT_EQ (daw->quantizeMidiNotes (*clip, 1.0), 3);   // the odd beat 1.0 moves by the swing
    const auto notes = clip->getSequence().getNotes();
    // Two notes end on beat 0, so these checks hold in whichever order the sequence lists the two.
    EXPECT_NEAR (notes[0]->getStartBeat(), 0.0, 1e-9);
    EXPECT_NEAR (notes[1]->getStartBeat(), 0.0, 1e-9);   // never below 0
    EXPECT_NEAR (notes[2]->getStartBeat(), 1.03125, 1e-9);
    EXPECT_NEAR (notes[0]->getLengthBeats(), 0.5, 1e-9);
    EXPECT_EQ (lastLogLine(), "Quantized 3 MIDI note(s) in 'Notes' (Swing 12.5%, Strength 50%)");
}

TEST_F (ClipEditTest, QuantizeWarpMarkersKeepsTheEndMarkerAndTheStartMarkerLimit)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, writeSine (media ("w.wav"), 44100, 4.0, 220), 0.0, 4.0);
    daw->setBpm (120.0);
    const auto i = daw->addWarpMarker (*clip, 1.1, 1.1);
    ASSERT_GE (i, 1);
    // With the start marker exactly on the grid at 0, the count of 1 below comes from the marker
    // at 1.1 s alone.
    ASSERT_TRUE (daw->moveWarpMarker (*clip, 0, 0.0, false));
    // getWarpMarkerTimes leaves out the end marker, so it is read from the manager and copied
    // before the quantize.
    const auto endBefore = clip->getWarpTimeManager().getMarkers().getLast();

    EXPECT_EQ (daw->quantizeWarpMarkers (*clip, 1.0), 1);   // 1.1 s -> 1.0 s
    const auto times = DawEngine::getWarpMarkerTimes (*clip);
    ASSERT_EQ (times.size(), 2u);
    EXPECT_NEAR (times[1].second, 1.0, 1e-6);
    EXPECT_NEAR (clip->getWarpTimeManager().getMarkers().getLast().warpTime, endBefore.warpTime, 1e-9);
    EXPECT_TRUE (lastLogLine().startsWith ("Quantized 1 warp marker(s) in 'Clip'"));
}

TEST_F (ClipEditTest, QuantizeWarpMarkersNeverPullsTheFirstMarkerBelowItsLimit)
{
    auto* clip = waveClip (*audioTrack(), writeSine (media ("f.wav"), 44100, 4.0, 220), 0.0, 4.0);
    daw->setBpm (120.0);
    ASSERT_GE (daw->addWarpMarker (*clip, 1.0, 1.0), 1);
    auto& warp = clip->getWarpTimeManager();
    // Without the start marker, the first one has a source time other than 0, which brings the
    // lower limit of 0.105 s into play.
    warp.removeMarker (0, nullptr);   // the first marker now sits at 1 s of the source
    ASSERT_NEAR (warp.getMarkers()[0].sourceTime, 1.0, 1e-6);

    EXPECT_EQ (daw->quantizeWarpMarkers (*clip, 8.0), 1);   // 1 s snaps to 0 s on a 4 s grid
    EXPECT_NEAR (warp.getMarkers()[0].warpTime, 0.105, 1e-9);
    EXPECT_EQ (lastLogLine(), "Quantized 1 warp marker(s) in 'Clip' (Swing 0%, Strength 100%)");
}

// One marker, measured on the timeline through the clip's start and offset; nothing is logged.
TEST_F (ClipEditTest, QuantizeOneWarpMarker)
{
    auto* clip = waveClip (*audioTrack(), writeSine (media ("o.wav"), 44100, 4.0, 220), 1.0, 3.0);
    clip->setPosition ({ { 1.0, 4.0 }, 0.2 });
    daw->setBpm (120.0);
    EXPECT_FALSE (daw->quantizeWarpMarker (*clip, 0, 1.0));   // warp not enabled yet
    const auto index = daw->addWarpMarker (*clip, 1.3, 1.3);
    ASSERT_GE (index, 1);

    // A known last entry, written after addWarpMarker has done its own logging, shows at the end
    // that the calls below logged nothing.
    ActivityLog::getInstance().info ("Test", "marker");
    EXPECT_FALSE (daw->quantizeWarpMarker (*clip, -1, 1.0));
    EXPECT_FALSE (daw->quantizeWarpMarker (*clip, (int) DawEngine::getWarpMarkerTimes (*clip).size(), 1.0));   // the end marker
    // Timeline time is clip start - offset + warp time: 1.0 - 0.2 + 1.3 = 2.1 s. The snapped 2.0 s
    // maps back to 2.0 - 1.0 + 0.2 = 1.2 s.
    EXPECT_TRUE (daw->quantizeWarpMarker (*clip, index, 1.0));   // timeline 2.1 s -> 2.0 s
    EXPECT_NEAR (DawEngine::getWarpMarkerTimes (*clip)[(size_t) index].second, 1.2, 1e-6);
    EXPECT_EQ (lastLogLine(), "marker");
}

TEST_F (ClipEditTest, SnapClipStartOnTheGridReturnsFalseAndElseMovesKeepingLength)
{
    auto* track = audioTrack();
    auto* clip = waveClip (*track, writeSine (media ("s.wav"), 44100, 2.0, 220), 1.0, 2.0);
    daw->setBpm (120.0);
    EXPECT_FALSE (daw->snapClipStartToGrid (*clip, 1.0));
    clip->setPosition ({ { 1.2, 3.2 }, 0.1 });
    // 1.2 s is beat 2.4 and goes to beat 2 at 1.0 s. The end moves along and the offset stays, so
    // the clip keeps playing the same stretch of its source.
    EXPECT_TRUE (daw->snapClipStartToGrid (*clip, 1.0));
    EXPECT_NEAR (clip->getPosition().getStart(), 1.0, 1e-9);
    EXPECT_NEAR (clip->getPosition().getLength(), 2.0, 1e-9);
    EXPECT_NEAR (clip->getPosition().getOffset(), 0.1, 1e-9);
}
} // namespace
} // namespace tolvan::test
