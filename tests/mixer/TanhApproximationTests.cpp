#include "mixer/TanhApproximation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The drive reaches gain x sample with a gain up to 10^(24/20) = 15.85; samples may pass full scale, so
// the dense sweep covers four times full scale at the highest drive.
constexpr double sweepEnd = 64.0;
constexpr double sweepStep = 1.0 / 65536.0;

double approximate (double x) { return TanhApproximation::approximate (x); }

TEST (TanhApproximation, StaysWithinTheStatedBoundOfStdTanhOverTheWholeDriveRange)
{
    double worst = 0.0, worstAt = 0.0;
    for (double x = -sweepEnd; x <= sweepEnd; x += sweepStep)
    {
        const double error = std::abs (approximate (x) - std::tanh (x));
        if (error > worst)
        {
            worst = error;
            worstAt = x;
        }
    }
    EXPECT_LE (worst, TanhApproximation::maxAbsoluteError) << "at " << worstAt;
    // The bound is tight, not a loose promise: the fit's error is of its size somewhere.
    EXPECT_GT (worst, 0.25 * TanhApproximation::maxAbsoluteError);
}

TEST (TanhApproximation, IsOddMonotonicAndBelowOneEverywhere)
{
    double previous = -1.0;
    for (double x = -sweepEnd; x <= sweepEnd; x += sweepStep)
    {
        const double y = approximate (x);
        ASSERT_GE (y, previous) << "falls at " << x;
        ASSERT_LT (std::abs (y), 1.0) << x;
        ASSERT_EQ (approximate (-x), -y) << x;
        previous = y;
    }
    EXPECT_EQ (approximate (0.0), 0.0);

    // Far outside the sweep: loud samples, overflowing gains and infinities keep the same shape.
    previous = approximate (sweepEnd);
    for (double x = sweepEnd; std::isfinite (x); x *= 1.5)
    {
        const double y = approximate (x);
        ASSERT_GE (y, previous) << x;
        ASSERT_LT (y, 1.0) << x;
        ASSERT_GE (y, 1.0 - TanhApproximation::maxAbsoluteError - 1.0e-12) << x;
        ASSERT_EQ (approximate (-x), -y) << x;
        previous = y;
    }
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ (approximate (inf), approximate (TanhApproximation::clampAt));
    EXPECT_EQ (approximate (-inf), -approximate (TanhApproximation::clampAt));
    EXPECT_TRUE (std::isnan (approximate (std::numeric_limits<double>::quiet_NaN())));
}

TEST (TanhApproximation, BlockFormGivesTheSameBitsAsTheSampleForm)
{
    std::vector<float> input;
    for (int i = 0; i < 1027; ++i) // not a multiple of any vector width
        input.push_back ((float) (std::sin (i * 0.37) * (1.0 + i / 100.0)));
    input.push_back (std::numeric_limits<float>::infinity());
    input.push_back (-std::numeric_limits<float>::infinity());
    input.push_back (std::numeric_limits<float>::quiet_NaN());

    for (double gain : { 1.0, 1.4125375446227544, 15.848931924611133 })
    {
        std::vector<double> output (input.size());
        TanhApproximation::applyScaled (input.data(), gain, output.data(), (int) input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double expected = approximate (gain * (double) input[i]);
            if (std::isnan (expected))
                EXPECT_TRUE (std::isnan (output[i])) << i;
            else
                ASSERT_EQ (output[i], expected) << "gain " << gain << ", sample " << i;
        }
    }
}
} // namespace
