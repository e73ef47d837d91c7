#include "GraphTestSupport.h"
#include "audio_engine/playback/TimeStretcher.h"

#include <gtest/gtest.h>

namespace audio_engine::test
{
namespace
{
class GraphStretchTest : public GraphTest, public ::testing::WithParamInterface<int>
{
protected:
    // Warps the clip's source [0, 1) s with the given markers (besides {0, 0}).
    AudioClipBase* warpedClip (const juce::File& file, double length, std::initializer_list<WarpMarker> markers)
    {
        auto* track = addAudioTrack();
        auto* clip = addWave (*track, file, 0.0, length);
        clip->setTimeStretchMode ((StretchMode) GetParam());
        clip->setWarpTime (true);
        auto& warp = clip->getWarpTimeManager();
        warp.removeAllMarkers();
        // Move the end first so inner markers fit between their neighbours.
        for (auto it = std::rbegin (markers); it != std::rend (markers); ++it)
        {
            auto index = warp.insertMarker ({ it->sourceTime, it->sourceTime });
            if (index < 0)
                for (int i = 0; i < warp.getMarkers().size(); ++i)
                    if (warp.getMarkers()[i].sourceTime == it->sourceTime)
                        index = i;
            warp.moveMarker (index, it->warpTime);
        }
        return clip;
    }

    // Short 4-cycle bursts at the given source times.
    static Signal clicksAt (std::vector<double> times)
    {
        return [times] (int i, double rate) {
            for (double at : times)
            {
                auto k = i - (int) (at * rate);
                if (k >= 0 && k < 48)
                    return 0.9f * (float) std::sin (juce::MathConstants<double>::twoPi * k / 48.0 * 4.0) * (1.0f - k / 48.0f);
            }
            return 0.0f;
        };
    }

    // Where a click starts: the first sample above a third of its level. (Stretchers may repeat a
    // transient when slowing down, so its strongest copy is not where it lands.)
    static double onsetTime (const juce::AudioBuffer<float>& out, double from, double to)
    {
        for (int i = (int) (from * graphRate); i < (int) (to * graphRate) && i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > 0.3f)
                return i / graphRate;
        return -1.0;
    }

    // Where the strongest click in the window starts: its first sample above a third of its peak
    // (a stretcher may spread a click at a lower level; its timing is what is measured here).
    static double relativeOnsetTime (const juce::AudioBuffer<float>& out, double from, double to)
    {
        auto first = juce::jmax (0, (int) (from * graphRate)), last = juce::jmin ((int) (to * graphRate), out.getNumSamples());
        if (last <= first)
            return -1.0;
        auto peak = out.getMagnitude (0, first, last - first);
        for (int i = first; i < last; ++i)
            if (std::abs (out.getSample (0, i)) > peak / 3.0f)
                return i / graphRate;
        return -1.0;
    }

