#include "base/BoundedJson.h"

#include <gtest/gtest.h>

namespace
{
juce::String nested (int levels, const juce::String& inner = "1")
{
    return juce::String::repeatedString ("[", levels) + inner + juce::String::repeatedString ("]", levels);
}

TEST (BoundedJson, RefusesDeepNestingBeforeParsing)
{
    struct Case
    {
        juce::String text;
        bool accepted;
    };
    const Case cases[] = {
        { nested (tolvan::maxJsonNesting), true },
        { nested (tolvan::maxJsonNesting + 1), false },
        { nested (200000), false },
        { juce::String::repeatedString ("{\"a\":", 100000) + "1" + juce::String::repeatedString ("}", 100000), false },
        // Brackets inside strings do not nest, in either kind of quotes; quotes inside the other kind do not end them.
        { "[\"" + juce::String::repeatedString ("[", 1000) + "\"]", true },
        { "['\"', " + nested (100000) + "]", false },
        { "[\"\\\"" + juce::String::repeatedString ("[", 1000) + "\"]", true },
        { "]]]]" + nested (100000), false },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto parsed = tolvan::parseBoundedJson (c.text, error);
        EXPECT_EQ (error.isEmpty(), c.accepted) << c.text.substring (0, 40) << " " << error;
        EXPECT_EQ (parsed.isVoid(), ! c.accepted) << c.text.substring (0, 40);
    }

    juce::String error;
    EXPECT_TRUE (tolvan::parseBoundedJson ("{\"nodes\": [1, 2", error).isVoid());
    EXPECT_TRUE (error.startsWith ("The file is not valid JSON")) << error;
}

// JUCE's parser reads a number's integer digits into 64 bits and its exponent into 32: what would
// overflow is refused before parsing. Strings and fractions may be as long as they like.
TEST (BoundedJson, RefusesNumbersTheParserCannotHold)
{
    const auto digits = [] (int count) { return juce::String::repeatedString ("9", count); };
    struct Case
    {
        juce::String text;
        bool accepted;
    };
    const Case cases[] = {
        { "[" + digits (18) + "]", true },
        { "[9223372036854775807, -9223372036854775807]", true },   // the largest 64-bit value
        { "[9223372036854775808]", false },
        { "[" + digits (19) + "]", false },
        { "[-" + digits (40) + "]", false },
        { "[" + digits (19) + ".5]", false },
        { "[1." + digits (400) + "]", true },
        { "[1e" + digits (9) + "]", true },
        { "[1e" + digits (10) + "]", false },
        { "[2.5E-" + digits (12) + "]", false },
        { "[0.5e+" + digits (3) + ", 7]", true },
        { "[\"" + digits (500) + "\", '" + digits (500) + "']", true },
        { "{\"seed\": 42, \"ok\": true, \"none\": null, \"big\": " + digits (30) + "}", false },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        const auto parsed = tolvan::parseBoundedJson (c.text, error);
        EXPECT_EQ (error.isEmpty(), c.accepted) << c.text.substring (0, 60) << " " << error;
        EXPECT_EQ (parsed.isVoid(), ! c.accepted) << c.text.substring (0, 60);
    }
}
} // namespace
