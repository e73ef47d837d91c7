#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Rounding and order statistics shared by the detectors; kept in one place so every detector rounds
// the same way (halves away from zero) and picks percentiles by the same index rule.
namespace analysis_maths
{
inline long long nearest (double x) { return std::llround (x); }

inline double clampValue (double x, double lo, double hi) { return std::min (std::max (x, lo), hi); }

// The value that would stand at index floor(n * percent / 100) (capped at n - 1) of the values sorted
// ascending; 0 for no values. Takes a copy so the caller's curve keeps its order.
template <typename T>
T percentile (std::vector<T> values, int percent)
{
    if (values.empty())
        return T {};

    const auto n = values.size();
    const auto index = std::min (n - 1, static_cast<std::size_t> ((static_cast<std::uint64_t> (n) * static_cast<std::uint64_t> (percent)) / 100));
    std::nth_element (values.begin(), values.begin() + static_cast<std::ptrdiff_t> (index), values.end());
    return values[index];
}
} // namespace analysis_maths
