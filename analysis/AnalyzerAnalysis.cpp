/*
 * Turns the newest stretch of stereo samples from the master tap into the data behind the
 * spectrum, spectrogram, correlation, vectorscope, oscilloscope and tuner displays. processTap
 * fills tapLeft and tapRight, then process decides whether the signal is live and runs the stages
 * asked for under the lock. The spectrum comes first, because the bands and the spectrogram read
 * spectrumDb. Each stage reports whether its state changed, and process joins the answers into
 * one. Without a live signal the stages let their values decay towards rest instead of measuring
 * old samples. Smoothing and decay advance one step per call, so their speed depends on how often
 * process runs.
 */
#include "analysis/AnalyzerAnalysis.h"

#include "mixer/MasterTap.h"

#include <algorithm>
#include <cmath>

namespace tolvan
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The lower bound of 1e-6 (-120 dB) keeps log10 away from zero. An amplitude of 0.5 reads about
// -6.02 dB.
float toDb (double linear, float ceilingDb)
{
    return juce::jlimit (AnalyzerAnalysis::floorDb, ceilingDb, (float) (20.0 * std::log10 (std::max (linear, 1.0e-6))));
}

// Moves value towards target at one rate when rising and another when falling; within a thousandth
// of a dB it arrives (it would otherwise creep on for ever, a rounding step at a time).
void follow (float& value, float target, float riseRate, float fallRate)
{
    // Covers a fixed share of the remaining distance per call: from -60 towards -20 at a rise rate
    // of 0.52 the value moves to -39.2.
    value += (target - value) * (target > value ? riseRate : fallRate);
    if (std::abs (target - value) < 1.0e-3f)
        value = target;
}

// Stores value and tells whether it differs from what was there.
template <typename T>
bool store (T& target, T value)
{
    // The comparison is exact, so a value reports change until it truly stands still; this is why
    // the decays snap to their rest value.
    const bool changed = ! (target == value);
    target = value;
    return changed;
}
} // namespace

juce::String analyzerTypeName (AnalyzerType type)
{
    // Picked by the enum's integer value, so the names must stay in the enum's order.
    static const char* const names[] = { "Spectrum", "Spectrogram", "Correlation", "Vectorscope", "Oscilloscope", "Tuner" };
    const auto index = (int) type;
    return index >= 0 && index < analyzerTypeCount ? names[index] : "";
}

AnalyzerAnalysis::AnalyzerAnalysis()
{
    spectrumDb.fill (floorDb);
    spectrumPeakDb.fill (floorDb);
    bandDb.fill (floorDb);
    bandPeakDb.fill (floorDb);

    // Hann over 4095 intervals, scaled to a sum of 4096 so a full-scale sine at a bin centre reads 0 dB.
    double sum = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / (fftSize - 1)));
        sum += window[(size_t) i];
    }
    const auto scale = (float) (fftSize / sum);
    for (auto& w : window)
        w *= scale;

    // Created without clearing, so the clear below is needed. Its colour equals the first stop of
    // spectrogramColour, which makes unwritten columns look like silence.
    spectrogramImage = juce::Image (juce::Image::ARGB, spectrogramWidth, spectrogramHeight, false);
    spectrogramImage.clear (spectrogramImage.getBounds(), juce::Colour (0xff0c0d10));
    // Colours are worked out once as ready-made pixels, so writing a column costs one table lookup
    // per row.
    for (int i = 0; i < 256; ++i)
        spectrogramColours[(size_t) i] = spectrogramColour ((float) i / 255.0f).getPixelARGB();
}

bool AnalyzerAnalysis::processTap (const MasterTap& tap, const AnalyzerNeeds& needs, double tunerA4Hz)
{
    double rate = 0.0;
    uint64_t counter = 0;
    tap.read (tapLeft.data(), tapRight.data(), rate, counter);
    return process (counter, rate, needs, tunerA4Hz);
}

