#include "tests/support/AllocationHook.h"
#include "GraphTestSupport.h"
#include "LatencyTestSupport.h"
#include "RenderTestSupport.h"
#include "audio_engine/plugins/stock/PitchShiftPlugin.h"

#include <gtest/gtest.h>

namespace audio_engine::test
{
namespace
{
constexpr int liveBlock = 256;
constexpr double clickTime = 0.5;

// Two tracks play the same clip, one panned hard left and one hard right. The clip's right channel is
// its negated left (GraphTest::writeSignal), so the master's left plus right is silence exactly when
// both tracks arrive aligned, and its left is the clip (times a gain) from the first sample of a render.
template <typename Base>
class LatencyFixture : public Base
{
public:
    using Base::Base;

    struct Layout
    {
        const char* name;
        // Builds the tracks around the two clip tracks (left, right); returns the plug-in with latency.
        std::function<TestDelayPlugin* (LatencyFixture&, AudioTrack& left, AudioTrack& right)> build;
        float leftGain;   // the master's left channel over the clip
    };

    void SetUp() override
    {
        this->engine->getPluginManager().template createBuiltInType<TestDelayPlugin>();
        tonesFile = this->writeSignal ("tones.wav", 3.0, [] (int i, double rate) {
            return 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate)
                 + 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 1237.0 * i / rate);
        });
        clickFile = this->writeSignal ("click.wav", 1.0, [] (int i, double rate) {
            const auto k = i - (int) (clickTime * rate);
            return k >= 0 && k < 48 ? 0.8f * std::exp (-k / 8.0f) * (k % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
        });
    }

    void freshEdit()
    {
        this->edit->getTransport().freePlaybackContext();
        this->edit = createEmptyEdit (*this->engine, this->editFile());
    }

    AudioTrack* clipTrack (const juce::File& file, float pan, Track* parent = nullptr)
    {
        auto* track = this->addAudioTrack (parent, lastTrack());
        this->addWave (*track, file, 0.0, 3.0);
        this->volumeOf (*track)->setPan (pan);
        return track;
    }

    Track* lastTrack() const { return this->edit->getAllTracks().getLast(); }

    TestDelayPlugin* delayOn (Track& track, int samples, int index = -1)
    {
        auto plugin = this->edit->getPluginCache().createNewPlugin (TestDelayPlugin::xmlTypeName);
        auto* delay = dynamic_cast<TestDelayPlugin*> (track.getPluginList().insertPlugin (plugin, index));
        delay->setDelay (samples);
        return delay;
    }

    void sendOn (Track& track, int bus)
    {
        auto* send = dynamic_cast<AuxSendPlugin*> (this->appendPlugin (track, "auxsend"));
        send->setBusNumber (bus);
        send->setGainDb (0.0f);
        send->setEnabled (true);
    }

    AudioTrack* returnTrack (int bus)
    {
        auto* track = this->addAudioTrack (nullptr, lastTrack());
        dynamic_cast<AuxReturnPlugin*> (this->appendPlugin (*track, "auxreturn"))->setBusNumber (bus);
        return track;
    }

    FolderTrack* folderHolding (Track& child)
    {
        auto* folder = this->addFolder (nullptr, lastTrack());
        EXPECT_TRUE (this->edit->moveTrack (child, { folder, nullptr }));
        return folder;
    }

    static std::vector<Layout> layouts()
    {
        return {
            { "delay on a track", [] (LatencyFixture& t, AudioTrack& left, AudioTrack&) { return t.delayOn (left, 1000); }, 1.0f },
            { "delay before a send; both tracks send to a return",
              [] (LatencyFixture& t, AudioTrack& left, AudioTrack& right) {
                  auto* delay = t.delayOn (left, 777, 0);
                  t.sendOn (left, 0);
                  t.sendOn (right, 0);
                  t.returnTrack (0);
                  return delay;
              },
              2.0f },
            { "delay after the return",
              [] (LatencyFixture& t, AudioTrack& left, AudioTrack& right) {
                  t.sendOn (left, 1);
                  t.sendOn (right, 1);
                  return t.delayOn (*t.returnTrack (1), 1500);
              },
              2.0f },
            { "delay on a child of a folder",
              [] (LatencyFixture& t, AudioTrack& left, AudioTrack&) {
                  t.folderHolding (left);
                  return t.delayOn (left, 2048);
              },
              1.0f },
            { "delay on the folder itself",
              [] (LatencyFixture& t, AudioTrack& left, AudioTrack&) { return t.delayOn (*t.folderHolding (left), 333); },
              1.0f },
        };
    }

