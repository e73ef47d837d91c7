/*
 * Paints the six analyzer views from an AnalyzerAnalysis that it reads but does not change, and
 * formats their readouts. drawAnalyzerView picks a painter by type; the painter works out its plot
 * from the area, gives up when too little room is left, and then paints back to front. The
 * mappings of level and frequency to 0..1 are shared by grid lines, curves and the hover readout,
 * which keeps them aligned. Nothing is remembered between calls, so the state must hold still
 * while a view is being drawn.
 */
#include "analysis/AnalyzerViews.h"

#include <algorithm>
#include <cmath>

namespace tolvan
{
namespace
{
using RectF = juce::Rectangle<float>;
using RectI = juce::Rectangle<int>;

const juce::Colour plotBackground { 0xff0b0d12 };
const juce::Colour frameColour { 0xff262a35 };
const juce::Colour labelColour { 0xff8b93a7 };
const juce::Colour brightText { 0xfff1f5f9 };
// Raw ARGB numbers, the form alpha() takes; wrap one in juce::Colour where a colour object is
// needed.
constexpr juce::uint32 cyan = 0xff22d3ee, orange = 0xffff7a18, green = 0xff10b981, amber = 0xfff59e0b, red = 0xfff43f5e;

// The colour with its alpha replaced by a (0..1).
juce::Colour alpha (juce::uint32 argb, float a)
{
    // The clamp comes before the scaling so the result always fits the byte it is cast to: 0.55
    // becomes 140, and anything above 1 becomes 255.
    return juce::Colour (argb).withAlpha ((juce::uint8) roundHalfAway (juce::jlimit (0.0f, 1.0f, a) * 255.0f));
}

juce::Font font (float height, bool bold) { return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain); }

// Leaves its own colour and font set in g, so a caller that fills or strokes afterwards has to set
// its colour again. Text too long for the area is shortened with an ellipsis.
void text (juce::Graphics& g, const juce::String& s, RectF area, juce::Justification justification, float height, bool bold,
           juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (font (height, bold));
    g.drawText (s, area, justification, true);
}

void frameOutline (juce::Graphics& g, RectF plot, float corner)
{
    g.setColour (frameColour);
    // A 1-pixel stroke is centred on its path, so the path is moved in by half a pixel to fill
    // whole pixels inside the plot. The max keeps the size from going negative on a tiny plot.
    g.drawRoundedRectangle ({ plot.getX() + 0.5f, plot.getY() + 0.5f, std::max (plot.getWidth() - 1.0f, 0.0f),
                              std::max (plot.getHeight() - 1.0f, 0.0f) },
                            corner, 1.0f);
}

void fillPlot (juce::Graphics& g, RectF plot, float corner, juce::Colour colour = plotBackground)
{
    g.setColour (colour);
    g.fillRoundedRectangle (plot, corner);
}

void verticalLine (juce::Graphics& g, float x, float top, float height)
{
    // The rounded x makes the line cover one full pixel column instead of being smeared over two.
    // It uses whatever colour is set in g, as horizontalLine does.
    g.fillRect (RectF ((float) roundHalfAway (x), top, 1.0f, height));
}

void horizontalLine (juce::Graphics& g, float y, float left, float width)
{
    g.fillRect (RectF (left, (float) roundHalfAway (y), width, 1.0f));
}

// The area inset by the view's margin, never below zero in size.
RectI inset (RectI area, int margin)
{
    return { area.getX() + margin, area.getY() + margin, std::max (area.getWidth() - 2 * margin, 0),
             std::max (area.getHeight() - 2 * margin, 0) };
}

juce::String signedFixed (double value, int decimals)
{
    // Only the plus has to be added, since a negative number brings its own sign. Zero counts as
    // positive: 0 with two decimals gives "+0.00".
    return (value >= 0.0 ? "+" : "") + juce::String (value, decimals);
}
} // namespace

// Maps -90..0 dB to 0..1 and clamps what lies outside, so -45 dB gives 0.5 and +3 dB gives 1.
float levelToNormalised (float db) noexcept { return juce::jlimit (0.0f, 1.0f, (db + 90.0f) / 90.0f); }

double frequencyToNormalised (double hz) noexcept
{
    // 20 Hz to 20 kHz is three decades, hence the division by log10 (1000): 200 Hz lands at 1/3
    // and 2 kHz at 2/3. The clamp also keeps zero and negative frequencies away from the
    // logarithm.
    return std::log10 (juce::jlimit (20.0, 20000.0, hz) / 20.0) / std::log10 (1000.0);
}

// The inverse of frequencyToNormalised within 20 Hz to 20 kHz: 0.5 gives about 632 Hz. The two
// must change together, or the hover frequency no longer matches the grid.
double normalisedToFrequency (double x) noexcept { return 20.0 * std::pow (1000.0, juce::jlimit (0.0, 1.0, x)); }

// The cut-off sits 1 dB above the -90 dB bottom of the scale, so a level resting near the floor
// reads "-inf".
juce::String analyzerDbText (float db) { return db <= -89.0f ? juce::String ("-inf") : juce::String (db, 1) + " dB"; }

juce::String correlationValueText (float correlation) { return signedFixed (correlation, 2); }

juce::String correlationStatusText (float correlation)
{
    // Both limits are strict, so exactly -0.05 and exactly 0.85 read "STEREO SAFE".
    return correlation < -0.05f ? "PHASE WARNING" : correlation > 0.85f ? "MONO-TIGHT" : "STEREO SAFE";
}

