/*
 * Checks the conversion of an audio clip into a MIDI clip, from the source span and the dialog's
 * options to the new track and its log lines. The fixture swaps the window's dialog launcher for
 * one that keeps the content, so a test calls the timeline's convert handler, clicks the captured
 * dialog's button and then waits for the result. Conversion runs on a job pool and ends through
 * the message loop, so the tests poll the log or the track list with a timeout. The activity log
 * is a singleton shared between tests, which is why the fixture clears it first.
 */
#include "ai/AudioToMidiDialogContent.h"
#include "app/MainComponent.h"
#include "tests/app/AiWorkflowTestSupport.h"
#include "platform/SafeFileWrite.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Runs during static initialisation, so the variable is in place before a fixture builds its
// MainComponent. The 1 overwrites a value inherited from the shell.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

using AudioTrack = DawEngine::AudioTrack;
using WaveAudioClip = DawEngine::WaveAudioClip;
using Options = AudioToMidiDialogContent::Options;

using ai_workflow_test::logHas;

// Converting audio clips of a real edit in the main window, dialog driven by its own buttons.
class AudioToMidiWorkflowTest : public tolvan::test::IsolatedHomeTest
{
protected:
    AudioToMidiWorkflowTest()
    {
        // Entries left by an earlier test could otherwise satisfy logHas.
        ActivityLog::getInstance().clear();
        main = std::make_unique<MainComponent> (StartupProjectConfig {});
        main->setSize (1560, 960);
        main->getAudioToMidi().launchDialog = [this] (std::unique_ptr<juce::Component> content, const juce::String& title)
        {
            // Ownership moves into the fixture, so no dialog window opens. Content of another type
            // leaves dialog null, which the tests' ASSERT_NE on it reports.
            dialog.reset (dynamic_cast<AudioToMidiDialogContent*> (content.release()));
            titles.add (title);
        };
    }

    ~AudioToMidiWorkflowTest() override
    {
        // The dialog goes while the window that launched it still exists, and pump then delivers
        // messages posted during teardown. Where a test has already reset main, the second reset
        // does nothing.
        dialog.reset();
        main.reset();
        pump (10);
    }

    DawEngine& engine() { return main->getEngine(); }

    AudioTrack* trackNamed (const juce::String& name) { return ai_workflow_test::trackNamed (engine(), name); }

    // A mono 48 kHz WAV of a sine at the frequency (0 gives silence).
    juce::File sineFile (const juce::String& name, double frequency, double seconds)
    {
        const auto file = temp.file ("media/" + name + ".wav");
        // The 48000 here must match the rate that writeWav puts in the header, or pitch and length
        // would shift. 2.5 s gives 120000 samples.
        juce::AudioBuffer<float> buffer (1, (int) (seconds * 48000));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / 48000.0)));
        ai_workflow_test::writeWav (file, buffer);
        return file;
    }

    // Start and length are seconds on the timeline. The raw pointer relies on the track keeping
    // the clip alive, so it must not be used once the clip is removed.
    WaveAudioClip* clipOn (AudioTrack& track, const juce::String& name, const juce::File& file, double start, double length, double offset = 0.0)
    {
        return audio_engine::insertWaveClip (track, name, file, { { start, start + length }, offset }).get();
    }

    std::unique_ptr<MainComponent> main;
    std::unique_ptr<AudioToMidiDialogContent> dialog;
    juce::StringArray titles;
};

TEST_F (AudioToMidiWorkflowTest, TheSourceSpanFollowsTheClipsOffsetSpeedLengthAndDirection)
{
    auto* track = engine().addTrack ("Audio", nullptr, DawEngine::audio);
    const auto file = sineFile ("long", 220.0, 10.0);

    // Expected source values are the offset and the length, each times the speed, with the length
    // held to at least 0.05 s. In the reversed row 2 s at double speed cover 4 s of the file.
    struct Case { double start, length, offset, speed; bool reversed; double sourceStart, sourceLength; };
    const Case cases[] = {
        { 1.0, 4.0, 2.0, 1.0, false, 2.0, 4.0 },   // plays 2 s .. 6 s of the file
        { 1.0, 4.0, 2.0, 0.5, false, 1.0, 2.0 },   // half speed: 1 s .. 3 s
        { 3.0, 0.02, 0.0, 1.0, false, 0.0, 0.05 }, // shorter than 0.05 s counts as 0.05 s
        { 0.0, 2.0, 0.0, 2.0, true, 0.0, 4.0 },
    };
    for (const auto& c : cases)
    {
        auto* clip = clipOn (*track, "Loop", file, c.start, c.length, c.offset);
        ASSERT_NE (clip, nullptr);
        clip->setSpeedRatio (c.speed);
        clip->setIsReversed (c.reversed);
        // 97 differs from the options' default of 120, so the bpm check shows that the argument is
        // passed through.
        const auto span = AudioToMidiWorkflow::sourceSpanOf (*clip, 97.0);
        SCOPED_TRACE (juce::String (c.start) + " " + juce::String (c.speed));
        // Holds for the reversed row too: the span names the original file and carries the
        // direction as a flag.
        EXPECT_EQ (span.file, file);
        EXPECT_NEAR (span.sourceStart, c.sourceStart, 1e-9);
        EXPECT_NEAR (span.sourceLength, c.sourceLength, 1e-9);
        EXPECT_NEAR (span.clipStart, c.start, 1e-9);
        EXPECT_NEAR (span.clipEnd, c.start + c.length, 1e-9);
        EXPECT_EQ (span.reversed, c.reversed);
        EXPECT_EQ (span.bpm, 97.0);
        clip->removeFromParent();
    }
}

