/*
 * Puts a live mix bus on a track and on the master, renders the edit to a file, and checks that
 * state outside the render has not moved. A second render with both buses disabled gives the
 * reference for comparing samples. The plug-in type has to be registered before either bus can be
 * created by name, which the fixture does ahead of the test body.
 */
#include "tests/audio_engine/GraphTestSupport.h"
#include "tests/audio_engine/RenderTestSupport.h"

#include "mixer/DoublePrecisionMixBusPlugin.h"
#include "mixer/MasterTap.h"

#include <gtest/gtest.h>

namespace audio_engine::test
{
namespace
{
// Renders through the program's mix bus: private instances never reach the process-wide master tap
// or the live master loudness.
class RendererMixBusTest : public GraphTest
{
protected:
    void SetUp() override { engine->getPluginManager().createBuiltInType<DoublePrecisionMixBusPlugin>(); }

    DoublePrecisionMixBusPlugin* insertMixBus (PluginList& list, int index)
    {
        auto plugin = edit->getPluginCache().createNewPlugin (DoublePrecisionMixBusPlugin::xmlTypeName);
        return dynamic_cast<DoublePrecisionMixBusPlugin*> (list.insertPlugin (plugin, index));
    }

    // The format object is a local that the parameters only point to, so it has to outlive the
    // render call. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<ReadBack> renderEdit (const juce::String& name)
    {
        juce::WavAudioFormat wav;
        Renderer::Parameters p (*edit);
        p.destFile = temp.file (name);
        p.audioFormat = &wav;
        p.bitDepth = 32;
        p.sampleRateForAudio = graphRate;
        p.time = { 0.0, 1.0 };
        p.tracksToDo.setRange (0, edit->getAllTracks().size(), true);
        juce::String error;
        EXPECT_EQ (Renderer::renderToFile ("Mix bus render", p, &error), p.destFile) << error;
        return readBack (p.destFile);
    }
};

TEST_F (RendererMixBusTest, ARenderLeavesTheMasterTapAndLiveLoudnessAlone)
{
    auto* track = addAudioTrack();
    addWave (*track, writeSignal ("sine.wav", 2.0, sine (440.0)), 0.0, 2.0);
    auto* trackBus = insertMixBus (track->getPluginList(), 0);
    auto* masterBus = insertMixBus (edit->getMasterPluginList(), 0);
    ASSERT_NE (trackBus, nullptr);
    ASSERT_NE (masterBus, nullptr);
    masterBus->setMasterBus (true);

    // The tap is shared by the whole process and may already hold frames, so the test compares
    // against this count and not against zero.
    const auto tapFrames = masterTap().getFramesWritten();
    auto withBuses = renderEdit ("buses.wav");
    ASSERT_NE (withBuses, nullptr);
    EXPECT_GT (withBuses->samples.getMagnitude (0, 0, withBuses->samples.getNumSamples()), 0.4f);

    EXPECT_EQ (masterTap().getFramesWritten(), tapFrames);
    EXPECT_EQ (masterBus->getIntegratedLufs(), -100.0f);
    // The live instances were not even initialised, so the sound in the file came through other
    // instances.
    EXPECT_FALSE (masterBus->isInitialised());
    EXPECT_FALSE (trackBus->isInitialised());
    EXPECT_TRUE (masterBus->isMasterBus());

    // At 0 dB the buses are bit-transparent.
    trackBus->setEnabled (false);
    masterBus->setEnabled (false);
    auto without = renderEdit ("plain.wav");
    ASSERT_NE (without, nullptr);
    // The difference must be exactly zero, with no tolerance, on both channels.
    EXPECT_EQ (maxDifference (withBuses->samples, without->samples, 0), 0.0f);
    EXPECT_EQ (maxDifference (withBuses->samples, without->samples, 1), 0.0f);
}
} // namespace
} // namespace audio_engine::test
