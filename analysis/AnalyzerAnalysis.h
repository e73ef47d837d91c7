#pragma once

#include "analysis/RealFft.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>

class MasterTap;

namespace tolvan
{
// The analyzer's six live views, in menu order; the values are also the single view pages 0..5 and
// what the modular slots store.
enum class AnalyzerType : int
{
    Spectrum = 0,
    Spectrogram,
    Correlation,
    Vectorscope,
    Oscilloscope,
    Tuner
};

constexpr int analyzerTypeCount = 6;
juce::String analyzerTypeName (AnalyzerType);

// Which views are on screen; only their analyses run (the spectrum also feeds the spectrogram).
struct AnalyzerNeeds
{
    bool spectrum = false, spectrogram = false, correlation = false, vectorscope = false, oscilloscope = false, tuner = false;

    static AnalyzerNeeds all() { return { true, true, true, true, true, true }; }
};

// The analysis state of the analyzer panel and the step that updates it from the newest 4096 frames of
// the master tap, every 16 ms on the message thread. The views read the outputs while holding `lock`,
// which the step holds for all of its writes; the tap copies and the FFT buffer are the step's own.
// Every array is a fixed member: a step allocates nothing but the note name.
class AnalyzerAnalysis
{
public:
    static constexpr int fftSize = 4096;
    static constexpr int numBins = 2048;
    static constexpr int numBands = 64;
    static constexpr int spectrogramWidth = 320;
    static constexpr int spectrogramHeight = 180;
    static constexpr int historyLength = 220;
    static constexpr int vectorFrameCount = 8;
    static constexpr int vectorPoints = 256;
    static constexpr int scopePoints = 512;
    static constexpr int yinLength = 1500;
    static constexpr int staleLimit = 60;
    static constexpr int liveTicks = 18;
    static constexpr float floorDb = -90.0f;

    AnalyzerAnalysis();

    // Reads the tap into tapLeft/tapRight and runs the step; true when anything the needed views show
    // changed.
    bool processTap (const MasterTap& tap, const AnalyzerNeeds& needs, double tunerA4Hz);

    // The step on what tapLeft/tapRight hold (filled by the caller) with the tap's counter and rate;
    // true when anything the needed views show changed. Without a live signal the displays decay to
    // rest, and then a step changes nothing.
    bool process (uint64_t tapCounter, double tapRate, const AnalyzerNeeds& needs, double tunerA4Hz);

    // True when the last step saw a live signal: the tap moved recently and is not silent.
    bool wasLive() const noexcept { return live; }

    // Guards the outputs below between the step and the views' painting.
    mutable std::mutex lock;

    // Inputs of the step (written by processTap or the caller before process).
    std::array<float, fftSize> tapLeft {};
    std::array<float, fftSize> tapRight {};

    // Outputs.
    std::array<float, numBins> spectrumDb;
    std::array<float, numBins> spectrumPeakDb;
    std::array<float, numBands> bandDb;
    std::array<float, numBands> bandPeakDb;
    double sampleRate = 48000.0;
    uint64_t lastTapCounter = 0;
    int staleTicks = staleLimit;
    juce::Image spectrogramImage;
    int spectrogramColumn = 0;
    std::array<juce::PixelARGB, 256> spectrogramColours;
    float correlation = 0.0f;
    float correlationMinHold = 1.0f;
    float midDb = floorDb, sideDb = floorDb;
    float balance = 0.0f;
    float stereoWidth = 0.0f;
    std::array<float, historyLength> correlationHistory {};
    int correlationHistoryIndex = 0;

    struct VectorFrame
    {
        std::array<float, vectorPoints> side {};
        std::array<float, vectorPoints> mid {};
        int count = 0;
    };
    std::array<VectorFrame, vectorFrameCount> vectorFrames {};
    int vectorFrameIndex = 0;

    std::array<float, scopePoints> scopeLeft {};
    std::array<float, scopePoints> scopeRight {};
    float scopePeakDb = floorDb, scopeRmsDb = floorDb;

    bool pitchValid = false;
    double pitchHz = 0.0;
    double pitchCents = 0.0;
    float pitchConfidence = 0.0f;
    juce::String pitchName { "--" };

    // The bin width in Hz at the last step's rate.
    double binWidth() const noexcept { return sampleRate / fftSize; }

    // The spectrum (or its peak hold) at frequency f, interpolated between the two nearest bins.
    float levelAtFrequency (const std::array<float, numBins>& spectrum, double f) const noexcept;

private:
    // Each returns true when it changed what its view shows.
    bool analyseSpectrum (bool live);
    bool updateBands();
    bool writeSpectrogramColumn();
    bool analyseStereo (bool live, bool withVectorscope);
    bool analyseScope (bool live);
    bool analyseTuner (bool live, double tunerA4Hz);
    void findPitch (bool live, double tunerA4Hz);
    float mid (int i) const noexcept { return (tapLeft[(size_t) i] + tapRight[(size_t) i]) * 0.5f; }

    RealFft fft { fftSize };
    std::array<float, fftSize> window;
    std::array<float, fftSize> fftBuffer {};
    std::array<float, fftSize / 2 + 1> magnitudes {};
    std::array<float, yinLength> yinDifference {};
    std::array<float, yinLength> yinNormalised {};
    bool live = false;
    // Columns written one after another at the floor colour, and history entries one after another
    // equal: once a whole image or history is so, scrolling it shows nothing new.
    int floorColumnsInARow = spectrogramWidth;
    int equalHistoryInARow = historyLength;
};

// The spectrogram's colour for x in 0..1 (cold to hot), opaque.
juce::Colour spectrogramColour (float x);

// The note name with octave ("A4" for 440 Hz at a4Hz 440), or "--" below 16 Hz.
juce::String noteNameForFrequency (double hz, double a4Hz);

// nearest(x): halves away from zero.
inline int roundHalfAway (double x) noexcept { return (int) (x < 0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5)); }
} // namespace tolvan
