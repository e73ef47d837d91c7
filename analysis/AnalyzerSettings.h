#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>

// The analyzer panel's stored choices, kept in the program's one settings file.
namespace tolvan
{
struct AnalyzerSettings
{
    int viewPage = 0;                            // 0..5 one view, 6 the modular page
    int spectrumMode = 2;                        // 0 line, 1 bars, 2 bars behind line
    int modularLayout = 0;                       // 0..7
    std::array<int, 4> slotTypes { 0, 3, 1, 2 }; // spectrum, vectorscope, spectrogram, correlation
    double tunerA4Hz = 440.0;                    // 432..444
    bool haltDuringAiGen = true;

    static constexpr int modularPage = 6;

    // Reads every key, clamping what is stored into its range; a missing or unreadable key keeps the
    // current value (the defaults above on a fresh object).
    void load (const juce::PropertiesFile&);

    // Writes all nine keys (the caller saves the file).
    void store (juce::PropertiesFile&) const;

    static juce::String slotKey (int slot) { return "analyzerModSlot" + juce::String (slot); }
};
} // namespace tolvan
