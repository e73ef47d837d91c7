/*
 * Models a half-open interval whose start belongs to it and whose end does not, so 1 to 3 contains
 * 1 but not 3.
 */
#pragma once

#include <algorithm>

namespace audio_engine
{
// A span of edit time in seconds.
struct TimeRange
{
    double start = 0.0, end = 0.0;

    static TimeRange ordered (double a, double b) { return { std::min (a, b), std::max (a, b) }; }

    double getStart() const noexcept { return start; }
    double getEnd() const noexcept { return end; }
    double getLength() const noexcept { return end - start; }
    bool isEmpty() const noexcept { return end <= start; }
    bool contains (double t) const noexcept { return t >= start && t < end; }
    // Ranges that only touch, such as 1 to 3 and 3 to 5, do not overlap; an empty range strictly
    // inside another, such as 2 to 2 in 1 to 3, does.
    bool overlaps (const TimeRange& other) const noexcept { return other.start < end && start < other.end; }

    bool operator== (const TimeRange& other) const noexcept { return start == other.start && end == other.end; }
    bool operator!= (const TimeRange& other) const noexcept { return ! operator== (other); }
};
} // namespace audio_engine
