#pragma once

#include "analysis/AnalyzerAnalysis.h"

#include <juce_graphics/juce_graphics.h>

// Drawing of the analyzer's six views from the analysis state. The caller holds the state's lock for the
// whole frame; nothing here changes the state. Every view draws nothing when its area, less its
// margins, is below the view's minimum.
namespace tolvan
{
struct AnalyzerViewOptions
{
    int spectrumMode = 2; // 0 line, 1 bars, 2 bars behind line
    double tunerA4Hz = 440.0;
};

// A level between -90 dB (0) and 0 dB (1).
float levelToNormalised (float db) noexcept;
// A frequency between 20 Hz (0) and 20 kHz (1) on a logarithmic axis, and its inverse.
double frequencyToNormalised (double hz) noexcept;
double normalisedToFrequency (double x) noexcept;

// The entry point: draws the view of `type` into area; compact is the modular slots' smaller form. Only
// the spectrum uses the hover position (canvas coordinates).
void drawAnalyzerView (juce::Graphics&, const AnalyzerAnalysis&, AnalyzerType type, juce::Rectangle<int> area, bool compact,
                       juce::Point<int> hoverPos, bool hovering, const AnalyzerViewOptions&);

void drawSpectrum (juce::Graphics&, const AnalyzerAnalysis&, juce::Rectangle<int> area, bool compact, juce::Point<int> hoverPos,
                   bool hovering, const AnalyzerViewOptions&);
void drawSpectrogram (juce::Graphics&, const AnalyzerAnalysis&, juce::Rectangle<int> area, bool compact);
void drawCorrelation (juce::Graphics&, const AnalyzerAnalysis&, juce::Rectangle<int> area, bool compact);
void drawVectorscope (juce::Graphics&, const AnalyzerAnalysis&, juce::Rectangle<int> area, bool compact);
void drawOscilloscope (juce::Graphics&, const AnalyzerAnalysis&, juce::Rectangle<int> area, bool compact);
void drawTuner (juce::Graphics&, const AnalyzerAnalysis&, juce::Rectangle<int> area, bool compact, double tunerA4Hz);

// The texts the views show, apart so they can be checked without pixels.
juce::String analyzerDbText (float db);                                   // "-inf" at -89 dB or below, else "-14.2 dB"
juce::String correlationValueText (float correlation);                    // "+0.87", "-0.12"
juce::String correlationStatusText (float correlation);                   // PHASE WARNING, MONO-TIGHT, STEREO SAFE
juce::Colour correlationStatusColour (float correlation);
juce::String spectrumHoverText (double hz, float db, double tunerA4Hz);   // "1.23 kHz (D#6)  -41.5 dB"
juce::String tunerInfoText (const AnalyzerAnalysis&, double tunerA4Hz);  // "440.0 Hz   |   +1.2 ct  [IN TUNE]"
juce::Colour tunerColour (const AnalyzerAnalysis&);
juce::String scopeReadoutText (float peakDb, float rmsDb);               // "PK -3.1 dB  |  RMS -15.8 dB"
} // namespace tolvan
