#include "ai/GenerateMidiDialogContent.h"
#include "app/MainComponent.h"
#include "platform/SafeFileWrite.h"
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
        // The sidecar address goes into the environment before the window is built, so it is there
        // for the window's start-up to read.
        environment.set ("TOLVAN_SIDECAR_URL", standin.baseUrl());
        main = std::make_unique<MainComponent> (StartupProjectConfig {});
        main->setSize (1560, 960);
        // Takes the place of the dialog launch: ownership of the content passes to the fixture,
        // where it lives until the next launch or the destructor, and tests can work its controls
        // directly.
        main->getOrvexMidi().launchDialog = [this] (std::unique_ptr<juce::Component> content, const juce::String& title)
        {
            dialog.reset (dynamic_cast<GenerateMidiDialogContent*> (content.release()));
            titles.add (title);
        };
    }

    ~OrvexMidiWorkflowTest() override
    {
        // The dialog's confirm callback leads back into the workflow inside the main window, so
        // the dialog is destroyed first.
        dialog.reset();
        main.reset();
        pump (10);
    }

    DawEngine& engine() { return main->getEngine(); }
    AudioTrack* trackNamed (const juce::String& name) { return ai_workflow_test::trackNamed (engine(), name); }
    // The true makes the search recursive, so tracks inside groups count as well. Tests use the
    // number to predict a job's track name.
    int trackCount() { return audio_engine::getTracksOfType<AudioTrack> (*engine().edit, true).size(); }

    // Finds the first sampler node in the engine's graph, or null. The pointer goes into that
    // graph, so read it before another job may change the nodes.
    const NativeNodeGraph::Node* sampler()
    {
        for (const auto& node : engine().nodeGraph.nodes)
            if (node.classType == "DawOrvexSamplerNode")
                return &node;
        return nullptr;
    }

    // Submits the record and waits up to 30 s until the bridge is idle. A timeout skips the pump
    // and returns false; otherwise a short pump lets completion work run, and the comma operator
    // yields true. The result means finished, not succeeded: the failing jobs below are expected
    // to return true as well.
    bool runJob (const GenerateMidiParams& p)
    {
        main->getOrvexMidi().submitOrvexGeneration (p);
        return runUntil ([&] { return ! main->getBridge().isBusy(); }, 30000) && (pump (50), true);
    }

    tolvan::test::StandinSidecar standin;
    tolvan::test::ScopedEnvironment environment;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<GenerateMidiDialogContent> dialog;
    juce::StringArray titles;
};

