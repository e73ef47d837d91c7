/*
 * Both forms print the number first and tidy the text afterwards, including the sign of a zero.
 */
#include "engine/NumberText.h"

#include <cstdio>

namespace tolvan
{
juce::String plainNumber (double value)
{
    auto text = juce::String (value, 6);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // -0.0000001 prints as -0.000000, which trims to -0.
    return text == "-0" ? juce::String ("0") : text;
}

juce::String generalNumber (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", value);
    const juce::String result (text);
    return result == "-0" ? juce::String ("0") : result;
}
} // namespace tolvan
