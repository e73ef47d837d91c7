#include "app/MainComponent.h"
#include "tests/app/AiWorkflowTestSupport.h"
#include "tests/support/StandinSidecar.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

using tolvan::test::jsonObject;
using ai_workflow_test::logHas;
using AudioTrack = DawEngine::AudioTrack;

// MIDI generation and variation jobs in the main window against the stand-in sidecar.
class OrvexMidiWorkflowTest : public tolvan::test::IsolatedHomeTest
{
protected:
    OrvexMidiWorkflowTest()
    {
        ActivityLog::getInstance().clear();
        environment.set ("TOLVAN_SIDECAR_URL", standin.baseUrl());
        main = std::make_unique<MainComponent> (StartupProjectConfig {});
        main->setSize (1560, 960);
    }

    ~OrvexMidiWorkflowTest() override
    {
        main.reset();
        pump (10);
    }

    DawEngine& engine() { return main->getEngine(); }
    AudioTrack* trackNamed (const juce::String& name) { return ai_workflow_test::trackNamed (engine(), name); }
    int trackCount() { return audio_engine::getTracksOfType<AudioTrack> (*engine().edit, true).size(); }

    const NativeNodeGraph::Node* sampler()
    {
        for (const auto& node : engine().nodeGraph.nodes)
            if (node.classType == "DawOrvexSamplerNode")
                return &node;
        return nullptr;
    }

    bool runJob (const GenerateMidiParams& p)
    {
        main->getOrvexMidi().submitOrvexGeneration (p);
        return runUntil ([&] { return ! main->getBridge().isBusy(); }, 30000) && (pump (50), true);
    }

    tolvan::test::StandinSidecar standin;
    tolvan::test::ScopedEnvironment environment;
    std::unique_ptr<MainComponent> main;
};

TEST_F (OrvexMidiWorkflowTest, GenerationPutsTheNotesOnANewMidiTrackInsideTheRequestedBars)
{
    ASSERT_TRUE (standin.isRunning());
    engine().addTrack ("A", nullptr, DawEngine::audio);
    engine().addTrack ("B", nullptr, DawEngine::audio);
    const auto name = "Orvex #" + juce::String (trackCount() + 1);

    GenerateMidiParams p;
    p.bars = 4;
    p.startOffset = 2.0;
    p.instrumentPreset = "";
    ASSERT_TRUE (runJob (p));

    auto* track = trackNamed (name);
    ASSERT_NE (track, nullptr) << "the target track is named after the track count";
    EXPECT_TRUE (engine().isMidiTrack (track));
    ASSERT_EQ (track->getClips().size(), 1);
    auto* clip = dynamic_cast<audio_engine::MidiClip*> (track->getClips().getFirst().get());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getName(), "Orvex Clip");
    const auto bpm = engine().getBpm();
    EXPECT_NEAR (clip->getPosition().getStart(), 2.0, 1e-6);
    EXPECT_NEAR (clip->getPosition().getEnd(), 2.0 + 16 * 60.0 / bpm, 1e-6);
    const auto notes = clip->getSequence().getNotes();
    ASSERT_FALSE (notes.isEmpty());
    for (auto* note : notes)
    {
        EXPECT_GE (note->getStartBeat(), 0.0);
        EXPECT_LE (note->getEndBeat(), 16.0 + 1e-6);
    }
    EXPECT_FLOAT_EQ (engine().getTrackInfo (track->itemID).aiProgress, 0.0f);

    // The sampler got the record's settings; without custom sampling only max_tokens is written.
    auto* node = sampler();
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->widgets["instrument_preset"].toString(), "auto");
    EXPECT_EQ (node->widgets["rhythm_feel"].toString(), "auto");
    EXPECT_EQ ((int) node->widgets["max_tokens"], 0);
    EXPECT_DOUBLE_EQ ((double) node->widgets["temperature"], -1.0);
    EXPECT_DOUBLE_EQ ((double) node->widgets["delta_threshold"], 0.6);
    EXPECT_EQ (standin.requestsTo ("/graph/execute").getLast()["body"]["target_engine"].toString(), "orvex");
}

