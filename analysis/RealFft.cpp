/*
 * Wraps a forward and an inverse FFTW plan that share one pair of buffers owned by the object.
 * Each transform copies its input into these buffers, executes the plan and copies or converts the
 * result out, so callers' arrays need no special alignment and are not overwritten as scratch
 * space. Planning and cleanup take a process-wide lock; execution does not.
 */
#include "analysis/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace tolvan
{
namespace
{
// FFTW's planner keeps global tables: planning and destroying plans must not run concurrently.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

struct RealFft::Plans
{
    // Both plans are bound to these two arrays, so the arrays must stay in place for as long as
    // the plans are used.
    float* real = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

RealFft::RealFft (int size) : n (size), plans (std::make_unique<Plans>())
{
    // Tested before anything is allocated or planned, because the destructor does not run when a
    // constructor throws. A power of two has a single bit set, so 8 & 7 is 0 but 6 & 5 is 4.
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument ("RealFft size must be a power of two of at least 2");

    std::lock_guard<std::mutex> lock (plannerMutex());
    plans->real = fftwf_alloc_real (static_cast<size_t> (n));
    plans->spectrum = fftwf_alloc_complex (static_cast<size_t> (numBins()));
    // FFTW_ESTIMATE picks the same algorithm on every run, so results are reproducible.
    plans->forward = fftwf_plan_dft_r2c_1d (n, plans->real, plans->spectrum, FFTW_ESTIMATE);
    plans->inverse = fftwf_plan_dft_c2r_1d (n, plans->spectrum, plans->real, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    std::lock_guard<std::mutex> lock (plannerMutex());
    fftwf_destroy_plan (plans->forward);
    fftwf_destroy_plan (plans->inverse);
    fftwf_free (plans->real);
    fftwf_free (plans->spectrum);
}

void RealFft::forward (const float* input, std::complex<float>* bins)
{
    std::memcpy (plans->real, input, sizeof (float) * static_cast<size_t> (n));
    fftwf_execute (plans->forward);
    // fftwf_complex is a pair of floats, real part first, the same layout as std::complex<float>,
    // so the bytes can be copied directly.
    std::memcpy (static_cast<void*> (bins), plans->spectrum, sizeof (fftwf_complex) * static_cast<size_t> (numBins()));
}

void RealFft::magnitudes (const float* input, float* magnitudesOut)
{
    std::memcpy (plans->real, input, sizeof (float) * static_cast<size_t> (n));
    fftwf_execute (plans->forward);
    for (int k = 0; k < numBins(); ++k)
    {
        const auto re = plans->spectrum[k][0];
        const auto im = plans->spectrum[k][1];
        magnitudesOut[k] = std::sqrt (re * re + im * im);
    }
}

void RealFft::inverse (const std::complex<float>* bins, float* output)
{
    std::memcpy (plans->spectrum, static_cast<const void*> (bins), sizeof (fftwf_complex) * static_cast<size_t> (numBins()));
    fftwf_execute (plans->inverse); // c2r overwrites its input; ours is a private copy
    const auto scale = 1.0f / static_cast<float> (n);
    for (int i = 0; i < n; ++i)
        output[i] = plans->real[i] * scale;
}
} // namespace tolvan
