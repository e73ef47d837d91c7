#pragma once

#include <juce_core/juce_core.h>

// JSON text from outside (sidecar replies, workflow files, side-cars, node-tool output) is parsed only
// when JUCE's parser can take it safely: it descends once per level of nesting, so a file of a hundred
// thousand brackets would exhaust the stack, and it reads the integer part of a number (and a number's
// exponent) into fixed-size integers that overflow on a run of digits longer than they hold.
namespace tolvan
{
constexpr int maxJsonNesting = 256;

// The parsed value, or a void var with `error` saying why the text was refused ("The JSON ..." when it
// was refused before parsing, "The file is not valid JSON: ..." when the parser failed).
juce::var parseBoundedJson (const juce::String& text, juce::String& error, int maxNesting = maxJsonNesting);
} // namespace tolvan
