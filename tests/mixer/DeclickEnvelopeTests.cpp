/*
 * Pins down how a de-click envelope turns milliseconds into samples and how it moves through
 * fade-out, hold, fade-in and idle. A request waits until processing takes it, and a later one
 * replaces it, so the tests arm first, process some samples and then look at lengths, phase or
 * gain. Feeding constant ones makes an output sample equal to the gain. A request armed until
 * released keeps its silence until release() or a limit.
 */
#include "mixer/DeclickEnvelope.h"
#include "mixer/MixBusProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Lengths = DeclickEnvelope::Lengths;

struct LengthCase
{
    const char* name;
    double sampleRate;
    float fadeOutMs, holdMs, fadeInMs; // negative fadeOutMs: the one-duration rule with holdMs as its ms
    Lengths expected;
};

class DeclickLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P (DeclickLengths, ArmedRequestCarriesTheExpectedSampleCounts)
{
    const auto& c = GetParam();
    MixBusProcessor bus;
    bus.prepare (c.sampleRate, 512);

    if (c.fadeOutMs < 0.0f)
        bus.armDeclick (c.holdMs);
    else
        bus.armDeclickEnvelope (c.fadeOutMs, c.holdMs, c.fadeInMs);

    // The lengths are visible once the audio thread has taken the request.
    juce::AudioBuffer<float> block (2, 1);
    block.clear();
    // A single sample makes the bus take the request without getting through even the shortest
    // fade, 32 samples.
    bus.processAudio (block, 0, 1, 0.0f);
    const auto running = bus.getDeclick().getRunningLengths();
    EXPECT_EQ (running.fadeOut, c.expected.fadeOut);
    EXPECT_EQ (running.hold, c.expected.hold);
    EXPECT_EQ (running.fadeIn, c.expected.fadeIn);
}