// Works on whatever tapLeft and tapRight hold, so they must be filled before the call, with the
// newest sample last. Returns true when something a display shows may have changed.
bool AnalyzerAnalysis::process (uint64_t tapCounter, double tapRate, const AnalyzerNeeds& needs, double tunerA4Hz)
{
    // Written as a negated comparison so that a NaN rate also falls back to 48 kHz.
    if (! (tapRate >= 8000.0))
        tapRate = 48000.0;

    // An unmoved counter means the tap has delivered nothing new. The count stops at staleLimit so
    // it cannot overflow during a long pause.
    if (tapCounter == lastTapCounter)
        staleTicks = std::min (staleTicks + 1, staleLimit);
    else
    {
        lastTapCounter = tapCounter;
        staleTicks = 0;
    }

    // Just the newest 1024 frames are weighed, so the signal stops being live soon after the music
    // ends, though older samples still fill the rest of the buffer.
    float energy = 0.0f;
    for (int i = fftSize - 1024; i < fftSize; ++i)
        energy += tapLeft[(size_t) i] * tapLeft[(size_t) i] + tapRight[(size_t) i] * tapRight[(size_t) i];
    live = tapCounter != 0 && staleTicks < liveTicks && energy > 1.0e-11f;

    // Guards the results the stages write. The sample buffers are filled before it is taken, so
    // process and processTap must not run on two threads at once.
    const std::lock_guard<std::mutex> guard (lock);
    bool changed = store (sampleRate, tapRate);

    if (needs.spectrum || needs.spectrogram)
    {
        // The stage stands left of || here and below; with `changed` first, short-circuiting would
        // skip the stage once something had changed.
        changed = analyseSpectrum (live) || changed;
        changed = updateBands() || changed;
        if (needs.spectrogram)
            changed = writeSpectrogramColumn() || changed;
    }
    if (needs.correlation || needs.vectorscope)
        changed = analyseStereo (live, needs.vectorscope) || changed;
    if (needs.oscilloscope)
        changed = analyseScope (live) || changed;
    if (needs.tuner)
        changed = analyseTuner (live, tunerA4Hz) || changed;
    return changed;
}

bool AnalyzerAnalysis::analyseSpectrum (bool isLive)
{
    if (! isLive)
    {
        bool falling = false;
        for (int k = 0; k < numBins; ++k)
        {
            // Judged before the step down, so the call that finally reaches the floor is still
            // reported as a change.
            falling = falling || spectrumDb[(size_t) k] > floorDb || spectrumPeakDb[(size_t) k] > floorDb;
            // Peaks fall at half the speed of the levels: 60 dB above the floor takes 50 calls for
            // a level and 100 for a peak.
            spectrumDb[(size_t) k] = std::max (spectrumDb[(size_t) k] - 1.2f, floorDb);
            spectrumPeakDb[(size_t) k] = std::max (spectrumPeakDb[(size_t) k] - 0.6f, floorDb);
        }
        return falling;
    }

    for (int i = 0; i < fftSize; ++i)
        fftBuffer[(size_t) i] = mid (i) * window[(size_t) i];
    fft.magnitudes (fftBuffer.data(), magnitudes.data());

    for (int k = 0; k < numBins; ++k)
    {
        // A full-scale sine at a bin centre has magnitude 2048 under the scaled window (half its
        // sum of 4096), so this factor brings it to 1, or 0 dB.
        const auto level = toDb (magnitudes[(size_t) k] * (1.0 / 2048.0), 0.0f);
        follow (spectrumDb[(size_t) k], level, 0.52f, 0.16f);
        // Runs after follow because the peak may not drop below the level just updated; otherwise
        // it sinks 0.18 dB per call.
        spectrumPeakDb[(size_t) k] = std::max (spectrumPeakDb[(size_t) k] - 0.18f, spectrumDb[(size_t) k]);
    }
    return true;
}