juce::Colour correlationStatusColour (float correlation)
{
    // Red starts at the same -0.05 limit as the warning text. Amber covers the range up to 0.25,
    // so a correlation of 0.1 reads "STEREO SAFE" but is shown in amber.
    return juce::Colour (correlation < -0.05f ? red : correlation < 0.25f ? amber : cyan);
}

juce::String spectrumHoverText (double hz, float db, double tunerA4Hz)
{
    // Switches to kHz at 1000: 440 gives "440.0 Hz" and 1250 gives "1.25 kHz".
    const auto frequency = hz < 1000.0 ? juce::String (hz, 1) + " Hz" : juce::String (hz / 1000.0, 2) + " kHz";
    return frequency + " (" + noteNameForFrequency (hz, tunerA4Hz) + ")  " + juce::String (db, 1) + " dB";
}

juce::String tunerInfoText (const AnalyzerAnalysis& state, double tunerA4Hz)
{
    // Frequency and cents are read only when the pitch is valid; otherwise the line shows the
    // reference pitch, rounded to whole Hz.
    if (! state.pitchValid)
        return "Waiting for pitched signal   (A4 = " + juce::String (roundHalfAway (tunerA4Hz)) + " Hz)";
    // The same 5-cent limit is used by tunerColour and by the meter in drawTuner, so text, colour
    // and green zone agree. Keep the three in step.
    const auto inTune = std::abs (state.pitchCents) <= 5.0;
    return juce::String (state.pitchHz, 1) + " Hz   |   " + signedFixed (state.pitchCents, 1) + " ct"
           + (inTune ? "  [IN TUNE]" : "");
}

juce::Colour tunerColour (const AnalyzerAnalysis& state)
{
    if (! state.pitchValid)
        return labelColour;
    const auto deviation = std::abs (state.pitchCents);
    // Measured by distance from the note, sharp or flat alike: up to 5 cents is green, up to 18
    // cyan, beyond that orange. A deviation of -12 cents is therefore cyan.
    return juce::Colour (deviation <= 5.0 ? green : deviation <= 18.0 ? cyan : orange);
}

juce::String scopeReadoutText (float peakDb, float rmsDb)
{
    return "PK " + analyzerDbText (peakDb) + "  |  RMS " + analyzerDbText (rmsDb);
}

void drawAnalyzerView (juce::Graphics& g, const AnalyzerAnalysis& state, AnalyzerType type, RectI area, bool compact,
                       juce::Point<int> hoverPos, bool hovering, const AnalyzerViewOptions& options)
{
    // Only the spectrum uses the hover position, and only the spectrum and the tuner use the
    // options. A value outside the six types draws nothing.
    switch (type)
    {
        case AnalyzerType::Spectrum: drawSpectrum (g, state, area, compact, hoverPos, hovering, options); break;
        case AnalyzerType::Spectrogram: drawSpectrogram (g, state, area, compact); break;
        case AnalyzerType::Correlation: drawCorrelation (g, state, area, compact); break;
        case AnalyzerType::Vectorscope: drawVectorscope (g, state, area, compact); break;
        case AnalyzerType::Oscilloscope: drawOscilloscope (g, state, area, compact); break;
        case AnalyzerType::Tuner: drawTuner (g, state, area, compact, options.tunerA4Hz); break;
    }
}

