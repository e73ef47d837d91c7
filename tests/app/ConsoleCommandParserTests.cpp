/*
 * Table-driven checks of how a console line becomes a command. A line is first split into a
 * lower-cased word and raw tokens, quotes included; single tokens are then turned into text, whole
 * numbers or decimals by the matching function. A refused number comes back as an empty optional,
 * and the message functions build the error text from the token.
 */
#include "app/ConsoleCommandParser.h"

#include <gtest/gtest.h>

namespace
{
struct LineCase
{
    const char* line;
    const char* word;
    std::vector<const char*> tokens;
};

TEST (ConsoleCommandParser, SplitsLinesIntoWordAndRawTokens)
{
    // The first token is the word as typed, so "TRACK.ADD" stays in capitals there while word is
    // lower-cased. Spaces split tokens only outside quotes, and backslashes inside quotes are
    // kept.
    const std::vector<LineCase> cases = {
        { "track.add Bass", "track.add", { "track.add", "Bass" } },
        { "TRACK.ADD Bass", "track.add", { "TRACK.ADD", "Bass" } },
        { "track.add \"Lead Synth\"", "track.add", { "track.add", "\"Lead Synth\"" } },
        { "track.add Lead Synth", "track.add", { "track.add", "Lead", "Synth" } },
        { "  plugin.add\t2   Reverb  ", "plugin.add", { "plugin.add", "2", "Reverb" } },
        { "run \"C:\\My Scripts\\a b.txt\" extra", "run", { "run", "\"C:\\My Scripts\\a b.txt\"", "extra" } },
        { "ai.text 0 \"warm pad, 90s\"", "ai.text", { "ai.text", "0", "\"warm pad, 90s\"" } },
    };

    for (const auto& c : cases)
    {
        const auto parsed = ConsoleCommandParser::parse (c.line);
        ASSERT_TRUE (parsed.has_value()) << c.line;
        EXPECT_EQ (parsed->word, c.word) << c.line;
        // Checked with ASSERT so that the loop never indexes past the parsed tokens.
        ASSERT_EQ (parsed->tokenCount(), (int) c.tokens.size()) << c.line;
        for (size_t i = 0; i < c.tokens.size(); ++i)
            EXPECT_EQ (parsed->tokens[(int) i], c.tokens[i]) << c.line;
    }
}

TEST (ConsoleCommandParser, BlankLinesHoldNoCommand)
{
    for (auto line : { "", "   ", "\t \t" })
        EXPECT_FALSE (ConsoleCommandParser::parse (line).has_value()) << "'" << line << "'";
}

TEST (ConsoleCommandParser, TextArgumentsLoseTheirQuotes)
{
    // An opening quote without its partner is dropped too, and an empty pair gives empty text.
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "\"Lead Synth\"", "Lead Synth" },
        { "'Lead'", "Lead" },
        { "Bass", "Bass" },
        { "\"unterminated", "unterminated" },
        { "\"\"", "" },
    };
    for (const auto& [token, text] : cases)
        EXPECT_EQ (ConsoleCommandParser::textArgument (token), text) << token;
}

TEST (ConsoleCommandParser, WholeNumbersAreReadOrRefused)
{
    // Reading skips leading spaces, takes at most one sign and stops at the first non-digit:
    // "12abc" gives 12, but "+-3" has no digit after its sign. One past the largest int,
    // 2147483648, is refused rather than wrapped.
    const std::vector<std::pair<const char*, std::optional<int>>> cases = {
        { "0", 0 },
        { "3", 3 },
        { "  12", 12 },
        { "+7", 7 },
        { "-2", -2 },
        { "12abc", 12 },
        { "2147483647", 2147483647 },
        { "-2147483648", std::numeric_limits<int>::min() },
        { "abc", std::nullopt },
        { "", std::nullopt },
        { "-", std::nullopt },
        { "+-3", std::nullopt },
        { "\"3\"", std::nullopt },
        { "x1", std::nullopt },
        { "99999999999", std::nullopt },
        { "2147483648", std::nullopt },
    };
    for (const auto& [token, value] : cases)
        EXPECT_EQ (ConsoleCommandParser::integerArgument (token), value) << "'" << token << "'";
}

TEST (ConsoleCommandParser, RefusalMessageNamesTheToken)
{
    EXPECT_EQ (ConsoleCommandParser::notAWholeNumberMessage ("abc"), "Expected a whole number, got: abc");
}

TEST (ConsoleCommandParser, DecimalArgumentsUseTheLeadingNumberOrAreRefused)
{
    // As with whole numbers, trailing text is ignored, so "140bpm" gives 140. Values that are not
    // finite are refused, whether spelled out or reached by overflow as in 1e999, and so is a
    // number with a hugely negative exponent, which is not rounded to 0.
    const std::vector<std::pair<const char*, std::optional<double>>> cases = {
        { "0.5", 0.5 },
        { "128", 128.0 },
        { "  96.5", 96.5 },
        { "+7.25", 7.25 },
        { "-2", -2.0 },
        { ".5", 0.5 },
        { "-.5", -0.5 },
        { "1e2", 100.0 },
        { "140bpm", 140.0 },
        { "abc", std::nullopt },
        { "", std::nullopt },
        { "-", std::nullopt },
        { ".", std::nullopt },
        { "\"1.5\"", std::nullopt },
        { "nan", std::nullopt },
        { "-NaN", std::nullopt },
        { "inf", std::nullopt },
        { "-inf", std::nullopt },
        { "1e999", std::nullopt },
        { "1e99999999999999", std::nullopt },   // an exponent longer than an int holds
        { "2.5e-99999999999", std::nullopt },
    };
    for (const auto& [token, value] : cases)
        EXPECT_EQ (ConsoleCommandParser::decimalArgument (token), value) << "'" << token << "'";

    EXPECT_EQ (ConsoleCommandParser::notANumberMessage ("nan"), "Expected a number, got: nan");
}
} // namespace
