/*
 * Splits a line into tokens and reads single tokens as text, int or double, without keeping any
 * state. Quotes survive the split and are removed only by textArgument. A refused number comes
 * back as an empty optional; the caller logs the matching message.
 */
#include "app/ConsoleCommandParser.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ConsoleCommandParser
{
juce::StringArray tokenise (const juce::String& line)
{
    juce::StringArray tokens;
    // Two blanks in a row yield an empty token between them, which the loop below drops so that
    // argument positions stay right.
    tokens.addTokens (line, " \t", "\"");

    juce::StringArray kept;
    for (const auto& token : tokens)
        if (token.trim().isNotEmpty())
            kept.add (token);
    return kept;
}

std::optional<ParsedCommand> parse (const juce::String& line)
{
    auto tokens = tokenise (line);
    if (tokens.isEmpty())
        return std::nullopt;

    ParsedCommand command;
    command.word = tokens[0].toLowerCase();
    command.tokens = std::move (tokens);
    return command;
}

juce::String textArgument (const juce::String& token)
{
    return token.unquoted();
}

std::optional<int> integerArgument (const juce::String& token)
{
    auto p = token.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    if (! p.isDigit())
        return std::nullopt;

    int64_t value = 0;
    for (; p.isDigit(); ++p)
    {
        value = value * 10 + (int64_t) (*p - '0');
        // Checking after each digit keeps the int64_t from overflowing on long input. One above
        // the int maximum is let through for -2147483648; without the minus sign, 2147483648 is
        // refused below.
        if (value > (int64_t) std::numeric_limits<int>::max() + 1)
            return std::nullopt;
    }

    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return (int) value;
}

juce::String notAWholeNumberMessage (const juce::String& token)
{
    return "Expected a whole number, got: " + token;
}

std::optional<double> decimalArgument (const juce::String& token)
{
    auto p = token.getCharPointer();
    while (p.isWhitespace())
        ++p;
    if (*p == '-' || *p == '+')
        ++p;
    if (*p == '.')
        ++p;
    if (! p.isDigit())
        return std::nullopt;

    // from_chars rather than getDoubleValue: JUCE's reader keeps the exponent in an int that a long
    // run of digits overflows; from_chars reports a value out of range instead.
    const auto text = token.trimStart().toStdString();
    // from_chars does not accept a leading plus, so "+1.5" is read from the 1. The digit check
    // above ensures that front() has a character.
    const auto* begin = text.data() + (text.front() == '+' ? 1 : 0);
    double value = 0.0;
    const auto [end, failure] = std::from_chars (begin, text.data() + text.size(), value);
    if (failure != std::errc() || end == begin || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String notANumberMessage (const juce::String& token)
{
    return "Expected a number, got: " + token;
}
} // namespace ConsoleCommandParser