//==============================================================================
void drawSpectrum (juce::Graphics& g, const AnalyzerAnalysis& state, RectI area, bool compact, juce::Point<int> hoverPos,
                   bool hovering, const AnalyzerViewOptions& options)
{
    // Each margin is limited to what the area still has, so the plot size cannot go below zero. A
    // compact area 100 wide keeps 100 - 28 - 6 = 66 pixels for the plot.
    const auto left = std::min (compact ? 28 : 36, area.getWidth());
    const auto right = std::min (compact ? 6 : 10, area.getWidth() - left);
    const auto top = std::min (compact ? 6 : 10, area.getHeight());
    const auto bottom = std::min (compact ? 16 : 20, area.getHeight() - top);
    const RectI plotI (area.getX() + left, area.getY() + top, area.getWidth() - left - right, area.getHeight() - top - bottom);
    // Checked before anything is painted, so an area that is too small stays untouched, without
    // even a background.
    if (plotI.getWidth() < 20 || plotI.getHeight() < 20)
        return;

    const auto plot = plotI.toFloat();
    const auto px = plot.getX(), py = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight(), pb = plot.getBottom();
    fillPlot (g, plot, 4.0f);
    const auto labelHeight = compact ? 8.5f : 9.5f;

    static const double gridHz[] = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    static const char* const gridLabels[] = { "20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k" };
    for (int i = 0; i < 10; ++i)
    {
        const auto x = px + (float) frequencyToNormalised (gridHz[i]) * pw;
        // Set again on each pass because text() leaves the label colour in g.
        g.setColour (alpha (frameColour.getARGB(), 0.55f));
        verticalLine (g, x, py, ph);
        // The compact view labels every second line plus the last: 20, 100, 500, 2k, 10k and 20k.
        // The lines themselves are all drawn.
        const auto labelled = ! compact || i % 2 == 0 || i == 9;
        if (labelled)
            text (g, gridLabels[i], { x - 16.0f, pb + 2.0f, 32.0f, (float) bottom - 2.0f }, juce::Justification::centred, labelHeight,
                  false, labelColour);
    }

    // Level to pixel row: 0 dB is the top edge of the plot and -90 dB the bottom edge. Grid, bars'
    // peak marks and curves go through it, so they line up.
    auto levelY = [&] (float db) { return pb - ph * levelToNormalised (db); };
    // The full view has eight lines from 0 to -84 dB; the compact one has four, at 0, -24, -48 and
    // -72.
    for (int level = 0; level >= -84; level -= compact ? 24 : 12)
    {
        const auto y = levelY ((float) level);
        g.setColour (alpha (frameColour.getARGB(), level == 0 ? 0.85f : 0.48f));
        horizontalLine (g, y, px, pw);
        text (g, juce::String (level), { (float) area.getX(), y - 6.0f, compact ? 24.0f : 32.0f, 12.0f },
              juce::Justification::centredRight, labelHeight, false, labelColour);
    }

    g.saveState();
    // Keeps bars, thick strokes and the hover box inside the plot. It comes after the axis labels,
    // which lie outside the plot and would be cut away.
    g.reduceClipRegion (plotI);

    const auto mode = options.spectrumMode;
    // Mode 2 enters both this block and the next one, so the bars end up behind the line; there
    // they are fainter to let the curve stand out.
    if (mode == 1 || mode == 2)
    {
        const auto p = pw / AnalyzerAnalysis::numBands;
        const auto a = mode == 2 ? 0.56f : 0.88f;
        // The gradient spans the whole plot, not a single bar, so a colour stands for a level: a
        // low bar shows only the lower colours. The cyan stop at 0.28 lies 0.28 * 90, or about 25
        // dB, below the top.
        juce::ColourGradient gradient (alpha (0xffff7a18, a), 0.0f, py, alpha (0xff0e7490, 0.72f * a), 0.0f, pb, false);
        gradient.addColour (0.28, alpha (cyan, a));
        // Each band gives up 0.8 pixels on either side as spacing. The 1.5-pixel minimum keeps
        // bars visible when bands get narrower than 3.1 pixels, at the price of that spacing.
        const auto barWidth = std::max (p - 1.6f, 1.5f);
        for (int i = 0; i < AnalyzerAnalysis::numBands; ++i)
        {
            const auto x = px + (float) i * p + 0.8f;
            const auto height = ph * levelToNormalised (state.bandDb[(size_t) i]);
            if (height > 1.0f)
            {
                // Has to be set for each bar, because the peak mark below replaces the fill with a
                // plain colour.
                g.setGradientFill (gradient);
                g.fillRoundedRectangle ({ x, pb - height, barWidth, height }, 1.5f);
            }
            const auto peak = state.bandPeakDb[(size_t) i];
            // A held peak at the bottom of the scale gets no mark, so silent bands stay empty.
            // Above -6 dB the mark turns orange.
            if (peak > -89.0f)
            {
                g.setColour (alpha (peak > -6.0f ? orange : cyan, mode == 2 ? 0.45f : 0.85f));
                g.fillRect (RectF (x, levelY (peak) - 1.0f, barWidth, 1.8f));
            }
        }
    }

    if (mode == 0 || mode == 2)
    {
        // One segment per pixel up to 320, which bounds the path work on wide plots: at 640 pixels
        // there is a point every 2 pixels.
        const auto n = std::max (1, std::min (plotI.getWidth(), 320));
        juce::Path curve, peakCurve, fill;
        for (int j = 0; j <= n; ++j)
        {
            // Steps evenly along the axis and asks for the frequency there, so points are equally
            // dense on screen although the scale is logarithmic. The j <= n bound puts the last
            // point on the right edge.
            const auto position = (double) j / n;
            const auto f = normalisedToFrequency (position);
            const auto x = px + (float) position * pw;
            const auto y = levelY (state.levelAtFrequency (state.spectrumDb, f));
            const auto peakY = levelY (state.levelAtFrequency (state.spectrumPeakDb, f));
            if (j == 0)
            {
                curve.startNewSubPath (x, y);
                peakCurve.startNewSubPath (x, peakY);
                // The fill starts on the bottom edge and is then taken up to the first curve point
                // by the lineTo after the branch. It comes back down at the right edge before
                // closing.
                fill.startNewSubPath (x, pb);
            }
            else
            {
                curve.lineTo (x, y);
                peakCurve.lineTo (x, peakY);
            }
            fill.lineTo (x, y);
        }
        fill.lineTo (plot.getRight(), pb);
        fill.closeSubPath();

        // Fainter when the bars are behind it, so they show through the fill.
        g.setGradientFill (juce::ColourGradient (alpha (cyan, mode == 2 ? 0.10f : 0.24f), 0.0f, py, juce::Colour (0x0322d3ee), 0.0f, pb,
                                                 false));
        g.fillPath (fill);
        g.setColour (juce::Colour (0x8cff7a18));
        g.strokePath (peakCurve, juce::PathStrokeType (1.0f));
        // The wide translucent stroke goes under the narrow bright one, which gives the curve its
        // glow; the other order would dull the line.
        const juce::PathStrokeType glow (3.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const juce::PathStrokeType line (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        g.setColour (juce::Colour (0x5222d3ee));
        g.strokePath (curve, glow);
        g.setColour (juce::Colour (0xff9cf3ff));
        g.strokePath (curve, line);
    }

    // The containment test is needed for the readout too: it keeps the cursor's offsets within the
    // plot's width and height.
    if (hovering && plotI.contains (hoverPos))
    {
        const auto hx = (float) hoverPos.x, hy = (float) hoverPos.y;
        const auto f = normalisedToFrequency ((hx - px) / pw);
        // The inverse of levelY, so the readout gives the level at the cursor's height and not the
        // measured spectrum. A quarter of the way down reads -22.5 dB.
        const auto level = (1.0f - (hy - py) / ph) * 90.0f - 90.0f;
        g.setColour (juce::Colour (0x738b93a7));
        g.fillRect (RectF (hx, py, 1.0f, ph));
        g.fillRect (RectF (px, hy, pw, 1.0f));

        // Fixed to the top right corner whatever the cursor does; the clip cuts it off on plots
        // narrower than 188 pixels.
        const RectF box (plot.getRight() - 188.0f, py + 4.0f, 182.0f, 18.0f);
        g.setColour (juce::Colour (0xe613151a));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (juce::Colour (0x9922d3ee));
        g.drawRoundedRectangle (box, 4.0f, 1.0f);
        text (g, spectrumHoverText (f, level, options.tunerA4Hz), { plot.getRight() - 184.0f, py + 4.0f, 174.0f, 18.0f },
              juce::Justification::centred, 10.0f, true, brightText);
    }

    // The clip is lifted before the outline, which is drawn last so that the bars and curves do
    // not cover it.
    g.restoreState();
    frameOutline (g, plot, 4.0f);
}

void drawSpectrogram (juce::Graphics& g, const AnalyzerAnalysis& state, RectI area, bool compact)
{
    const auto inner = inset (area, compact ? 3 : 6);
    // Room for the frequency labels on the left and the colour legend on the right, each limited
    // to the width still left so the plot width stays at zero or more.
    const auto labels = std::min (compact ? 28 : 38, inner.getWidth());
    const auto legend = std::min (compact ? 14 : 22, inner.getWidth() - labels);
    const RectI plotI (inner.getX() + labels, inner.getY(), inner.getWidth() - labels - legend, inner.getHeight());
    const auto& image = state.spectrogramImage;
    if (plotI.getWidth() < 20 || plotI.getHeight() < 20 || ! image.isValid())
        return;

    const auto px = plotI.getX(), py = plotI.getY(), pw = plotI.getWidth(), ph = plotI.getHeight();
    const auto imageWidth = AnalyzerAnalysis::spectrogramWidth, imageHeight = AnalyzerAnalysis::spectrogramHeight;

    g.saveState();
    g.reduceClipRegion (plotI);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    // The image is a ring of columns: the one at spectrogramColumn is drawn leftmost, and the
    // picture wraps round from the image's right edge to column 0. Drawing in two pieces avoids
    // shifting the pixels.
    const auto oldest = state.spectrogramColumn;
    // Plot width of the first piece, in proportion to its columns. With spectrogramColumn a
    // quarter of the way in and pw = 400, it is 300 pixels, and the second piece gets the other
    // 100. Taking pw - w1 there leaves no gap from rounding.
    const auto w1 = roundHalfAway ((double) (imageWidth - oldest) / imageWidth * pw);
    // A piece can round to zero pixels or have no columns, so both its target and its source are
    // checked.
    if (w1 > 0 && imageWidth - oldest > 0)
        g.drawImage (image, px, py, w1, ph, oldest, 0, imageWidth - oldest, imageHeight);
    if (pw - w1 > 0 && oldest > 0)
        g.drawImage (image, px + w1, py, pw - w1, ph, 0, 0, oldest, imageHeight);

    static const double gridHz[] = { 50, 100, 250, 500, 1000, 2000, 5000, 10000, 16000 };
    static const char* const gridLabels[] = { "50", "100", "250", "500", "1k", "2k", "5k", "10k", "16k" };
    // The grid goes over the picture as faint white, since the image covers the plot. The labels
    // wait until the clip is lifted because they sit to the left of it.
    g.setColour (juce::Colour (0x1cffffff));
    for (auto hz : gridHz)
        horizontalLine (g, (float) plotI.getBottom() - (float) frequencyToNormalised (hz) * (float) ph, (float) px, (float) pw);
    g.restoreState();

    for (int i = 0; i < 9; ++i)
    {
        // The compact view keeps 50, 250, 1k, 5k and 16k.
        if (compact && ! (i == 0 || i == 2 || i == 4 || i == 6 || i == 8))
            continue;
        // Rounded exactly like the grid line of the same frequency, so the 12-pixel text box is
        // centred on it.
        const auto y = (float) roundHalfAway ((float) plotI.getBottom() - (float) frequencyToNormalised (gridHz[i]) * (float) ph);
        text (g, gridLabels[i], { (float) area.getX(), y - 6.0f, compact ? 26.0f : 36.0f, 12.0f }, juce::Justification::centredRight,
              compact ? 8.5f : 9.5f, false, labelColour);
    }

    const auto legendX = plotI.getRight() + 5;
    // With the 5-pixel gap this stays inside the room set aside above: 5 + 6 of 14 pixels when
    // compact, 5 + 14 of 22 otherwise.
    const auto legendWidth = compact ? 6 : 14;
    for (int i = 0; i < 32; ++i)
    {
        // Neighbouring steps share an edge computed the same way, so integer division leaves no
        // gaps: at ph = 100 the first steps cover 0..3 and 3..6. On plots lower than 32 pixels
        // some steps come out empty and are raised to one pixel.
        const auto from = py + (ph * i) / 32, to = py + (ph * (i + 1)) / 32;
        // Runs from full strength at the top to zero at the bottom, through the colour function
        // shared with the analysis.
        g.setColour (spectrogramColour (1.0f - (float) i / 31.0f));
        g.fillRect (legendX, from, legendWidth, std::max (to - from, 1));
    }

    frameOutline (g, plotI.toFloat(), 4.0f);
}

//==============================================================================
namespace
{
void drawLevelMeter (juce::Graphics& g, RectF bar, const juce::String& label, float db, juce::uint32 colour, bool compact)
{
    fillPlot (g, bar, 3.0f);
    // The filled part follows the common -90..0 dB scale, so -45 dB fills half the bar.
    const auto filled = std::max (bar.getWidth() * levelToNormalised (db), 0.0f);
    g.setColour (alpha (colour, 0.32f));
    g.fillRoundedRectangle (bar.withWidth (filled), 3.0f);
    frameOutline (g, bar, 3.0f);
    text (g, label + ": " + analyzerDbText (db), { bar.getX() + 6.0f, bar.getY(), bar.getWidth() - 12.0f, bar.getHeight() },
          juce::Justification::centredLeft, compact ? 9.0f : 10.0f, true, brightText);
}
} // namespace

void drawCorrelation (juce::Graphics& g, const AnalyzerAnalysis& state, RectI area, bool compact)
{
    // The rows are stacked from the top down, and the meters and history are left out when the
    // height runs short.
    const auto inner = inset (area, compact ? 6 : 14);
    const auto x0 = (float) inner.getX(), width = (float) inner.getWidth();
    if (inner.getWidth() <= 39 || inner.getHeight() <= 39)
        return;

    const auto value = state.correlation;
    const auto status = correlationStatusColour (value);
    auto y = (float) inner.getY();
    auto remaining = (float) inner.getHeight();
    // Hands out height from the top and moves y down, giving less than asked, or zero, once the
    // space runs out. With 60 pixels in the full view the header gets 30, the gap 10 and the bar
    // 20 of its 32. Row tops must therefore be read from y before the call.
    auto take = [&] (float wanted)
    {
        const auto taken = std::min (wanted, std::max (remaining, 0.0f));
        y += taken;
        remaining -= taken;
        return taken;
    };

    const auto rowHeight = compact ? 22.0f : 30.0f;
    const auto valueWidth = std::min (width, compact ? 64.0f : 96.0f);
    const auto headerTop = y;
    const auto header = take (rowHeight);
    text (g, correlationValueText (value), { x0, headerTop, valueWidth, header }, juce::Justification::centredLeft, compact ? 15.0f : 22.0f,
          true, status);
    text (g, correlationStatusText (value) + "  |  Width: " + juce::String (roundHalfAway (state.stereoWidth)) + "%",
          { x0 + valueWidth, headerTop, width - valueWidth, header }, juce::Justification::centredRight, compact ? 9.5f : 11.5f, false,
          labelColour);

    take (compact ? 6.0f : 10.0f);
    const auto barTop = y;
    const auto m = take (compact ? 22.0f : 32.0f);
    const RectF bar (x0, barTop, width, m);
    fillPlot (g, bar, 5.0f);
    // Length of a full-scale deflection, ending 3 pixels short of the bar's edge. For a width of
    // 206 it is 100, so a correlation of 0.5 reaches 50 pixels right of the centre.
    const auto half = width / 2.0f - 3.0f;
    const auto cx = x0 + width / 2.0f;
    const auto length = std::abs (value) * half;
    if (length > 1.0f)
    {
        const auto end = value >= 0.0f ? cx + length : cx - length;
        // Runs from the centre outwards, faint to strong, in either direction. The rectangle below
        // needs its left edge, hence the min of centre and end.
        g.setGradientFill (juce::ColourGradient (status.withAlpha (0.35f), cx, 0.0f, status.withAlpha (0.92f), end, 0.0f, false));
        g.fillRoundedRectangle ({ std::min (cx, end), barTop + 3.0f, length, m - 6.0f }, 3.0f);
    }
    g.setColour (juce::Colour (orange));
    // The held minimum uses the same scale as the bar, so the two can be compared directly.
    // Subtracting 1 centres the 2-pixel mark on its value.
    g.fillRect (RectF (cx + half * juce::jlimit (-1.0f, 1.0f, state.correlationMinHold) - 1.0f, barTop + 2.0f, 2.0f, m - 4.0f));
    g.setColour (juce::Colour (0xa6f1f5f9));
    g.fillRect (RectF ((float) roundHalfAway (cx), barTop, 1.0f, m));
    frameOutline (g, bar, 5.0f);

    const auto scaleTop = y;
    const auto scale = take (14.0f);
    text (g, "-1 (OUT)", { x0, scaleTop, 56.0f, scale }, juce::Justification::centredLeft, 9.5f, true, juce::Colour (red));
    text (g, "0", { x0, scaleTop, width, scale }, juce::Justification::centred, 9.5f, true, labelColour);
    text (g, "+1 (IN)", { x0 + width - 56.0f, scaleTop, 56.0f, scale }, juce::Justification::centredRight, 9.5f, true, juce::Colour (cyan));

    take (compact ? 4.0f : 8.0f);
    // The meters are dropped first when space is short. In the compact view they use 20 pixels, so
    // more than 27 always remain for the history; in the full view they use 28, so the history
    // also needs more than 55 here.
    if (remaining > 47.0f)
    {
        const auto meterTop = y;
        const auto meterHeight = take (compact ? 16.0f : 20.0f);
        // The two meters come out equally wide around an 8-pixel gap: a width of 300 gives 146 + 8
        // + 146.
        const auto midWidth = std::min (width, width / 2.0f - 4.0f);
        const auto gap = std::min (width - midWidth, 8.0f);
        drawLevelMeter (g, { x0, meterTop, midWidth, meterHeight }, "MID", state.midDb, cyan, compact);
        drawLevelMeter (g, { x0 + midWidth + gap, meterTop, width - midWidth - gap, meterHeight }, "SIDE", state.sideDb, orange, compact);
        take (compact ? 4.0f : 8.0f);
    }

    if (remaining > 27.0f)
    {
        // The history takes whatever height is left over.
        const RectF history (x0, y, width, remaining);
        const auto r = remaining;
        fillPlot (g, history, 4.0f);
        const auto centre = (float) roundHalfAway (y + std::floor (r / 2.0f));
        g.setColour (juce::Colour (0x99262a35));
        g.fillRect (RectF (x0, centre, width, 1.0f));

        juce::Path path;
        for (int i = 0; i < AnalyzerAnalysis::historyLength; ++i)
        {
            // The history is a ring: reading starts at correlationHistoryIndex, which is drawn at
            // the left, and wraps with the modulo.
            const auto v = state.correlationHistory[(size_t) ((state.correlationHistoryIndex + i) % AnalyzerAnalysis::historyLength)];
            // Entry 219 lands on the right edge, so the divisor has to follow historyLength if
            // that changes.
            const auto px = x0 + (float) i / 219.0f * width;
            // Full correlation reaches 45% of the height from the centre line, which leaves a
            // margin for the stroke.
            const auto py = centre - r * 0.45f * juce::jlimit (-1.0f, 1.0f, v);
            if (i == 0)
                path.startNewSubPath (px, py);
            else
                path.lineTo (px, py);
        }
        // The whole trace takes the colour of the current correlation, not the colour that fitted
        // each past value.
        g.setColour (status.withAlpha (1.0f));
        g.strokePath (path, juce::PathStrokeType (1.6f));
        frameOutline (g, history, 4.0f);
    }
}

void drawVectorscope (juce::Graphics& g, const AnalyzerAnalysis& state, RectI area, bool compact)
{
    const auto inner = inset (area, compact ? 4 : 10);
    if (inner.getWidth() <= 31 || inner.getHeight() <= 31)
        return;

    const auto x0 = (float) inner.getX(), y0 = (float) inner.getY(), width = (float) inner.getWidth(), height = (float) inner.getHeight();
    // The balance strip is taken off the bottom first; the circle gets the rest, less a 4-pixel
    // gap.
    const auto strip = std::min (compact ? 14.0f : 18.0f, height);
    const auto stripTop = y0 + height - strip;
    const auto above = std::max (height - strip - 4.0f, 0.0f);
    const auto s = std::min (width, above);
    const auto cx = x0 + width / 2.0f, cy = y0 + above / 2.0f;
    // The circle spans 92% of the smaller side. d is r divided by the square root of 2, the offset
    // at which a diagonal meets the circle: s = 200 gives r = 92 and d of about 65.
    const auto r = s * 0.46f, d = r * 0.70710677f;

    g.setColour (plotBackground);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (juce::Colour (0xbf262a35));
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.0f);
    g.setColour (juce::Colour (0x73262a35));
    g.drawEllipse (cx - r / 2.0f, cy - r / 2.0f, r, r, 1.0f);
    g.drawLine (cx, cy - r, cx, cy + r, 1.0f);
    g.drawLine (cx - r, cy, cx + r, cy, 1.0f);
    g.setColour (juce::Colour (0x3822d3ee));
    g.drawLine (cx - d, cy - d, cx + d, cy + d, 1.0f);
    g.drawLine (cx + d, cy - d, cx - d, cy + d, 1.0f);

    const auto labelHeight = compact ? 9.0f : 10.5f;
    text (g, "M", { cx - 8.0f, cy - r - 1.0f, 16.0f, 12.0f }, juce::Justification::centred, labelHeight, true, labelColour);
    text (g, "L", { cx - d - 10.0f, cy - d - 10.0f, 16.0f, 14.0f }, juce::Justification::centred, labelHeight, true, labelColour);
    text (g, "R", { cx + d - 6.0f, cy - d - 10.0f, 16.0f, 14.0f }, juce::Justification::centred, labelHeight, true, labelColour);
    text (g, "S", { cx + r - 12.0f, cy - 7.0f, 14.0f, 14.0f }, juce::Justification::centred, labelHeight, true, labelColour);

    g.saveState();
    juce::Path circle;
    circle.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    // Values may reach 1.1 times the radius, so the traces are cut to the circle.
    g.reduceClipRegion (circle);
    const auto newest = juce::Colour (cyan).interpolatedWith (juce::Colour (0xffd0fbff), 0.35f);
    for (int k = 0; k < AnalyzerAnalysis::vectorFrameCount; ++k)
    {
        // Reads the frame ring starting at vectorFrameIndex. Later frames are painted over earlier
        // ones and more strongly.
        const auto& frame = state.vectorFrames[(size_t) ((state.vectorFrameIndex + k) % AnalyzerAnalysis::vectorFrameCount)];
        // A single point makes no line, so such a frame is passed over.
        if (frame.count < 2)
            continue;
        const auto t = (float) (k + 1) / 8.0f;
        // The square makes the strength fall off quickly with k, and the 0.08 keeps a faint trail:
        // k = 7 gives 0.86 and k = 0 about 0.09. Frames before k = 6 are dimmed by a further
        // quarter.
        const auto a = 0.78f * t * t + 0.08f;
        g.setColour (k < 6 ? alpha (cyan, 0.75f * a) : newest.withAlpha (a));
        juce::Path trace;
        for (int j = 0; j < frame.count; ++j)
        {
            // The scope is drawn turned: mid runs upwards and positive side runs to the left. Both
            // are subtracted, y because screen rows count downwards.
            const auto px = cx - juce::jlimit (-1.1f, 1.1f, frame.side[(size_t) j]) * r;
            const auto py = cy - juce::jlimit (-1.1f, 1.1f, frame.mid[(size_t) j]) * r;
            if (j == 0)
                trace.startNewSubPath (px, py);
            else
                trace.lineTo (px, py);
        }
        g.strokePath (trace, juce::PathStrokeType (k == 7 ? 1.5f : 1.0f));
    }
    g.restoreState();

    // A little wider than the square around the circle where the area allows it, and centred under
    // it.
    const auto barWidth = std::min (width, s + 24.0f);
    const RectF bar (x0 + (width - barWidth) / 2.0f, stripTop, barWidth, strip);
    fillPlot (g, bar, 3.0f);
    const auto barCentre = bar.getCentreX();
    // A balance of +1 reaches 46% of the bar's width from the centre, just short of the edge: in a
    // 200-pixel bar, 0.5 moves the end 46 pixels to the right.
    auto markerEnd = barCentre + barWidth * 0.46f * state.balance;
    auto markerLeft = std::min (barCentre, markerEnd);
    auto markerWidth = std::abs (markerEnd - barCentre);
    // A balanced signal would leave no mark at all, so it is widened to 2 pixels on the side of
    // its sign; zero goes to the right.
    if (markerWidth < 2.0f)
    {
        markerLeft = state.balance < 0.0f ? barCentre - 2.0f : barCentre;
        markerWidth = 2.0f;
    }
    g.setColour (juce::Colour (orange));
    g.fillRoundedRectangle ({ markerLeft, bar.getY() + 3.0f, markerWidth, bar.getHeight() - 6.0f }, 2.0f);
    frameOutline (g, bar, 3.0f);
    const RectF labels (bar.getX() + 4.0f, bar.getY(), barWidth - 8.0f, bar.getHeight());
    text (g, "L", labels, juce::Justification::centredLeft, 9.0f, true, labelColour);
    text (g, "R", labels, juce::Justification::centredRight, 9.0f, true, labelColour);
}

void drawOscilloscope (juce::Graphics& g, const AnalyzerAnalysis& state, RectI area, bool compact)
{
    const auto inner = inset (area, compact ? 4 : 8);
    if (inner.getWidth() <= 23 || inner.getHeight() <= 23)
        return;

    const auto plot = inner.toFloat();
    const auto x0 = plot.getX(), y0 = plot.getY(), width = plot.getWidth(), height = plot.getHeight();
    fillPlot (g, plot, 4.0f);
    // Integer halving puts the zero line on a whole pixel row, and the traces are measured from
    // that same row.
    const auto cy = (float) (inner.getY() + inner.getHeight() / 2);
    // A sample of 1.0 reaches 45% of the height from the centre.
    const auto e = height * 0.45f;

    g.setColour (juce::Colour (0x73262a35));
    // Seven lines divide the width into eighths; both edges belong to the outline.
    for (int k = 1; k <= 7; ++k)
        g.fillRect (RectF ((float) (inner.getX() + (inner.getWidth() * k) / 8), y0, 1.0f, height));
    for (auto v : { -0.5f, -0.25f, 0.25f, 0.5f })
        horizontalLine (g, cy - e * v, x0, width);
    g.setColour (juce::Colour (0xbf3b4254));
    horizontalLine (g, cy, x0, width);

    g.saveState();
    g.reduceClipRegion (inner);
    auto tracePath = [&] (const std::array<float, AnalyzerAnalysis::scopePoints>& values)
    {
        juce::Path path;
        for (int i = 0; i < AnalyzerAnalysis::scopePoints; ++i)
        {
            // Point 511 lands on the right edge, so the divisor is tied to scopePoints.
            const auto px = x0 + (float) i / 511.0f * width;
            // Overshoots flatten at 1.05, or 47.25% of the height, so they still show above full
            // scale without leaving the plot: 94.5 pixels from the centre at a height of 200.
            const auto py = cy - e * juce::jlimit (-1.05f, 1.05f, values[(size_t) i]);
            if (i == 0)
                path.startNewSubPath (px, py);
            else
                path.lineTo (px, py);
        }
        return path;
    };
    // Stroke order matters: the right channel goes first and the left, with its wide glow beneath,
    // lies on top where they overlap.
    const auto right = tracePath (state.scopeRight);
    const auto left = tracePath (state.scopeLeft);
    g.setColour (juce::Colour (0xc7ff7a18));
    g.strokePath (right, juce::PathStrokeType (1.5f));
    g.setColour (juce::Colour (0x4722d3ee));
    g.strokePath (left, juce::PathStrokeType (3.4f));
    g.setColour (juce::Colour (cyan));
    g.strokePath (left, juce::PathStrokeType (1.7f));
    g.restoreState();

    const auto labelHeight = compact ? 9.0f : 10.5f;
    text (g, "L", { x0 + 6.0f, y0 + 4.0f, 14.0f, 14.0f }, juce::Justification::centredLeft, labelHeight, true, juce::Colour (cyan));
    text (g, "R", { x0 + 20.0f, y0 + 4.0f, 14.0f, 14.0f }, juce::Justification::centredLeft, labelHeight, true, juce::Colour (orange));
    // Starts past the L and R labels and ends 6 pixels before the right edge.
    text (g, scopeReadoutText (state.scopePeakDb, state.scopeRmsDb), { x0 + 36.0f, y0 + 4.0f, width - 42.0f, 14.0f },
          juce::Justification::centredRight, labelHeight, true, labelColour);
    frameOutline (g, plot, 4.0f);
}

void drawTuner (juce::Graphics& g, const AnalyzerAnalysis& state, RectI area, bool compact, double tunerA4Hz)
{
    const auto inner = inset (area, compact ? 6 : 14);
    if (inner.getWidth() <= 39 || inner.getHeight() <= 39)
        return;

    const auto x0 = (float) inner.getX(), width = (float) inner.getWidth();
    const auto c = tunerColour (state);
    auto y = (float) inner.getY();
    auto remaining = (float) inner.getHeight();

    // Half the height, up to 44 pixels when compact and 78 otherwise, so a low panel keeps room
    // for the meter.
    const auto noteHeight = (float) std::min ({ inner.getHeight(), inner.getHeight() / 2, compact ? 44 : 78 });
    text (g, state.pitchValid ? state.pitchName : juce::String ("--"), { x0, y, width, noteHeight }, juce::Justification::centred,
          compact ? 28.0f : 52.0f, true, c);
    y += noteHeight;
    remaining -= noteHeight;

    const auto infoHeight = std::min (remaining, compact ? 18.0f : 24.0f);
    text (g, tunerInfoText (state, tunerA4Hz), { x0, y, width, infoHeight }, juce::Justification::centred, compact ? 10.5f : 13.0f, true,
          brightText);
    y += infoHeight;
    remaining -= infoHeight;

    const auto gap = std::min (remaining, compact ? 6.0f : 12.0f);
    y += gap;
    remaining -= gap;

    // Tries to leave 18 pixels for the scale text but stays between 20 and the view's maximum.
    // With 200 pixels inside the full view, 86 are left after note, info and gap, so the meter
    // gets its full 44.
    const auto hm = std::min (std::max (remaining - 18.0f, 20.0f), compact ? 30.0f : 44.0f);
    const auto space = std::min (remaining, hm);
    // When less than hm is left, the meter keeps its height and is centred on the remaining space,
    // reaching past it equally above and below.
    const auto meterY = y + (space - hm) / 2.0f;
    const auto mw = std::min (width, 520.0f);
    const auto meterX = x0 + (width - mw) / 2.0f;
    const auto cx = meterX + mw / 2.0f;
    const auto half = mw * 0.46f;
    // A tenth of the 50-cent deflection, so the green zone marks exactly 5 cents either way: for
    // mw = 500, half is 230 and z is 23.
    const auto z = half * 0.1f;
    const auto inTune = state.pitchValid && std::abs (state.pitchCents) <= 5.0;

    const RectF meter (meterX, meterY, mw, hm);
    fillPlot (g, meter, 6.0f);
    g.setColour (alpha (green, inTune ? 0.3f : 0.12f));
    g.fillRect (RectF (cx - z, meterY + 2.0f, 2.0f * z, hm - 4.0f));
    for (int cents = -50; cents <= 50; cents += 10)
    {
        const auto x = (float) roundHalfAway (cx + (float) cents / 50.0f * half);
        // The centre and both ends get tall, strong ticks; the ones between are half the meter's
        // height.
        const auto major = cents == 0 || std::abs (cents) == 50;
        g.setColour (alpha (cents == 0 ? green : 0xff3b4254, major ? 0.9f : 0.55f));
        if (major)
            g.fillRect (RectF (x, meterY + 2.0f, 1.0f, hm - 4.0f));
        else
            g.fillRect (RectF (x, meterY + hm / 4.0f, 1.0f, hm / 2.0f));
    }
    if (state.pitchValid)
    {
        // Deviations beyond 50 cents stop at the end tick. At mw = 500, +25 cents puts the needle
        // 115 pixels right of the centre.
        const auto p = cx + (float) juce::jlimit (-50.0, 50.0, state.pitchCents) / 50.0f * half;
        g.setColour (c.withAlpha (0.28f));
        // A faint band from the centre to the needle; min and abs make it work for flat notes as
        // well, where p is left of cx.
        g.fillRect (RectF (std::min (p, cx), meterY + 4.0f, std::abs (p - cx), hm - 8.0f));
        g.setColour (c);
        g.fillRoundedRectangle ({ p - 2.0f, meterY + 2.0f, 4.0f, hm - 4.0f }, 2.0f);
    }
    frameOutline (g, meter, 6.0f);

    y += space;
    remaining -= space;
    // The scale text is dropped when fewer than 14 pixels are left, since it would run into the
    // meter.
    if (remaining > 13.0f)
    {
        // Placed at the bottom of the area, not directly under the meter, so any spare height lies
        // between them.
        const auto scaleY = y + remaining - 14.0f;
        text (g, "-50 ct (FLAT)", { meterX, scaleY, 84.0f, 14.0f }, juce::Justification::centredLeft, 9.5f, true, labelColour);
        text (g, "0", { meterX, scaleY, mw, 14.0f }, juce::Justification::centred, 9.5f, true, juce::Colour (green));
        text (g, "+50 ct (SHARP)", { meterX + mw - 88.0f, scaleY, 88.0f, 14.0f }, juce::Justification::centredRight, 9.5f, true,
              labelColour);
    }
}
} // namespace tolvan