    // Nine clicks from `first`, `spacing` apart, on a clip at the given speed and pitch: each starts
    // within 10 ms of source time / speed.
    void expectClicksOnTimeAtSpeed (StretchMode mode, double speed, double semitones, double first, double spacing)
    {
        SCOPED_TRACE (juce::String (semitones) + " semitones at speed " + juce::String (speed));
        std::vector<double> times;
        for (int i = 0; i < 9; ++i)
            times.push_back (first + i * spacing);
        auto file = writeSignal ("clicks.wav", 2.0, clicksAt (times));
        edit = createEmptyEdit (*engine, editFile());
        auto length = 2.0 / speed + 0.1;
        auto* clip = addWave (*addAudioTrack(), file, 0.0, length);
        clip->setTimeStretchMode (mode);
        clip->setSpeedRatio (speed);
        clip->setPitchChange (semitones);
        auto out = render (0.0, length);
        for (auto source : times)
        {
            SCOPED_TRACE (source);
            auto expected = source / speed;
            EXPECT_NEAR (relativeOnsetTime (out, expected - 0.05, expected + 0.05), expected, 0.010);
        }
    }
};

TEST_P (GraphStretchTest, HalfSpeedWarpLastsTwiceAsLongWithThePitchKept)
{
    auto file = writeSignal ("sine.wav", 1.0, sine (1000.0));
    warpedClip (file, 2.5, { { 1.0, 2.0 } });
    auto out = render (0.0, 2.5);
    EXPECT_NEAR (peakFrequency (out, (int) (0.3 * graphRate)), 1000.0, 10.0);
    EXPECT_NEAR (peakFrequency (out, (int) (1.2 * graphRate)), 1000.0, 10.0);
    EXPECT_GT (rms (out, (int) (1.7 * graphRate), (int) (1.9 * graphRate)), 0.2);
    EXPECT_LT (rms (out, (int) (2.15 * graphRate), (int) (2.45 * graphRate)), 0.01);
}

TEST_P (GraphStretchTest, ClicksLandAtTheirWarpTimes)
{
    auto file = writeSignal ("clicks.wav", 1.0, clicksAt ({ 0.25, 0.5, 0.75 }));
    warpedClip (file, 1.6, { { 0.5, 1.0 }, { 1.0, 1.5 } });
    auto out = render (0.0, 1.6);
    for (auto expected : { 0.5, 1.0, 1.25 })
    {
        SCOPED_TRACE (expected);
        EXPECT_NEAR (onsetTime (out, expected - 0.08, expected + 0.08), expected, 0.010);
    }
}

// Slowing down, speeding up and back: every span boundary moves a WSOLA stretcher's offset, and
// transients inside spans sit at every phase of its sequences.
TEST_P (GraphStretchTest, ClicksHoldTheirWarpTimesAcrossRatioChanges)
{
    struct Click { double source, warp; };
    const Click clicks[] = { { 0.35, 0.5 }, { 0.7, 1.0 }, { 0.95, 1.2 }, { 1.2, 1.4 }, { 1.6, 1.9 }, { 1.85, 2.2125 } };
    std::vector<double> times;
    for (auto& c : clicks)
        times.push_back (c.source);
    auto file = writeSignal ("clicks.wav", 2.5, clicksAt (times));
    warpedClip (file, 2.6, { { 0.7, 1.0 }, { 1.2, 1.4 }, { 2.0, 2.4 } });
    auto out = render (0.0, 2.6);
    for (auto& c : clicks)
    {
        SCOPED_TRACE (c.source);
        EXPECT_NEAR (onsetTime (out, c.warp - 0.08, c.warp + 0.08), c.warp, 0.010);
    }
}

// Timing table: the clip's speed alone (no markers) puts each transient at source time / speed,
// in every mode, slowed down and sped up. The clicks are spaced unevenly so they meet every phase of
// the stretchers' frames and sequences.
TEST_P (GraphStretchTest, ClicksLandWhereTheClipSpeedPutsThem)
{
    for (auto speed : { 0.5, 1.25 })
        expectClicksOnTimeAtSpeed ((StretchMode) GetParam(), speed, 0.0, 0.13, 0.2113);
}

INSTANTIATE_TEST_SUITE_P (EveryMode, GraphStretchTest, ::testing::Values (1, 2, 3, 4));

// Rubber Band's faster engine corrects where its transients land by the ratio and the start delay,
// which scales with the pitch: the clicks stay on time with the pitch shifted a fifth either way.
class PitchedStretchTest : public GraphStretchTest {};

TEST_F (PitchedStretchTest, CheaperRubberBandHoldsClicksWithThePitchShifted)
{
    for (auto semitones : { -7.0, 7.0 })
        for (auto speed : { 0.5, 1.25 })
            expectClicksOnTimeAtSpeed (TimeStretcher::rubberbandCheaper, speed, semitones, 0.17, 0.1979);
}

TEST (TimeStretcherModes, NamesRoundTripAndUnknownNamesAreRefused)
{
    for (int m = 1; m <= 4; ++m)
    {
        auto mode = (TimeStretcher::Mode) m;
        auto found = TimeStretcher::findModeByName (TimeStretcher::getNameOfMode (mode).toUpperCase());
        ASSERT_TRUE (found.has_value());
        EXPECT_EQ (*found, mode);
    }
    EXPECT_FALSE (TimeStretcher::findModeByName ("No Stretch").has_value());
    EXPECT_FALSE (TimeStretcher::findModeByName ("elastique Pro").has_value());
    EXPECT_EQ (TimeStretcher::getModeFromName ("nonsense"), TimeStretcher::disabled);
    EXPECT_EQ (TimeStretcher::getModeForNumber (0), TimeStretcher::disabled);
    EXPECT_EQ (TimeStretcher::getModeForNumber (9), TimeStretcher::defaultMode);
    EXPECT_EQ (TimeStretcher::getModeForNumber (2), TimeStretcher::soundtouchBetter);
}
} // namespace
} // namespace audio_engine::test
