/*
 * Plays a stopped live plan in blocks of 256 samples and checks that a track's chain stops being
 * run once nothing sounds, and runs again in the very block where a note arrives. Each test fills
 * the edit first, builds the plan from it and then drives it through playStopped. A probe plugin
 * counts the blocks it receives, so idling shows as a count that stands still; the meter test
 * reads levels instead. For effects with tails, the same chain with a probe that forbids idling
 * supplies the reference audio.
 */
#include "GraphTestSupport.h"
#include "audio_engine/plugins/LevelMeterPlugin.h"
#include "audio_engine/plugins/stock/StockPlugin.h"

#include <gtest/gtest.h>

#include <cstring>

namespace audio_engine::test
{
namespace
{
// A keyboard as the live plan sees one: compared, never dereferenced.
const char keyboardTag = 0;
// The plan's live input and the live messages carry this same pointer as their source, so the two
// match.
const auto* const keyboard = reinterpret_cast<const MidiInputDevice*> (&keyboardTag);

// Passes everything through and counts the blocks it is given; with "neverIdle" its chain always runs
// (as every chain did before chains idled), so the same chain with it is the reference.
class IdleTestProbe : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "idle_test_probe" };
    using Plugin::Plugin;
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override { ++blocks; }
    // The property is read at each call, and addProbe sets it before the plan is built. The
    // negative value is the one that keeps the chain running.
    double getSilentGapSeconds() override { return state.getProperty ("neverIdle", false) ? -1.0 : 0.0; }

    // Never reset, so a test notes the count before a stretch of time and compares it afterwards.
    int blocks = 0;
};

// A live plan with the transport stopped, played block by block with live MIDI from one keyboard
// into the first track.
class GraphIdleTest : public GraphTest
{
protected:
    static constexpr int blockSize = 256;

    void SetUp() override
    {
        engine->getPluginManager().createBuiltInType<TestSinePlugin>();
        engine->getPluginManager().createBuiltInType<IdleTestProbe>();
    }

    // Needs the first track to exist already, since its itemID becomes the target of the
    // keyboard's notes. The tests also fill the track's chain before they call this.
    std::unique_ptr<RenderPlan> buildLivePlan()
    {
        PlanOptions options;
        options.sampleRate = graphRate;
        options.blockSize = blockSize;
        LiveMidiInput input;
        input.source = keyboard;
        input.targets.add (edit->getAllTracks()[0]->itemID);
        options.liveMidiInputs.push_back (input);
        auto plan = PlanBuilder::build (*edit, options);
        // Starts at 0 s with the transport stopped, matching the 0.0 and false that playStopped
        // hands to process.
        plan->continueFrom (0.0, false);
        return plan;
    }

    // Stopped blocks from `from` to `to` seconds of `out`; each note message plays at the start of the
    // block its time falls in.
    void playStopped (RenderPlan& plan, juce::AudioBuffer<float>& out, double from, double to,
                      const std::vector<std::pair<double, juce::MidiMessage>>& notes = {})
    {
        // The last block runs whole even when `to` falls inside it, and a later call starting at
        // `to` writes over the excess. At 48000 Hz, 7.0 s is sample 336000, or 1312.5 blocks, so
        // 128 samples overlap.
        for (auto start = samples (from); start < samples (to); start += blockSize)
        {
            std::vector<LiveMidiMessage> messages;
            for (auto& [time, message] : notes)
                if (const auto at = samples (time); at >= start && at < start + blockSize)
                {
                    LiveMidiMessage live;
                    live.source = keyboard;
                    live.size = message.getRawDataSize();
                    std::memcpy (live.bytes, message.getRawData(), (size_t) live.size);
                    messages.push_back (live);
                }
            // The vector outlives the process call below, so the pointer stays valid while the
            // block renders. A block without notes passes a count of 0.
            plan.setLiveMidi (messages.data(), (int) messages.size());
            juce::AudioBuffer<float> block (2, blockSize);
            plan.process (block, blockSize, 0.0, false);
            // The copy is cut at the end of `out`, which must reach at least to `to`, or the
            // length would turn negative.
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, block, ch, 0, juce::jmin (blockSize, out.getNumSamples() - start));
        }
    }

    IdleTestProbe* addProbe (Track& track, bool neverIdle)
    {
        auto* probe = dynamic_cast<IdleTestProbe*> (appendPlugin (track, IdleTestProbe::xmlTypeName));
        probe->state.setProperty ("neverIdle", neverIdle, nullptr);
        return probe;
    }

    static juce::MidiMessage noteOn() { return juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100); }
    static juce::MidiMessage noteOff() { return juce::MidiMessage::noteOff (1, 60); }
    // Rounds rather than truncates, so a time made by dividing a sample index by graphRate comes
    // back as the same index.
    static int samples (double seconds) { return (int) std::lround (seconds * graphRate); }
};