TEST_F (OrvexMidiWorkflowTest, GenerationPutsTheNotesOnANewMidiTrackInsideTheRequestedBars)
{
    ASSERT_TRUE (standin.isRunning());
    engine().addTrack ("A", nullptr, DawEngine::audio);
    engine().addTrack ("B", nullptr, DawEngine::audio);
    // Worked out before the job, because the job adds a track itself: with three tracks present
    // the target is called Orvex #4.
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
    // Four bars of four beats are 16 beats. At 120 bpm that is 8 s, so the clip would run from 2
    // to 10 s.
    EXPECT_NEAR (clip->getPosition().getEnd(), 2.0 + 16 * 60.0 / bpm, 1e-6);
    const auto notes = clip->getSequence().getNotes();
    ASSERT_FALSE (notes.isEmpty());
    for (auto* note : notes)
    {
        // Note beats count from the clip's start, not from the start of the project.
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
    // The last note ends at beat 3 + 1 = 4, so the source just fills the single bar requested
    // below. The notes are listed in beat order, which lets the loop compare them by index.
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
    // Set to true on purpose: the check for false below then shows that the drums preset overrides
    // it.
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
    // This reply holds a note, but its kind is MIDI in capitals. midiOutputOf expects lower-case
    // midi, so the job completes and still counts as having no notes.
    standin.addFault (jsonObject ({ { "on", "/graph/execute" }, { "do", "graph_reply" },
                                    { "raw", R"({"ok": true, "outputs": {"5": {"output_kind": "MIDI", "data": {"notes": [{"beat":0,"pitch":60,"dur":1,"vel":90}]}}}})" } }));
    ASSERT_TRUE (runJob ({}));
    EXPECT_TRUE (logHas (ActivityLog::Error, "Orvex", "Graph completed but returned no MIDI notes."));
    EXPECT_EQ (trackCount(), before);
}

TEST_F (OrvexMidiWorkflowTest, TheFirstMidiOutputCounts)
{
    const auto parse = [] (const char* json) { return OrvexMidiWorkflow::midiOutputOf (juce::JSON::parse (json)); };
    // Output 1 is a number and is passed over, output 2 supplies both notes and prefix, and output
    // 3 is ignored because an earlier one matched.
    auto [notes, prefix] = parse (R"({"1": 3, "2": {"output_kind": "midi", "track_name_prefix": "AI MIDI", "data": {"notes": [1, 2]}},
                                      "3": {"output_kind": "midi", "data": {"notes": [3]}}})");
    EXPECT_EQ (notes.size(), 2);
    EXPECT_EQ (prefix, "AI MIDI");
    // The notes stay void when data is not an object, when the kind differs in case and when the
    // outputs come as an array.
    EXPECT_TRUE (parse (R"({"2": {"output_kind": "midi", "data": 5}})").first.isVoid());
    EXPECT_TRUE (parse (R"({"2": {"output_kind": "MIDI", "data": {"notes": [1]}}})").first.isVoid());
    EXPECT_TRUE (parse ("[]").first.isVoid());
}
} // namespace

TEST (GenerateMidiDialogRules, RangesAndTypedTextsBecomeClampedNumbers)
{
    struct RangeCase { double start, end; int bars; };
    // At 120 bpm a four-beat bar lasts 2 s: 10 s give 5 bars, 2.9 s give 1, and 3 to 9 s give 3
    // because the length counts, not the end. Results are held within 1 to 64, so an empty range
    // gives 1 and 200 s, which is 100 bars, gives 64.
    for (const auto& c : { RangeCase { 0.0, 10.0, 5 }, RangeCase { 0.0, 2.9, 1 }, RangeCase { 0.0, 0.0, 1 }, RangeCase { 0.0, 200.0, 64 },
                           RangeCase { 3.0, 9.0, 3 } })
        EXPECT_EQ (GenerateMidiDialogContent::barsForRange (c.start, c.end, 120.0), c.bars) << c.start << ".." << c.end;

    struct TextCase { const char* text; int value; };
    // Leading digits are read and the rest dropped, so 12abc is 12; empty text ends at the minimum
    // of 1.
    for (const auto& c : { TextCase { "0", 1 }, TextCase { "100", 64 }, TextCase { "12abc", 12 }, TextCase { "", 1 }, TextCase { " 7", 7 } })
        EXPECT_EQ (GenerateMidiDialogContent::barsFromText (c.text), c.value) << "bars '" << c.text << "'";
    // Here 0 is a valid result below the range: -5 and empty text give 0, while 100 is raised to
    // 512 and 40000 lowered to 32768.
    for (const auto& c : { TextCase { "100", 512 }, TextCase { "40000", 32768 }, TextCase { "-5", 0 }, TextCase { "", 0 }, TextCase { "2048", 2048 } })
        EXPECT_EQ (GenerateMidiDialogContent::maxTokensFromText (c.text), c.value) << "max tokens '" << c.text << "'";

    // Keys are trimmed and matched without regard to case. An unknown key and an unknown id both
    // fall back to auto, which has id 1.
    EXPECT_EQ (GenerateMidiDialogContent::presetIdForKey ("  BASS_guitar "), 2);
    EXPECT_EQ (GenerateMidiDialogContent::presetIdForKey ("kazoo"), 1);
    EXPECT_EQ (GenerateMidiDialogContent::presetKeyForId (1), "auto");
    EXPECT_EQ (GenerateMidiDialogContent::presetKeyForId (6), "drums");
    EXPECT_EQ (GenerateMidiDialogContent::presetKeyForId (99), "auto");
    // swing is no choice of the dialog, so it maps to id 1, which the dialog test below reads back
    // as auto.
    EXPECT_EQ (GenerateMidiDialogContent::rhythmIdForValue ("swing"), 1);
    EXPECT_EQ (GenerateMidiDialogContent::rhythmIdForValue (" Straight"), 3);
    EXPECT_EQ (GenerateMidiDialogContent::rhythmValueForId (2), "triplet");
}