TEST_F (AudioToMidiWorkflowTest, TheDialogStartsFromItsDefaultsAndHandsOnWhatItsControlsSay)
{
    juce::Array<Options> confirmed;
    AudioToMidiDialogContent content (AudioToMidiDialogContent::clipLabelFor ("Loop", 4.0), [&] (const Options& o) { confirmed.add (o); });
    EXPECT_EQ (content.getWidth(), 480);
    EXPECT_EQ (content.getHeight(), 325);
    EXPECT_EQ (content.header.getText(), "Convert Audio to MIDI (Native DSP - No AI): Loop (4.00 s)");
    EXPECT_EQ (content.convertButton.getHeight(), 21);
    // The button sits 14 pixels in from the right and bottom edges: 480 - 14 = 466 and 325 - 14 =
    // 311. Cancel ends 8 pixels to its left, at 304.
    EXPECT_EQ (content.convertButton.getBounds(), juce::Rectangle<int> (466 - 154, 311 - 21, 154, 21));
    EXPECT_EQ (content.cancelButton.getRight(), 466 - 154 - 8);

    // triggerClick only posts the click, so the callback has not run until the messages are
    // pumped.
    content.convertButton.triggerClick();
    pump (10);
    ASSERT_EQ (confirmed.size(), 1);
    const Options defaults = confirmed[0];
    EXPECT_EQ (defaults.mode, 0);
    EXPECT_FLOAT_EQ (defaults.sensitivity, 0.55f);
    EXPECT_EQ (defaults.quantizeGridBeats, 0.0);
    EXPECT_EQ (defaults.maxVoices, 8);
    EXPECT_EQ (defaults.minNoteLengthMs, 55.0);
    EXPECT_EQ (defaults.bpm, 120.0);
    EXPECT_EQ (defaults.lengthSeconds, -1.0);

    // Item ids count from 1 and modes from 0, so item 2 is mode 1. The last row returns to the
    // first items to show that the voices slider is enabled again.
    struct Case { int modeItem, gridItem, mode; double grid; bool voicesEnabled; };
    const Case cases[] = { { 2, 2, 1, 0.5, false }, { 3, 3, 2, 0.25, false }, { 4, 4, 3, 0.125, false }, { 1, 1, 0, 0.0, true } };
    for (const auto& c : cases)
    {
        // The synchronous notification runs the change handler before the options and the slider
        // state are read.
        content.modeBox.setSelectedId (c.modeItem, juce::sendNotificationSync);
        content.gridBox.setSelectedId (c.gridItem, juce::sendNotificationSync);
        const auto options = content.currentOptions();
        EXPECT_EQ (options.mode, c.mode);
        EXPECT_EQ (options.quantizeGridBeats, c.grid);
        EXPECT_EQ (content.voicesSlider.isEnabled(), c.voicesEnabled);
        EXPECT_EQ (options.maxVoices, 8) << "read even while disabled";
    }
    content.voicesSlider.setValue (3.4);
    content.lengthSlider.setValue (120.0);
    content.sensitivitySlider.setValue (0.8);
    const auto moved = content.currentOptions();
    EXPECT_EQ (moved.maxVoices, 3);
    EXPECT_EQ (moved.minNoteLengthMs, 120.0);
    EXPECT_FLOAT_EQ (moved.sensitivity, 0.8f);

    // The snapshot is written only when the variable names a folder; an ordinary run skips it.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVAN_SNAPSHOT_DIR", {}); folder.isNotEmpty())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (content.createComponentSnapshot (content.getLocalBounds()), png);
        EXPECT_TRUE (tolvan::writeFileSafely (juce::File (folder).getChildFile ("audio-to-midi-dialog.png"), png.getData(), png.getDataSize()).wasOk());
    }
}

