#pragma once

// A cheap tanh for the analog filter's drive stage: x P(x^2) / Q(x^2), numerator of degree 9 over a
// denominator of degree 8, with x first clamped to +-9 (where tanh is within 3e-8 of 1).
//
// Error bound: |approximate(x) - std::tanh(x)| <= 2e-8 for every x (a float sample's resolution near full
// scale is 6e-8). Beyond that the output keeps tanh's shape exactly as the program relies on it:
// |y| < 1 for every input, odd (approximate(-x) == -approximate(x) bit for bit), non-decreasing, 0 at 0,
// and a NaN stays NaN. The coefficients come from a minimax fit on [0, 9]; the tests sweep the range
// densely and check all of this.
//
// The block form has no branches or calls, so the compiler vectorises it: it costs a few multiply-adds
// and one division per sample instead of a libm call.
struct TanhApproximation
{
    static constexpr double maxAbsoluteError = 2.0e-8;
    static constexpr double clampAt = 9.0;

    static inline double approximate (double x) noexcept
    {
        // Written as comparisons so the compiler emits min/max instructions; a NaN passes through both.
        x = x < -clampAt ? -clampAt : x;
        x = x > clampAt ? clampAt : x;
        const double u = x * x;
        const double p = 9.99999906434716197756e-01
                       + u * (1.33732377615598475219e-01
                       + u * (3.48662920562664151537e-03
                       + u * (2.04726006368384100749e-05
                       + u * 1.31852804603652851490e-08)));
        const double q = 1.0
                       + u * (4.67065346528592958357e-01
                       + u * (2.58421598640440772624e-02
                       + u * (3.27146236256184686920e-04
                       + u * 7.70309785965410303214e-07)));
        return x * p / q;
    }

    // out[i] = approximate(gain * in[i]) for n samples.
    static void applyScaled (const float* in, double gain, double* out, int n) noexcept;
};
