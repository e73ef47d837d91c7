/*
 * Renders small edits offline and compares the samples with values worked out by hand, covering
 * gain, pan, sends, folders, track routing, mute and solo, fades, clip reading and plan options.
 * Most tests place the same 1000 Hz sine at time 0 on several tracks; the copies are in phase, so
 * a mix is the sine times the sum of the path gains. expectScaledSine checks that factor per
 * channel. Clip tests use a ramp instead, whose values tell which source frame was read, or
 * measure frequency and level where resampling rules out exact samples.
 */
#include "GraphTestSupport.h"

#include <gtest/gtest.h>

namespace audio_engine::test
{
namespace
{
// About 0.5012, not 0.5; the difference is far larger than the 1.0e-6 tolerance, so expectations
// must use this value.
const float minus6dB = juce::Decibels::decibelsToGain (-6.0f);

class GraphPlaybackTest : public GraphTest
{
protected:
    // Written again by SetUp for each test: 2 s long, with a peak of 0.5.
    juce::File sineFile;
    void SetUp() override { sineFile = writeSignal ("sine.wav", 2.0, sine (1000.0)); }

    AudioTrack* sineTrack (double start = 0.0, double length = 2.0)
    {
        auto* track = addAudioTrack();
        addWave (*track, sineFile, start, length);
        return track;
    }

    // Counts its phase from sample 0, so it fits output rendered from 0 s of a clip that also
    // starts there.
    static float expectedSine (int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / graphRate); }

