/*
 * Fixes the values that a default-constructed generation request and result start with, and checks
 * that a copied request owns its list of timesteps, so callers can fill in a few fields and rely
 * on the rest.
 */
#include "ai/JobRecords.h"

#include <gtest/gtest.h>

namespace
{
TEST (GenerationRequest, DefaultsDescribeAThirtySecondTurboTextToMusicJob)
{
    const acestep::GenerationRequest r;
    EXPECT_EQ (r.taskType, 0);
    EXPECT_DOUBLE_EQ (r.audioDuration, 30.0);
    EXPECT_DOUBLE_EQ (r.bpm, 120.0);
    EXPECT_EQ (r.keyScale, "C major");
    EXPECT_EQ (r.timeSignature, "4/4");
    EXPECT_EQ (r.modelCheckpoint, "acestep-v15-xl-turbo");
    EXPECT_EQ (r.vaeCheckpoint, "brannicvae");
    EXPECT_EQ (r.inferenceSteps, 8);
    EXPECT_DOUBLE_EQ (r.guidanceScale, 1.0);
    EXPECT_EQ (r.inferMethod, "ode");
    EXPECT_DOUBLE_EQ (r.shift, 3.0);
    EXPECT_DOUBLE_EQ (r.cfgIntervalStart, 0.0);
    EXPECT_DOUBLE_EQ (r.cfgIntervalEnd, 1.0);
    EXPECT_TRUE (r.lmOff);
    EXPECT_TRUE (r.offloadToCpu);
    // Checked by sign alone, so a different negative default would still pass.
    EXPECT_LT (r.seed, 0);
    EXPECT_DOUBLE_EQ (r.loraScale, 1.0);
    EXPECT_DOUBLE_EQ (r.audioCoverStrength, 0.7);
}

TEST (GenerationRequest, CopiesOwnTheirTimesteps)
{
    acestep::GenerationRequest source;
    source.timesteps = { 1.0, 0.5, 0.25 };

    // One element is changed and one appended, because shared storage would show up in the source
    // either as 0.9 or as a fourth entry.
    auto copy = source;
    copy.timesteps.set (0, 0.9);
    copy.timesteps.add (0.1);

    EXPECT_EQ (source.timesteps, juce::Array<double> ({ 1.0, 0.5, 0.25 }));
    EXPECT_EQ (copy.timesteps.size(), 4);
}

TEST (GenerationResult, UnfilledResultIsAFailureWithoutSeedOrFile)
{
    const acestep::GenerationResult r;
    EXPECT_FALSE (r.success);
    EXPECT_EQ (r.seedUsed, -1);
    EXPECT_TRUE (r.message.isEmpty());
    EXPECT_TRUE (r.taskId.isEmpty());
    EXPECT_EQ (r.audioFile, juce::File());
    EXPECT_EQ (r.request.modelCheckpoint, "acestep-v15-xl-turbo");
}
} // namespace