// Reads spectrumDb, so analyseSpectrum must have run in the same call. Each band takes the loudest
// bin it covers, so a narrow tone is not averaged away.
bool AnalyzerAnalysis::updateBands()
{
    bool changed = false;
    const auto b = binWidth();
    for (int i = 0; i < numBands; ++i)
    {
        // Band edges grow by a factor of 1000^(1/64), about 1.114, from 20 Hz upwards. With bins
        // 12 Hz wide, band 0 spans 20 to 22.3 Hz and takes bins 1 to 2. Rounding outwards gives
        // narrow low bands at least one bin, and neighbours may share bins. Bin 0, the DC part, is
        // left out.
        const auto lo = juce::jlimit (1, numBins - 1, (int) std::floor (20.0 * std::pow (1000.0, i / 64.0) / b));
        const auto hi = std::min (std::max ((int) std::ceil (20.0 * std::pow (1000.0, (i + 1) / 64.0) / b), lo), numBins - 1);
        auto v = floorDb;
        for (int k = lo; k <= hi; ++k)
            v = std::max (v, spectrumDb[(size_t) k]);
        // Followed on a copy so that store can compare the new value with the old one.
        auto band = bandDb[(size_t) i];
        follow (band, v, 0.55f, 0.22f);
        changed = store (bandDb[(size_t) i], band) || changed;
        changed = store (bandPeakDb[(size_t) i], std::max (bandPeakDb[(size_t) i] - 0.2f, band)) || changed;
    }
    return changed;
}

// Interpolates linearly between two neighbouring bins: position 10.25 gives three quarters of bin
// 10 and one quarter of bin 11. The limits on i keep i + 1 inside the array, and those on t make
// frequencies beyond the ends read the end bin.
float AnalyzerAnalysis::levelAtFrequency (const std::array<float, numBins>& spectrum, double f) const noexcept
{
    const auto p = f / binWidth();
    const auto i = juce::jlimit (1, numBins - 2, (int) std::floor (p));
    const auto t = (float) juce::jlimit (0.0, 1.0, p - i);
    return (1.0f - t) * spectrum[(size_t) i] + t * spectrum[(size_t) i + 1];
}

bool AnalyzerAnalysis::writeSpectrogramColumn()
{
    bool atFloor = true;
    // The image is a ring of columns: spectrogramColumn names the next one to overwrite, so after
    // a full round it is also the oldest.
    const auto x = spectrogramColumn;
    const juce::Image::BitmapData pixels (spectrogramImage, x, 0, 1, spectrogramHeight, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < spectrogramHeight; ++y)
    {
        // Logarithmic from 20 kHz at row 0 down to 20 Hz at row 179.
        const auto f = 20.0 * std::pow (1000.0, 1.0 - y / 179.0);
        const auto level = levelAtFrequency (spectrumDb, f);
        // Maps -90 to 0 dB onto 0 to 1: a level of -30 dB gives two thirds and colour index 170.
        const auto n = juce::jlimit (0.0f, 1.0f, (level + 90.0f) / 90.0f);
        const auto index = juce::jlimit (0, 255, roundHalfAway (n * 255.0f));
        *reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (0, y)) = spectrogramColours[(size_t) index];
        atFloor = atFloor && index == 0;
    }
    spectrogramColumn = (x + 1) % spectrogramWidth;
    floorColumnsInARow = atFloor ? std::min (floorColumnsInARow + 1, spectrogramWidth) : 0;
    return ! (atFloor && floorColumnsInARow == spectrogramWidth);
}