// Effects whose sound goes on after the notes; the echo comes back after a silence far longer than
// the quiet spell after which a chain idles.
struct TailCase
{
    const char* effect;
    // Parameter ids with the values to set; an empty list leaves the effect at its defaults.
    std::vector<std::pair<const char*, float>> values;
    double echoAfter;   // seconds after the note's start where the tail must still sound; 0 = none to check
};

class IdleTails : public GraphIdleTest, public ::testing::WithParamInterface<TailCase>
{
};

// Renders the same short note twice, first with a chain that may idle and then with one that may
// not, and compares the two outputs. Idling too early would cut the tail or lose the echo in the
// first output.
TEST_P (IdleTails, RingOutAfterTheNotesAsAChainThatNeverIdles)
{
    const auto& c = GetParam();
    juce::AudioBuffer<float> outputs[2];
    int blocksInLastSecond = 0;
    for (int reference = 0; reference < 2; ++reference)
    {
        // A new edit for each pass keeps plugin state from leaking into the other. The plan is
        // local to the pass, so it is gone before its edit is replaced.
        edit = createEmptyEdit (*engine, editFile());
        auto* track = addAudioTrack();
        appendPlugin (*track, TestSinePlugin::xmlTypeName);
        auto* effect = dynamic_cast<StockPlugin*> (appendPlugin (*track, c.effect));
        ASSERT_NE (effect, nullptr);
        for (auto& [id, value] : c.values)
            effect->setParameterValue (id, value);
        auto* probe = addProbe (*track, reference == 1);

        auto plan = buildLivePlan();
        auto& out = outputs[reference];
        out.setSize (2, samples (8.0));
        out.clear();
        playStopped (*plan, out, 0.0, 7.0, { { 0.1, noteOn() }, { 0.2, noteOff() } });
        // Splits the count at 7 s, so that the last second is judged apart from the note and its
        // tail.
        const auto blocksBefore = probe->blocks;
        playStopped (*plan, out, 7.0, 8.0);
        if (reference == 0)
            blocksInLastSecond = probe->blocks - blocksBefore;
    }

    EXPECT_LT (maxDifference (outputs[0], outputs[1]), 2.0e-6f);
    // The note sounds from 0.1 to 0.2 s. With echoAfter at 1.0 its echo falls between 1.1 and 1.2
    // s, and the window from 1.12 to 1.18 s stays clear of both edges.
    if (c.echoAfter > 0.0)
        EXPECT_GT (rms (outputs[0], samples (0.12 + c.echoAfter), samples (0.18 + c.echoAfter)), 0.01) << "the echo";
    EXPECT_EQ (blocksInLastSecond, 0) << "once the tail has died away the chain idles";
}

// The effect name becomes the suffix of the test name, so it must be unique here and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Effects, IdleTails,
                          ::testing::Values (TailCase { "delay", { { "timeMs", 1000.0f }, { "feedback", 0.05f }, { "mix", 0.5f } }, 1.0 },
                                             TailCase { "reverb", {}, 0.0 }),
                          [] (const auto& info) { return std::string (info.param.effect); });

