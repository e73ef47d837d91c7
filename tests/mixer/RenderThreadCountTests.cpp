// Offline renders on several threads: the file is the same byte for byte whatever the thread count,
// and the same as the render on the caller's thread alone, over a project whose chains depend on one
// another in every way the plan orders (folder children, an output route, aux sends and returns, routed
// MIDI) with stateful plug-ins and automation on them.
#include "tests/audio_engine/GraphTestSupport.h"
#include "tests/audio_engine/RenderTestSupport.h"

#include "mixer/AnalogFilterPlugin.h"
#include "mixer/DoublePrecisionMixBusPlugin.h"

#include <gtest/gtest.h>

namespace audio_engine::test
{
namespace
{
class RenderThreadCountTest : public GraphTest
{
protected:
    juce::WavAudioFormat wav;

    void SetUp() override
    {
        auto& manager = engine->getPluginManager();
        manager.createBuiltInType<DoublePrecisionMixBusPlugin>();
        manager.createBuiltInType<AnalogFilterPlugin>();
    }

    template <typename Type>
    Type* append (Track& track, const juce::String& type)
    {
        return dynamic_cast<Type*> (appendPlugin (track, type));
    }

    static Signal noise (juce::int64 seed, float amplitude)
    {
        return [=] (int i, double) {
            juce::Random random (seed * 1000003 + i);
            return amplitude * (random.nextFloat() - 0.5f);
        };
    }

    void buildProject()
    {
        auto sine = writeSignal ("sine.wav", 3.0, GraphTest::sine (330.0, 0.3f));
        auto hiss = writeSignal ("noise.wav", 3.0, noise (7, 0.2f));

        // A folder of two tracks, one sending to bus 0 and bus 1, with a compressor on the folder.
        auto* folder = addFolder();
        auto* drums = addAudioTrack (folder);
        addWave (*drums, hiss, 0.0, 3.0);
        append<AuxSendPlugin> (*drums, "auxsend")->setBusNumber (0);
        auto* bass = addAudioTrack (folder, drums);
        addWave (*bass, sine, 0.1, 2.5, 0.2);
        append<Plugin> (*bass, "delay");
        auto* toBus1 = append<AuxSendPlugin> (*bass, "auxsend");
        toBus1->setBusNumber (1);
        toBus1->setGainDb (-3.0f);
        append<Plugin> (*folder, "compressor");

        // A track with the analog filter (automated cutoff) sending to bus 0, outputting into another.
        auto* lead = addAudioTrack (nullptr, folder);
        addWave (*lead, sine, 0.0, 3.0, 0.5);
        auto* filter = append<AnalogFilterPlugin> (*lead, AnalogFilterPlugin::xmlTypeName);
        filter->driveDb = 9.0f;
        filter->cutoffParam->getCurve().addPoint (0.0, 300.0f, 0.0f, nullptr);
        filter->cutoffParam->getCurve().addPoint (2.5, 6000.0f, 0.3f, nullptr);
        append<AuxSendPlugin> (*lead, "auxsend")->setBusNumber (0);
        append<Plugin> (*lead, "lowpass");
        append<AuxSendPlugin> (*lead, "auxsend")->setBusNumber (0);   // a second send to a bus fed before
        auto* group = addAudioTrack (nullptr, lead);
        append<Plugin> (*group, "chorus");
        lead->getOutput().setOutputToTrack (group);

        // MIDI routed from a track with a clip into an instrument on another, read before it in order.
        auto* synth = addAudioTrack (nullptr, group);
        auto* notes = addAudioTrack (nullptr, synth);
        auto clip = notes->insertMIDIClip ("notes", { 0.0, 3.0 });
        for (int i = 0; i < 10; ++i)
            clip->getSequence().addNote (48 + 3 * i, 0.5 * i, 0.4, 90, 0, nullptr);
        auto* owner = append<DoublePrecisionMixBusPlugin> (*notes, DoublePrecisionMixBusPlugin::xmlTypeName);
        ASSERT_GE (setMidiRouteOwner (*owner, notes->itemID), 0);
        auto* reader = append<DoublePrecisionMixBusPlugin> (*synth, DoublePrecisionMixBusPlugin::xmlTypeName);
        ASSERT_GE (setMidiRouteSource (*reader, notes->itemID), 0);
        reader->dependenciesChanged();
        append<Plugin> (*synth, "4osc");
        append<AuxSendPlugin> (*synth, "auxsend")->setBusNumber (1);

        // Two returns, the second also sending on to the first.
        auto* reverbReturn = addAudioTrack (nullptr, notes);
        append<AuxReturnPlugin> (*reverbReturn, "auxreturn")->setBusNumber (0);
        append<Plugin> (*reverbReturn, "reverb");
        auto* echoReturn = addAudioTrack (nullptr, reverbReturn);
        append<AuxReturnPlugin> (*echoReturn, "auxreturn")->setBusNumber (1);
        append<Plugin> (*echoReturn, "phaser");
        append<AuxSendPlugin> (*echoReturn, "auxsend")->setBusNumber (0);

        // Several plain tracks, so more chains than threads are ready at once.
        for (int i = 0; i < 6; ++i)
        {
            auto* plain = addAudioTrack();
            addWave (*plain, i % 2 == 0 ? hiss : sine, 0.05 * i, 2.0, 0.1 * i);
            volumeOf (*plain)->setVolumeDb (-2.0f * (float) i);
            append<Plugin> (*plain, i % 2 == 0 ? "4bandEq" : "lowpass");
        }

        auto* masterBus = dynamic_cast<DoublePrecisionMixBusPlugin*> (edit->getMasterPluginList().insertPlugin (
            edit->getPluginCache().createNewPlugin (DoublePrecisionMixBusPlugin::xmlTypeName), 0));
        masterBus->gainDb = 1.5f;
        edit->getMasterPluginList().insertPlugin (edit->getPluginCache().createNewPlugin ("level"), -1);
    }

