#include "mixer/TanhApproximation.h"

// On x86-64 a second copy for AVX2 (four doubles a step instead of two) is picked at load time where the
// processor has it. Both copies do the same operations in the same order, without fused multiply-adds,
// so they give the same bits.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__ ((target_clones ("avx2", "default")))
#endif
void TanhApproximation::applyScaled (const float* in, double gain, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = approximate (gain * (double) in[i]);
}