bool AnalyzerAnalysis::analyseStereo (bool isLive, bool withVectorscope)
{
    // The newest 50 ms, which is 2400 samples at 48 kHz.
    const auto n = juce::jlimit (512, fftSize, roundHalfAway (sampleRate * 0.05));
    double lr = 0.0, ll = 0.0, rr = 0.0, mm = 0.0, ss = 0.0;
    for (int i = fftSize - n; i < fftSize; ++i)
    {
        const double l = tapLeft[(size_t) i], r = tapRight[(size_t) i];
        // The factor 1/sqrt(2) keeps the energy equal: mm + ss matches ll + rr, so mid and side
        // levels compare directly with left and right.
        const auto m = (l + r) * 0.70710678, s = (l - r) * 0.70710678;
        lr += l * r;
        ll += l * l;
        rr += r * r;
        mm += m * m;
        ss += s * s;
    }

    // Normalised by both channel energies: identical channels give 1, inverted ones -1. When
    // either channel is silent the quotient would be meaningless, so 0 is used.
    const auto root = std::sqrt (rr * ll);
    const auto instant = root > 1.0e-10 ? (float) juce::jlimit (-1.0, 1.0, lr / root) : 0.0f;
    const auto previousCorrelation = correlation, previousMinHold = correlationMinHold;
    if (isLive)
    {
        // The correlation moves first, since the held minimum is bounded by its new value: the
        // hold drops with it at once but climbs back by at most 0.004 per call.
        correlation += (instant - correlation) * 0.22f;
        correlationMinHold = std::min (correlation, correlationMinHold + 0.004f);
    }
    else
    {
        correlationMinHold = std::min (correlationMinHold + 0.015f, 1.0f);
        correlation *= 0.9f;
        // Far below what the meter, the read-out or the history can show: at rest.
        if (std::abs (correlation) < 1.0e-4f)
            correlation = 0.0f;
    }
    bool changed = correlation != previousCorrelation || correlationMinHold != previousMinHold;

    if (isLive)
    {
        const auto rmsL = std::sqrt (ll / n), rmsR = std::sqrt (rr / n), rmsM = std::sqrt (mm / n), rmsS = std::sqrt (ss / n);
        changed = store (midDb, toDb (rmsM, 6.0f)) || changed;
        changed = store (sideDb, toDb (rmsS, 6.0f)) || changed;
        // Positive means right: RMS values of 0.1 left and 0.3 right give 0.5. Near silence the
        // division is avoided and 0 is shown.
        changed = store (balance, rmsR + rmsL > 1.0e-6 ? (float) juce::jlimit (-1.0, 1.0, (rmsR - rmsL) / (rmsR + rmsL)) : 0.0f)
                  || changed;
        // 0 is pure mono, 100 equal mid and side, 200 side alone. A side RMS of 0.1 with a mid RMS
        // of 0.3 gives 50.
        changed = store (stereoWidth, rmsS + rmsM > 1.0e-6 ? (float) juce::jlimit (0.0, 200.0, 200.0 * rmsS / (rmsS + rmsM)) : 0.0f)
                  || changed;
    }
    else
    {
        // A stopped tap still holds the last music: the meters fall to rest rather than freeze there.
        const auto settle = [] (float value, float rest, float rate)
        {
            // Keeps `rate` of the distance to rest per call and snaps at the end, so the value
            // stops reporting changes.
            const auto next = rest + (value - rest) * rate;
            return std::abs (next - rest) < 1.0e-3f ? rest : next;
        };
        changed = store (midDb, std::max (midDb - 1.2f, floorDb)) || changed;
        changed = store (sideDb, std::max (sideDb - 1.2f, floorDb)) || changed;
        changed = store (balance, settle (balance, 0.0f, 0.9f)) || changed;
        changed = store (stereoWidth, settle (stereoWidth, 0.0f, 0.9f)) || changed;
    }

    // Adding historyLength keeps the index from going negative when the write position is 0.
    const auto newest = correlationHistory[(size_t) ((correlationHistoryIndex + historyLength - 1) % historyLength)];
    // New entries go in on each call, but after historyLength repeats all slots hold the same
    // value, and further writes no longer count as a change.
    equalHistoryInARow = correlation == newest ? std::min (equalHistoryInARow + 1, historyLength) : 0;
    changed = changed || equalHistoryInARow < historyLength;
    correlationHistory[(size_t) correlationHistoryIndex] = correlation;
    correlationHistoryIndex = (correlationHistoryIndex + 1) % historyLength;

    if (! withVectorscope)
        return changed;
    auto& frame = vectorFrames[(size_t) vectorFrameIndex];
    // Checked before the count is replaced: emptying a frame that still holds points is a visible
    // change, while emptying an empty one is not.
    changed = changed || isLive || frame.count > 0;
    frame.count = isLive ? vectorPoints : 0;
    if (isLive)
    {
        for (int j = 0; j < vectorPoints; ++j)
        {
            // Takes one sample in four from the newest 1024: j = 255 reads index fftSize - 4, so
            // vectorPoints may not exceed 256.
            const auto s = (size_t) (fftSize - 1024 + 4 * j);
            frame.side[(size_t) j] = (tapLeft[s] - tapRight[s]) * 0.70710677f;
            frame.mid[(size_t) j] = (tapLeft[s] + tapRight[s]) * 0.70710677f;
        }
    }
    vectorFrameIndex = (vectorFrameIndex + 1) % vectorFrameCount;
    return changed;
}

