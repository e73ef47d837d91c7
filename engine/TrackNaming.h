#pragma once

#include <juce_core/juce_core.h>

// Naming rules for new channels, kept apart from the facade so they can be checked on plain lists.
namespace tolvan::track_naming
{
// Names are cut to this many characters where they are made (the edit model keeps no more): a name of
// 200,000 characters from a console line would otherwise cost seconds in every comparison of names.
constexpr int maxNameLength = 64;

// The name cut to maxNameLength characters.
juce::String bounded (const juce::String& name);

// A free name for a new track. `defaultBase` is the kind's base ("Audio", "MIDI", "AUX"), used when
// `base` is empty; names compare trimmed and ignoring case.
//  - empty base, or one of the words "Audio", "MIDI", "AUX" in any case: that word + " n", n from 1;
//  - a free base: itself; a taken one: its stem (a trailing " <digits>" dropped) + " n", n from 2.
juce::String makeUnique (const juce::String& base, const juce::String& defaultBase, const juce::StringArray& existingNames);
} // namespace tolvan::track_naming
