#include "DawEngineInputsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvan::test
{
namespace
{
using namespace audio_engine;

// Edits made while the Dummy device plays a low sine, judged by what the device wrote: the largest
// sample-to-sample step across the edit against the largest step of the undisturbed sine.
class DeclickPlaybackTest : public DawEngineInputsTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr double sineHz = 110.0;
    static constexpr float sineGain = 0.5f;   // -6 dBFS
    static constexpr double editTime = 0.3;
    static constexpr double captureSeconds = 0.6;

    DummyAudioIODevice* device = nullptr;
    AudioTrack* track = nullptr;
    Clip* clip = nullptr;
    int editSample = 0;

    void openDevice (DummyAudioIODevice::Pace pace, int blockSize)
    {
        auto config = manualConfig();
        config.pace = pace;
        config.sampleRate = rate;
        config.blockSize = blockSize;
        config.outputCaptureSamples = (int) (captureSeconds * rate);
        device = &reopenDummy (config);
    }

    void addSineTrack()
    {
        track = daw->addTrack ("Sine", nullptr, DawEngine::audio);
        ASSERT_NE (track, nullptr);
        clip = insertGeneratedClip (*track, temp.file ("media/Sine.wav"), rate, 2.0, [] (int, int i)
                                    { return sineGain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * sineHz * i / rate); });
        ASSERT_NE (clip, nullptr);
    }

    EditPlaybackContext& context() { return *daw->edit->getTransport().getCurrentPlaybackContext(); }

    void startPlayback()
    {
        auto& transport = daw->edit->getTransport();
        transport.ensureContextAllocated();
        context().rebuildPlanNow();
        transport.play (false);
    }

    juce::int64 blocksFor (double seconds) const
    {
        return (juce::int64) std::ceil (seconds * rate / device->getCurrentBufferSizeSamples());
    }

    // Manual pace runs blocks faster than real time; each waits for the streaming thread to have the
    // clip's audio ready, so a slow streamer cannot put a gap of silence into the sine. (The first
    // block takes the plan, which play made ready.)
    void processBlocksWhenStreamed (int numBlocks)
    {
        for (int i = 0; i < numBlocks; ++i)
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;
            const auto* plan = context().getCurrentPlanForTesting();
            while (plan != nullptr && ! plan->isReadyFor (context().getPosition())
                   && juce::Time::getMillisecondCounterHiRes() < deadline)
                juce::Thread::sleep (1);
            device->processBlocks (1);
        }
    }

    // Real-time pace: plays to the edit time, makes the edit on this (the message) thread while the
    // device thread keeps running, then plays until the capture is full.
    void playAndEditInRealTime (const std::function<void()>& makeEdit)
    {
        startPlayback();
        ASSERT_TRUE (runUntil ([&] { return device->getNumBlocksProcessed() >= blocksFor (editTime); }));
        editSample = (int) juce::jmin ((juce::int64) device->getNumCapturedSamples(),
                                       device->getNumBlocksProcessed() * device->getCurrentBufferSizeSamples());
        makeEdit();
        ASSERT_TRUE (runUntil ([&] { return device->getNumCapturedSamples() >= device->getCapturedOutput().getNumSamples(); }));
        daw->edit->getTransport().stop (false, false);
    }

    // The largest step of output 1 in [from, to).
    float largestStep (int from, int to) const
    {
        const auto& out = device->getCapturedOutput();
        float largest = 0.0f;
        for (int i = juce::jmax (1, from); i < juce::jmin (to, device->getNumCapturedSamples()); ++i)
            largest = juce::jmax (largest, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
        return largest;
    }

    float peak (int from, int to) const
    {
        to = juce::jmin (to, device->getNumCapturedSamples());
        return device->getCapturedOutput().getMagnitude (0, from, to - from);
    }

    // The undisturbed sine, after the play start settled and before the edit.
    float sineStep() const { return largestStep ((int) (0.1 * rate), editSample - 2 * device->getCurrentBufferSizeSamples()); }
    float stepAcrossTheEdit() const { return largestStep (editSample - device->getCurrentBufferSizeSamples(), device->getNumCapturedSamples()); }
    float peakBeforeTheEdit() const { return peak ((int) (0.1 * rate), editSample); }
    float peakOfTheTail() const { return peak (device->getNumCapturedSamples() - (int) (0.1 * rate), device->getNumCapturedSamples()); }

    static constexpr float stepTolerance = 1.05f;
};

class DeclickedRemovalTest : public DeclickPlaybackTest, public ::testing::WithParamInterface<std::tuple<const char*, int>>
{
};

// Cut, delete and the editors' de-clicked edits fade the track out before the clip's audio leaves the graph and fade back in only
// after the graph without it plays, whichever device block the rebuilt graph arrives in; 1024-sample
// blocks are longer than the de-click's own hold.
TEST_P (DeclickedRemovalTest, LeavesNoStepLargerThanTheSinesOwn)
{
    const juce::String operation = std::get<0> (GetParam());
    openDevice (DummyAudioIODevice::Pace::realTime, std::get<1> (GetParam()));
    addSineTrack();

    playAndEditInRealTime ([&]
    {
        if (operation == "cut")
            ASSERT_TRUE (daw->cutClip (*clip));
        else if (operation == "delete")
            ASSERT_TRUE (daw->deleteClip (*clip));
        else
            daw->performDeclickedEdit (track, [&] { clip->removeFromParent(); });
        EXPECT_TRUE (track->getClips().isEmpty());   // the edit is made before the call returns
    });

    ASSERT_GT (peakBeforeTheEdit(), 0.25f);   // the device really played the sine
    EXPECT_LT (peakOfTheTail(), 1.0e-4f);     // and the edit really silenced it
    EXPECT_LE (stepAcrossTheEdit(), sineStep() * stepTolerance) << "sine's own step " << sineStep();
}

