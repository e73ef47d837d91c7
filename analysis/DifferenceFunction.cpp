/*
 * Running energy sums supply the squared terms and one product of spectra the cross term, so no
 * lag needs its own pass over the samples. Each call overwrites the member buffers, so concurrent
 * calls need separate instances.
 */
#include "analysis/DifferenceFunction.h"

#include <algorithm>

namespace tolvan
{
DifferenceFunction::DifferenceFunction (int frameLength)
    : fft (frameLength),
      head (static_cast<size_t> (frameLength), 0.0f),
      frameBins (static_cast<size_t> (fft.numBins())),
      headBins (static_cast<size_t> (fft.numBins())),
      correlation (static_cast<size_t> (frameLength)),
      prefixEnergy (static_cast<size_t> (frameLength) + 1)
{
}

void DifferenceFunction::compute (const float* frame, int maxLag, std::vector<float>& d)
{
    const auto n = fft.size();
    const auto half = n / 2;

    prefixEnergy[0] = 0.0;
    for (int i = 0; i < n; ++i)
        prefixEnergy[static_cast<size_t> (i) + 1] = prefixEnergy[static_cast<size_t> (i)] + static_cast<double> (frame[i]) * frame[i];

    std::copy (frame, frame + half, head.begin()); // the second half of `head` stays zero
    fft.forward (frame, frameBins.data());
    fft.forward (head.data(), headBins.data());
    // The conjugate makes this a correlation; it is circular, but l and k both stay below n/2, so
    // l + k never wraps.
    for (size_t k = 0; k < frameBins.size(); ++k)
        frameBins[k] *= std::conj (headBins[k]);
    fft.inverse (frameBins.data(), correlation.data());

    const auto headEnergy = prefixEnergy[static_cast<size_t> (half)];
    for (int k = 0; k <= maxLag; ++k)
    {
        // With n = 8 and k = 3, prefixEnergy[7] - prefixEnergy[3] covers samples 3 to 6.
        const auto windowEnergy = prefixEnergy[static_cast<size_t> (k + half)] - prefixEnergy[static_cast<size_t> (k)];
        const auto value = headEnergy + windowEnergy - 2.0 * static_cast<double> (correlation[static_cast<size_t> (k)]);
        // Float rounding can push a near-perfect match below zero; d is indexed without being
        // resized.
        d[static_cast<size_t> (k)] = static_cast<float> (std::max (value, 0.0));
    }
}
} // namespace tolvan
