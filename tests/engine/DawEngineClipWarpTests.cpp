/*
 * Checks stretch modes, warp markers, varispeed pitch and transient detection on a 4 s sine clip
 * that each test gets afresh. Marker times come as pairs of source and warp time, with the start
 * marker at index 0 and the end marker left out. Tests that need the end marker therefore ask the
 * clip's warp time manager, whose last entry it is. Several tests set the clip up through its own
 * setters and then check what the engine's calls make of that state.
 */
#include "tests/engine/DawEngineClipTestSupport.h"

namespace tolvan::test
{
namespace
{
using namespace audio_engine;

class WarpTest : public ClipEditTest
{
protected:
    void SetUp() override
    {
        track = audioTrack();
        clip = waveClip (*track, writeSine (media ("w.wav"), 44100, 4.0, 220), 0.0, 4.0, "Warp");
    }

    AudioTrack* track = nullptr;
    WaveAudioClip* clip = nullptr;
};

TEST_F (WarpTest, StretchModeNamesStartWithNoStretch)
{
    EXPECT_EQ (DawEngine::getStretchModeNames(),
               juce::StringArray ({ "No Stretch", "SoundTouch (Normal)", "SoundTouch (Better)", "Rubber Band (Default)", "Rubber Band (Cheaper)" }));
}

TEST_F (WarpTest, AddingAMarkerToAnUnwarpedClipPicksTheFirstSoundTouchMode)
{
    const auto index = daw->addWarpMarker (*clip, 1.0, 1.0);
    // Index 0 is the start marker that came with the stretch mode, so the first added marker is
    // number 1.
    EXPECT_EQ (index, 1);
    EXPECT_EQ (clip->getTimeStretchMode(), (int) StretchModes::soundtouchNormal);
    EXPECT_TRUE (DawEngine::isClipWarpEnabled (*clip));
    const auto entries = ActivityLog::getInstance().getEntries();
    ASSERT_GE (entries.size(), 2u);
    // Enabling the stretch mode logs first and the marker second, so the two are read from the end
    // of the log.
    EXPECT_EQ (entries[entries.size() - 2].message, "Set clip 'Warp' stretch -> SoundTouch (Normal) (1 start warp marker ready)");
    EXPECT_EQ (entries.back().message, "Added warp marker #1 on 'Warp' (src=1.000s -> warp=1.000s)");

    // 5 ms away from marker 1, so no marker is added and the list keeps its two entries, the start
    // marker and this one.
    EXPECT_EQ (daw->addWarpMarker (*clip, 1.005, 1.005), 1);   // within 12 ms: the existing marker
    EXPECT_EQ (DawEngine::getWarpMarkerTimes (*clip).size(), 2u);
}

TEST_F (WarpTest, MarkerLimits)
{
    ASSERT_TRUE (daw->setClipStretchMode (*clip, "Rubber Band (Default)"));
    // Counts the raw markers with the end marker, so a fresh clip has 2 and count() - 1 is the
    // index of the end marker.
    const auto count = [&] { return clip->getWarpTimeManager().getMarkers().size(); };
    ASSERT_EQ (count(), 2);

    // Past the end: inserted at most 15 ms before the end marker.
    const auto late = daw->addWarpMarker (*clip, 10.0, -1.0);
    EXPECT_NEAR (DawEngine::getWarpMarkerTimes (*clip)[(size_t) late].second, 4.0 - 0.015, 1e-6);

    // Asked past the end with that as the target too: inserted 15 ms before the end, then moved
    // as near to the end marker as the engine lets it.
    daw->resetWarpMarkers (*clip);
    const auto towardsEnd = daw->addWarpMarker (*clip, 10.0, 10.0);
    ASSERT_EQ (towardsEnd, 1);
    const auto nearEnd = DawEngine::getWarpMarkerTimes (*clip)[(size_t) towardsEnd].second;
    // The lower bound is 3.997 s, which the insertion at 3.985 s alone would not reach, so the
    // move must have happened too.
    EXPECT_GT (nearEnd, 4.0 - 0.015 + 0.012);
    EXPECT_LT (nearEnd, 4.0);

    // The end marker can be neither moved nor deleted, and is not listed.
    EXPECT_FALSE (DawEngine::moveWarpMarker (*clip, count() - 1, 1.0, false));
    EXPECT_FALSE (daw->deleteWarpMarker (*clip, count() - 1));
    EXPECT_EQ ((int) DawEngine::getWarpMarkerTimes (*clip).size(), count() - 1);

    // Marker 0 with source time 0 may move to 0; with source time 1 s it stops at 0.105 s.
    EXPECT_TRUE (DawEngine::moveWarpMarker (*clip, 0, 0.0, false));
    EXPECT_NEAR (DawEngine::getWarpMarkerTimes (*clip)[0].second, 0.0, 1e-9);
    daw->resetWarpMarkers (*clip);
    // Inserted through the manager at source and warp time 1 s. Once marker 0 is deleted, this one
    // becomes the first, with a source time that is not 0.
    ASSERT_EQ (clip->getWarpTimeManager().insertMarker ({ 1.0, 1.0 }), 1);
    ASSERT_TRUE (daw->deleteWarpMarker (*clip, 0));
    ASSERT_NEAR (DawEngine::getWarpMarkerTimes (*clip)[0].first, 1.0, 1e-9);
    // The move still reports success when the limit changes the target from 0 to 0.105 s.
    EXPECT_TRUE (DawEngine::moveWarpMarker (*clip, 0, 0.0, false));
    EXPECT_NEAR (DawEngine::getWarpMarkerTimes (*clip)[0].second, 0.105, 1e-9);

    // The span before a start marker comes first in the segments.
    const auto segments = daw->getWarpSegments (*clip);
    ASSERT_EQ (segments.size(), 2u);
    EXPECT_NEAR (segments[0].sourceEnd, 1.0, 1e-9);
    EXPECT_NEAR (segments[0].warpEnd, 0.105, 1e-9);
}

TEST_F (WarpTest, AnUnknownModeNameChangesNothing)
{
    EXPECT_FALSE (daw->setClipStretchMode (*clip, "Signalsmith (Default)"));
    EXPECT_EQ (lastLogLevel(), ActivityLog::Warn);
    EXPECT_EQ (clip->getTimeStretchMode(), 0);
    EXPECT_FALSE (clip->getWarpTime());
    // The state tree is looked at directly, so even an empty WARPTIME child left by the refused
    // call would show.
    EXPECT_FALSE (clip->state.getChildWithName (IDs::WARPTIME).isValid());
}

TEST_F (WarpTest, NoStretchClearsWarpingAndPitch)
{
    clip->setSpeedRatio (2.0);
    // Mode names match regardless of case. Switching a stretch mode on at double speed sets the
    // pitch change to 12 * log2 (2) = 12 semitones, which gives the reset below something to
    // clear.
    ASSERT_TRUE (daw->setClipStretchMode (*clip, "soundtouch (better)"));
    EXPECT_NEAR (clip->getPitchChange(), 12.0, 1e-6);
    clip->setLoopRange ({ 0.0, 2.0 });   // the sine file carries no tempo or beat count to loop by
    ASSERT_TRUE (daw->setClipStretchMode (*clip, "NO STRETCH"));
    EXPECT_FALSE (clip->isLooping());
    EXPECT_EQ (clip->getTimeStretchMode(), 0);
    EXPECT_FALSE (clip->getWarpTime());
    EXPECT_EQ (clip->getPitchChange(), 0.0);
    EXPECT_EQ (lastLogLine(), "Set clip 'Warp' stretch -> No Stretch (warps cleared & bypassed)");
    EXPECT_TRUE (DawEngine::getWarpMarkerTimes (*clip).empty());
    EXPECT_EQ (daw->addWarpMarker (*clip, 1.0, 1.0), 1);   // re-enables
}

TEST_F (WarpTest, PitchFromSpeedAndVarispeed)
{
    clip->setSpeedRatio (2.0);
    EXPECT_NEAR (DawEngine::getClipPitchSemitones (*clip), 12.0, 1e-9);
    clip->setSpeedRatio (1.0);
    clip->setPitchChange (-3.0);
    EXPECT_NEAR (DawEngine::getClipPitchSemitones (*clip), -3.0, 1e-9);
    // 12 * log2 (0.001) is about -120 semitones, so the result shows the lower limit of -36.
    clip->setSpeedRatio (0.001);
    EXPECT_NEAR (DawEngine::getClipPitchSemitones (*clip), -36.0, 1e-9);

    clip->setSpeedRatio (1.0);
    clip->setPosition ({ { 0.0, 4.0 }, 0.5 });
    clip->setFadeIn (1.0);
    clip->setFadeOut (3.0);
    double factor = 0;
    // An octave up doubles the speed, so the factor 0.5 scales length 4 to 2, offset 0.5 to 0.25
    // and fade-in 1 to 0.5. The fade-out would scale from 3 to 1.5, but only 2 - 0.5 - 0.005 =
    // 1.495 s are left for it.
    ASSERT_TRUE (daw->setClipPitchSemitones (*clip, 12.0, &factor));
    EXPECT_NEAR (factor, 0.5, 1e-9);
    EXPECT_NEAR (clip->getSpeedRatio(), 2.0, 1e-9);
    EXPECT_NEAR (clip->getPosition().getLength(), 2.0, 1e-9);
    EXPECT_NEAR (clip->getPosition().getOffset(), 0.25, 1e-9);
    EXPECT_NEAR (clip->getFadeIn(), 0.5, 1e-9);
    EXPECT_NEAR (clip->getFadeOut(), 1.495, 1e-9);   // never overlapping the fade-in within 5 ms
    EXPECT_EQ (clip->getPitchChange(), 0.0);          // no stretch mode: pure varispeed
}

// A silent file has no transients: the markers the user placed stay.
TEST_F (WarpTest, FindingNoTransientsKeepsTheMarkers)
{
    auto* silent = waveClip (*track, writeSine (media ("silent.wav"), 44100, 3.0, 0.0, 0.0f), 5.0, 3.0, "Silent");
    ASSERT_EQ (daw->addWarpMarker (*silent, 1.5, 1.5), 1);
    const auto before = DawEngine::getWarpMarkerTimes (*silent);
    EXPECT_EQ (daw->detectTransientWarpMarkers (*silent, 0.55f), 0);
    EXPECT_EQ (DawEngine::getWarpMarkerTimes (*silent), before);

    // The clip is made while the file still exists; deleting the file afterwards leaves a clip
    // whose source is gone.
    auto* missing = waveClip (*track, media ("w.wav"), 10.0, 1.0, "Gone");
    media ("w.wav").deleteFile();
    EXPECT_EQ (daw->detectTransientWarpMarkers (*missing, 0.55f), 0);
    EXPECT_EQ (lastLogLine(), "Transient detection failed: original audio file missing.");
}

TEST_F (WarpTest, TransientsOfClicksBecomeMarkersWhereTheAudioIs)
{
    juce::AudioBuffer<float> clicks (1, 44100 * 4);
    clicks.clear();
    // Four hits at 0.5, 1.5, 2.5 and 3.5 s, each 2000 frames or about 45 ms long. The sign flips
    // on every sample and the level falls by a factor of e every 300 frames, which makes a sharp
    // attack with a short tail.
    for (int hit = 0; hit < 4; ++hit)
        for (int i = 0; i < 2000; ++i)
            clicks.setSample (0, (int) ((0.5 + hit) * 44100) + i, 0.8f * std::exp (-i / 300.0f) * (i % 2 == 0 ? 1.0f : -1.0f));
    writeBuffer (media ("clicks.wav"), clicks, 44100);
    auto* drum = waveClip (*track, media ("clicks.wav"), 5.0, 4.0, "Drums");
    const auto placed = daw->detectTransientWarpMarkers (*drum, 0.55f);
    // One of the four hits may be missed without failing the test.
    EXPECT_GE (placed, 3);
    // Source and warp time must agree, so detection changes no timing, and the clip's start at 5 s
    // must not leak into either value.
    for (const auto& [source, warp] : DawEngine::getWarpMarkerTimes (*drum))
        EXPECT_DOUBLE_EQ (source, warp);
    EXPECT_TRUE (lastLogLine().startsWith ("Auto-detected ")) << lastLogLine();
}
} // namespace
} // namespace tolvan::test