    // Checks samples from `from` up to but not including `to`; a negative `to` means the end of
    // the buffer. Keeping the worst error gives one failure per channel instead of one per sample.
    static void expectScaledSine (const juce::AudioBuffer<float>& out, float left, float right, int from = 0, int to = -1)
    {
        if (to < 0) to = out.getNumSamples();
        float worstL = 0.0f, worstR = 0.0f;
        for (int i = from; i < to; ++i)
        {
            worstL = juce::jmax (worstL, std::abs (out.getSample (0, i) - left * expectedSine (i)));
            // The right channel is expected as the inverted sine, hence the plus sign. Swapped or
            // merged channels therefore show up even when both gains are equal.
            worstR = juce::jmax (worstR, std::abs (out.getSample (1, i) + right * expectedSine (i)));
        }
        EXPECT_LT (worstL, 1.0e-6f);
        EXPECT_LT (worstR, 1.0e-6f);
    }
};

TEST_F (GraphPlaybackTest, SineThroughVolumeAtMinus6dBGivesExactSamples)
{
    auto* track = sineTrack();
    volumeOf (*track)->setVolumeDb (-6.0f);
    auto out = render (0.0, 0.5);
    expectScaledSine (out, minus6dB, minus6dB);
}

TEST_F (GraphPlaybackTest, PanIsABalanceLaw)
{
    // Panning lowers the opposite side and leaves the near side at unity. At 0.5 the left gain is
    // cos(pi / 4), about 0.707, while the right stays at 1; the centre keeps both at 1.
    struct Case { float pan, left, right; };
    for (auto c : { Case { 0.0f, 1.0f, 1.0f }, Case { -1.0f, 1.0f, 0.0f }, Case { 1.0f, 0.0f, 1.0f },
                    Case { 0.5f, std::cos (0.25f * juce::MathConstants<float>::pi), 1.0f } })
    {
        SCOPED_TRACE (c.pan);
        auto* track = sineTrack();
        volumeOf (*track)->setPan (c.pan);
        expectScaledSine (render (0.0, 0.25), c.left, c.right);
        // Without this the next case would add its sine to this one.
        edit->deleteTrack (track);
    }
}

TEST_F (GraphPlaybackTest, ClipGainIsApplied)
{
    auto* track = sineTrack();
    dynamic_cast<AudioClipBase*> (track->getClips()[0].get())->setGainDB (6.0f);
    // A gain of 6 dB is about 1.995, which brings the 0.5 peak to roughly 0.998.
    expectScaledSine (render (0.0, 0.25), juce::Decibels::decibelsToGain (6.0f), juce::Decibels::decibelsToGain (6.0f));
}

TEST_F (GraphPlaybackTest, SendAtMinusInfinityChangesNothingAndAtUnitySumsIntoTheReturn)
{
    auto* source = sineTrack();
    auto* send = dynamic_cast<AuxSendPlugin*> (appendPlugin (*source, "auxsend"));
    send->setBusNumber (2);
    send->setGainDb (-100.0f);
    send->setEnabled (true);
    auto* returnTrack = addAudioTrack (nullptr, source);
    dynamic_cast<AuxReturnPlugin*> (appendPlugin (*returnTrack, "auxreturn"))->setBusNumber (2);

    // The send must be fully off, not just quiet: a true -100 dB copy would add up to 0.5 *
    // 0.00001 = 0.000005, above the 0.000001 tolerance.
    expectScaledSine (render (0.0, 0.25), 1.0f, 1.0f);

    send->setGainDb (0.0f);
    auto out = render (0.0, 0.25);
    // The direct path and the return add 1 each. Both are in phase only if the return is not late.
    expectScaledSine (out, 2.0f, 2.0f, 512);   // after the send's first ramp
}

// Puts the return ahead of the send in track order, so the schedule must run the source first. At
// 48000 Hz the sine repeats every 48 samples, and a return late by anything but a multiple of that
// would not sum to 2.
TEST_F (GraphPlaybackTest, ReturnBeforeSendInTrackOrderStillHearsTheSendInTheSameBlock)
{
    auto* returnTrack = addAudioTrack();
    dynamic_cast<AuxReturnPlugin*> (appendPlugin (*returnTrack, "auxreturn"))->setBusNumber (0);
    auto* source = addAudioTrack (nullptr, returnTrack);
    addWave (*source, sineFile, 0.0, 2.0);
    // The bus number is left at its default, which has to equal the 0 set on the return.
    auto* send = dynamic_cast<AuxSendPlugin*> (appendPlugin (*source, "auxsend"));
    send->setGainDb (0.0f);
    send->setEnabled (true);
    expectScaledSine (render (0.0, 0.25), 2.0f, 2.0f, 512);
}

TEST_F (GraphPlaybackTest, FolderSumsItsChildrenThroughItsChain)
{
    auto* folder = addFolder();
    auto* a = addAudioTrack (folder);
    auto* b = addAudioTrack (folder, a);
    addWave (*a, sineFile, 0.0, 2.0);
    addWave (*b, sineFile, 0.0, 2.0);
    volumeOf (*folder)->setVolumeDb (-6.0f);
    // Two children sum to 2 before the folder's fader, giving about 1.002.
    expectScaledSine (render (0.0, 0.25), 2.0f * minus6dB, 2.0f * minus6dB);
}

TEST_F (GraphPlaybackTest, OutputToTrackAddsAtTheTopOfTheDestinationChain)
{
    auto* destination = sineTrack();
    auto* source = addAudioTrack (nullptr, destination);
    addWave (*source, sineFile, 0.0, 2.0);
    source->getOutput().setOutputToTrack (destination);
    volumeOf (*destination)->setVolumeDb (-6.0f);
    // Both sines must pass the destination's fader: 2 * 0.5012 is about 1.002. Adding the source
    // after the fader would give about 1.501, and a source that also fed the master would add
    // another 1.
    expectScaledSine (render (0.0, 0.25), 2.0f * minus6dB, 2.0f * minus6dB);
}

TEST_F (GraphPlaybackTest, MuteAndSoloRules)
{
    auto* folder = addFolder();
    auto* inFolder = addAudioTrack (folder);
    addWave (*inFolder, sineFile, 0.0, 2.0);
    auto* plain = addAudioTrack (nullptr, folder);
    addWave (*plain, sineFile, 0.0, 2.0);
    volumeOf (*plain)->setVolumeDb (-6.0f);
    auto* returnTrack = addAudioTrack (nullptr, plain);
    dynamic_cast<AuxReturnPlugin*> (appendPlugin (*returnTrack, "auxreturn"))->setBusNumber (0);
    auto* send = dynamic_cast<AuxSendPlugin*> (appendPlugin (*inFolder, "auxsend"));
    send->setGainDb (0.0f);
    send->setEnabled (true);

    // The expected value is the sum of three paths: the child through its folder (1), its send
    // through the return (1) and the plain track (about 0.501). Muting the folder removes the
    // first two, since the child's send falls silent with it.
    struct Case { const char* name; std::function<void()> set; float expected; };
    std::vector<Case> cases {
        { "nothing", [] {}, 2.0f + minus6dB },
        { "mute plain", [&] { plain->setMute (true); }, 2.0f },
        { "mute folder", [&] { folder->setMute (true); }, minus6dB },
        { "solo plain", [&] { plain->setSolo (true); }, minus6dB },   // the return is solo-safe but hears nothing
        { "solo folder", [&] { folder->setSolo (true); }, 2.0f },      // child sounds; the return keeps the send
        { "solo child", [&] { inFolder->setSolo (true); }, 2.0f },     // its folder sounds through it
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one edit, so flags set by the previous case are cleared first. The casts
        // give the list a single element type.
        for (auto* t : { (Track*) folder, (Track*) inFolder, (Track*) plain, (Track*) returnTrack })
        {
            t->setMute (false);
            t->setSolo (false);
        }
        c.set();
        expectScaledSine (render (0.0, 0.25), c.expected, c.expected, 512);
    }
}

TEST_F (GraphPlaybackTest, FadesAreSampleExactAtTheirEnds)
{
    auto* track = sineTrack (0.0, 1.0);
    auto* clip = dynamic_cast<AudioClipBase*> (track->getClips()[0].get());
    clip->setFadeIn (0.1);
    clip->setFadeOut (0.2);
    clip->setFadeOutType (3);
    auto out = render (0.0, 1.0);
    auto fadeIn = (int) (0.1 * graphRate), fadeOut = (int) (0.2 * graphRate), n = (int) graphRate;
    // Picks the first and last samples, the middles of both fades and the places where they meet
    // the full level.
    for (int i : { 0, 1, fadeIn / 2, fadeIn - 1, fadeIn, n - fadeOut, n - fadeOut / 2, n - 1 })
    {
        SCOPED_TRACE (i);
        auto t = i / graphRate;
        double g = 1.0;
        if (t < 0.1) g *= t / 0.1;
        // Type 3 is expected to follow a squared curve, while the fade-in is linear. At 0.9 s the
        // fade-out gain is (0.1 / 0.2) squared, or 0.25.
        if (t > 0.8) g *= std::pow ((1.0 - t) / 0.2, 2.0);
        EXPECT_NEAR (out.getSample (0, i), g * expectedSine (i), 1.0e-6);
    }
}

TEST_F (GraphPlaybackTest, ReversedClipReadsTheFileBackwards)
{
    // Frame i holds i / 24000, so an output value names the source frame it came from.
    auto ramp = writeSignal ("ramp.wav", 0.5, [] (int i, double) { return (float) i / 24000.0f; });
    auto* track = addAudioTrack();
    auto* clip = addWave (*track, ramp, 0.0, 0.5);
    clip->setIsReversed (true);
    auto out = render (0.0, 0.5);
    // The file's length in frames. Output sample 0 should hold frame 23999 and the last sample
    // frame 0; an error of one frame would fail.
    auto n = 24000;
    for (int i : { 0, 1, 100, n / 2, n - 1 })
        EXPECT_FLOAT_EQ (out.getSample (0, i), (float) (n - 1 - i) / 24000.0f) << i;
}

TEST_F (GraphPlaybackTest, LoopingClipRepeatsItsLoopRange)
{
    auto ramp = writeSignal ("ramp.wav", 0.5, [] (int i, double) { return (float) i / 24000.0f; });
    auto* track = addAudioTrack();
    // The clip lasts twice as long as the file, so reading straight through could not fill it.
    auto* clip = addWave (*track, ramp, 0.0, 1.0);
    clip->setLoopRange ({ 0.1, 0.2 });
    auto out = render (0.0, 1.0);
    auto loopStart = (int) (0.1 * graphRate), loopLength = (int) (0.1 * graphRate);
    // At 48000 Hz the loop covers frames 4800 to 9599. Sample 3 * 4800 + 7 has a remainder of 7
    // and should hold frame 4807; the pair around loopLength checks the seam.
    for (int i : { 0, 1, loopLength - 1, loopLength, 3 * loopLength + 7, (int) graphRate - 1 })
        EXPECT_FLOAT_EQ (out.getSample (0, i), (float) (loopStart + i % loopLength) / 24000.0f) << i;
}

TEST_F (GraphPlaybackTest, ClipAtAnotherRateKeepsPitchAndLength)
{
    // Without rate conversion, at 48000 Hz this file would sound at about 2177 Hz and end after
    // 0.46 s.
    auto file = writeSignal ("low.wav", 1.0, sine (1000.0), 22050.0);
    auto* track = addAudioTrack();
    addWave (*track, file, 0.0, 1.5);
    auto out = render (0.0, 1.5);
    EXPECT_NEAR (peakFrequency (out, 4096), 1000.0, 1.0);
    // A sine with a peak of 0.5 has an RMS of about 0.354. The windows on either side of 1 s check
    // that the sound ends there, although the clip runs on to 1.5 s.
    EXPECT_GT (rms (out, (int) (0.95 * graphRate), (int) (0.99 * graphRate)), 0.3);
    EXPECT_LT (rms (out, (int) (1.01 * graphRate), (int) (1.4 * graphRate)), 1.0e-3);
}

TEST_F (GraphPlaybackTest, SpeedTwoWithoutStretchIsVarispeed)
{
    auto* track = sineTrack (0.0, 1.5);
    dynamic_cast<AudioClipBase*> (track->getClips()[0].get())->setSpeedRatio (2.0);
    auto out = render (0.0, 1.5);
    // Speed and pitch change together: the 1000 Hz tone doubles, where a time stretch would have
    // kept it.
    EXPECT_NEAR (peakFrequency (out, 1024), 2000.0, 1.0);
    EXPECT_GT (rms (out, (int) (0.9 * graphRate), (int) (0.99 * graphRate)), 0.3);
    EXPECT_LT (rms (out, (int) (1.01 * graphRate), (int) (1.45 * graphRate)), 1.0e-3);   // 2 s of source last 1 s
}

TEST_F (GraphPlaybackTest, OfflineRendersAreBitIdenticalAndLeaveLiveInstancesAlone)
{
    // The file's rate of 44100 differs from that of the other signals, which brings rate
    // conversion into the comparison.
    auto file = writeSignal ("low.wav", 1.0, sine (440.0), 44100.0);
    auto* track = addAudioTrack();
    addWave (*track, file, 0.0, 1.0);
    auto* live = volumeOf (*track);
    auto a = render (0.0, 1.0), b = render (0.0, 1.0);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()));
    // The renders must work on plugin instances of their own, leaving the edit's volume plugin
    // uninitialised.
    EXPECT_FALSE (live->isInitialised());
}

