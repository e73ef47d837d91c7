// The console's line syntax: every line of the input is split and each token read as text, a whole
// number and a decimal number, as the command table does.
#include "app/ConsoleCommandParser.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::StringArray lines;
    lines.addLines (tolvan::fuzz::textOf (data, size));
    for (const auto& line : lines)
    {
        const auto parsed = ConsoleCommandParser::parse (line);
        if (! parsed.has_value())
            continue;
        for (const auto& token : parsed->tokens)
        {
            ConsoleCommandParser::textArgument (token);
            if (! ConsoleCommandParser::integerArgument (token).has_value())
                ConsoleCommandParser::notAWholeNumberMessage (token);
            if (! ConsoleCommandParser::decimalArgument (token).has_value())
                ConsoleCommandParser::notANumberMessage (token);
        }
    }
    return 0;
}
