#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// One console line split into its command word and raw argument tokens.
struct ParsedCommand
{
    juce::String word;         // the first token in lower case: commands are case-insensitive
    juce::StringArray tokens;  // every token as typed, the command word first

    int tokenCount() const { return tokens.size(); }
};

// The console's line syntax, free of any engine so it can be checked on its own.
namespace ConsoleCommandParser
{
// Splits at blanks and tabs; a double quote runs to the next one and keeps blanks (and the quotes)
// inside its token. Tokens that hold only white space are dropped.
juce::StringArray tokenise (const juce::String& line);

// Nothing when the line holds no token.
std::optional<ParsedCommand> parse (const juce::String& line);

// A token used as text: one leading quote (double or single) and then one trailing quote are removed.
juce::String textArgument (const juce::String& token);

// A token used as a whole number: leading white space and one sign, then decimal digits up to the first
// other character. Nothing when no digit leads or the value does not fit an int, so a typo such as
// "abc" is refused instead of acting on 0.
std::optional<int> integerArgument (const juce::String& token);

// The message logged when a whole number was expected and the token is not one.
juce::String notAWholeNumberMessage (const juce::String& token);

// A token used as a decimal number: like a whole number, it must start with one (an optional sign and
// a leading point are allowed), and "nan", "inf" or an overflow are refused, so a typo never reaches the
// project as a tempo or a scale.
std::optional<double> decimalArgument (const juce::String& token);

// The message logged when a number was expected and the token is not one.
juce::String notANumberMessage (const juce::String& token);
} // namespace ConsoleCommandParser