INSTANTIATE_TEST_SUITE_P (CutAndDelete, DeclickedRemovalTest,
                          ::testing::Combine (::testing::Values ("cut", "delete", "editor"), ::testing::Values (256, 1024)),
                          [] (const auto& info)
                          { return juce::String (std::get<0> (info.param)).toStdString() + "_" + std::to_string (std::get<1> (info.param)); });

// A split arms nothing: both parts go on sounding, so the graph change must be seamless by itself,
// also when the right part moves to a new track with a chain of its own.
TEST_F (DeclickPlaybackTest, SplitWhilePlayingKeepsTheSineContinuous)
{
    for (const bool toNewTrack : { false, true })
    {
        SCOPED_TRACE (toNewTrack ? "right part on a new track" : "same track");
        openDevice (DummyAudioIODevice::Pace::realTime, 256);
        if (toNewTrack)
            daw->newProject (true), removeStartupAuxReturns();
        addSineTrack();
        daw->edit->getTransport().setPosition (0.0);

        // The split point lies ahead of the play head, so the right part's start is heard too.
        playAndEditInRealTime ([&] { ASSERT_NE (daw->splitClip (*clip, editTime + 0.1, toNewTrack), nullptr); });

        ASSERT_GT (peakBeforeTheEdit(), 0.25f);
        EXPECT_NEAR (peakOfTheTail(), peakBeforeTheEdit(), 0.01f);
        EXPECT_LE (stepAcrossTheEdit(), sineStep() * stepTolerance) << "sine's own step " << sineStep();
    }
}

// Moving a clip under the play head (snap) or changing its pitch jumps within the audio: both fade
// the track out and back in around the jump, so the jump itself is never heard as a step.
TEST_F (DeclickPlaybackTest, SnapAndPitchChangesWhilePlayingAreDeclicked)
{
    for (const juce::String operation : { "snap", "pitch" })
    {
        SCOPED_TRACE (operation);
        openDevice (DummyAudioIODevice::Pace::realTime, 512);
        daw->newProject (true), removeStartupAuxReturns();
        addSineTrack();
        auto* audio = dynamic_cast<AudioClipBase*> (clip);
        ASSERT_NE (audio, nullptr);
        if (operation == "snap")
            clip->setPosition ({ { 0.0123, 2.0123 }, 0.0 }); // 13.5 ms off the grid: a quarter period of 110 Hz

        playAndEditInRealTime ([&]
        {
            if (operation == "snap")
                EXPECT_TRUE (daw->snapClipStartToGrid (*clip, 1.0));
            else
                EXPECT_TRUE (daw->setClipPitchSemitones (*audio, 7.0, nullptr));
        });

        ASSERT_GT (peakBeforeTheEdit(), 0.25f);
        EXPECT_GT (peakOfTheTail(), 0.25f); // the clip goes on sounding
        // A fifth up steps up to 1.5 times more per sample by itself.
        const auto allowed = sineStep() * stepTolerance * (operation == "pitch" ? 1.5f : 1.0f);
        EXPECT_LE (stepAcrossTheEdit(), allowed) << "sine's own step " << sineStep();
    }
}

// The fault the de-click guards, shown on the same graph without mix buses (nothing to arm): the
// rebuilt graph lands at a block start and the sine stops there. Manual pace puts that start at a
// known sample: 240 blocks of 64 = 15360 samples = 35.2 periods of 110 Hz, near a crest, so the
// step is about 0.475, some 65 times the sine's own 0.0072.
TEST_F (DeclickPlaybackTest, WithoutTheDeclickTheCutStepsByTheSinesValue)
{
    openDevice (DummyAudioIODevice::Pace::manual, 64);
    addSineTrack();
    const auto plugins = track->getPluginList().getPlugins();   // a copy: removal changes the list
    for (auto* plugin : plugins)
        if (dynamic_cast<DoublePrecisionMixBusPlugin*> (plugin) != nullptr)
            track->getPluginList().removePlugin (*plugin);
    while (auto* master = daw->getMasterMixBusPlugin())
        daw->edit->getMasterPluginList().removePlugin (*master);

    startPlayback();
    processBlocksWhenStreamed (240);
    editSample = device->getNumCapturedSamples();
    ASSERT_TRUE (daw->cutClip (*clip));
    context().rebuildPlanNow();
    device->processBlocks ((int) blocksFor (0.1));

    const auto expected = std::abs (device->getCapturedOutput().getSample (0, editSample - 1));
    ASSERT_GT (peakBeforeTheEdit(), 0.25f);
    EXPECT_GT (expected, 0.4f);
    EXPECT_NEAR (stepAcrossTheEdit(), expected, 0.01f);
    EXPECT_GT (stepAcrossTheEdit(), 20.0f * sineStep());
    EXPECT_LT (peakOfTheTail(), 1.0e-4f);
}
} // namespace
} // namespace tolvan::test
