/*
 * Finds free track names by comparing normalised keys. makeUnique collects the taken names,
 * shortens and trims the wanted one, and then either numbers it from 1, returns it as it is, or
 * numbers its stem from 2.
 */
#include "engine/TrackNaming.h"

#include <set>

namespace tolvan::track_naming
{
namespace
{
constexpr int maxNumber = 9999;

juce::String key (const juce::String& name)
{
    return name.trim().toLowerCase();
}

struct TakenNames
{
    explicit TakenNames (const juce::StringArray& names)
    {
        for (const auto& name : names)
            keys.insert (key (name));
    }

    bool contains (const juce::String& name) const { return keys.count (key (name)) > 0; }

    // Holds results of key(), so a lookup must pass through key() as well, as contains() does.
    std::set<juce::String> keys;
};

juce::String firstFreeNumbered (const juce::String& stem, int firstNumber, const TakenNames& taken, const juce::String& fallback)
{
    for (int n = firstNumber; n <= maxNumber; ++n)
    {
        const auto candidate = stem + " " + juce::String (n);
        if (! taken.contains (candidate))
            return candidate;
    }
    // Reached when all numbers up to maxNumber are taken; the fallback ends the search.
    return fallback;
}

// "Guitar 3" -> "Guitar"; "Take 2b" and "Guitar" stay as they are.
juce::String withoutTrailingNumber (const juce::String& name)
{
    const auto lastBlank = name.lastIndexOfChar (' ');
    // A blank at index 0 would leave an empty stem, so such a name is kept whole.
    if (lastBlank <= 0)
        return name;

    const auto tail = name.substring (lastBlank + 1);
    return tail.isNotEmpty() && tail.containsOnly ("0123456789") ? name.substring (0, lastBlank) : name;
}
} // namespace

juce::String bounded (const juce::String& name)
{
    return name.length() > maxNameLength ? name.substring (0, maxNameLength) : name;
}

juce::String makeUnique (const juce::String& base, const juce::String& defaultBase, const juce::StringArray& existingNames)
{
    const TakenNames taken (existingNames);
    // A name cut to the limit keeps room for a " n" suffix, so the numbered name survives the cut too.
    const auto trimmed = (base.length() > maxNameLength ? base.substring (0, maxNameLength - 8) : base).trim();

    // An empty result here means an ordinary name; " midi " becomes "MIDI" and goes on to "MIDI
    // 1".
    auto numberedWord = trimmed.isEmpty() ? defaultBase : juce::String();
    for (const auto* word : { "MIDI", "Audio", "AUX" })
        if (trimmed.equalsIgnoreCase (word))
            numberedWord = word;

    if (numberedWord.isNotEmpty())
        return firstFreeNumbered (numberedWord, 1, taken, numberedWord + " 1");

    if (! taken.contains (trimmed))
        return trimmed;

    // With "Guitar 3" taken the stem is "Guitar", and "Guitar 2" is tried first.
    return firstFreeNumbered (withoutTrailingNumber (trimmed), 2, taken, trimmed);
}
} // namespace tolvan::track_naming
