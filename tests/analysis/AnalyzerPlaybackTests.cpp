/*
 * Runs one end-to-end check: a generated tone is played through the engine, analysed, drawn by
 * OpenGL and then looked for in pixels read back from the window. The fixture prepares the device
 * and clip before the test body, which opens the panel first and starts playback only once a GL
 * context exists. Waiting goes through runUntil, with a condition polled against a time limit. The
 * loudest FFT bin is checked before any pixels are, so a failure in the audio path shows up
 * separately from one in drawing.
 */
#include "analysis/AnalyzerComponent.h"
#include "analysis/AnalyzerViews.h"
#include "AnalyzerCurveColour.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/WindowSnapshot.h"
#include "tests/engine/DawEngineInputsTestSupport.h"

#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <cmath>

namespace tolvan::test
{
namespace
{
using namespace audio_engine;

// A clip with a harmonic tone (a 220 Hz saw of 24 partials at -12 dBFS) plays through the Dummy device
// in real time; the master tap feeds the analyzer, which is shown in a window with its OpenGL context
// on Mesa's software renderer.
class AnalyzerPlaybackTest : public DawEngineInputsTest
{
protected:
    // Shared by the device, the clip and the expected-bin calculation, so the three agree on where
    // 220 Hz lands.
    static constexpr double rate = 48000.0;
    static constexpr double toneHz = 220.0;

    void SetUp() override
    {
        auto config = manualConfig();
        config.pace = DummyAudioIODevice::Pace::realTime;
        config.sampleRate = rate;
        config.blockSize = 512;
        reopenDummy (config);

        auto* track = daw->addTrack ("Tone", nullptr, DawEngine::audio);
        ASSERT_NE (track, nullptr);
        const auto clip = insertGeneratedClip (*track, temp.file ("media/Tone.wav"), rate, 8.0, [] (int, int i)
        {
            double sample = 0.0;
            // The 24th partial is at 5280 Hz, far below the 24 kHz Nyquist limit, so none of them
            // alias. The sum peaks near 1.8, which the scaling below turns into about 0.26.
            for (int k = 1; k <= 24; ++k)
                sample += std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * k * i / rate) / k;
            return (float) (0.25 * sample / 1.7);
        });
        ASSERT_NE (clip, nullptr);
    }

    // Also runs when an assertion in SetUp fails or the test never opened the panel, hence the
    // null check. The window lets go of the panel before either is destroyed, because it holds the
    // panel without owning it.
    void TearDown() override
    {
        daw->edit->getTransport().stop (false, false);
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        panel.reset();
        pump (20);
    }

    void play()
    {
        auto& transport = daw->edit->getTransport();
        // Must come first: the next line dereferences the playback context without a check.
        transport.ensureContextAllocated();
        transport.getCurrentPlaybackContext()->rebuildPlanNow();
        transport.play (false);
    }