TEST_F (OrvexMidiWorkflowTest, TheDialogsControlsAreReadBackIntoTheRecord)
{
    // The record holds values the dialog has to normalise: a preset with spaces and capitals, and
    // an unknown rhythm.
    GenerateMidiParams remembered;
    remembered.instrumentPreset = " Bass_Guitar ";
    remembered.rhythmFeel = "swing";
    remembered.snapToScale = true;
    remembered.isVariation = true;
    remembered.variationStrength = 0.4;
    remembered.temperature = 0.9;
    remembered.deltaThreshold = 0.5;
    remembered.maxTokens = 1024;
    juce::Array<GenerateMidiParams> chosen;
    GenerateMidiDialogContent content (remembered, "Riff", [&] (const GenerateMidiParams& p) { chosen.add (p); });
    EXPECT_EQ (content.header.getText(), "Vary / Spice MIDI Clip: Riff -> Output lands on a new MIDI channel");
    EXPECT_EQ (content.confirmButton.getButtonText(), "Vary / Spice MIDI");
    EXPECT_EQ (content.presetBox.getSelectedId(), 2);
    EXPECT_EQ (content.rhythmBox.getSelectedId(), 1);
    EXPECT_EQ (content.presetDescription.getText(), "E1-G3 monophonic pocket, slides, ghost notes & octaves");
    EXPECT_EQ (content.getHeight(), 328);
    EXPECT_FALSE (content.temperatureEditor.isVisible());
    EXPECT_TRUE (content.strengthSlider.isEnabled());
    EXPECT_EQ (content.modelPathLabel.getText(), "Auto (models/orvex/*.gguf)");

    // Drums switch the snap off; another preset brings back the value the dialog opened with.
    content.presetBox.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_FALSE (content.snapToggle.getToggleState());
    EXPECT_FALSE (content.snapToggle.isEnabled());
    content.presetBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_TRUE (content.snapToggle.getToggleState());
    EXPECT_TRUE (content.snapToggle.isEnabled());
    // Ends on drums again, so that the confirmed record can show the snap switched off although
    // the remembered one had it on.
    content.presetBox.setSelectedId (6, juce::sendNotificationSync);

    // triggerClick posts the click as a message, so the loop must run before its effect can be
    // read.
    content.advancedButton.triggerClick();
    pump (20);
    EXPECT_EQ (content.getHeight(), 438);
    EXPECT_TRUE (content.temperatureEditor.isVisible());
    EXPECT_EQ (content.advancedButton.getButtonText(), "v Advanced Orvex Settings");
    EXPECT_EQ (content.temperatureEditor.getText(), "0.90");

    const auto model = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvex-dialog-test.gguf");
    ASSERT_TRUE (tolvan::writeFileSafely (model, juce::MemoryBlock ("GGUF", 4)).wasOk());
    content.modelChosen (model.getParentDirectory());   // a folder is no model
    EXPECT_EQ (content.modelPathLabel.getText(), "Auto (models/orvex/*.gguf)");
    content.modelChosen (model);
    EXPECT_EQ (content.modelPathLabel.getText(), "orvex-dialog-test.gguf");

    // These entries are untidy to test the read-back: spaces are trimmed, 12abc becomes 12 bars, a
    // blank root becomes C, a delta of 1.7 is held at 1.0 and 100 tokens rise to 512. A
    // temperature of 5 is taken as typed.
    content.promptEditor.setText ("  walking bass  ");
    content.barsEditor.setText ("12abc");
    content.rootEditor.setText ("   ");
    content.scaleEditor.setText (" 1, 3, 5 ");
    content.rhythmBox.setSelectedId (2, juce::sendNotificationSync);
    content.strengthSlider.setValue (0.8, juce::sendNotificationSync);
    content.temperatureEditor.setText ("5");
    content.deltaEditor.setText ("1.7");
    content.maxTokensEditor.setText ("100");
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVAN_SNAPSHOT_DIR", {}); folder.isNotEmpty())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (content.createComponentSnapshot (content.getLocalBounds()), png);
        EXPECT_TRUE (tolvan::writeFileSafely (juce::File (folder).getChildFile ("generate-midi-dialog.png"), png.getData(), png.getDataSize()).wasOk());
    }
    content.confirmButton.triggerClick();
    pump (20);
    // Deleted ahead of the ASSERT, which would leave the test on failure and keep the file in the
    // temp folder.
    model.deleteFile();
    ASSERT_EQ (chosen.size(), 1);
    const auto& p = chosen[0];
    EXPECT_EQ (p.instrumentPreset, "drums");
    EXPECT_FALSE (p.snapToScale) << "drums never snap";
    EXPECT_EQ (p.prompt, "walking bass");
    EXPECT_EQ (p.bars, 12);
    EXPECT_EQ (p.rootKey, "C");
    EXPECT_EQ (p.scaleDegrees, "1, 3, 5");
    EXPECT_EQ (p.rhythmFeel, "triplet");
    EXPECT_DOUBLE_EQ (p.variationStrength, 0.8);
    EXPECT_TRUE (p.customSampling);
    EXPECT_DOUBLE_EQ (p.temperature, 5.0);
    EXPECT_DOUBLE_EQ (p.deltaThreshold, 1.0);
    EXPECT_EQ (p.maxTokens, 512);
    EXPECT_EQ (p.ggufModelPath, model.getFullPathName());

    // Generate mode with the advanced section closed: no strength, sampling values as they were.
    remembered.isVariation = false;
    // Starts from the same remembered record, which the first dialog's edits did not touch: they
    // went into the record handed to the callback.
    GenerateMidiDialogContent generate (remembered, {}, [&] (const GenerateMidiParams& p2) { chosen.add (p2); });
    EXPECT_FALSE (generate.strengthSlider.isEnabled());
    EXPECT_DOUBLE_EQ (generate.strengthSlider.getValue(), 0.0);
    EXPECT_EQ (generate.confirmButton.getButtonText(), "Generate MIDI");
    // Typed while the advanced section is closed, so it must be ignored: the remembered 0.9 comes
    // back and customSampling stays false.
    generate.temperatureEditor.setText ("3");
    generate.confirmButton.triggerClick();
    pump (20);
    ASSERT_EQ (chosen.size(), 2);
    EXPECT_FALSE (chosen[1].customSampling);
    EXPECT_DOUBLE_EQ (chosen[1].variationStrength, 0.0);
    EXPECT_DOUBLE_EQ (chosen[1].temperature, 0.9);
    EXPECT_EQ (chosen[1].maxTokens, 1024);
    EXPECT_EQ (chosen[1].instrumentPreset, "bass_guitar");
    EXPECT_EQ (chosen[1].rhythmFeel, "auto");
}

