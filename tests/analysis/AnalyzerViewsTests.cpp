#include "AnalyzerCurveColour.h"
#include "AnalyzerTestSignals.h"

#include "analysis/AnalyzerViews.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace tolvan::test
{
namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
const juce::Colour canvasColour { 0xff0c0d10 };

// One view drawn into an image that starts in the canvas colour.
juce::Image drawn (const AnalyzerAnalysis& state, AnalyzerType type, juce::Rectangle<int> area, bool compact = false,
                   AnalyzerViewOptions options = {}, juce::Point<int> hover = {}, bool hovering = false, int width = 640, int height = 320)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (canvasColour);
    const std::lock_guard<std::mutex> guard (state.lock);
    drawAnalyzerView (g, state, type, area, compact, hover, hovering, options);
    return image;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += test (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

bool near (juce::Colour c, juce::uint32 argb, int tolerance = 24)
{
    const juce::Colour want (argb);
    return std::abs (c.getRed() - want.getRed()) <= tolerance && std::abs (c.getGreen() - want.getGreen()) <= tolerance
           && std::abs (c.getBlue() - want.getBlue()) <= tolerance;
}

// The plot of a full-size spectrum in area: margins 36 left, 10 right and top, 20 bottom.
juce::Rectangle<int> spectrumPlot (juce::Rectangle<int> area) { return { area.getX() + 36, area.getY() + 10, area.getWidth() - 46, area.getHeight() - 30 }; }

std::unique_ptr<AnalyzerFeed> fedWith (const StereoSource& source, int ticks = 40)
{
    auto feed = std::make_unique<AnalyzerFeed>();
    feed->ticks (ticks, source);
    return feed;
}

//==============================================================================
// The curve's highest pixel sits over the sine's frequency on the logarithmic axis; only mode 0 and 2
// draw the curve, only 1 and 2 the bars.
TEST (AnalyzerSpectrumView, CurvePeaksAtTheSinesFrequency)
{
    const auto hz = 85 * 48000.0 / 4096; // a bin centre near 1 kHz
    const auto feed = fedWith (sine (hz, 48000.0, 0.5f));
    const juce::Rectangle<int> area (4, 4, 632, 312);
    const auto plot = spectrumPlot (area);
    const auto image = drawn (*feed->analysis, AnalyzerType::Spectrum, area, false, { 0, 440.0 });

    int peakX = -1, peakY = 100000;
    for (int x = plot.getX(); x < plot.getRight(); ++x)
        for (int y = plot.getY(); y < plot.getBottom(); ++y)
            if (isSpectrumCurvePixel (image.getPixelAt (x, y)) && y < peakY)
            {
                peakY = y;
                peakX = x;
            }
    const auto expectedX = plot.getX() + frequencyToNormalised (hz) * plot.getWidth();
    EXPECT_NEAR (peakX, expectedX, 3.0);
    // The sine's -6 dB; the curve's 320 points fall up to a bin beside the peak, which the window's main
    // lobe puts up to 6 dB lower.
    const auto levelY = [&] (double db) { return plot.getY() + plot.getHeight() * -db / 90.0; };
    EXPECT_GE (peakY, levelY (-6.0) - 3.0);
    EXPECT_LE (peakY, levelY (-12.0));

    const auto barsOnly = drawn (*feed->analysis, AnalyzerType::Spectrum, area, false, { 1, 440.0 });
    EXPECT_EQ (countPixels (barsOnly, plot, isSpectrumCurvePixel), 0);
    const auto orangeOrCyanBar = [] (juce::Colour c) { return c.getAlpha() == 255 && (near (c, 0xff22d3ee, 60) || near (c, 0xffff7a18, 60)); };
    EXPECT_GT (countPixels (barsOnly, plot, orangeOrCyanBar), 50);
    EXPECT_EQ (countPixels (image, plot, [] (juce::Colour c) { return near (c, 0xffff7a18, 30); }), 0) << "no bars in line mode";
}

TEST (AnalyzerSpectrumView, CompactSlotsDrawDownToTheirMinimum)
{
    AnalyzerAnalysis state;
    const auto untouched = [] (const juce::Image& image)
    { return countPixels (image, image.getBounds(), [] (juce::Colour c) { return c != canvasColour; }) == 0; };
    EXPECT_FALSE (untouched (drawn (state, AnalyzerType::Spectrum, { 10, 10, 90, 60 }, true))); // plot 56 x 38
    EXPECT_TRUE (untouched (drawn (state, AnalyzerType::Spectrum, { 10, 10, 40, 40 }, true)));
    for (auto type : { AnalyzerType::Spectrogram, AnalyzerType::Correlation, AnalyzerType::Vectorscope, AnalyzerType::Oscilloscope,
                       AnalyzerType::Tuner })
    {
        EXPECT_TRUE (untouched (drawn (state, type, { 10, 10, 30, 30 }, true))) << analyzerTypeName (type);
        EXPECT_FALSE (untouched (drawn (state, type, { 10, 10, 300, 200 }, true))) << analyzerTypeName (type);
    }
}

// With the transport stopped the curve sinks to the plot's bottom.
TEST (AnalyzerSpectrumView, StoppedSpectrumLiesOnTheFloor)
{
    auto feed = fedWith (sine (1000.0, 48000.0, 0.5f));
    for (int i = 0; i < 150; ++i)
        feed->staleTick();
    const juce::Rectangle<int> area (4, 4, 632, 312);
    const auto plot = spectrumPlot (area);
    const auto image = drawn (*feed->analysis, AnalyzerType::Spectrum, area, false, { 0, 440.0 });
    const auto upper = plot.withTrimmedBottom (6);
    EXPECT_EQ (countPixels (image, upper, isSpectrumCurvePixel), 0);
}

TEST (AnalyzerSpectrumView, HoverReadout)
{
    EXPECT_EQ (spectrumHoverText (normalisedToFrequency (0.0), -41.5f, 440.0), "20.0 Hz (D#0)  -41.5 dB");
    EXPECT_EQ (spectrumHoverText (1230.0, -41.5f, 440.0), "1.23 kHz (D#6)  -41.5 dB");
    const juce::Rectangle<int> area (4, 4, 632, 312);
    const auto plot = spectrumPlot (area);
    EXPECT_EQ (spectrumHoverText (normalisedToFrequency ((plot.getWidth() - 1.0) / plot.getWidth()), 0.0f, 440.0).substring (0, 6),
               "19.77 ");

    AnalyzerAnalysis state;
    const auto box = juce::Rectangle<int> (plot.getRight() - 180, plot.getY() + 8, 160, 10);
    const auto boxFill = [] (juce::Colour c) { return near (c, 0xff13151a, 6); };
    const auto inside = drawn (state, AnalyzerType::Spectrum, area, false, {}, plot.getCentre(), true);
    const auto outside = drawn (state, AnalyzerType::Spectrum, area, false, {}, plot.getBottomRight(), true);
    EXPECT_GT (countPixels (inside, box, boxFill), 200);
    EXPECT_EQ (countPixels (outside, box, boxFill), 0);
}

//==============================================================================
// The newest column is drawn at the plot's right edge, so a tone that just started shows there only.
TEST (AnalyzerSpectrogramView, NewestColumnAtTheRightEdge)
{
    AnalyzerFeed feed;
    feed.ticks (100, [] (uint64_t) { return std::pair<float, float> (0.0f, 0.0f); });
    feed.ticks (12, sine (1000.0, 48000.0, 0.5f));
    const juce::Rectangle<int> area (4, 4, 632, 312);
    const auto image = drawn (*feed.analysis, AnalyzerType::Spectrogram, area);
    // Plot: inset 6, 38 labels at the left and 22 legend at the right.
    const juce::Rectangle<int> plot (48, 10, 632 - 12 - 60, 312 - 12);
    const auto y = (int) std::lround (plot.getBottom() - frequencyToNormalised (1000.0) * plot.getHeight());
    const auto hot = [] (juce::Colour c) { return c.getBrightness() > 0.7f; };
    EXPECT_GT (countPixels (image, { plot.getRight() - 12, y - 2, 10, 5 }, hot), 10);
    EXPECT_EQ (countPixels (image, { plot.getX() + 2, y - 2, plot.getWidth() / 2, 5 }, hot), 0);
    // The legend's hottest colour at the top.
    EXPECT_GT (image.getPixelAt (plot.getRight() + 10, plot.getY() + 2).getBrightness(), 0.9f);
}

//==============================================================================
TEST (AnalyzerStereoViews, CorrelationTextsAndColours)
{
    struct Case
    {
        float value;
        const char* text;
        const char* status;
        juce::uint32 colour;
    };
    for (const auto& c : { Case { 0.9f, "+0.90", "MONO-TIGHT", 0xff22d3ee }, Case { -0.3f, "-0.30", "PHASE WARNING", 0xfff43f5e },
                           Case { 0.1f, "+0.10", "STEREO SAFE", 0xfff59e0b }, Case { 0.0f, "+0.00", "STEREO SAFE", 0xfff59e0b } })
    {
        EXPECT_EQ (correlationValueText (c.value), c.text);
        EXPECT_EQ (correlationStatusText (c.value), c.status);
        EXPECT_EQ (correlationStatusColour (c.value), juce::Colour (c.colour));
    }
    EXPECT_EQ (analyzerDbText (-89.0f), "-inf");
    EXPECT_EQ (analyzerDbText (-14.24f), "-14.2 dB");
    EXPECT_EQ (scopeReadoutText (-90.0f, -90.0f), "PK -inf  |  RMS -inf");
    EXPECT_EQ (scopeReadoutText (-3.1f, -15.8f), "PK -3.1 dB  |  RMS -15.8 dB");
}

// Identical channels fill the meter bar to the right of centre in cyan and plot the history at the top;
// a low slot shows header, bar and scale only.
TEST (AnalyzerStereoViews, CorrelationBarAndHistory)
{
    const auto feed = fedWith (sine (440.0, 48000.0, 0.5f), 240); // the whole history at +1
    const juce::Rectangle<int> area (0, 0, 400, 300);
    const auto image = drawn (*feed->analysis, AnalyzerType::Correlation, area, false, {}, {}, false, 400, 300);
    // Inset 14; header 30, gap 10, bar 32 from y 54.
    const auto cyanish = [] (juce::Colour c) { return near (c, 0xff22d3ee, 70) && c.getBrightness() > 0.35f; };
    EXPECT_GT (countPixels (image, { 220, 60, 140, 20 }, cyanish), 400);
    EXPECT_EQ (countPixels (image, { 20, 60, 150, 20 }, cyanish), 0);
    // History in the lowest part: the line near the top of the plot (+1).
    const auto historyTop = 54 + 32 + 14 + 8 + 20 + 8;
    const auto historyHeight = 300 - 14 - historyTop;
    const auto lineY = historyTop + historyHeight / 2 - (int) (historyHeight * 0.45);
    EXPECT_GT (countPixels (image, { 100, lineY - 3, 200, 7 }, cyanish), 150);

    const auto low = drawn (*feed->analysis, AnalyzerType::Correlation, { 0, 0, 400, 120 }, false, {}, {}, false, 400, 300);
    EXPECT_EQ (countPixels (low, { 0, 100, 400, 20 }, [] (juce::Colour c) { return c != canvasColour; }), 0);
}

struct ScopeDirection
{
    const char* name;
    StereoSource source;
    juce::Point<float> along; // the trace's direction from the centre, in screen coordinates
};

class VectorscopeViewTest : public ::testing::TestWithParam<ScopeDirection>
{
};

// The trace lies along the diagonal marked L for a left-only signal, R for right only, the vertical axis
// for identical and the horizontal axis for opposite channels.
TEST_P (VectorscopeViewTest, TraceLiesAlongItsAxis)
{
    const auto& param = GetParam();
    const auto feed = fedWith (param.source, 10);
    const auto image = drawn (*feed->analysis, AnalyzerType::Vectorscope, { 0, 0, 400, 400 }, false, {}, {}, false, 400, 400);
    // Inset 10: 380 x 380; strip 18 + gap 4 below, so the scope square is 358 centred at (200, 189).
    const juce::Point<float> centre (200.0f, 10.0f + 179.0f);
    const auto r = 358.0f * 0.46f;
    const auto bright = [] (juce::Colour c) { return c.getBrightness() > 0.6f && near (c, 0xff22d3ee, 90); };
    for (auto sign : { 1.0f, -1.0f })
    {
        const auto onAxis = centre + param.along * (sign * 0.3f * r);
        const auto across = centre + juce::Point<float> (-param.along.y, param.along.x) * (sign * 0.3f * r);
        EXPECT_GT (countPixels (image, juce::Rectangle<int> (3, 3).withCentre (onAxis.toInt()), bright), 0) << param.name;
        EXPECT_EQ (countPixels (image, juce::Rectangle<int> (9, 9).withCentre (across.toInt()), bright), 0) << param.name;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Signals, VectorscopeViewTest,
    ::testing::Values (
        ScopeDirection { "leftOnly", [] (uint64_t n) { return std::pair<float, float> ((float) (0.6 * std::sin (0.05 * (double) n)), 0.0f); },
                         { -0.70710677f, -0.70710677f } },
        ScopeDirection { "rightOnly", [] (uint64_t n) { return std::pair<float, float> (0.0f, (float) (0.6 * std::sin (0.05 * (double) n))); },
                         { 0.70710677f, -0.70710677f } },
        ScopeDirection { "identical", sine (300.0, 48000.0, 0.5f), { 0.0f, 1.0f } },
        ScopeDirection { "opposite", sine (300.0, 48000.0, 0.5f, pi), { 1.0f, 0.0f } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (AnalyzerStereoViews, BalanceMarkerPointsToTheLouderSide)
{
    const auto feed = fedWith ([] (uint64_t n) { return std::pair<float, float> ((float) (0.6 * std::sin (0.05 * (double) n)), 0.0f); }, 10);
    const auto image = drawn (*feed->analysis, AnalyzerType::Vectorscope, { 0, 0, 400, 400 }, false, {}, {}, false, 400, 400);
    const auto orange = [] (juce::Colour c) { return near (c, 0xffff7a18, 30); };
    // The balance strip spans y 372..390.
    EXPECT_GT (countPixels (image, { 40, 376, 155, 10 }, orange), 200);
    EXPECT_EQ (countPixels (image, { 205, 376, 155, 10 }, orange), 0);
}

TEST (AnalyzerScopeView, NoSignalDrawsFlatLinesOnTheCentre)
{
    AnalyzerAnalysis state;
    const auto image = drawn (state, AnalyzerType::Oscilloscope, { 0, 0, 400, 200 }, false, {}, {}, false, 400, 200);
    const auto cyan = [] (juce::Colour c) { return near (c, 0xff22d3ee, 40) && c.getBrightness() > 0.6f; };
    // Inset 8: the centre line at y 8 + 184 / 2 = 100.
    EXPECT_GT (countPixels (image, { 20, 99, 360, 3 }, cyan), 300);
    EXPECT_EQ (countPixels (image, { 20, 30, 360, 60 }, cyan), 0);
}

//==============================================================================
TEST (AnalyzerTunerView, ColoursAndTexts)
{
    AnalyzerAnalysis state;
    EXPECT_EQ (tunerInfoText (state, 440.0), "Waiting for pitched signal   (A4 = 440 Hz)");
    EXPECT_EQ (tunerColour (state), juce::Colour (0xff8b93a7));

    state.pitchValid = true;
    state.pitchHz = 441.0;
    state.pitchCents = 3.0;
    EXPECT_EQ (tunerInfoText (state, 440.0), "441.0 Hz   |   +3.0 ct  [IN TUNE]");
    EXPECT_EQ (tunerColour (state), juce::Colour (0xff10b981));
    state.pitchCents = -12.0;
    EXPECT_EQ (tunerColour (state), juce::Colour (0xff22d3ee));
    state.pitchCents = -30.0;
    state.pitchHz = 432.4;
    EXPECT_EQ (tunerInfoText (state, 440.0), "432.4 Hz   |   -30.0 ct");
    EXPECT_EQ (tunerColour (state), juce::Colour (0xffff7a18));
}

// Thirty cents flat: an orange needle and band left of the centre; nothing right of it.
TEST (AnalyzerTunerView, FlatNeedleLeftOfCentre)
{
    AnalyzerAnalysis state;
    state.pitchValid = true;
    state.pitchHz = 432.4;
    state.pitchCents = -30.0;
    state.pitchName = "A4";
    const auto image = drawn (state, AnalyzerType::Tuner, { 0, 0, 600, 300 }, false, {}, {}, false, 600, 300);
    const auto orange = [] (juce::Colour c) { return near (c, 0xffff7a18, 40) && c.getBrightness() > 0.5f; };
    // Meter: width 520 centred at x 300, half 239.2; the needle at 300 - 0.6 * 239.2 = 156.5.
    const auto meterBand = juce::Rectangle<int> (0, 140, 600, 50);
    EXPECT_GT (countPixels (image, meterBand.withX (150).withWidth (12), orange), 20);
    EXPECT_EQ (countPixels (image, meterBand.withX (310).withWidth (200), orange), 0);
}
} // namespace
} // namespace tolvan::test
