#include "mixer/TanhApproximation.h"

// On x86-64 a second copy for AVX2 (four doubles a step instead of two) is chosen once, when the
// program loads, where the processor has it. Both copies do the same operations in the same order,
// without fused multiply-adds, so they give the same bits. A plain function pointer rather than an
// ifunc: sanitizer runtimes and libFuzzer builds cannot resolve ifuncs before main.
namespace
{
using Kernel = void (*) (const float*, double, double*, int) noexcept;

inline void applyScaledLoop (const float* in, double gain, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = TanhApproximation::approximate (gain * (double) in[i]);
}

void applyScaledPortable (const float* in, double gain, double* out, int n) noexcept
{
    applyScaledLoop (in, gain, out, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__ ((target ("avx2"))) void applyScaledAvx2 (const float* in, double gain, double* out, int n) noexcept
{
    applyScaledLoop (in, gain, out, n);
}

Kernel chooseKernel() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") ? applyScaledAvx2 : applyScaledPortable;
}
#else
Kernel chooseKernel() noexcept { return applyScaledPortable; }
#endif

const Kernel kernel = chooseKernel();
} // namespace

void TanhApproximation::applyScaled (const float* in, double gain, double* out, int n) noexcept
{
    kernel (in, gain, out, n);
}