TEST_F (OrvexMidiWorkflowTest, TheTimelineGenerateEntryOpensTheDialogAndConfirmingPutsNotesOnANewTrack)
{
    ASSERT_TRUE (standin.isRunning());
    const auto bpm = engine().getBpm();
    const auto barSeconds = 4.0 * 60.0 / bpm;
    const auto name = "Orvex #" + juce::String (trackCount() + 1);
    ASSERT_TRUE (main->getTimeline().onGenerateMidi);
    // The range runs from one bar to three bars into the project, which makes 2 bars for the
    // dialog to show.
    main->getTimeline().onGenerateMidi (nullptr, { barSeconds, 3.0 * barSeconds });
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (titles, juce::StringArray ({ "Orvex - Generate MIDI" }));
    EXPECT_EQ (dialog->barsEditor.getText(), "2");
    EXPECT_EQ (dialog->getParams().sourceMidiJson, "[]");
    dialog->promptEditor.setText ("sparse chords");
    dialog->confirmButton.triggerClick();
    // Waits for the clip itself: the confirming click is delivered as a message, so the job has
    // not been submitted yet and waiting for an idle bridge could end before it began.
    ASSERT_TRUE (runUntil ([&] { auto* t = trackNamed (name); return t != nullptr && ! t->getClips().isEmpty(); }, 30000));
    auto* clip = dynamic_cast<audio_engine::MidiClip*> (trackNamed (name)->getClips().getFirst().get());
    ASSERT_NE (clip, nullptr);
    EXPECT_GT (clip->getSequence().getNotes().size(), 0);
    EXPECT_NEAR (clip->getPosition().getStart(), barSeconds, 1e-6);
    EXPECT_NEAR (clip->getPosition().getEnd(), 3.0 * barSeconds, 1e-6);
    EXPECT_EQ (main->getOrvexMidi().params.prompt, "sparse chords") << "the confirmed record is remembered";
}