bool AnalyzerAnalysis::analyseScope (bool isLive)
{
    // About 18 ms per trace, which is 864 samples at 48 kHz.
    const auto w = juce::jlimit (512, 2048, roundHalfAway (sampleRate * 0.018));
    const auto start = fftSize - w;

    if (! isLive)
    {
        const auto flat = [] (const std::array<float, scopePoints>& trace)
        { return std::all_of (trace.begin(), trace.end(), [] (float v) { return v == 0.0f; }); };
        // Looked at before the traces are cleared, so the call that flattens them reports a change
        // and later idle calls do not.
        const bool wasFlat = flat (scopeLeft) && flat (scopeRight) && scopePeakDb == floorDb && scopeRmsDb == floorDb;
        scopeLeft.fill (0.0f);
        scopeRight.fill (0.0f);
        scopePeakDb = scopeRmsDb = floorDb;
        return ! wasFlat;
    }

    // A rising zero crossing of the mid signal, searched backwards from the newest window start, once the
    // walk has met a sample above the noise; without one the trace starts at the window start.
    auto trigger = start;
    auto armed = false;
    // Stopping at 1 keeps i - 1 inside the buffer. The search goes back from `start`, so the
    // trigger is at or before it and a whole window of w samples still follows.
    for (int i = start; i >= std::max (1, start - w); --i)
    {
        armed = armed || mid (i) > 0.005f;
        if (armed && mid (i - 1) <= 0.0f && mid (i) > 0.0f)
        {
            trigger = i;
            break;
        }
    }

    float peak = 0.0f;
    double power = 0.0;
    for (int k = 0; k < scopePoints; ++k)
    {
        // Spreads the trace points evenly over the window, taking the sample at the rounded-down
        // position. The peak and RMS read-outs cover these picked samples.
        const auto s = (size_t) juce::jlimit (0, fftSize - 1, trigger + (k * w) / scopePoints);
        scopeLeft[(size_t) k] = tapLeft[s];
        scopeRight[(size_t) k] = tapRight[s];
        peak = std::max ({ peak, std::abs (tapLeft[s]), std::abs (tapRight[s]) });
        power += ((double) tapLeft[s] * tapLeft[s] + (double) tapRight[s] * tapRight[s]) / 2.0;
    }
    scopePeakDb = toDb (peak, 6.0f);
    scopeRmsDb = toDb (std::sqrt (power / scopePoints), 6.0f);
    return true;
}

// What the tuner shows: the note, its frequency and cents while valid, the waiting text otherwise.
bool AnalyzerAnalysis::analyseTuner (bool isLive, double tunerA4Hz)
{
    // Kept before findPitch overwrites them. Frequency and cents count as a change only while the
    // pitch is valid, because otherwise they are not shown.
    const auto wasValid = pitchValid;
    const auto previousHz = pitchHz, previousCents = pitchCents;
    const auto previousName = pitchName;
    findPitch (isLive, tunerA4Hz);
    return pitchValid != wasValid || pitchName != previousName || (pitchValid && (pitchHz != previousHz || pitchCents != previousCents));
}

