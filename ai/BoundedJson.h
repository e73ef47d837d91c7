#pragma once

#include <juce_core/juce_core.h>

// JSON text from outside (workflow files) parsed only when its nesting stays within a bound: JUCE's parser,
// and every reader after it, descends once per level, so a file of a hundred thousand brackets would
// otherwise exhaust the stack.
namespace acestep
{
constexpr int maxJsonNesting = 256;

// The parsed value, or a void var with `error` saying why the text was refused.
juce::var parseBoundedJson (const juce::String& text, juce::String& error, int maxNesting = maxJsonNesting);
} // namespace acestep
