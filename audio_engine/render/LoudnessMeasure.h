#pragma once

#include <array>
#include <vector>

namespace audio_engine
{
// BS.1770-4 integrated loudness of a whole file, fed block by block: K-weighting, mean square over
// 400 ms windows every 100 ms, absolute gate -70 LUFS and relative gate 10 LU below the absolutely
// gated mean. A mono signal counts as dual mono (the same channel on both sides). Offline use: the
// 100 ms powers are kept, so the gates are exact.
class LoudnessMeasure
{
public:
    explicit LoudnessMeasure (double sampleRate);

    // right may be null for mono.
    void process (const float* left, const float* right, int numSamples);

    // Integrated loudness in LUFS; false when it is undefined (silence, or shorter than one 400 ms
    // window).
    bool getIntegratedLoudness (double& lufs) const;

private:
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
        double run (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    std::array<Biquad, 4> filters; // shelf L, shelf R, high-pass L, high-pass R
    int quarterLength;             // 100 ms in samples
    int quarterCount = 0;
    double quarterSum = 0.0;
    std::vector<double> quarterPowers;
};
} // namespace audio_engine