    TestDelayPlugin* buildLayout (const Layout& layout)
    {
        auto* left = clipTrack (tonesFile, -1.0f);
        auto* right = clipTrack (tonesFile, 1.0f);
        return layout.build (*this, *left, *right);
    }

    static juce::AudioBuffer<float> readAll (const juce::File& file)
    {
        auto read = readBack (file);
        return read != nullptr ? read->samples : juce::AudioBuffer<float>();
    }

    // Renders [0, seconds) through the renderer into a float WAV and reads it back.
    juce::AudioBuffer<float> renderToFile (double seconds, int blockSize = 512, int threads = 1)
    {
        Renderer::Parameters params (*this->edit);
        params.destFile = this->temp.file ("render.wav");
        juce::WavAudioFormat format;
        params.audioFormat = &format;
        params.bitDepth = 32;
        params.sampleRateForAudio = graphRate;
        params.blockSizeForAudio = blockSize;
        params.renderThreads = threads;
        params.time = { 0.0, seconds };
        params.tracksToDo.setRange (0, this->edit->getAllTracks().size(), true);
        juce::String error;
        auto file = Renderer::renderToFile ("test", params, &error);
        EXPECT_NE (file, juce::File()) << error;
        return readAll (file);
    }

    struct Null
    {
        float sum = 0.0f;         // the largest |left + right|
        float leftError = 0.0f;   // the largest |left - gain x clip|, the clip `lag` samples later
    };

    Null measureNull (const juce::AudioBuffer<float>& out, float gain, int from, int to, int lag = 0) const
    {
        const auto reference = readAll (tonesFile);
        Null result;
        for (int i = from; i < juce::jmin (to, out.getNumSamples()); ++i)
        {
            result.sum = juce::jmax (result.sum, std::abs (out.getSample (0, i) + out.getSample (1, i)));
            const auto expected = i - lag >= 0 ? gain * reference.getSample (0, i - lag) : 0.0f;
            result.leftError = juce::jmax (result.leftError, std::abs (out.getSample (0, i) - expected));
        }
        return result;
    }

    // The first sample of a channel above a tenth of the click's peak.
    static int onset (const juce::AudioBuffer<float>& out, int channel, int from = 0)
    {
        for (int i = from; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (channel, i)) > 0.08f)
                return i;
        return -1;
    }

    // A click on two tracks, the left one through the pitch shifter.
    PitchShiftPlugin* clickThroughPitchShifter (float semitones)
    {
        auto* shifted = clipTrack (clickFile, -1.0f);
        clipTrack (clickFile, 1.0f);
        auto* shifter = dynamic_cast<PitchShiftPlugin*> (this->appendPlugin (*shifted, "pitchShifter"));
        shifter->setParameterValue ("semitones", semitones);
        return shifter;
    }

    juce::File tonesFile, clickFile;
};

using LatencyTest = LatencyFixture<GraphTest>;

class LiveLatencyTest : public LatencyFixture<ManualDeviceTest>
{
protected:
    LiveLatencyTest() : LatencyFixture (liveBlock, 10.0) {}

    EditPlaybackContext& startPlaying()
    {
        transport().ensureContextAllocated();
        auto& context = *transport().getCurrentPlaybackContext();
        context.rebuildPlanNow();
        transport().play (false);
        return context;
    }

    // The captured output from `from`, as one buffer.
    juce::AudioBuffer<float> captured (int from = 0)
    {
        auto& all = device().getCapturedOutput();
        const auto n = device().getNumCapturedSamples() - from;
        juce::AudioBuffer<float> out (2, juce::jmax (0, n));
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, 0, all, ch, from, n);
        return out;
    }

    int blocksFor (double seconds) const { return (int) std::ceil (seconds * graphRate / liveBlock); }
};
} // namespace

TEST_F (LatencyTest, EveryPathArrivesAlignedAtTheMasterAndRendersStartAtTheRangeStart)
{
    for (const auto& layout : layouts())
        for (const int blockSize : { 64, 512 })
        {
            freshEdit();
            auto* delay = buildLayout (layout);
            const auto out = renderToFile (1.0, blockSize);
            ASSERT_EQ (out.getNumSamples(), (int) graphRate) << layout.name;
            const auto null = measureNull (out, layout.leftGain, 0, out.getNumSamples());
            EXPECT_LT (null.sum, 1.0e-6f) << layout.name << ", blocks of " << blockSize;
            EXPECT_LT (null.leftError, 1.0e-5f) << layout.name << ", blocks of " << blockSize;

            // The delays run inside each chain's own work, so a pooled render gives the same file.
            const auto pooled = renderToFile (1.0, blockSize, 4);
            EXPECT_EQ (maxDifference (out, pooled, 0), 0.0f) << layout.name;
            EXPECT_EQ (maxDifference (out, pooled, 1), 0.0f) << layout.name;

            // The plan itself lags by the latency and differs from the clip by nothing but that silence.
            PlanOptions options;
            options.blockSize = blockSize;
            const auto planned = render (0.0, 0.5, options);
            const auto latency = delay->getLatencySamples();
            EXPECT_EQ (measureNull (planned, layout.leftGain, 0, planned.getNumSamples(), latency).leftError, 0.0f) << layout.name;
            EXPECT_EQ (planned.getMagnitude (0, latency), 0.0f) << layout.name;
        }
}

