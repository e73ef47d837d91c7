#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>

// Numbers read from stored files and replies (side-car, node-graph document, settings, sidecar replies)
// are range-checked before any conversion: a double outside the target type's range converts with
// undefined behaviour, and a value outside what the program uses is no value at all.
namespace tolvan
{
// The value as a double when it is a number (or numeric text), finite and within [min, max].
inline std::optional<double> storedNumber (const juce::var& value, double min, double max)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool() || value.isString()))
        return std::nullopt;
    if (value.isString() && ! value.toString().trim().containsOnly ("0123456789+-.eE"))
        return std::nullopt;
    const auto number = static_cast<double> (value);
    if (! std::isfinite (number) || number < min || number > max)
        return std::nullopt;
    return number;
}

// The value as a whole number when it is one (integers exactly, doubles only when integral) within
// [min, max].
inline std::optional<juce::int64> storedInteger (const juce::var& value, juce::int64 min, juce::int64 max)
{
    if (value.isInt() || value.isInt64() || value.isBool())
    {
        const auto integer = static_cast<juce::int64> (value);
        return integer >= min && integer <= max ? std::optional<juce::int64> (integer) : std::nullopt;
    }
    // Doubles strictly inside the int64 range convert exactly when integral; min and max bound them further.
    const auto number = storedNumber (value, -9223372036854774784.0, 9223372036854774784.0);
    if (! number.has_value() || std::floor (*number) != *number)
        return std::nullopt;
    const auto integer = static_cast<juce::int64> (*number);
    return integer >= min && integer <= max ? std::optional<juce::int64> (integer) : std::nullopt;
}
} // namespace tolvan
