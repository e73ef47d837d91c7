#pragma once

#include <juce_core/juce_core.h>

namespace tolvan
{
// Writes the text (UTF-8, no byte-order mark, exactly as given) to a hidden temporary file beside the
// target and renames it over the target. On any failure the target is left as it was and false is
// returned; a folder standing where the file must go is never replaced.
bool writeTextSafely (const juce::File& target, const juce::String& text);
} // namespace tolvan