// With one duration, 8 ms at 48 kHz is 384 samples, and the lengths are 0.55, 1.8 and 1 times
// that, cut to whole samples. The 0 and 100 ms rows show the limits: 2 to 12 ms, 6 to 32 ms and 3
// to 20 ms. Given as an envelope, fades are held to 32 to 8192 samples and the hold to at most
// 16384, so 200 ms, or 9600 samples, becomes 8192. A rate of 4000 counts as 8000, which makes 10
// ms 80 samples.
INSTANTIATE_TEST_SUITE_P (Table, DeclickLengths, ::testing::Values (
    LengthCase { "duration8ms", 48000.0, -1.0f, 8.0f, 0.0f, { 211, 691, 384 } },
    LengthCase { "duration0ms", 48000.0, -1.0f, 0.0f, 0.0f, { 96, 288, 144 } },
    LengthCase { "duration100ms", 48000.0, -1.0f, 100.0f, 0.0f, { 576, 1536, 960 } },
    LengthCase { "envelopeZero", 48000.0, 0.0f, 0.0f, 0.0f, { 32, 0, 32 } },
    LengthCase { "envelopeClamped", 48000.0, 200.0f, 400.0f, 200.0f, { 8192, 16384, 8192 } },
    LengthCase { "rateBelowFloorIs8000", 4000.0, 10.0f, 10.0f, 10.0f, { 80, 80, 80 } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (DeclickEnvelope, PackedWordRoundTripsAndIsNeverZero)
{
    const Lengths lengths { 8192, 16384, 32 };
    const auto word = DeclickEnvelope::pack (lengths);
    // Twenty bits per length, fade-out lowest, then hold, then fade-in; the largest, 16384, needs
    // 15. As a fade has at least 32 samples, the word is non-zero even without a hold.
    EXPECT_EQ (word, (uint64_t (32) << 40) | (uint64_t (16384) << 20) | 8192u);
    EXPECT_EQ (DeclickEnvelope::unpack (word), lengths);
    EXPECT_NE (DeclickEnvelope::pack ({ 32, 0, 32 }), 0u);
}

// Runs an envelope over a constant signal of 1.0 and records the gain of every sample.
std::vector<float> runOverOnes (DeclickEnvelope& env, int numSamples, int blockSize)
{
    std::vector<float> out ((size_t) numSamples, 1.0f);
    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The pointer moves on while the start offset stays 0. The envelope alone carries state
        // from block to block and into the next call of this helper, which starts with fresh ones.
        float* channel = out.data() + start;
        env.process (&channel, 1, 0, std::min (blockSize, numSamples - start));
    }
    return out;
}

TEST (DeclickEnvelope, PlaysFadeOutHoldFadeInWithExactEnds)
{
    DeclickEnvelope env;
    env.arm ({ 211, 691, 384 });
    // Fade-out covers samples 0 to 210, the hold 211 to 901, the fade-in 902 to 1285, and the last
    // 100 are idle. With blocks of 64 these changes all fall inside a block.
    const auto gains = runOverOnes (env, 211 + 691 + 384 + 100, 64);

    EXPECT_EQ (gains[0], 1.0f) << "a gain of 0.9999 or more leaves the sample untouched";
    EXPECT_LT (gains[3], 1.0f);
    EXPECT_GT (gains[3], 0.999f);
    EXPECT_EQ (gains[210], 0.0f) << "last fade-out sample is exactly silent";
    for (int i = 211; i < 211 + 691; ++i)
        ASSERT_EQ (gains[(size_t) i], 0.0f) << i;
    EXPECT_GT (gains[211 + 691], 0.0f);
    EXPECT_LT (gains[211 + 691 + 380], 1.0f);
    EXPECT_EQ (gains[211 + 691 + 383], 1.0f) << "fade-in ends at exactly 1";
    for (size_t i = 211 + 691 + 384; i < gains.size(); ++i)
        ASSERT_EQ (gains[i], 1.0f);
    EXPECT_EQ (env.getPhase(), DeclickEnvelope::idle);

    for (int i = 1; i < 211; ++i)
        ASSERT_LE (gains[(size_t) i], gains[(size_t) i - 1]) << "fade-out falls monotonically";
    for (int i = 211 + 692; i < 211 + 691 + 384; ++i)
        ASSERT_GE (gains[(size_t) i], gains[(size_t) i - 1]) << "fade-in rises monotonically";
}

TEST (DeclickEnvelope, ZeroHoldGoesStraightFromFadeOutToFadeIn)
{
    DeclickEnvelope env;
    env.arm ({ 32, 0, 32 });
    const auto gains = runOverOnes (env, 80, 80);
    EXPECT_EQ (gains[31], 0.0f);
    EXPECT_GT (gains[32], 0.0f) << "no hold sample";
    EXPECT_EQ (gains[63], 1.0f);
}

TEST (DeclickEnvelope, ArmingDuringTheHoldSkipsTheFadeOut)
{
    DeclickEnvelope env;
    env.arm ({ 32, 100, 32 });
    runOverOnes (env, 50, 50); // now inside the hold, gain 0
    ASSERT_EQ (env.getPhase(), DeclickEnvelope::holding);

    env.arm ({ 64, 10, 64 });
    // Ten samples are exactly the new hold. Had the 64-sample fade-out been played, it would still
    // be running here.
    auto gains = runOverOnes (env, 10, 10);
    EXPECT_EQ (env.getPhase(), DeclickEnvelope::fadingIn) << "new envelope started at its hold";
    for (float g : gains)
        EXPECT_EQ (g, 0.0f);

    // With no hold, the new envelope starts right at its fade-in.
    DeclickEnvelope second;
    second.arm ({ 32, 100, 32 });
    runOverOnes (second, 50, 50);
    second.arm ({ 64, 0, 64 });
    gains = runOverOnes (second, 1, 1);
    EXPECT_EQ (second.getPhase(), DeclickEnvelope::fadingIn);
    EXPECT_GT (gains[0], 0.0f);
}

TEST (DeclickEnvelope, ANewRequestRestartsFromTheCurrentGain)
{
    DeclickEnvelope env;
    env.arm ({ 100, 0, 100 });
    const auto first = runOverOnes (env, 50, 50);
    const float gainAtArm = env.getGain();
    ASSERT_GT (gainAtArm, 0.1f);
    ASSERT_LT (gainAtArm, 0.9f);

    env.arm ({ 100, 0, 100 });
    // One step of a 100-sample fade is small, so a value within 1% below gainAtArm shows that the
    // fade-out went on from the current gain.
    const auto next = runOverOnes (env, 1, 1);
    EXPECT_LT (next[0], gainAtArm);
    EXPECT_GT (next[0], gainAtArm * 0.99f) << "no jump back to unity";
    (void) first;
}

TEST (DeclickEnvelope, OnlyTheLastOfTwoPendingRequestsPlays)
{
    MixBusProcessor bus;
    bus.prepare (48000.0, 512);
    // Nothing is processed between the two calls, so the second replaces the first. Had the first
    // won, each length would be 4800.
    bus.armDeclickEnvelope (100.0f, 100.0f, 100.0f);
    bus.armDeclick (8.0f);

    juce::AudioBuffer<float> block (2, 16);
    block.clear();
    bus.processAudio (block, 0, 16, 0.0f);
    EXPECT_EQ (bus.getDeclick().getRunningLengths(), (Lengths { 211, 691, 384 }));
}

TEST (DeclickEnvelope, IdleEnvelopeLeavesSamplesUntouched)
{
    DeclickEnvelope env;
    std::vector<float> samples { 0.3f, -0.7f, 1.5f };
    float* channel = samples.data();
    env.process (&channel, 1, 0, 3);
    EXPECT_EQ (samples, (std::vector<float> { 0.3f, -0.7f, 1.5f }));
}
} // namespace

namespace
{
// Until released: the silence outlasts its hold until release(), then the fade-in follows.
TEST (DeclickEnvelopeUntilReleased, HoldsSilenceUntilReleasedThenFadesIn)
{
    DeclickEnvelope env;
    env.arm ({ 64, 100, 128 }, true);
    EXPECT_FALSE (env.isHoldingSilence()); // not taken yet

    // The 100 samples of the hold end at 164, yet the silence must last to the end of the 2164.
    auto gains = runOverOnes (env, 64 + 100 + 2000, 64);
    EXPECT_EQ (env.getNumRequestsTaken(), 1);
    EXPECT_TRUE (env.isHoldingSilence());
    for (size_t i = 64; i < gains.size(); ++i)
        ASSERT_EQ (gains[i], 0.0f) << i;

    env.release();
    gains = runOverOnes (env, 128 + 64, 64); // one last silent sample, then the fade-in
    EXPECT_GT (gains[1], 0.0f);
    EXPECT_EQ (gains[128], 1.0f);
    EXPECT_EQ (env.getPhase(), DeclickEnvelope::idle);
    EXPECT_FALSE (env.isHoldingSilence());
}

TEST (DeclickEnvelopeUntilReleased, AReleaseThatNeverComesEndsTheHoldAtTheLimit)
{
    DeclickEnvelope env;
    env.arm ({ 64, 0, 64 }, true);
    // The request has no hold of its own, so the limit alone sets the length of the silence. The
    // 64-sample fade-in follows, with 64 samples to spare.
    const auto gains = runOverOnes (env, 64 + DeclickEnvelope::maxReleaseWaitSamples + 64 + 64, 64);
    EXPECT_EQ (gains[64 + DeclickEnvelope::maxReleaseWaitSamples / 2], 0.0f);
    EXPECT_EQ (gains.back(), 1.0f);
    EXPECT_EQ (env.getPhase(), DeclickEnvelope::idle);
}

// A release meant for an earlier edit must not cut short the silence of the next one.
TEST (DeclickEnvelopeUntilReleased, AnEarlierReleaseDoesNotEndANewHold)
{
    DeclickEnvelope env;
    // Called before anything is armed, so it must leave no mark for the next request to find.
    env.release();
    env.arm ({ 64, 0, 64 }, true);
    const auto gains = runOverOnes (env, 64 + 4000, 64);
    EXPECT_EQ (gains.back(), 0.0f);
    EXPECT_TRUE (env.isHoldingSilence());
}

// Without "until released" the hold ends by itself, release or not.
TEST (DeclickEnvelopeUntilReleased, APlainRequestIgnoresRelease)
{
    DeclickEnvelope env;
    env.arm ({ 64, 100, 64 });
    const auto gains = runOverOnes (env, 64 + 100 + 64 + 10, 64);
    EXPECT_EQ (gains.back(), 1.0f);
}
} // namespace
