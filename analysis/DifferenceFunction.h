#pragma once

#include "analysis/RealFft.h"

#include <complex>
#include <vector>

namespace tolvan
{
// The difference function of a pitch detector, d[k] = sum over l < n/2 of (x[l] - x[l + k])^2 for
// k = 0..maxLag on a frame of n samples, computed as energy(head) + energy(window at k)
// - 2 * crossCorrelation(k), the cross-correlation through FFTs of the frame's size. The same values
// as the direct sum within float rounding, at a fraction of its cost.
class DifferenceFunction
{
public:
    explicit DifferenceFunction (int frameLength);

    // `frame`: frameLength samples; maxLag below frameLength / 2; d receives maxLag + 1 values.
    void compute (const float* frame, int maxLag, std::vector<float>& d);

private:
    RealFft fft;
    std::vector<float> head;
    std::vector<std::complex<float>> frameBins, headBins;
    std::vector<float> correlation;
    std::vector<double> prefixEnergy;
};
} // namespace tolvan
