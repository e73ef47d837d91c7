/*
 * Converts decibels to fader travel and back, and decibels to text and back, then bundles the
 * travel conversions and the snapping into one range for a slider. The two travel functions are
 * inverses and must change together, or a fader would jump when its value is read back.
 */
#include "mixer/ConsoleFaderLaw.h"

#include <cmath>

namespace console_fader
{
double convertTo0To1 (double dB)
{
    if (dB <= minusInfinityDb)
        return 0.0;
    if (dB >= maximumDb)
        return 1.0;

    // At -10 dB the base is 50.5 / 60.5 = 0.835, and 0.835 to the power 1.55 times 0.865 gives
    // about 0.654 of the travel. At +6 dB the linear part gives 0.5 x 0.135 + 0.865 = 0.9325.
    const auto base = juce::jlimit (0.0, 1.0, (dB - minusInfinityDb) / -minusInfinityDb);
    const auto proportion = dB <= 0.0 ? std::pow (base, curveExponent) * unityProportion
                                      : dB / maximumDb * (1.0 - unityProportion) + unityProportion;
    return (double) (float) proportion;
}

double convertFrom0To1 (double proportion)
{
    const auto p = juce::jlimit (0.0, 1.0, proportion);
    // Exactly 0.865 takes the power branch below, which gives 0 dB there, so the two parts meet
    // without a step.
    if (p > unityProportion)
        return (p - unityProportion) / (1.0 - unityProportion) * maximumDb;
    return std::pow (p / unityProportion, 1.0 / curveExponent) * -minusInfinityDb + minusInfinityDb;
}

double snapToLegalValue (double dB)
{
    // From -60.05 down the value becomes -60.5, while -60.04 rounds to -60.0, so no tenth between
    // those two is ever returned.
    if (dB <= -60.05)
        return minusInfinityDb;
    const auto rounded = std::round (dB * 10.0) / 10.0;
    return rounded < minusInfinityDb ? minusInfinityDb : juce::jmin (maximumDb, rounded);
}

juce::String textFromValue (double dB)
{
    if (dB <= -60.05)
        return "-inf";
    // Catches values that would round to zero, so no sign appears in front of 0.0.
    if (std::abs (dB) < 0.05)
        return "0.0 dB";
    return (dB > 0.0 ? "+" : "") + juce::String (dB, 1) + " dB";
}

bool meansMinusInfinity (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed == "-0" || trimmed.containsIgnoreCase ("inf");
}

std::optional<double> parseNumber (const juce::String& text)
{
    auto number = text.trim();
    if (number.endsWithIgnoreCase ("db"))
        number = number.dropLastCharacters (2).trimEnd();

    auto digits = number;
    if (digits.startsWithChar ('+') || digits.startsWithChar ('-'))
        digits = digits.substring (1);

    // Counts the points by how much shorter the text gets without them.
    const auto points = digits.length() - digits.removeCharacters (".").length();
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789.") || points > 1 || digits == ".")
        return std::nullopt;
    // Reads the text that still has its sign: "-3.5 dB" was checked as "3.5" and yields -3.5.
    return number.getDoubleValue();
}

std::optional<double> valueFromText (const juce::String& text)
{
    // Must come before the number test, which would accept "-0" as 0 dB.
    if (meansMinusInfinity (text))
        return minusInfinityDb;
    if (auto number = parseNumber (text))
        return juce::jlimit (minusInfinityDb, maximumDb, *number);
    return std::nullopt;
}

} // namespace console_fader

juce::NormalisableRange<double> makeConsoleFaderRange()
{
    return { console_fader::minusInfinityDb, console_fader::maximumDb,
             [] (double, double, double proportion) { return console_fader::convertFrom0To1 (proportion); },
             [] (double, double, double dB) { return console_fader::convertTo0To1 (dB); },
             [] (double, double, double dB) { return console_fader::snapToLegalValue (dB); } };
}