TEST_F (GraphIdleTest, AStoppedTrackWithNothingArrivingStopsRunningItsChain)
{
    auto* track = addAudioTrack();
    appendPlugin (*track, TestSinePlugin::xmlTypeName);
    auto* probe = addProbe (*track, false);
    auto plan = buildLivePlan();

    juce::AudioBuffer<float> out (2, samples (2.0));
    out.clear();
    // The first second gives the chain time to go idle; the count has to stand still in the second
    // one.
    playStopped (*plan, out, 0.0, 1.0);
    const auto blocksBefore = probe->blocks;
    playStopped (*plan, out, 1.0, 2.0);
    EXPECT_EQ (probe->blocks, blocksBefore);
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

TEST_F (GraphIdleTest, LiveMidiIntoAnIdleInstrumentSoundsInTheBlockItArrives)
{
    auto* track = addAudioTrack();
    appendPlugin (*track, TestSinePlugin::xmlTypeName);
    auto* probe = addProbe (*track, false);
    auto plan = buildLivePlan();

    juce::AudioBuffer<float> out (2, samples (3.0));
    out.clear();
    // Integer division rounds down to a whole block: at 48000 Hz, 72000 / 256 gives 281, so the
    // note starts at 71936. The first playStopped call then ends exactly where the second begins,
    // with no overlap.
    const auto first = samples (1.5) / blockSize * blockSize;   // a block's start
    const auto noteAt = (double) first / graphRate;
    playStopped (*plan, out, 0.0, noteAt);
    const auto blocksWhileIdle = probe->blocks;
    playStopped (*plan, out, noteAt, 3.0, { { noteAt, noteOn() }, { noteAt + 0.5, noteOff() } });

    EXPECT_GT (probe->blocks, blocksWhileIdle);
    EXPECT_EQ (out.getMagnitude (0, first), 0.0f);
    // The instrument's first sample is already one step into the sine, so offset 10 holds step 11.
    // A start delayed by even one sample would miss the tolerance.
    EXPECT_NEAR (out.getSample (0, first + 10), 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * 11.0 / graphRate),
                 1.0e-6f);
    // A sine of amplitude 0.25 has an RMS of about 0.177. The window ends 0.05 s before the
    // note-off.
    EXPECT_GT (rms (out, first, first + samples (0.45)), 0.15);
}

TEST_F (GraphIdleTest, AnIdleTracksMeterReadsSilence)
{
    auto* track = addAudioTrack();
    appendPlugin (*track, TestSinePlugin::xmlTypeName);
    auto* meter = dynamic_cast<LevelMeterPlugin*> (appendPlugin (*track, LevelMeterPlugin::xmlTypeName));
    ASSERT_NE (meter, nullptr);
    LevelMeasurer::Client client;
    meter->getLevelMeasurer().addClient (client);
    auto plan = buildLivePlan();

    // Left uncleared because only the meter's readings are checked, not the audio.
    juce::AudioBuffer<float> out (2, samples (2.0));
    playStopped (*plan, out, 0.0, 0.5, { { 0.0, noteOn() }, { 0.4, noteOff() } });
    EXPECT_GT (client.getRmsDb (0), -20.0f) << "the note was measured";
    EXPECT_GT (client.getAndClearPeak (0).dB, -20.0f);
    // Channel 0's peak was cleared by the check above; clearing channel 1 as well makes both later
    // peaks come from the silent stretch alone.
    client.getAndClearPeak (1);
    playStopped (*plan, out, 0.5, 2.0);

    for (int ch = 0; ch < 2; ++ch)
    {
        // An exact match is asked for: a reading frozen at the last level before the chain idled
        // would fail.
        EXPECT_EQ (client.getRmsDb (ch), LevelMeasurer::silenceDb) << ch;
        EXPECT_EQ (client.getAndClearPeak (ch).dB, LevelMeasurer::silenceDb) << ch;
    }
    meter->getLevelMeasurer().removeClient (client);
}
} // namespace
} // namespace audio_engine::test