TEST_F (OrvexMidiWorkflowTest, VaryingAClipFromTheTimelineLandsOverTheClipItself)
{
    ASSERT_TRUE (standin.isRunning());
    const auto bpm = engine().getBpm();
    const auto barSeconds = 4.0 * 60.0 / bpm;
    const audio_engine::TimeRange span { 2.0 * barSeconds, 5.0 * barSeconds };
    // The notes are created without ids, so the id of 1 on the second one further down comes from
    // the export, which numbers them from 0.
    auto* source = engine().createAiMidiTrack ("Keys", span, "Riff",
                                               juce::JSON::parse (R"([{"beat":0,"pitch":60,"dur":1,"vel":100},{"beat":2,"pitch":64,"dur":1,"vel":90}])"));
    ASSERT_NE (source, nullptr);
    // Taken after the source track exists, so Keys is part of the count.
    const auto name = "Orvex Vary #" + juce::String (trackCount() + 1);
    ASSERT_TRUE (main->getTimeline().onVaryMidi);
    main->getTimeline().onVaryMidi (source->getTrack(), source);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (titles, juce::StringArray ({ "Orvex - Vary / Spice MIDI" }));
    const auto& opened = dialog->getParams();
    EXPECT_TRUE (opened.isVariation);
    EXPECT_NEAR (opened.startOffset, span.getStart(), 1e-6);
    EXPECT_NEAR (opened.endOffset, span.getEnd(), 1e-6);
    EXPECT_EQ (dialog->barsEditor.getText(), "3");
    const auto notes = juce::JSON::parse (opened.sourceMidiJson);
    ASSERT_EQ (notes.size(), 2);
    EXPECT_EQ ((int) notes[1]["id"], 1);
    EXPECT_EQ ((int) notes[1]["pitch"], 64);
    EXPECT_DOUBLE_EQ ((double) notes[1]["beat"], 2.0);

    dialog->strengthSlider.setValue (0.0, juce::sendNotificationSync);
    dialog->confirmButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { auto* t = trackNamed (name); return t != nullptr && ! t->getClips().isEmpty(); }, 30000));
    auto* clip = trackNamed (name)->getClips().getFirst().get();
    EXPECT_EQ (clip->getName(), "Orvex Variation");
    EXPECT_NEAR (clip->getPosition().getStart(), span.getStart(), 1e-6) << "the variation lands over the source clip, not at 0 s";
    EXPECT_NEAR (clip->getPosition().getEnd(), span.getEnd(), 1e-6);
}
