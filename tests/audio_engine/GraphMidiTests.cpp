#include "GraphTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace audio_engine::test
{
namespace
{
// The routed MIDI of one block, per source track: a render-private table when a session exists.
struct RouteTable
{
    std::map<juce::uint64, MidiMessageArray> published;
};
RouteTable liveRoutes;

RouteTable& routesFor (RenderSession* session) { return session != nullptr ? session->getShared<RouteTable>() : liveRoutes; }

// Publishes its track's MIDI under the track id.
class TestPublishPlugin : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "test_publish" };
    using Plugin::Plugin;
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo& info) override { table = &routesFor (info.session); table->published[owner()].clear(); }
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext& c) override
    {
        auto& slot = table->published[owner()];
        slot.clear();
        if (c.bufferForMidiMessages != nullptr)
            slot.mergeFrom (*c.bufferForMidiMessages);
    }
    juce::uint64 owner() const { return getOwnerTrack() != nullptr ? getOwnerTrack()->itemID.getRawID() : 0; }
    RouteTable* table = nullptr;
};

// Merges the MIDI another track published this block; names that track as its dependency.
class TestMergePlugin : public Plugin
{
public:
    static inline const juce::String xmlTypeName { "test_merge" };
    using Plugin::Plugin;
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo& info) override { table = &routesFor (info.session); table->published[source()].clear(); }
    void deinitialise() override {}
    juce::Array<EditItemID> getInputTrackDependencies() const override { return { EditItemID::fromRawID (source()) }; }
    void applyToBuffer (const PluginRenderContext& c) override
    {
        if (c.bufferForMidiMessages != nullptr)
        {
            auto& slot = table->published[source()];
            c.bufferForMidiMessages->mergeFrom (slot);
            slot.clear();   // read once: a second read in the block would double the notes
        }
    }
    juce::uint64 source() const { return (juce::uint64) (juce::int64) state.getProperty ("sourceTrack", 0); }
    RouteTable* table = nullptr;
};

class GraphMidiTest : public GraphTest
{
protected:
    void SetUp() override
    {
        noteOnsHeard = 0;
        auto& manager = engine->getPluginManager();
        manager.createBuiltInType<TestSinePlugin>();
        manager.createBuiltInType<TestPublishPlugin>();
        manager.createBuiltInType<TestMergePlugin>();
    }

    static float expectedSine (juce::int64 k) { return 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) k / graphRate); }

    // First sample whose magnitude exceeds a small threshold (the instrument's first sample is never 0).
    static int firstSound (const juce::AudioBuffer<float>& out)
    {
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > 1.0e-6f)
                return i;
        return -1;
    }
};

TEST_F (GraphMidiTest, MidiClipPlaysTheInstrumentOnItsNotes)
{
    auto* track = addAudioTrack();
    appendPlugin (*track, TestSinePlugin::xmlTypeName);
    // 120 bpm: beat 1 = 0.5 s. The clip starts at 1 s with offset 0.25 s, so beat b sounds at b / 2 + 0.75.
    auto clip = track->insertMIDIClip ("notes", { 1.0, 3.0 });
    clip->setPosition ({ { 1.0, 3.0 }, 0.25 });
    clip->getSequence().addNote (60, 0.0, 1.0, 100, 0, nullptr);    // 0.75 .. 1.25 s, clipped to start at 1.0
    clip->getSequence().addNote (62, 2.0, 1.0, 100, 0, nullptr);    // 1.75 .. 2.25 s
    auto* muted = clip->getSequence().addNote (64, 3.0, 0.5, 100, 0, nullptr);
    muted->setMute (true, nullptr);

    auto out = render (0.0, 3.0);
    EXPECT_EQ (firstSound (out), (int) (1.0 * graphRate));
    EXPECT_GT (rms (out, (int) (1.01 * graphRate), (int) (1.24 * graphRate)), 0.1);
    EXPECT_LT (rms (out, (int) (1.26 * graphRate), (int) (1.74 * graphRate)), 1.0e-6);
    EXPECT_GT (rms (out, (int) (1.76 * graphRate), (int) (2.24 * graphRate)), 0.1);
    EXPECT_LT (rms (out, (int) (2.26 * graphRate), (int) (3.0 * graphRate)), 1.0e-6);   // the muted note is silent
    EXPECT_EQ (noteOnsHeard.load(), 2);
}

TEST_F (GraphMidiTest, RoutedMidiReachesTheInstrumentInTheSameBlockExactlyOnce)
{
    // The reading track comes first in track order; the schedule must run the source first.
    auto* reader = addAudioTrack();
    auto* source = addAudioTrack (nullptr, reader);
    auto clip = source->insertMIDIClip ("notes", { 0.0, 1.0 });
    clip->getSequence().addNote (60, 0.2, 0.2, 100, 0, nullptr);   // 0.1 .. 0.2 s
    appendPlugin (*source, TestPublishPlugin::xmlTypeName);

    auto* merge = appendPlugin (*reader, TestMergePlugin::xmlTypeName);
    merge->state.setProperty ("sourceTrack", (juce::int64) source->itemID.getRawID(), nullptr);
    merge->dependenciesChanged();
    appendPlugin (*reader, TestSinePlugin::xmlTypeName);

    PlanOptions options;
    options.blockSize = 256;
    auto out = render (0.0, 0.5, options);
    auto onset = (int) (0.1 * graphRate);
    EXPECT_EQ (firstSound (out), onset);
    EXPECT_NEAR (out.getSample (0, onset + 10), expectedSine (11), 1.0e-6);
    EXPECT_EQ (noteOnsHeard.load(), 1);
}
TEST_F (GraphMidiTest, ALivePlanSwapMidNoteNeitherCutsNorRestartsIt)
{
    auto* track = addAudioTrack();
    appendPlugin (*track, TestSinePlugin::xmlTypeName);
    auto clip = track->insertMIDIClip ("notes", { 0.0, 2.0 });
    clip->getSequence().addNote (60, 0.0, 2.0, 100, 0, nullptr);   // 0 .. 1 s

    PlanOptions options;
    options.sampleRate = graphRate;
    options.blockSize = 256;
    auto first = PlanBuilder::build (*edit, options);
    juce::AudioBuffer<float> out (2, 256);
    double t = 0.0;
    for (int i = 0; i < 20; ++i, t += 256 / graphRate)
        first->process (out, 256, t, true);

    options.previousPlan = first.get();
    auto second = PlanBuilder::build (*edit, options);
    second->continueFrom (t, true);
    second->process (out, 256, t, true);
    EXPECT_GT (rms (out, 0, 256), 0.1);        // still sounding: no all-notes-off at the swap
    EXPECT_EQ (noteOnsHeard.load(), 1);        // and not started a second time

    auto third = PlanBuilder::build (*edit, options);   // no continuation: a jump to the same place
    third->process (out, 256, t + 256 / graphRate, true);
    EXPECT_EQ (noteOnsHeard.load(), 2);        // all-notes-off, then the overlapping note restarts
}
} // namespace
} // namespace audio_engine::test
