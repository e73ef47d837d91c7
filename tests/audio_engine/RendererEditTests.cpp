/*
 * Renders edits to files through Renderer::renderToFile and checks the audio, the errors, the
 * memory used and the effect on the edit itself. Tests build tracks around one 2 s sine file, take
 * a ready parameter set, change what they are about, render, and read the file back as float
 * samples. Expected values come from the plan renderer of the graph tests or from simple level
 * arithmetic. A second fixture adds a device that the test steps by hand, so that playback and a
 * render share one edit.
 */
#include "GraphTestSupport.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace audio_engine::test
{
namespace
{
class RendererEditTest : public GraphTest
{
protected:
    juce::WavAudioFormat wav;
    juce::File sineFile;

    void SetUp() override { sineFile = writeSignal ("sine.wav", 2.0, sine (1000.0)); }

    // Start and end are in seconds. The track bits are set from the tracks the edit holds at the
    // time of the call, so tracks have to be added first. 32-bit WAV holds floats, which lets
    // tests compare samples without rounding.
    Renderer::Parameters parametersFor (const juce::String& name, double start, double end)
    {
        Renderer::Parameters p (*edit);
        p.destFile = temp.file ("renders").getChildFile (name);
        p.audioFormat = &wav;
        p.bitDepth = 32;
        p.sampleRateForAudio = graphRate;
        p.time = { start, end };
        for (int i = 0; i < edit->getAllTracks().size(); ++i)
            p.tracksToDo.setBit (i);
        return p;
    }

    // A failed render returns an empty juce::File, so comparing with the destination catches it
    // and prints the error. Reading goes ahead even then, which is why callers check the result
    // for null.
    std::unique_ptr<ReadBack> renderEdit (const Renderer::Parameters& p)
    {
        juce::String error;
        const auto file = Renderer::renderToFile ("Test render", p, &error);
        EXPECT_EQ (file, p.destFile) << error;
        return readBack (p.destFile);
    }
};

TEST_F (RendererEditTest, TheFileHoldsWhatTheOfflinePlanRenders)
{
    auto* track = addAudioTrack();
    addWave (*track, sineFile, 0.0, 2.0);
    volumeOf (*track)->setVolumeDb (-6.0f);

    auto result = renderEdit (parametersFor ("mix.wav", 0.25, 0.75));
    ASSERT_NE (result, nullptr);
    ASSERT_EQ (result->samples.getNumSamples(), 24000);

    // The same range straight from a plan (blocks of another size: the result must not depend on it).
    auto expected = render (0.25, 0.5);
    // No tolerance at all: the float file adds no rounding, and another block size may not change
    // a sample. The magnitude check below keeps two silent buffers from passing.
    EXPECT_EQ (maxDifference (result->samples, expected, 0), 0.0f);
    EXPECT_EQ (maxDifference (result->samples, expected, 1), 0.0f);
    EXPECT_GT (result->samples.getMagnitude (0, 0, 24000), 0.2f);
}

TEST_F (RendererEditTest, EndAllowanceSilencesClipsAfterTheRangeEnd)
{
    auto* track = addAudioTrack();
    addWave (*track, sineFile, 0.0, 2.0);
    auto p = parametersFor ("tail.wav", 0.0, 0.5);
    // The range gives 24000 frames and the allowance 12000, so 36000 in all. The clip itself runs
    // to 2 s, so silence past frame 24000 shows that clips stop at the range end.
    p.endAllowance = 0.25;
    auto result = renderEdit (p);
    ASSERT_NE (result, nullptr);
    ASSERT_EQ (result->samples.getNumSamples(), 36000);
    EXPECT_GT (result->samples.getMagnitude (0, 23000, 1000), 0.2f);
    EXPECT_EQ (result->samples.getMagnitude (24100, 36000 - 24100), 0.0f);
}

TEST_F (RendererEditTest, MasterPluginsAndTrackSet)
{
    auto* a = addAudioTrack();
    addWave (*a, sineFile, 0.0, 2.0);
    auto* b = addAudioTrack();
    addWave (*b, sineFile, 0.0, 2.0);
    // At -100 dB this track adds about 0.5 * 0.00001 = 0.000005, so the mix has the level of the
    // first track while a render of this track alone is close to silence.
    volumeOf (*b)->setVolumeDb (-100.0f);
    edit->getMasterVolumePlugin()->setVolumeDb (-6.0f);

    auto through = parametersFor ("through.wav", 0.0, 0.25);
    auto skipped = parametersFor ("skipped.wav", 0.0, 0.25);
    skipped.useMasterPlugins = false;
    auto onlyB = parametersFor ("onlyB.wav", 0.0, 0.25);
    onlyB.tracksToDo.clear();
    onlyB.tracksToDo.setBit (edit->getAllTracks().indexOf (b));

    const auto level = [this] (const Renderer::Parameters& p) {
        auto result = renderEdit (p);
        return result == nullptr ? -1.0f : result->samples.getMagnitude (0, 0, result->samples.getNumSamples());
    };
    const float full = level (skipped);
    EXPECT_NEAR (full, 0.5f, 0.01f);
    EXPECT_NEAR (level (through), full * juce::Decibels::decibelsToGain (-6.0f), 1.0e-4f);
    EXPECT_LT (level (onlyB), 1.0e-4f);
}

TEST_F (RendererEditTest, AnEmptyTrackSetOrMissingEditFails)
{
    auto* track = addAudioTrack();
    addWave (*track, sineFile, 0.0, 2.0);

    auto p = parametersFor ("none.wav", 0.0, 0.5);
    p.tracksToDo.clear();
    juce::String error;
    EXPECT_EQ (Renderer::renderToFile ("Empty", p, &error), juce::File());
    EXPECT_TRUE (error.startsWith ("Empty: ")) << error;
    EXPECT_FALSE (p.destFile.exists());

    auto noEdit = parametersFor ("noedit.wav", 0.0, 0.5);
    // The track bits stay set, so this refusal comes from the missing edit and not from an empty
    // track set.
    noEdit.edit = nullptr;
    EXPECT_EQ (Renderer::renderToFile ("No edit", noEdit, &error), juce::File());
    EXPECT_FALSE (noEdit.destFile.exists());
}

// Nothing here allocates a playback context. Had the render run the edit's own plugins, they would
// now be initialised and the meter's client would have seen the sine.
TEST_F (RendererEditTest, ARenderUsesItsOwnInstances)
{
    auto* track = addAudioTrack();
    addWave (*track, sineFile, 0.0, 2.0);
    auto* meter = dynamic_cast<LevelMeterPlugin*> (appendPlugin (*track, LevelMeterPlugin::xmlTypeName));
    ASSERT_NE (meter, nullptr);
    LevelMeasurer::Client client;
    meter->getLevelMeasurer().addClient (client);

    ASSERT_NE (renderEdit (parametersFor ("own.wav", 0.0, 0.5)), nullptr);

    EXPECT_FALSE (meter->isInitialised());
    EXPECT_FALSE (volumeOf (*track)->isInitialised());
    EXPECT_EQ (client.getAndClearPeak (0).dB, LevelMeasurer::silenceDb);
    meter->getLevelMeasurer().removeClient (client);
}

// Resident memory figures of this process from /proc/self/status, in bytes; -1 when missing.
juce::int64 statusFigure (const juce::String& key)
{
    // For a line like "VmRSS: 2048 kB" the text after the colon is trimmed and the integer parse
    // stops at the unit, giving 2048 * 1024 = 2097152 bytes.
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (auto& line : lines)
        if (line.startsWith (key + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return -1;
}

// How far the peak resident memory rises above the current one while `work` runs (the peak is reset
// through /proc/self/clear_refs); -1 when the system offers no way to reset it.
juce::int64 peakGrowthDuring (const std::function<void()>& work)
{
    // A kernel control, not a file: written in place.
    std::ofstream control ("/proc/self/clear_refs");
    // The flush makes the write happen now, so a refusal shows in the stream state and the peak is
    // reset before the first figure is read.
    if (! (control << "5" << std::flush))
        return -1;
    const auto before = statusFigure ("VmRSS");
    // Just after a reset the peak sits at the current size, give or take a little drift between
    // the readings. A larger gap means an old peak survived and would hide the growth.
    if (before < 0 || statusFigure ("VmHWM") > before + 256 * 1024)
        return -1;   // the reset did not take
    work();
    return statusFigure ("VmHWM") - before;
}

TEST_F (RendererEditTest, MemoryDoesNotGrowWithTheLengthOfTheRender)
{
    // Four looping tracks, a send and a return, rendered on four threads, straight to the file and in
    // two passes (normalised): a 120 s render would hold 46 MB if its audio were kept in memory.
    auto* returnTrack = addAudioTrack();
    dynamic_cast<AuxReturnPlugin*> (appendPlugin (*returnTrack, "auxreturn"))->setBusNumber (0);
    for (int i = 0; i < 3; ++i)
    {
        auto* track = addAudioTrack();
        auto* clip = addWave (*track, sineFile, 0.0, 120.0);
        clip->setLoopRange ({ 0.0, 2.0 });
        dynamic_cast<AuxSendPlugin*> (appendPlugin (*track, "auxsend"))->setBusNumber (0);
    }

    for (auto normalise : { Renderer::NormaliseMode::none, Renderer::NormaliseMode::peak })
    {
        auto growthFor = [&] (double seconds) {
            auto p = parametersFor ("long.wav", 0.0, seconds);
            p.renderThreads = 4;
            p.bitDepth = 16;
            p.normaliseMode = normalise;
            p.normaliseTarget = -1.0;
            juce::String error;
            return peakGrowthDuring ([&] { EXPECT_EQ (Renderer::renderToFile ("Long render", p, &error), p.destFile) << error; });
        };
        growthFor (5.0);   // first-use costs (code pages, allocator pools) out of the way
        // Audio kept in memory would cost 120 * 48000 * 2 * 4 bytes = 46 MB against 3.8 MB for 10
        // s. Costs that do not depend on length appear in both figures and cancel out.
        const auto shortRender = growthFor (10.0);
        const auto longRender = growthFor (120.0);
        if (shortRender < 0 || longRender < 0)
            GTEST_SKIP() << "the peak resident memory cannot be reset here";
        EXPECT_LT (longRender - shortRender, 8 * 1024 * 1024)
            << "short " << shortRender << " bytes, long " << longRender << " bytes, normalise " << (int) normalise;
    }
}

// The live side keeps running through a render and is not disturbed by it.
class RendererWhileLiveTest : public RendererEditTest
{
protected:
    RendererWhileLiveTest()
    {
        DummyAudioIODevice::Config config;
        config.sampleRate = graphRate;
        config.blockSize = 256;
        // The device moves only when the test calls processBlocks, so the live position is known
        // to the frame.
        config.pace = DummyAudioIODevice::Pace::manual;
        config.outputCaptureSamples = (int) graphRate;
        tolvan::test::ScopedEnvironment forceDummy;
        forceDummy.set ("TOLVAN_AUDIO", "dummy");
        devices = std::make_unique<DeviceManager> (*engine, config);
        devices->initialise();
    }

    ~RendererWhileLiveTest() override
    {
        // The playback context goes first, while the device manager it plays through still exists.
        edit->getTransport().freePlaybackContext();
        devices.reset();
    }

    std::unique_ptr<DeviceManager> devices;
};

TEST_F (RendererWhileLiveTest, LiveMetersAndOutputAreUntouched)
{
    auto* track = addAudioTrack();
    addWave (*track, sineFile, 3.0, 2.0);   // the live position (0 s) plays silence
    auto* meter = dynamic_cast<LevelMeterPlugin*> (appendPlugin (*track, LevelMeterPlugin::xmlTypeName));
    ASSERT_NE (meter, nullptr);

    auto& transport = edit->getTransport();
    transport.ensureContextAllocated();
    transport.getCurrentPlaybackContext()->rebuildPlanNow();
    transport.play (false);
    auto& device = *devices->getDummyDevice();
    // Four blocks of 256 are 1024 frames, about 21 ms. Even with the four played after the render,
    // the live position stays far from the clip at 3 s.
    device.processBlocks (4);
    ASSERT_TRUE (meter->isInitialised());

    LevelMeasurer::Client client;
    meter->getLevelMeasurer().addClient (client);

    // Loud render at another rate while the device plays on.
    auto p = parametersFor ("live.wav", 3.0, 3.5);
    p.sampleRateForAudio = 44100.0;
    auto result = renderEdit (p);
    ASSERT_NE (result, nullptr);
    EXPECT_GT (result->samples.getMagnitude (0, 0, result->samples.getNumSamples()), 0.2f);

    // Reading clears the peak, so this figure covers the render and the next one only the four
    // blocks played after it.
    EXPECT_EQ (client.getAndClearPeak (0).dB, LevelMeasurer::silenceDb);
    device.processBlocks (4);
    EXPECT_EQ (client.getAndClearPeak (0).dB, LevelMeasurer::silenceDb);
    EXPECT_EQ (device.getCapturedOutput().getMagnitude (0, device.getNumCapturedSamples()), 0.0f);
    EXPECT_TRUE (meter->isInitialised());
    EXPECT_TRUE (transport.isPlaying());
    meter->getLevelMeasurer().removeClient (client);
}
} // namespace
} // namespace audio_engine::test