// Finds the pitch by the YIN method: it compares the mid signal with itself at growing lags and
// takes the lag where the difference dips as the period. Poor input does not clear the note at
// once; the confidence decays first, so short gaps do not make the display flicker.
void AnalyzerAnalysis::findPitch (bool isLive, double tunerA4Hz)
{
    // The lags cover 40 to 1800 Hz: at 48 kHz they run from 26 to 1200. The cap of 1450 bounds the
    // cost at high sample rates.
    const auto maxLag = std::min ((int) std::ceil (sampleRate / 40.0), 1450);
    const auto minLag = std::max ((int) std::floor (sampleRate / 1800.0), 16);
    // Leaves room for the longest lag: the last sample read is at start + width + maxLag - 1,
    // which is fftSize - 2.
    const auto width = std::min (fftSize - 2 - maxLag, yinLength);
    const auto start = fftSize - 1 - maxLag - width;

    double sumSquares = 0.0;
    for (int i = start; i < start + width; ++i)
        sumSquares += (double) mid (i) * mid (i);
    const auto rms = std::sqrt (sumSquares / std::max (width, 1));

    // Too quiet or not live: from full confidence it takes 11 calls at 0.82 to fall below 0.12,
    // and until then the last note stays.
    if (! (isLive && rms > 0.0025 && minLag + 4 < maxLag))
    {
        pitchConfidence *= 0.82f;
        if (pitchConfidence < 0.12f)
        {
            pitchValid = false;
            pitchName = "--";
        }
        return;
    }

    // The mid signal once, so the difference function's inner loop reads one array.
    float* signal = fftBuffer.data();
    for (int i = start; i < start + width + maxLag; ++i)
        signal[i - start] = mid (i);

    yinDifference[0] = 0.0f;
    yinNormalised[0] = 1.0f;
    double runningSum = 0.0;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        // Eight partial sums keep the loop vectorisable and the rounding small.
        float partial[8] = {};
        const float* a = signal;
        const float* b = signal + tau;
        int j = 0;
        for (; j + 8 <= width; j += 8)
            for (int lane = 0; lane < 8; ++lane)
            {
                const auto d = a[j + lane] - b[j + lane];
                partial[lane] += d * d;
            }
        double difference = 0.0;
        for (; j < width; ++j)
            difference += (double) (a[j] - b[j]) * (a[j] - b[j]);
        for (auto p : partial)
            difference += p;

        yinDifference[(size_t) tau] = (float) difference;
        runningSum += difference;
        // The difference divided by its mean over lags 1 to tau. It stays near 1 for short lags
        // and dips towards 0 at the period, so fixed thresholds work at any loudness.
        yinNormalised[(size_t) tau] = runningSum > 1.0e-12 ? (float) (tau * difference / runningSum) : 1.0f;
    }

    int candidate = -1;
    // Takes the first dip below 0.16, not the deepest, since multiples of the period dip as well
    // and would give a note an octave or more too low. The inner loop then walks down to the
    // bottom of that dip.
    for (int tau = minLag; tau < maxLag; ++tau)
        if (yinNormalised[(size_t) tau] < 0.16f)
        {
            candidate = tau;
            while (candidate + 1 < maxLag && yinNormalised[(size_t) candidate + 1] < yinNormalised[(size_t) candidate])
                ++candidate;
            break;
        }
    if (candidate < 0)
    {
        // With no clear dip the deepest lag is used, provided it is no higher than 0.28; a weaker
        // one is treated as no pitch.
        auto best = 1.0f;
        for (int tau = minLag; tau < maxLag; ++tau)
            if (yinNormalised[(size_t) tau] < best)
            {
                best = yinNormalised[(size_t) tau];
                candidate = tau;
            }
        if (best > 0.28f)
            candidate = -1;
    }

    // Also catches a candidate of -1. The parabola below needs a neighbour on either side, so the
    // end lags are refused.
    if (candidate <= minLag || candidate >= maxLag)
    {
        pitchConfidence *= 0.85f;
        if (pitchConfidence < 0.15f)
            pitchValid = false;
        return;
    }

    // The vertex is refined on the raw difference function: the normalised one carries a factor of the
    // lag, which tilts the parabola and puts high pitches more than a cent off (1.4 cents at 1.76 kHz
    // and 44.1 kHz); the raw one keeps the error below 0.1 cent over the whole range.
    const double y2 = yinNormalised[(size_t) candidate];
    const double y1 = yinDifference[(size_t) candidate - 1], yc = yinDifference[(size_t) candidate],
                 y3 = yinDifference[(size_t) candidate + 1];
    const auto curvature = y1 - 2.0 * yc + y3;
    // Vertex of the parabola through three points: at lag 100 with differences 4, 1 and 2 the
    // curvature is 4 and the shift 0.25, giving 100.25. An almost flat curve keeps the whole lag
    // to avoid dividing by nearly zero.
    const auto refinedLag = std::abs (curvature) > 1.0e-9 ? candidate + juce::jlimit (-0.5, 0.5, (y1 - y3) * 0.5 / curvature)
                                                          : (double) candidate;

    auto f = sampleRate / refinedLag;
    // An out-of-range result leaves the previous pitch and its confidence untouched.
    if (f < 38.0 || f > 1900.0)
        return;

    // MIDI numbering with A4 at 69: with A4 at 440 Hz, 446 Hz gives 69.234, or about 23 cents
    // sharp.
    const auto midi = 12.0 * std::log2 (f / tunerA4Hz) + 69.0;
    auto cents = (midi - roundHalfAway (midi)) * 100.0;
    // Within 4 percent of the shown pitch the value moves 30 percent of the way, so 440 followed
    // by 442 shows 440.6. A larger jump is a new note and is taken over at once.
    if (pitchValid && std::abs (f - pitchHz) / std::max (pitchHz, 1.0) < 0.04)
    {
        cents = pitchCents + (cents - pitchCents) * 0.3;
        f = pitchHz + (f - pitchHz) * 0.3;
    }

    pitchCents = cents;
    pitchHz = f;
    pitchConfidence = (float) juce::jlimit (0.0, 1.0, 1.0 - y2);
    pitchValid = true;
    // Named from the smoothed frequency, so the name agrees with the value on display.
    pitchName = noteNameForFrequency (f, tunerA4Hz);
}

