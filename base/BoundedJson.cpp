#include "base/BoundedJson.h"

#include <algorithm>

namespace tolvan
{
namespace
{
// JUCE's parser keeps a number's integer digits in 64 bits and its exponent digits in 32: any 18
// digits fit, 19 only up to the largest 64-bit value.
constexpr int maxIntegerDigits = 19;
constexpr int maxExponentDigits = 9;
constexpr const char* largestInteger = "9223372036854775807";

// A run of integer digits ending at `last` (inclusive) that JUCE's 64-bit accumulation would overflow.
bool integerOverflows (juce::String::CharPointerType last, int runLength)
{
    if (runLength < maxIntegerDigits)
        return false;
    if (runLength > maxIntegerDigits)
        return true;
    auto first = last;
    for (int i = 1; i < runLength; ++i)
        --first;
    for (int i = 0; i < maxIntegerDigits; ++i, ++first)
        if (*first != (juce::juce_wchar) largestInteger[i])
            return *first > (juce::juce_wchar) largestInteger[i];
    return false;
}

struct Shape
{
    int deepest = 0;
    bool numberTooLong = false;
};

// The deepest nesting of arrays and objects, and whether a number outside strings has more integer or
// exponent digits than the parser holds. Only text outside strings counts (JUCE's parser takes strings
// in double or single quotes); stops once either limit is passed.
Shape shapeOf (const juce::String& text, int nestingLimit)
{
    Shape shape;
    int depth = 0, digitRun = 0;
    bool inFraction = false, inExponent = false;   // a fraction's digits are read as a double
    juce::juce_wchar quote = 0, previous = 0;
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty() && shape.deepest <= nestingLimit && ! shape.numberTooLong; ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (juce::CharacterFunctions::isDigit (c))
        {
            if (inExponent)
                shape.numberTooLong = ++digitRun > maxExponentDigits;
            else if (! inFraction)
                shape.numberTooLong = integerOverflows (p, ++digitRun);
        }
        else
        {
            const bool exponentSign = (c == '+' || c == '-') && (previous == 'e' || previous == 'E');
            inExponent = c == 'e' || c == 'E' || (exponentSign && inExponent);
            inFraction = c == '.';
            if (! exponentSign)
                digitRun = 0;

            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '[' || c == '{')
                shape.deepest = std::max (shape.deepest, ++depth);
            else if (c == ']' || c == '}')
                depth = std::max (0, depth - 1);
        }
        previous = c;
    }

    return shape;
}
} // namespace

juce::var parseBoundedJson (const juce::String& text, juce::String& error, int maxNesting)
{
    const auto shape = shapeOf (text, maxNesting);
    if (shape.deepest > maxNesting)
    {
        error = "The JSON is nested deeper than " + juce::String (maxNesting) + " levels.";
        return {};
    }
    if (shape.numberTooLong)
    {
        error = "The JSON holds a number with more digits than it can be read with.";
        return {};
    }

    juce::var parsed;
    if (const auto result = juce::JSON::parse (text, parsed); result.failed())
    {
        error = "The file is not valid JSON: " + result.getErrorMessage();
        return {};
    }

    return parsed;
}
} // namespace tolvan