    juce::File renderWith (int threads, int blockSize = 256)
    {
        Renderer::Parameters p (*edit);
        p.destFile = temp.file ("render_" + juce::String (threads) + "_" + juce::String (blockSize) + ".wav");
        p.audioFormat = &wav;
        p.bitDepth = 32;
        p.sampleRateForAudio = graphRate;
        p.blockSizeForAudio = blockSize;
        p.time = { 0.0, 3.0 };
        p.endAllowance = 0.5;
        p.renderThreads = threads;
        p.tracksToDo.setRange (0, edit->getAllTracks().size(), true);
        juce::String error;
        EXPECT_EQ (Renderer::renderToFile ("Thread count render", p, &error), p.destFile) << error;
        return p.destFile;
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        return data;
    }
};

TEST_F (RenderThreadCountTest, TheFileIsTheSameByteForByteWhateverTheThreadCount)
{
    buildProject();
    if (HasFatalFailure())
        return;

    for (int blockSize : { 256, 173 })
    {
        const auto alone = bytesOf (renderWith (1, blockSize));
        ASSERT_GT (alone.getSize(), (size_t) (3.5 * graphRate * 2 * sizeof (float)));

        for (int threads : { 2, 8, 0 })
            EXPECT_TRUE (bytesOf (renderWith (threads, blockSize)) == alone)
                << threads << " threads, blocks of " << blockSize << " differ from the render on one thread";
    }

    // Not vacuous: the render sounds, the routed MIDI plays the instrument among it.
    auto result = readBack (temp.file ("render_8_256.wav"));
    ASSERT_NE (result, nullptr);
    EXPECT_GT (result->samples.getRMSLevel (0, 0, result->samples.getNumSamples()), 0.01f);
    const auto withSynth = bytesOf (renderWith (1));
    for (auto* track : edit->getAllTracks())
        for (auto* plugin : track->getPluginList().getPlugins())
            if (plugin->getPluginType() == "4osc")
                plugin->setEnabled (false);
    EXPECT_FALSE (bytesOf (renderWith (1)) == withSynth) << "the instrument played by routed MIDI is silent";
}

TEST_F (RenderThreadCountTest, ACancelWhileTheNextBlockRunsAheadLeavesNothingBehind)
{
    buildProject();
    if (HasFatalFailure())
        return;
    const auto whole = bytesOf (renderWith (8));

    Renderer::Parameters p (*edit);
    p.destFile = temp.file ("cancelled").getChildFile ("mix.wav");
    p.audioFormat = &wav;
    p.bitDepth = 32;
    p.sampleRateForAudio = graphRate;
    p.blockSizeForAudio = 256;
    p.time = { 0.0, 3.0 };
    p.endAllowance = 0.5;
    p.renderThreads = 8;
    p.tracksToDo.setRange (0, edit->getAllTracks().size(), true);
    p.onProgress = [] (float) { return false; };   // after the first block, with the second one started
    juce::String error;
    EXPECT_EQ (Renderer::renderToFile ("Cancelled render", p, &error), juce::File());
    EXPECT_TRUE (allFilesIn (p.destFile.getParentDirectory()).isEmpty());

    EXPECT_TRUE (bytesOf (renderWith (8)) == whole) << "a render after a cancelled one differs";
}

TEST_F (RenderThreadCountTest, ThePlanRunsOnTheThreadsAskedForAndNeverMoreThanItHasTracks)
{
    buildProject();
    if (HasFatalFailure())
        return;

    RenderSession session;
    PlanOptions options;
    options.sampleRate = graphRate;
    options.offline = true;
    options.session = &session;
    for (auto [asked, expected] : { std::pair { 1, 1 }, { 2, 2 }, { 8, 8 }, { 64, edit->getAllTracks().size() } })
    {
        options.renderThreads = asked;
        EXPECT_EQ (PlanBuilder::build (*edit, options)->getNumThreads(), expected) << asked << " asked for";
    }

    options.renderThreads = 8;
    options.offline = false;
    options.session = nullptr;   // live plans use the edit's own instances
    EXPECT_EQ (PlanBuilder::build (*edit, options)->getNumThreads(), 1) << "live plans stay on the audio thread";
}
} // namespace
} // namespace audio_engine::test
