#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The channel fader's console law: the lower 86.5 % of the travel covers "-inf" (-60.5 dB) to 0 dB
// on a power curve, the top 13.5 % covers 0 to +12 dB linearly. The level meters place their
// segments with the same law so fader marks and meter segments line up. Pure functions.
namespace console_fader
{
constexpr double minusInfinityDb = -60.5;
constexpr double maximumDb = 12.0;
constexpr double unityProportion = 0.865;
constexpr double curveExponent = 1.55;

double convertTo0To1 (double dB);
double convertFrom0To1 (double proportion);
double snapToLegalValue (double dB);

// "-inf", "0.0 dB", "+3.5 dB", "-3.5 dB".
juce::String textFromValue (double dB);
// "-0" or anything containing "inf" gives -inf; a number is limited to the range; any other text is
// refused (no value), so a typo never moves a fader.
std::optional<double> valueFromText (const juce::String&);

// A typed number for the value boxes: an optional sign, digits with at most one point, and an
// optional trailing "dB". Anything else is not a number.
std::optional<double> parseNumber (const juce::String&);
// True for "-0" and for any text containing "inf" in any letter case.
bool meansMinusInfinity (const juce::String&);

} // namespace console_fader

juce::NormalisableRange<double> makeConsoleFaderRange();