    void showPanel()
    {
        panel = std::make_unique<AnalyzerComponent>();
        window = std::make_unique<juce::DocumentWindow> ("Analyzer", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (panel.get(), false);
        window->setBounds (600, 440, 1000, 560); // out of the corner where most test windows open
        window->setVisible (true);
        panel->updateGpuState();
    }

    // Takes the analysis lock itself, so a caller must not already hold it. Bin 0 (DC) is skipped,
    // but the result still counts from bin 0.
    int loudestBin()
    {
        const auto& analysis = panel->getAnalysis();
        const std::lock_guard<std::mutex> guard (analysis.lock);
        return (int) (std::max_element (analysis.spectrumDb.begin() + 1, analysis.spectrumDb.end()) - analysis.spectrumDb.begin());
    }

    std::unique_ptr<AnalyzerComponent> panel;
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F (AnalyzerPlaybackTest, PanelShowsAPlayingClipsSpectrumThroughOpenGL)
{
    showPanel();
    ASSERT_TRUE (runUntil ([this] { return panel->isGlAttached() && panel->getOpenGLContext().getRawContext() != nullptr; }, 20000))
        << "no OpenGL context on the canvas";

    auto renderer = std::make_shared<juce::String>();
    // The call does not block, so the result is polled for below. The lambda shares ownership of
    // the string, which therefore outlives an early return from the test.
    panel->getOpenGLContext().executeOnGLThread (
        [renderer] (juce::OpenGLContext&)
        {
            if (const auto* name = juce::gl::glGetString (juce::gl::GL_RENDERER))
                *renderer = juce::String (reinterpret_cast<const char*> (name));
        },
        false);
    ASSERT_TRUE (runUntil ([renderer] { return renderer->isNotEmpty(); }, 20000));
    std::cout << "OpenGL renderer: " << *renderer << std::endl;

    play();
    // With an fftSize of 4096 a bin is about 11.72 Hz wide, so 220 Hz falls at 18.8 and rounds to
    // bin 19; the check below accepts 18 to 20.
    const auto expectedBin = (int) std::lround (toneHz / (rate / AnalyzerAnalysis::fftSize));
    ASSERT_TRUE (runUntil ([&] { return panel->getAnalysis().wasLive() && std::abs (loudestBin() - expectedBin) <= 1; }, 20000))
        << "the analyzer never saw the clip's fundamental";
    // Let the smoothing settle and a few frames reach the screen.
    const auto settledAt = juce::Time::getMillisecondCounter() + 600;
    runUntil ([&] { return juce::Time::getMillisecondCounter() > settledAt; }, 2000);
    EXPECT_EQ (panel->gpuStatusLabel.getText(), "GPU GL");

    auto* peer = panel->getPeer();
    ASSERT_NE (peer, nullptr);
    // These coordinates index the grabbed window image directly, so one logical unit has to equal
    // one image pixel.
    const auto canvasInWindow = peer->getComponent().getLocalArea (&panel->getCanvas(), panel->getCanvas().getLocalBounds());
    const auto plot = canvasInWindow.withTrimmedLeft (40).withTrimmedRight (14).withTrimmedTop (14).withTrimmedBottom (24);
    const auto fundamentalX = plot.getX() + (int) std::lround (frequencyToNormalised (toneHz) * plot.getWidth());

    // The curve's bright line over the fundamental and its harmonics, drawn by the OpenGL frame. Other
    // test programs may share the display and cover the window for a moment (covered pixels read back
    // undefined), so the window is read again until the picture holds.
    int curvePixels = 0, curveAtFundamental = 0, tallestRun = 0;
    juce::Image shot;
    const auto picturePresent = [&]
    {
        window->toFront (false);
        const auto screen = grabWindowImage ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
        if (! screen.isValid())
            return false;
        shot = screen.getClippedImage (peer->getComponent().getLocalArea (panel.get(), panel->getLocalBounds()));
        // Each readable grab starts its counts afresh. An unreadable one returns earlier and
        // leaves the previous picture and counts in place.
        curvePixels = curveAtFundamental = 0;
        for (int y = plot.getY(); y < plot.getBottom(); ++y)
            for (int x = plot.getX(); x < plot.getRight(); ++x)
                if (isSpectrumCurvePixel (screen.getPixelAt (x, y)))
                {
                    ++curvePixels;
                    // Accepts seven columns around the fundamental, and only the top third of the
                    // plot, so a curve lying low there does not count.
                    if (std::abs (x - fundamentalX) <= 3 && y < plot.getY() + plot.getHeight() / 3)
                        ++curveAtFundamental;
                }
        tallestRun = tallestCurveRun (shot);
        return curvePixels > 300 && curveAtFundamental > 0 && tallestRun > 40;
    };
    const auto held = runUntil (picturePresent, 20000);
    // Saves the last readable grab whether or not the picture held. The expectations below repeat
    // the thresholds one by one to show which of them failed.
    keepSnapshot (shot, "TOLVAN_ANALYZER_SNAPSHOT");
    EXPECT_TRUE (held) << "the window could not be read or showed no spectrum";
    EXPECT_GT (curvePixels, 300) << "the spectrum curve on the screen";
    EXPECT_GT (curveAtFundamental, 0) << "the curve's peak at 220 Hz in the top third";
    EXPECT_GT (tallestRun, 40);
}
} // namespace
} // namespace tolvan::test
