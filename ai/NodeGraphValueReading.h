#pragma once

#include <juce_core/juce_core.h>

// Readings of JSON values taken from project side-cars and workflow files. Such files may hold any
// number, so every conversion to an id, a counter or a position saturates instead of overflowing.
namespace acestep::nodegraph
{
// A JSON array reads as an object without keys.
bool isObjectLike (const juce::var& value);

bool hasKey (const juce::var& object, const juce::Identifier& key);

// The value's own integer conversion, limited to the range of the target type (NaN reads 0).
juce::int64 toInt64Saturated (const juce::var& value);
int toIntSaturated (const juce::var& value);

// The leading decimal number of a text ("12abc" is 12, "abc" is 0), limited to int's range.
int leadingIntSaturated (const juce::String& text);

// The text of each element of an array, in order; no texts when the value is not an array.
juce::StringArray textsOf (const juce::var& array);

// value + 1, staying at the largest int instead of wrapping.
int incrementSaturated (int value);

// A canvas coordinate: the value as a number stored as float; `fallback` when it is not finite or lies
// beyond 10^7 canvas units either way.
float toPosition (const juce::var& value, float fallback);
} // namespace acestep::nodegraph
