#include "mixer/TanhApproximation.h"

void TanhApproximation::applyScaled (const float* in, double gain, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = approximate (gain * (double) in[i]);
}
