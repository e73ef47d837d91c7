/*
 * Turns loosely typed JSON values into ints, 64-bit ints, floats and texts without overflow or
 * undefined casts. Reading an int goes in two stages: the value first becomes a bounded 64-bit
 * integer, which is then clamped to int's range. Text with a leading number is parsed digit by
 * digit and ends in the same clamp. The functions share no state.
 */
#include "ai/NodeGraphValueReading.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace acestep::nodegraph
{
namespace
{
// Held as 64-bit so that maxInt + 1 is an ordinary number below rather than an overflow.
constexpr juce::int64 maxInt = std::numeric_limits<int>::max();
constexpr juce::int64 minInt = std::numeric_limits<int>::min();

int clampToInt (juce::int64 value)
{
    return static_cast<int> (juce::jlimit (minInt, maxInt, value));
}
} // namespace

bool isObjectLike (const juce::var& value)
{
    return value.isObject() || value.isArray();
}

bool hasKey (const juce::var& object, const juce::Identifier& key)
{
    const auto* dynamicObject = object.getDynamicObject();
    return dynamicObject != nullptr && dynamicObject->hasProperty (key);
}

juce::int64 toInt64Saturated (const juce::var& value)
{
    if (value.isDouble() || value.isString())
    {
        const auto d = static_cast<double> (value);
        if (std::isnan (d))
            return 0;
        // Just inside 2^63, so that the cast stays defined.
        constexpr auto limit = 9.2e18;
        return static_cast<juce::int64> (juce::jlimit (-limit, limit, d));
    }

    return static_cast<juce::int64> (value);
}

int toIntSaturated (const juce::var& value)
{
    return clampToInt (toInt64Saturated (value));
}

int leadingIntSaturated (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    juce::int64 magnitude = 0;
    // The cap at 2147483648 is applied after each digit, so the next multiplication by ten cannot
    // overflow 64 bits. It lies one above the largest int so that its negation is exactly the
    // smallest int, while the positive reading clamps to 2147483647.
    for (; p.isDigit(); ++p)
        magnitude = std::min (magnitude * 10 + (*p - '0'), maxInt + 1);

    return clampToInt (negative ? -magnitude : magnitude);
}

juce::StringArray textsOf (const juce::var& array)
{
    juce::StringArray texts;
    if (const auto* elements = array.getArray())
        for (const auto& element : *elements)
            texts.add (element.toString());
    return texts;
}

int incrementSaturated (int value)
{
    return value < maxInt ? value + 1 : value;
}

float toPosition (const juce::var& value, float fallback)
{
    // Checked before the conversion: a double beyond float's range converts with undefined behaviour.
    constexpr double maxPosition = 1.0e7;
    const auto position = static_cast<double> (value);
    return std::isfinite (position) && std::abs (position) <= maxPosition ? static_cast<float> (position) : fallback;
}
} // namespace acestep::nodegraph
