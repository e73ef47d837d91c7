/*
 * Copies the analyzer's choices to and from the settings file. Loading leaves a field alone when
 * its key gives no usable value, while storing writes the fields as they stand, without clamping.
 * Both directions must use the same key names, or a stored choice is not found on the next load.
 */
#include "analysis/AnalyzerSettings.h"

#include "base/StoredNumbers.h"

#include <cmath>
#include <limits>

namespace tolvan
{
namespace
{
std::optional<double> readNumber (const juce::PropertiesFile& file, const juce::String& key)
{
    if (! file.containsKey (key))
        return std::nullopt;
    constexpr auto big = std::numeric_limits<double>::max();
    return storedNumber (file.getValue (key), -big, big);
}

void readInt (const juce::PropertiesFile& file, const juce::String& key, int lo, int hi, int& value)
{
    // Clamped while still a double, because casting a number outside int's range is undefined.
    // With a range of 0 to 2, a stored 2.9 is cut to 2 and a stored 7 is limited to 2.
    if (const auto number = readNumber (file, key))
        value = (int) juce::jlimit ((double) lo, (double) hi, std::trunc (*number));
}
} // namespace

void AnalyzerSettings::load (const juce::PropertiesFile& file)
{
    readInt (file, "analyzerViewPage", 0, modularPage, viewPage);
    readInt (file, "analyzerSpectrumMode", 0, 2, spectrumMode);
    readInt (file, "analyzerModularLayout", 0, 7, modularLayout);
    if (file.containsKey ("analyzerHaltDuringAiGen"))
        haltDuringAiGen = file.getBoolValue ("analyzerHaltDuringAiGen", haltDuringAiGen);
    if (const auto a4 = readNumber (file, "analyzerTunerA4Hz"))
        tunerA4Hz = juce::jlimit (432.0, 444.0, *a4);
    for (int slot = 0; slot < (int) slotTypes.size(); ++slot)
        readInt (file, slotKey (slot), 0, 5, slotTypes[(size_t) slot]);
}

void AnalyzerSettings::store (juce::PropertiesFile& file) const
{
    file.setValue ("analyzerViewPage", viewPage);
    file.setValue ("analyzerSpectrumMode", spectrumMode);
    file.setValue ("analyzerModularLayout", modularLayout);
    file.setValue ("analyzerHaltDuringAiGen", haltDuringAiGen);
    file.setValue ("analyzerTunerA4Hz", tunerA4Hz);
    for (int slot = 0; slot < (int) slotTypes.size(); ++slot)
        file.setValue (slotKey (slot), slotTypes[(size_t) slot]);
}
} // namespace tolvan