TEST_F (LatencyTest, WithoutLatencyNothingIsDelayed)
{
    clipTrack (tonesFile, -1.0f);
    clipTrack (tonesFile, 1.0f);
    RenderSession session;
    PlanOptions options;
    options.offline = true;
    options.session = &session;
    options.sampleRate = graphRate;
    EXPECT_EQ (PlanBuilder::build (*edit, options)->getLatencySamples(), 0);
    const auto out = render (0.0, 0.25);
    EXPECT_EQ (measureNull (out, 1.0f, 0, out.getNumSamples()).leftError, 0.0f);
}

TEST_F (LatencyTest, BypassTogglingNeverShiftsTheTrack)
{
    buildLayout (layouts()[0]);
    RenderSession session;
    PlanOptions options;
    options.offline = true;
    options.session = &session;
    options.sampleRate = graphRate;
    options.blockSize = 256;
    auto plan = PlanBuilder::build (*edit, options);
    TestDelayPlugin* delay = nullptr;   // the render's own instance
    for (auto& plugin : plan->getPlugins())
        if (auto* d = dynamic_cast<TestDelayPlugin*> (plugin.get()))
            delay = d;
    ASSERT_NE (delay, nullptr);
    const auto latency = plan->getLatencySamples();
    ASSERT_EQ (latency, 1000);

    // Chunks of 3000 samples, bypassed every other chunk: the plan stands in for the bypassed delay,
    // and for the plug-in's stale memory right after bypass ends.
    const int chunk = 3000, numChunks = 8;
    juce::AudioBuffer<float> out (2, chunk * numChunks);
    for (int i = 0; i < numChunks; ++i)
    {
        delay->setEnabled (i % 2 == 0);
        plan->process (out, i * chunk, chunk, (double) (i * chunk) / graphRate, true);
    }
    const auto null = measureNull (out, 1.0f, 0, out.getNumSamples(), latency);
    EXPECT_EQ (null.sum, 0.0f);
    EXPECT_EQ (null.leftError, 0.0f);
}

TEST_F (LatencyTest, APitchShiftedClickKeepsItsOnsetInARender)
{
    for (const float semitones : { 0.0f, 7.0f })
    {
        freshEdit();
        clickThroughPitchShifter (semitones);
        const auto out = renderToFile (1.0);
        const auto dry = onset (out, 1), shifted = onset (out, 0);
        EXPECT_EQ (dry, (int) (clickTime * graphRate)) << "no leading latency in the file";
        EXPECT_LE (std::abs (shifted - dry), (int) (0.001 * graphRate)) << semitones << " semitones";
    }
}

TEST_F (LatencyTest, ALatencyAboveTheCapIsClampedAndLogged)
{
    auto* left = clipTrack (tonesFile, -1.0f);
    clipTrack (tonesFile, 1.0f);
    delayOn (*left, (int) (2 * graphRate));
    RenderSession session;
    PlanOptions options;
    options.offline = true;
    options.session = &session;
    options.sampleRate = graphRate;
    EXPECT_EQ (PlanBuilder::build (*edit, options)->getLatencySamples(), (int) graphRate);
    EXPECT_TRUE (logLines.joinIntoString ("\n").contains ("reports a latency of 96000 samples; only 48000 (1 s) are compensated"))
        << logLines.joinIntoString ("\n");
}

TEST_F (LiveLatencyTest, EveryPathArrivesAlignedAtTheMasterLive)
{
    for (const auto& layout : layouts())
    {
        freshEdit();
        buildLayout (layout);
        auto& context = startPlaying();
        const auto before = device().getNumCapturedSamples();
        device().processBlocks (blocksFor (0.5));
        const auto latency = context.getPlanLatencySamples();
        EXPECT_GT (latency, 0) << layout.name;
        const auto out = captured (before);
        const auto null = measureNull (out, layout.leftGain, 0, out.getNumSamples(), latency);
        EXPECT_LT (null.sum, 1.0e-6f) << layout.name;
        EXPECT_LT (null.leftError, 1.0e-5f) << layout.name;
        transport().stop (false, false);
    }
}

