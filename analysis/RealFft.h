#pragma once

#include <complex>
#include <memory>

namespace tolvan
{
// Real-input FFT of a power-of-two size, backed by FFTW (single precision). Measured faster than
// juce::dsp::FFT's built-in engine at every size the program uses (bench/FftBench.cpp), so all of the
// program's FFT work goes through this class. Plans are made once per object; one object must not
// be used by two threads at once, but separate objects may run concurrently.
class RealFft
{
public:
    explicit RealFft (int size);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int size() const { return n; }
    int numBins() const { return n / 2 + 1; }

    // `input`: size() samples; `bins`: numBins() complex values, unscaled (bin 0 is the sum).
    void forward (const float* input, std::complex<float>* bins);

    // The magnitude of each of the numBins() bins, unscaled (as juce::dsp::FFT's frequency-only transform).
    void magnitudes (const float* input, float* magnitudesOut);

    // Inverse of forward: numBins() bins to size() samples, scaled by 1 / size().
    void inverse (const std::complex<float>* bins, float* output);

private:
    struct Plans;
    int n;
    std::unique_ptr<Plans> plans;
};
} // namespace tolvan
