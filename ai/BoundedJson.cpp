#include "ai/BoundedJson.h"

#include <algorithm>

namespace acestep
{
namespace
{
// The deepest nesting of arrays and objects, counting brackets outside strings only (JUCE's parser takes
// strings in double or single quotes); stops counting once `limit` is passed.
int nestingDepth (const juce::String& text, int limit)
{
    int depth = 0, deepest = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty() && deepest <= limit; ++p)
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
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
            deepest = std::max (deepest, ++depth);
        else if (c == ']' || c == '}')
            depth = std::max (0, depth - 1);
    }

    return deepest;
}
} // namespace

juce::var parseBoundedJson (const juce::String& text, juce::String& error, int maxNesting)
{
    if (nestingDepth (text, maxNesting) > maxNesting)
    {
        error = "The JSON is nested deeper than " + juce::String (maxNesting) + " levels.";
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
} // namespace acestep