TEST_F (AudioToMidiWorkflowTest, ASineAtA4BecomesPitch69NotesOnANewMidiTrackOpenedInThePianoRoll)
{
    auto* track = engine().addTrack ("Vox", nullptr, DawEngine::audio);
    // The clip uses 2.5 s of the 3 s file from 2 s on the timeline, so the MIDI clip must span 2 s
    // to 4.5 s.
    auto* clip = clipOn (*track, "Sine", sineFile ("a4", 440.0, 3.0), 2.0, 2.5);
    ASSERT_NE (clip, nullptr);

    auto& timeline = main->getTimeline();
    ASSERT_TRUE (timeline.onConvertAudioToMidi);
    timeline.onConvertAudioToMidi (track, clip);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (titles, juce::StringArray ({ "Convert Audio to MIDI (DSP)" }));
    EXPECT_EQ (dialog->header.getText(), "Convert Audio to MIDI (Native DSP - No AI): Sine (2.50 s)");

    dialog->modeBox.setSelectedId (2, juce::sendNotificationSync);
    dialog->convertButton.triggerClick();
    EXPECT_TRUE (runUntil ([] { return logHas (ActivityLog::Info, "Audio2MIDI", "Transcribing 'Sine' to MIDI (native DSP, no AI)..."); }));

    // The checks below run as soon as the track shows up, so they need the completion to add the
    // clip, open the piano roll and log its line before the message loop gets another turn.
    ASSERT_TRUE (runUntil ([&] { return trackNamed ("Sine [MIDI]") != nullptr; }, 30000));
    auto* midiTrack = trackNamed ("Sine [MIDI]");
    EXPECT_TRUE (engine().isMidiTrack (midiTrack));
    ASSERT_EQ (midiTrack->getClips().size(), 1);
    auto* midi = dynamic_cast<audio_engine::MidiClip*> (midiTrack->getClips().getFirst().get());
    ASSERT_NE (midi, nullptr);
    EXPECT_EQ (midi->getName(), "Sine MIDI");
    EXPECT_NEAR (midi->getPosition().getStart(), 2.0, 1e-6);
    EXPECT_NEAR (midi->getPosition().getEnd(), 4.5, 1e-6);

    const auto notes = midi->getSequence().getNotes();
    // An empty list would let the pitch loop below pass without checking a note.
    ASSERT_FALSE (notes.isEmpty());
    for (auto* note : notes)
        EXPECT_EQ (note->getNoteNumber(), 69);
    EXPECT_EQ (main->getPianoRoll().getMidiClip(), midi);
    EXPECT_EQ (main->getBottomPane(), MainComponent::pianoRoll);
    EXPECT_TRUE (logHas (ActivityLog::Info, "Audio2MIDI", "Created MIDI clip 'Sine MIDI' with " + juce::String (notes.size()) + " notes."));
}

TEST_F (AudioToMidiWorkflowTest, AMissingSourceOrSilenceIsReportedAndMakesNoTrack)
{
    auto* track = engine().addTrack ("Vox", nullptr, DawEngine::audio);
    const auto gone = sineFile ("gone", 440.0, 1.0);
    auto* missing = clipOn (*track, "Gone", gone, 0.0, 1.0);
    ASSERT_NE (missing, nullptr);
    // The file goes only after the clip is inserted, leaving a valid clip whose source is missing.
    ASSERT_TRUE (gone.deleteFile());
    main->getTimeline().onConvertAudioToMidi (track, missing);
    EXPECT_EQ (dialog, nullptr);
    EXPECT_TRUE (logHas (ActivityLog::Error, "Audio2MIDI", "Source audio file not found for clip 'Gone'"));
    main->getTimeline().onConvertAudioToMidi (track, nullptr);
    // Covers both calls above: neither the missing source nor the null clip launched a dialog.
    EXPECT_TRUE (titles.isEmpty());

    auto* quiet = clipOn (*track, "Quiet", sineFile ("quiet", 0.0, 2.0), 2.0, 2.0);
    main->getTimeline().onConvertAudioToMidi (track, quiet);
    ASSERT_NE (dialog, nullptr);
    dialog->convertButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return logHas (ActivityLog::Warn, "Audio2MIDI",
                                                "No pitched notes/onsets detected in 'Quiet' (try raising Sensitivity)."); }, 30000));
    EXPECT_EQ (trackNamed ("Quiet [MIDI]"), nullptr);
}

TEST_F (AudioToMidiWorkflowTest, ClosingTheWindowDuringAConversionWaitsForItAndLeavesTheCompletionNothingToDo)
{
    auto* track = engine().addTrack ("Vox", nullptr, DawEngine::audio);
    // A minute of audio keeps the job busy long enough for the window to be closed in the middle
    // of it.
    auto* clip = clipOn (*track, "Long", sineFile ("long", 440.0, 60.0), 0.0, 60.0);
    ASSERT_NE (clip, nullptr);
    main->getTimeline().onConvertAudioToMidi (track, clip);
    ASSERT_NE (dialog, nullptr);
    dialog->convertButton.triggerClick();
    ASSERT_TRUE (runUntil ([] { return logHas (ActivityLog::Info, "Audio2MIDI", "Transcribing 'Long' to MIDI (native DSP, no AI)..."); }));
    // The pool belongs to the window, so this reference, like track and clip, is dead after the
    // reset below.
    auto& pool = main->getConversionPool();
    EXPECT_EQ (pool.getNumJobs(), 1) << "a minute of audio is still being converted";

    main.reset(); // joins the conversion
    pump (200);   // the posted completion finds the workflow gone
    // The engine is gone by now, so the log, which outlives the window, is where a late completion
    // would show.
    for (const auto& e : ActivityLog::getInstance().getEntries())
        EXPECT_FALSE (e.message.startsWith ("Created MIDI clip")) << e.message;
}
} // namespace