TEST_F (GraphPlaybackTest, TrackSetAndUsePluginsOptions)
{
    auto* folder = addFolder();
    auto* a = addAudioTrack (folder);
    addWave (*a, sineFile, 0.0, 2.0);
    volumeOf (*a)->setVolumeDb (-6.0f);
    auto* b = sineTrack();
    juce::ignoreUnused (b);
    // Nearly mutes the folder, so `a` can reach its expected level only by going around it.
    volumeOf (*folder)->setVolumeDb (-100.0f);

    PlanOptions onlyA;
    onlyA.tracksToInclude.setBit (edit->getAllTracks().indexOf (a));   // the folder (index 0) is left out: a feeds the master directly
    expectScaledSine (render (0.0, 0.25, onlyA), minus6dB, minus6dB);

    PlanOptions noPlugins;
    noPlugins.usePlugins = false;
    // With plugins off both faders are ignored, the folder's -100 dB included, and the two sines
    // sum at unity.
    expectScaledSine (render (0.0, 0.25, noPlugins), 2.0f, 2.0f);
}

TEST_F (GraphPlaybackTest, CyclicRoutesAreCutNotHung)
{
    auto* a = sineTrack();
    auto* b = sineTrack();
    a->getOutput().setOutputToTrack (b);
    b->getOutput().setOutputToTrack (a);   // the model may refuse this; the plan must stay finite either way
    // Returning at all is half of the test. No level is checked, since it depends on which route
    // is cut.
    auto out = render (0.0, 0.1);
    EXPECT_TRUE (std::isfinite (out.getSample (0, 100)));
}
} // namespace
} // namespace audio_engine::test