TEST_F (OrvexMidiWorkflowTest, VariationAtStrengthZeroReproducesTheSourceNotes)
{
    ASSERT_TRUE (standin.isRunning());
    const auto source = juce::JSON::parse (R"([{"id":1,"beat":0,"pitch":60,"dur":1,"vel":100},
                                               {"id":2,"beat":1.5,"pitch":64,"dur":0.5,"vel":90},
                                               {"id":3,"beat":3,"pitch":67,"dur":1,"vel":80}])");
    GenerateMidiParams p;
    p.isVariation = true;
    p.variationStrength = 0.0;
    p.sourceMidiJson = juce::JSON::toString (source, true);
    p.bars = 1;
    p.startOffset = 1.0;
    p.customSampling = true;
    p.temperature = 0.7;
    p.maxTokens = 4096;
    p.instrumentPreset = "drums";
    p.snapToScale = true;
    const auto name = "Orvex Vary #" + juce::String (trackCount() + 1);
    ASSERT_TRUE (runJob (p));

    auto* track = trackNamed (name);
    ASSERT_NE (track, nullptr);
    auto* clip = dynamic_cast<audio_engine::MidiClip*> (track->getClips().getFirst().get());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getName(), "Orvex Variation");
    const auto notes = clip->getSequence().getNotes();
    ASSERT_EQ (notes.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (notes[i]->getNoteNumber(), (int) source[i]["pitch"]);
        EXPECT_DOUBLE_EQ (notes[i]->getStartBeat(), (double) source[i]["beat"]);
        EXPECT_DOUBLE_EQ (notes[i]->getLengthBeats(), (double) source[i]["dur"]);
        EXPECT_EQ (notes[i]->getVelocity(), (int) source[i]["vel"]);
    }
    auto* node = sampler();
    EXPECT_FALSE ((bool) node->widgets["snap_to_scale"]) << "drums never snap to the scale";
    EXPECT_DOUBLE_EQ ((double) node->widgets["temperature"], 0.7);
    EXPECT_EQ ((int) node->widgets["max_tokens"], 4096);
}

TEST_F (OrvexMidiWorkflowTest, AFailingOrEmptyJobRemovesTheEmptyTargetTrack)
{
    ASSERT_TRUE (standin.isRunning());
    engine().addTrack ("Keep", nullptr, DawEngine::audio);
    const auto before = trackCount();

    standin.addFault (jsonObject ({ { "on", "/graph/execute" }, { "do", "graph_fail" }, { "error", "model missing" } }));
    ASSERT_TRUE (runJob ({}));
    EXPECT_EQ (trackCount(), before);
    bool failed = false;
    for (const auto& e : ActivityLog::getInstance().getEntries())
        failed = failed || (e.level == ActivityLog::Error && e.category == "Orvex" && e.message.startsWith ("MIDI generation failed: "));
    EXPECT_TRUE (failed);

    standin.reset();
    standin.addFault (jsonObject ({ { "on", "/graph/execute" }, { "do", "graph_reply" },
                                    { "raw", R"({"ok": true, "outputs": {"5": {"output_kind": "MIDI", "data": {"notes": [{"beat":0,"pitch":60,"dur":1,"vel":90}]}}}})" } }));
    ASSERT_TRUE (runJob ({}));
    EXPECT_TRUE (logHas (ActivityLog::Error, "Orvex", "Graph completed but returned no MIDI notes."));
    EXPECT_EQ (trackCount(), before);
}

TEST_F (OrvexMidiWorkflowTest, TheFirstMidiOutputCounts)
{
    const auto parse = [] (const char* json) { return OrvexMidiWorkflow::midiOutputOf (juce::JSON::parse (json)); };
    auto [notes, prefix] = parse (R"({"1": 3, "2": {"output_kind": "midi", "track_name_prefix": "AI MIDI", "data": {"notes": [1, 2]}},
                                      "3": {"output_kind": "midi", "data": {"notes": [3]}}})");
    EXPECT_EQ (notes.size(), 2);
    EXPECT_EQ (prefix, "AI MIDI");
    EXPECT_TRUE (parse (R"({"2": {"output_kind": "midi", "data": 5}})").first.isVoid());
    EXPECT_TRUE (parse (R"({"2": {"output_kind": "MIDI", "data": {"notes": [1]}}})").first.isVoid());
    EXPECT_TRUE (parse ("[]").first.isVoid());
}
} // namespace