TEST_F (LiveLatencyTest, APitchShiftedClickKeepsItsOnsetLive)
{
    for (const float semitones : { 0.0f, 7.0f })
    {
        freshEdit();
        clickThroughPitchShifter (semitones);
        auto& context = startPlaying();
        const auto before = device().getNumCapturedSamples();
        device().processBlocks (blocksFor (1.0));
        const auto out = captured (before);
        const auto dry = onset (out, 1), shifted = onset (out, 0);
        EXPECT_EQ (dry, (int) (clickTime * graphRate) + context.getPlanLatencySamples());
        EXPECT_LE (std::abs (shifted - dry), (int) (0.001 * graphRate)) << semitones << " semitones";
        transport().stop (false, false);
    }
}

TEST_F (LiveLatencyTest, BypassTogglingWhilePlayingNeverShiftsTheTrack)
{
    auto* delay = buildLayout (layouts()[1]);   // with sends: output, send and bypass delays all run
    auto& context = startPlaying();
    const auto before = device().getNumCapturedSamples();
    int allocations = 0;   // by the blocks (the device runs them on this thread), not by the toggles
    for (int i = 0; i < 8; ++i)
    {
        delay->setEnabled (i % 2 == 1);
        allocation_hook::ScopedAllocationWatch watch;
        device().processBlocks (12);
        allocations += watch.count();
    }
    if (allocation_hook::isAvailable())
    {
        EXPECT_EQ (allocations, 0) << "the audio thread never allocates";
    }
    ASSERT_EQ (context.getPlanLatencySamples(), 777);
    const auto out = captured (before);
    const auto null = measureNull (out, 2.0f, 0, out.getNumSamples(), 777);
    EXPECT_EQ (null.sum, 0.0f);
    EXPECT_EQ (null.leftError, 0.0f);
}

// A click is a corner in the waveform: the master's largest second difference. The two tracks of two
// tones bend by at most 0.6 (2 pi 220 / 48000)^2 + 0.4 (2 pi 1237 / 48000)^2 = 0.011 per sample, and the
// raised-cosine fades add little; a jump of a compensation delay without the swap fade adds a corner as
// large as the track's sample at that moment.
TEST_F (LiveLatencyTest, ALatencyChangeWhilePlayingFadesTheSwapAndNeverClicks)
{
    auto* left = clipTrack (tonesFile, 0.0f);
    clipTrack (tonesFile, 0.0f);
    auto* delay = delayOn (*left, 100);
    auto& context = startPlaying();
    const auto before = device().getNumCapturedSamples();
    device().processBlocks (blocksFor (0.3));
    ASSERT_EQ (context.getPlanLatencySamples(), 100);

    delay->setDelay (2400);   // the change is taken on the message thread
    ASSERT_TRUE (runUntil ([&] {
        device().processBlocks (1);
        return context.getNumSwapFadesForTesting() == 1;
    }));
    EXPECT_EQ (context.getPlanLatencySamples(), 2400);
    device().processBlocks (blocksFor (0.3));

    const auto out = captured (before);
    float largestCorner = 0.0f;
    for (int i = 200; i + 1 < out.getNumSamples(); ++i)   // after the clip's own start
        for (int ch = 0; ch < 2; ++ch)
            largestCorner = juce::jmax (largestCorner, std::abs (out.getSample (ch, i + 1) - 2.0f * out.getSample (ch, i)
                                                                 + out.getSample (ch, i - 1)));
    EXPECT_LT (largestCorner, 0.02f);


    // The tracks are aligned again after the swap.
    const auto tail = captured (device().getNumCapturedSamples() - 4 * liveBlock);
    float sum = 0.0f;
    const auto reference = readAll (tonesFile);
    const auto position = (int) std::llround (transport().getPosition() * graphRate) - 4 * liveBlock - 2400;
    for (int i = 0; i < tail.getNumSamples(); ++i)
        sum = juce::jmax (sum, std::abs (tail.getSample (0, i) - 2.0f * reference.getSample (0, position + i)));
    EXPECT_LT (sum, 1.0e-5f);

    // A new track changes no path the others take: its plan is taken without a fade.
    auto* planBefore = context.getCurrentPlanForTesting();
    clipTrack (tonesFile, 0.0f);
    ASSERT_TRUE (runUntil ([&] {
        device().processBlocks (1);
        return context.getCurrentPlanForTesting() != planBefore;
    }));
    EXPECT_EQ (context.getNumSwapFadesForTesting(), 1);
}
} // namespace audio_engine::test