juce::Colour spectrogramColour (float x)
{
    struct Stop
    {
        float position;
        juce::uint32 rgb;
    };
    static constexpr Stop stops[] = { { 0.00f, 0x0c0d10 }, { 0.22f, 0x13234a }, { 0.48f, 0x0e92b2 }, { 0.68f, 0x22d3ee },
                                      { 0.84f, 0xff7a18 }, { 0.95f, 0xffc85a }, { 1.00f, 0xfffcf0 } };

    x = juce::jlimit (0.0f, 1.0f, x);
    // Starts at 1 so there is a stop below, and ends at the last stop. For x = 0.35 the neighbours
    // are 0.22 and 0.48, t is 0.5, and blue comes out midway between 74 and 178, at 126.
    size_t upper = 1;
    while (upper + 1 < std::size (stops) && x > stops[upper].position)
        ++upper;
    const auto& a = stops[upper - 1];
    const auto& b = stops[upper];
    const auto t = juce::jlimit (0.0f, 1.0f, (x - a.position) / std::max (b.position - a.position, 1.0e-5f));
    auto channel = [t] (juce::uint32 from, juce::uint32 to, int shift)
    {
        const auto p = (float) ((from >> shift) & 0xff), q = (float) ((to >> shift) & 0xff);
        return (juce::uint8) roundHalfAway (p + (q - p) * t);
    };
    return juce::Colour (channel (a.rgb, b.rgb, 16), channel (a.rgb, b.rgb, 8), channel (a.rgb, b.rgb, 0), (juce::uint8) 0xff);
}

juce::String noteNameForFrequency (double hz, double a4Hz)
{
    // The negated comparisons turn NaN away as well as low or negative frequencies.
    if (! (hz >= 16.0) || ! (a4Hz > 0.0))
        return "--";
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto n = roundHalfAway (12.0 * std::log2 (hz / a4Hz) + 69.0);
    // 440 Hz with A4 at 440 gives n = 69: 69 % 12 is 9, "A", and 69 / 12 - 1 is 4, so "A4". The
    // second modulo keeps the table index from going negative when n is below zero.
    return juce::String (names[((n % 12) + 12) % 12]) + juce::String (n / 12 - 1);
}
} // namespace tolvan
