// The render's integer conversion against a plain reference (scale, optional dither, lrint, clip):
// every bit depth, ties between steps, values beyond full scale, infinities and NaN.
#include "audio_engine/render/RenderPostProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace audio_engine::test
{
namespace
{
constexpr juce::int64 seed = 1234;

std::vector<int> referenceQuantise (const std::vector<float>& in, int bits, bool dither)
{
    const double scale = (double) (1LL << (bits - 1));
    const auto lowest = -(1LL << (bits - 1)), highest = (1LL << (bits - 1)) - 1;
    juce::Random random (seed);
    std::vector<int> out;
    for (float x : in)
    {
        double v = (double) x * scale;
        if (dither)
            v += (double) random.nextFloat() - (double) random.nextFloat();
        const auto q = std::isnan (v) ? lowest : (int64_t) std::lrint (juce::jlimit ((double) lowest, (double) highest, v));
        out.push_back ((int) ((uint32_t) q << (32 - bits)));
    }
    return out;
}

std::vector<float> testSignal (int bits)
{
    const double step = 1.0 / (double) (1LL << (bits - 1));
    std::vector<float> in { 0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -2.0f, 1.0e9f, -1.0e9f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(), 3.0e38f, -3.0e38f };
    for (int k = -6; k <= 6; ++k)   // exact ties: half a step either side of small and large steps
    {
        in.push_back ((float) ((k + 0.5) * step));
        in.push_back ((float) (1.0 - (std::abs (k) + 0.5) * step));
        in.push_back ((float) (-1.0 + (std::abs (k) + 0.5) * step));
    }
    juce::Random random (99);
    for (int i = 0; i < 20000; ++i)
        in.push_back ((random.nextFloat() * 2.4f - 1.2f) * (random.nextBool() ? 1.0f : 1.0e-3f));
    return in;
}
} // namespace

class RenderQuantiserTest : public ::testing::TestWithParam<std::tuple<int, bool>>
{
};

TEST_P (RenderQuantiserTest, MatchesTheReferenceSampleForSample)
{
    const auto [bits, dither] = GetParam();
    const auto in = testSignal (bits);
    RenderPostProcess::Quantiser quantiser (bits, dither, seed);
    std::vector<int> out (in.size());
    // In uneven pieces: the dither sequence must run on across calls.
    for (size_t done = 0; done < in.size();)
    {
        const auto n = std::min<size_t> (in.size() - done, 1 + done % 37);
        quantiser.process (in.data() + done, out.data() + done, (int) n);
        done += n;
    }

    const auto expected = referenceQuantise (in, bits, dither);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (out[i], expected[i]) << "input " << in[i] << " at " << i << ", " << bits << " bits";
}

// Beyond what a 64-bit integer holds, a positive value must still clip to the top step, not wrap to
// the bottom one.
TEST (RenderQuantiser, HugeAndInfinitePositiveValuesClipHigh)
{
    RenderPostProcess::Quantiser q24 (24, false);
    const float in[] = { std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, -std::numeric_limits<float>::infinity() };
    int out[4];
    q24.process (in, out, 4);
    EXPECT_EQ (out[0], 8388607 << 8);
    EXPECT_EQ (out[1], 8388607 << 8);
    EXPECT_EQ (out[2], -8388608 * 256);
    EXPECT_EQ (out[3], -8388608 * 256);
}

INSTANTIATE_TEST_SUITE_P (BitDepths, RenderQuantiserTest,
                          ::testing::Combine (::testing::Values (8, 16, 24, 31), ::testing::Bool()));
} // namespace audio_engine::test
