// The Export Master dialog's rules and its export through ExportCommands, read back from disk, and the
// MIDI clip export through its chooser's completion.
#include "app/ExportCommands.h"
#include "app/ExportMasterDialogContent.h"
#include "base/ActivityLog.h"
#include "tests/app/DialogTestSupport.h"
#include "tests/audio_engine/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The variable is set during static initialisation, so it is already in the environment when a
// fixture constructs its DawEngine. The last argument makes setenv overwrite a value inherited
// from the shell.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

// Sample rate of the generated source file only. The exports pick their own rates, so some of them
// have to resample it.
constexpr double mediaRate = 48000.0;

// Drives a real engine and real dialogs, but swaps the hooks that would ask the user something or
// open another program for recorders. A test acts on the dialog, then checks what was asked,
// reported or revealed, and what reached the disk.
class ExportDialogTest : public tolvan::test::IsolatedHomeTest
{
protected:
    // The engine must exist before ExportCommands, which is built on it, and the hooks must be in
    // place before a dialog opens, because the shown callback copies two of them into the dialog.
    ExportDialogTest()
    {
        ActivityLog::getInstance().clear();
        daw = std::make_unique<DawEngine>();
        commands = std::make_unique<ExportCommands> (*daw, around, chooser);
        // Answers before returning, so a test can check the outcome on its next line. The answer
        // is read from the member at the time of the call, which lets a test change its mind
        // between two questions.
        commands->confirmReplace = [this] (const juce::File& file, std::function<void (bool)> answer)
        {
            replaceAsked.add (file.getFullPathName());
            answer (replaceAnswer);
        };
        // Title and message are joined as "title: message", which is why tests look for prefixes
        // such as "Export Failed: ".
        commands->showProblem = [this] (const juce::String& title, const juce::String& message) { problems.add (title + ": " + message); };
        // Returning true reports the reveal as done without starting a file manager.
        commands->revealFile = [this] (const juce::File& file)
        {
            revealed.add (file.getFullPathName());
            return true;
        };
        // The dialog has hooks of its own, separate from those of ExportCommands, so both are
        // pointed at the same recorders. The hook passes a plain Component, hence the cast to
        // reach the controls.
        commands->onExportDialogShown = [this] (juce::Component& c)
        {
            dialog = dynamic_cast<ExportMasterDialogContent*> (&c);
            dialog->confirmReplace = commands->confirmReplace;
            dialog->showProblem = commands->showProblem;
        };
    }

    // Dialogs go first, while the commands and engine behind them still exist, then the commands,
    // then the engine they were built on. The final pump delivers messages still queued by these
    // steps, before the base class is torn down.
    ~ExportDialogTest() override
    {
        tolvan::test::closeAllDialogs();
        commands.reset();
        daw.reset();
        pump (10);
    }

    // A quiet stereo sine (-26 dBFS peak) on a track: normalised to -16 LUFS it stays far under any ceiling.
    void addSineTrack (double seconds, float amplitude = 0.05f)
    {
        const auto file = temp.file ("media/sine.wav");
        // juce::FileOutputStream does not create missing folders, so the media folder has to be
        // made first.
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        // A successfully created writer owns the stream and deletes it. With 32 bits
        // juce::WavAudioFormat writes float samples, so the low amplitude is stored without coarse
        // rounding.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), mediaRate, 2, 32, {}, 0));
        juce::AudioBuffer<float> buffer (2, (int) (seconds * mediaRate));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / mediaRate));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        // Destroying the writer completes the WAV header and closes the file. This has to happen
        // before the clip is inserted, or the engine could meet an unfinished file.
        writer.reset();
        auto* track = daw->addTrack ("Sine", nullptr, DawEngine::audio);
        // The clip runs from 0 to the given length with no offset, so it plays the whole file from
        // its first sample.
        audio_engine::insertWaveClip (*track, "sine", file, { { 0.0, seconds }, 0.0 });
    }

    // Opens the dialog through the command, as the application would, and returns the content
    // caught by onExportDialogShown. The reference lasts only as long as that dialog: an export
    // that succeeds closes it, so call this again for the next one.
    ExportMasterDialogContent& openDialog()
    {
        // Cleared so that a pointer left from an earlier dialog cannot satisfy the check below.
        dialog = nullptr;
        commands->showExportMasterDialog();
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one.
        EXPECT_NE (dialog, nullptr);
        return *dialog;
    }

    // Members are destroyed in reverse order, so the component and chooser handed to
    // ExportCommands are declared before it and outlive it.
    juce::Component around;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<DawEngine> daw;
    std::unique_ptr<ExportCommands> commands;
    // Not owned: the dialog window deletes itself once dismissed.
    ExportMasterDialogContent* dialog = nullptr;
    juce::StringArray replaceAsked, problems, revealed;
    // Refusal is the default, so a test has to opt in before a file may be replaced.
    bool replaceAnswer = false;
};

// Options for the rule tests, which build the dialog content directly without an engine. The path
// serves only as text whose folder, stem and extension can be compared.
DawEngine::ExportMasterOptions defaults()
{
    DawEngine::ExportMasterOptions options;
    options.destinationPath = "/music/out/Song_Master.wav";
    return options;
}

//==============================================================================
TEST_F (ExportDialogTest, FirstOpeningProposesTheProjectsExportsFolderAndName)
{
    // The project comes first because the proposed title, folder and file name are all derived
    // from it.
    ASSERT_TRUE (daw->createNewProjectInFolder ("MySong", temp.path(), true));
    auto& d = openDialog();
    // Combo ids are one higher than the stored format number: id 1 is format 0 (WAV), and format 2
    // further down is id 3 (FLAC).
    EXPECT_EQ (d.formatCombo.getSelectedId(), 1);
    EXPECT_EQ (d.depthCombo.getSelectedId(), 24);
    EXPECT_EQ (d.qualityCombo.getText(), "Uncompressed");
    EXPECT_FALSE (d.qualityCombo.isEnabled());
    EXPECT_TRUE (d.ditherToggle.getToggleState());
    EXPECT_EQ (d.titleEditor.getText(), "MySong");
    EXPECT_EQ (d.outputEditor.getText(), temp.file ("MySong/Exports/MySong_Master.wav").getFullPathName());
    // Compared through titleText because the live rate depends on the audio device in use. The
    // exact wording is then checked with a fixed rate.
    EXPECT_EQ (d.titleLabel.getText(), ExportMasterDialogContent::titleText (commands->liveSampleRate()));
    EXPECT_EQ (ExportMasterDialogContent::titleText (48000.0),
               "Export Master Mix  |  Live Playback: 48000 Hz (Master offline render sample rate is independent)");
    EXPECT_EQ (d.rangeCombo.getSelectedId(), 1);
    tolvan::test::snapshotOf (d, "export_master");

    // The next opening keeps the last folder (while it exists) and rebuilds the name.
    auto options = *d.collectOptions();
    options.format = 2;
    options.destinationPath = temp.file ("Renders/x.flac").getFullPathName();
    // The folder has to exist, since a remembered folder is proposed only while it is there.
    temp.file ("Renders").createDirectory();
    // Setting the two fields by hand imitates an earlier export without rendering one.
    commands->lastExportOptions = options;
    commands->hasLastExportOptions = true;
    EXPECT_EQ (commands->prepareExportDialog().options.destinationPath, temp.file ("Renders/MySong_Master.flac").getFullPathName());
    temp.file ("Renders").deleteRecursively();
    // With Renders gone the folder falls back to the project's Exports, while the remembered
    // format still decides the extension: .flac, not .wav.
    EXPECT_EQ (commands->prepareExportDialog().options.destinationPath, temp.file ("MySong/Exports/MySong_Master.flac").getFullPathName());
}

TEST (ExportDialogRules, FormatSwitchesSetDepthQualityDitherAndExtension)
{
    auto options = defaults();
    options.bitDepth = 32;
    ExportMasterDialogContent d (options, 48000.0, false, false, false, nullptr);
    EXPECT_EQ (d.depthCombo.getSelectedId(), 32);
    EXPECT_FALSE (d.ditherToggle.isEnabled()) << "no dither on float";

    // The rows run in order on one dialog, so each starts from the state the row before left.
    // Going from Vorbis to AIFF, for instance, shows that the depth returns from the fixed 32 to
    // 24.
    const struct
    {
        int formatId;
        int depth;
        bool depthEnabled;
        const char* quality;
        bool ditherEnabled;
        const char* extension;
    } steps[] = {
        { 3, 24, true, "5 (Default)", true, ".flac" },           // WAV 32-bit -> FLAC 24-bit
        { 5, 32, false, "256 kbps", false, ".opus" },            // FLAC -> Opus
        { 4, 32, false, "320 kbps", false, ".ogg" },             // -> Ogg Vorbis
        { 2, 24, true, "Uncompressed", true, ".aiff" },          // -> AIFF
        { 1, 24, true, "Uncompressed", true, ".wav" },           // -> WAV
    };
    for (const auto& s : steps)
    {
        // Synchronous notification runs the change handler before the call returns, so the checks
        // below see the updated controls.
        d.formatCombo.setSelectedId (s.formatId, juce::sendNotificationSync);
        EXPECT_EQ (d.depthCombo.getSelectedId(), s.depth) << s.extension;
        EXPECT_EQ (d.depthCombo.isEnabled(), s.depthEnabled) << s.extension;
        EXPECT_EQ (d.qualityCombo.getText(), s.quality) << s.extension;
        EXPECT_EQ (d.ditherToggle.isEnabled(), s.ditherEnabled) << s.extension;
        // Only the extension may change: Song_Master.wav becomes Song_Master.flac, then
        // Song_Master.opus, without extensions piling up.
        EXPECT_TRUE (d.outputEditor.getText().endsWith (juce::String ("/Song_Master") + s.extension)) << d.outputEditor.getText();
    }
    // Enabled and ticked are separate states. AIFF and WAV made the toggle usable again, but
    // neither ticked it.
    EXPECT_FALSE (d.ditherToggle.getToggleState()) << "switched off on the lossy formats and left off";

    // The format is WAV by now, so this shows that depth alone also decides whether dither is
    // offered: yes at 16, no at 32.
    d.depthCombo.setSelectedId (16, juce::sendNotificationSync);
    EXPECT_TRUE (d.ditherToggle.isEnabled());
    d.depthCombo.setSelectedId (32, juce::sendNotificationSync);
    EXPECT_FALSE (d.ditherToggle.isEnabled());
}

TEST (ExportDialogRules, RateRangeAndStoredQuality)
{
    // A stored rate that is not in the list selects a near one: 44105 gives id 1 (44100) and 50000
    // gives id 2 (48000). Zero gives 48000 although 44100 is closer to it, so it is not matched by
    // distance.
    const struct
    {
        double stored;
        int id;
    } rates[] = { { 44105.0, 1 }, { 50000.0, 2 }, { 96000.0, 4 }, { 192000.0, 6 }, { 0.0, 2 } };
    for (const auto& r : rates)
    {
        auto options = defaults();
        options.sampleRate = r.stored;
        ExportMasterDialogContent d (options, 48000.0, false, false, false, nullptr);
        EXPECT_EQ (d.rateCombo.getSelectedId(), r.id) << r.stored;
    }

    auto options = defaults();
    options.rangeMode = 1;
    // The stored options ask for the loop range, but this dialog is told there is no loop, so it
    // falls back to id 1. The second flag says that a timeline selection exists.
    ExportMasterDialogContent noLoop (options, 48000.0, false, true, false, nullptr);
    EXPECT_EQ (noLoop.rangeCombo.getSelectedId(), 1);
    // getItemText takes a zero-based index and isItemEnabled takes an id, so index 1 here and id 2
    // on the next line are the same entry.
    EXPECT_EQ (noLoop.rangeCombo.getItemText (1), "Loop Range (No Loop Set)");
    EXPECT_FALSE (noLoop.rangeCombo.isItemEnabled (2));
    EXPECT_EQ (noLoop.rangeCombo.getItemText (2), "Timeline Selection");
    ExportMasterDialogContent withLoop (options, 48000.0, true, false, false, nullptr);
    EXPECT_EQ (withLoop.rangeCombo.getSelectedId(), 2);

    // Opening with a stored quality keeps it: 96 kbps here, whereas switching an open dialog to
    // Vorbis selects 320 kbps.
    options.format = 3;
    options.quality = 2;
    options.destinationPath = "/x/a.ogg";
    ExportMasterDialogContent vorbis (options, 48000.0, false, false, false, nullptr);
    EXPECT_EQ (vorbis.qualityCombo.getText(), "96 kbps");
}

TEST (ExportDialogRules, LoudnessAndTailControls)
{
    ExportMasterDialogContent d (defaults(), 48000.0, false, false, false, nullptr);
    EXPECT_FALSE (d.targetEditor.isEnabled());
    EXPECT_FALSE (d.limitToggle.isEnabled());

    // Each normalise mode writes its own target when chosen: -14.0 for id 4, -1.0 for id 2 and
    // -12.0 for id 3.
    d.normaliseCombo.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (d.targetEditor.getText(), "-14.0");
    EXPECT_TRUE (d.limitToggle.isEnabled());
    EXPECT_TRUE (d.ceilingEditor.isEnabled());
    // triggerClick only posts a message, so the loop has to run before the effect can be read.
    d.limitToggle.triggerClick();
    tolvan::test::pumpMessageLoop (10);
    EXPECT_FALSE (d.ceilingEditor.isEnabled());
    d.normaliseCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (d.targetEditor.getText(), "-1.0");
    d.normaliseCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (d.targetEditor.getText(), "-12.0");
    // Switching normalisation off disables the target but leaves its last text in place.
    d.normaliseCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (d.targetEditor.getText(), "-12.0");
    EXPECT_FALSE (d.targetEditor.isEnabled());

    // Ticked silently, so that the click on wrap is what has to clear it. Wrap and trim exclude
    // each other in both directions, and the tail length survives the switch back.
    d.trimToggle.setToggleState (true, juce::dontSendNotification);
    d.wrapToggle.triggerClick();
    tolvan::test::pumpMessageLoop (10);
    EXPECT_TRUE (d.wrapToggle.getToggleState());
    EXPECT_FALSE (d.trimToggle.getToggleState());
    EXPECT_EQ (d.tailEditor.getText(), "2.0");
    d.trimToggle.triggerClick();
    tolvan::test::pumpMessageLoop (10);
    EXPECT_FALSE (d.wrapToggle.getToggleState());
    EXPECT_EQ (d.tailEditor.getText(), "2.0");
}

TEST (ExportDialogRules, CollectedNumbersAreClampedAndTyposRefused)
{
    // The accepted rows show the limits: tail 0 to 30 s, target -60 to 0, ceiling -12 to 0. For
    // example, "100", "-80" and "3" become 30, -60 and 0. Outer spaces are trimmed, but a space
    // inside a number is refused.
    const struct
    {
        int normalise;
        const char* tail;
        const char* target;
        const char* ceiling;
        bool accepted;
        double tailOut;
        float targetOut;
        float ceilingOut;
    } cases[] = {
        { 4, "100", "-80", "3", true, 30.0, -60.0f, 0.0f },
        { 4, " 1.5 ", "-14", "-1", true, 1.5, -14.0f, -1.0f },
        { 4, "-2", "+5", "-20", true, 0.0, 0.0f, -12.0f },
        { 4, "abc", "-14", "-1", false, 0, 0, 0 },       // a tail of letters is refused, not read as 0
        { 4, "0", "-1 4", "-1", false, 0, 0, 0 },        // a typo in the target would export at 0 LUFS
        { 4, "0", "-14", "O", false, 0, 0, 0 },          // the letter O in the ceiling
        { 4, "0", "-14", "", false, 0, 0, 0 },
        { 1, "0", "junk", "junk", true, 0.0, -1.0f, -1.0f }, // unused fields keep the stored values
        { 2, "0", "-3.5", "junk", true, 0.0, -3.5f, -1.0f },
    };
    for (const auto& c : cases)
    {
        ExportMasterDialogContent d (defaults(), 48000.0, false, false, false, nullptr);
        d.normaliseCombo.setSelectedId (c.normalise, juce::dontSendNotification);
        // The silent selection above runs no handler, so the controls are refreshed directly. The
        // texts are set afterwards because choosing a mode can overwrite the target.
        d.updateLoudnessControls (false);
        d.tailEditor.setText (c.tail);
        d.targetEditor.setText (c.target);
        d.ceilingEditor.setText (c.ceiling);
        juce::String problem;
        const auto options = d.collectOptions (&problem);
        // ASSERT stops the test on a mismatch, since the lines below read through the optional.
        ASSERT_EQ (options.has_value(), c.accepted) << c.tail << " " << c.target << " " << c.ceiling;
        if (! c.accepted)
        {
            EXPECT_TRUE (problem.contains ("is not a number")) << problem;
            continue;
        }
        EXPECT_DOUBLE_EQ (options->tailSeconds, c.tailOut);
        EXPECT_FLOAT_EQ (options->normaliseTarget, c.targetOut);
        EXPECT_FLOAT_EQ (options->truePeakCeiling, c.ceilingOut);
    }

    // One leading sign and one decimal point are allowed, with digits on at least one side of the
    // point. Exponents, units and a lone sign are refused.
    const struct
    {
        const char* text;
        bool number;
    } numbers[] = { { "-14", true }, { "0.5", true }, { "+3.", true }, { ".25", true }, { "", false }, { "-", false },
                    { "1e3", false }, { "1.2.3", false }, { "--1", false }, { "12dB", false } };
    for (const auto& n : numbers)
        EXPECT_EQ (parseDecimalField (n.text).has_value(), n.number) << n.text;
}

TEST (ExportDialogRules, CollectsTheControlsAsOptions)
{
    auto options = defaults();
    // No control is set for these two times; they have to pass through the dialog unchanged to the
    // collected options.
    options.rangeStart = 1.0;
    options.rangeEnd = 3.0;
    ExportMasterDialogContent d (options, 48000.0, true, true, false, nullptr);
    d.outputEditor.setText ("  /out/mix.flac ");
    d.formatCombo.setSelectedId (3, juce::sendNotificationSync);
    // The default notification is asynchronous, but the selected id changes at once, which is all
    // collectOptions needs.
    d.rateCombo.setSelectedId (4);
    d.depthCombo.setSelectedId (16, juce::sendNotificationSync);
    d.channelsCombo.setSelectedId (2);
    // Id 3 is the timeline selection, stored as range mode 2. The dialog was built with its
    // selection flag set.
    d.rangeCombo.setSelectedId (3);
    d.titleEditor.setText ("  T ");
    d.artistEditor.setText ("A");
    const auto collected = d.collectOptions();
    ASSERT_TRUE (collected.has_value());
    EXPECT_EQ (collected->destinationPath, "/out/mix.flac");
    EXPECT_EQ (collected->format, 2);
    EXPECT_EQ (collected->sampleRate, 96000.0);
    EXPECT_EQ (collected->bitDepth, 16);
    EXPECT_EQ (collected->quality, 5);
    EXPECT_TRUE (collected->mono);
    EXPECT_TRUE (collected->dither);
    EXPECT_EQ (collected->rangeMode, 2);
    EXPECT_EQ (collected->rangeStart, 1.0);
    EXPECT_EQ (collected->rangeEnd, 3.0);
    EXPECT_TRUE (collected->useMasterPlugins);
    EXPECT_EQ (collected->title, "T");
    EXPECT_EQ (collected->artist, "A");

    // Opus overrides what was chosen for FLAC: the depth goes from 16 to 32, quality becomes 9,
    // its 256 kbps entry, and dither is collected as off.
    d.formatCombo.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (d.collectOptions()->bitDepth, 32);
    EXPECT_EQ (d.collectOptions()->quality, 9);
    EXPECT_FALSE (d.collectOptions()->dither);
}

//==============================================================================
TEST_F (ExportDialogTest, EachFormatExportsThroughTheDialogAndReadsBack)
{
    ASSERT_TRUE (daw->createNewProjectInFolder ("Tones", temp.path(), true));
    addSineTrack (2.0);

    // The table covers each format, with both channel layouts and three sample rates spread over
    // the rows.
    const struct
    {
        int formatId;
        int rateId;
        int depth;
        bool mono;
        const char* name;
        double readRate;
        int bits;
        bool isFloat;
    } cases[] = {
        { 1, 1, 16, false, "a.wav", 44100.0, 16, false }, { 1, 2, 32, true, "b.wav", 48000.0, 32, true },
        { 2, 4, 24, false, "c.aiff", 96000.0, 24, false }, { 3, 2, 16, true, "d.flac", 48000.0, 16, false },
        { 4, 1, 32, false, "e.ogg", 44100.0, 32, true },   { 5, 2, 32, true, "f.opus", 48000.0, 32, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& d = openDialog();
        // The format goes first because switching it resets depth, quality and extension.
        d.formatCombo.setSelectedId (c.formatId, juce::sendNotificationSync);
        d.rateCombo.setSelectedId (c.rateId);
        // The lossy formats fix the depth at 32 and disable the combo, so there is nothing to
        // choose.
        if (d.depthCombo.isEnabled())
            d.depthCombo.setSelectedId (c.depth, juce::sendNotificationSync);
        d.channelsCombo.setSelectedId (c.mono ? 2 : 1);
        // The test does not create the out folder; the export has to.
        const auto target = temp.file (juce::String ("out/") + c.name);
        d.outputEditor.setText (target.getFullPathName());
        d.exportPressed();
        // The export has finished when exportPressed returns, but the dismissed window needs the
        // message loop to go away. The reference d must not be used after this.
        pump (20);
        EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
        EXPECT_EQ (tolvan::test::findDialog ("Tolvan - Export Master"), nullptr) << "the dialog closes after the export";

        auto back = audio_engine::test::readBack (target);
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->sampleRate, c.readRate);
        EXPECT_EQ (back->numChannels, c.mono ? 1 : 2);
        // Depth and sample type describe the stored data only for WAV, AIFF and FLAC; the lossy
        // formats are decoded on reading.
        if (c.formatId <= 3)
        {
            EXPECT_EQ (back->bitsPerSample, c.bits);
            EXPECT_EQ (back->isFloat, c.isFloat);
        }
        // Lossy codecs may pad or trim, so they get 3% of one second, 1440 samples at 48000 Hz.
        // The others must match to one sample. The 2 s sine still gives 4 s of audio, or 192000
        // samples at that rate.
        const auto tolerance = c.formatId >= 4 ? c.readRate * 0.03 : 1.0;
        EXPECT_NEAR (back->samples.getNumSamples(), 4.0 * c.readRate, tolerance) << "the project is at least 4 s long";
        EXPECT_EQ (commands->lastExportOptions.destinationPath, target.getFullPathName());
    }
    EXPECT_TRUE (commands->hasLastExportOptions);
    EXPECT_TRUE (revealed.isEmpty());
}

TEST_F (ExportDialogTest, LoudnessNormalisationMeetsTheTargetAndRevealsTheFile)
{
    ASSERT_TRUE (daw->createNewProjectInFolder ("Loud", temp.path(), true));
    addSineTrack (4.0);

    auto& d = openDialog();
    d.depthCombo.setSelectedId (32, juce::sendNotificationSync);
    d.normaliseCombo.setSelectedId (4, juce::sendNotificationSync);
    // Set after the mode, which would otherwise replace it with -14.0.
    d.targetEditor.setText ("-16.0");
    EXPECT_EQ (d.revealToggle.getButtonText(), "Show Exported File in File Manager") << "the desktop's file manager shows it";
    d.revealToggle.setToggleState (true, juce::dontSendNotification);
    const auto target = temp.file ("out/loud.wav");
    d.outputEditor.setText (target.getFullPathName());
    d.exportPressed();

    auto back = audio_engine::test::readBack (target);
    ASSERT_NE (back, nullptr);
    // The loudness is measured from the written file, not taken from the exporter's own figures.
    const auto figures = audio_engine::test::measureWithEbur128 (back->samples, back->sampleRate);
    EXPECT_NEAR (figures.integratedLufs, -16.0, 0.1);
    EXPECT_LT (figures.truePeakDb, -3.0) << "the limiter had nothing to do";
    EXPECT_EQ (revealed, juce::StringArray (target.getFullPathName()));
    EXPECT_TRUE (commands->revealExportedFile);

    // The next opening remembers the choices.
    auto& again = openDialog();
    EXPECT_EQ (again.normaliseCombo.getSelectedId(), 4);
    EXPECT_EQ (again.targetEditor.getText(), "-16.0");
    EXPECT_TRUE (again.revealToggle.getToggleState());
    // Only the folder is remembered: loud.wav is replaced by a name rebuilt from the project,
    // Loud_Master.wav.
    EXPECT_EQ (again.outputEditor.getText(), temp.file ("out/Loud_Master.wav").getFullPathName());
}

TEST_F (ExportDialogTest, AFailedExportIsShownAndATypoExportsNothing)
{
    addSineTrack (1.0);
    auto& d = openDialog();
    d.normaliseCombo.setSelectedId (4, juce::sendNotificationSync);
    d.targetEditor.setText ("-1 4");
    const auto target = temp.file ("out/typo.wav");
    d.outputEditor.setText (target.getFullPathName());
    d.exportPressed();
    ASSERT_EQ (problems.size(), 1);
    EXPECT_TRUE (problems[0].contains ("'-1 4' is not a number")) << problems[0];
    EXPECT_FALSE (target.exists());
    EXPECT_NE (tolvan::test::findDialog ("Tolvan - Export Master"), nullptr) << "the dialog stays open for a correction";
    // Options are remembered by an export that went through, not by a refused one.
    EXPECT_FALSE (commands->hasLastExportOptions);
    // The refused dialog is still open and has to go before another is opened.
    tolvan::test::closeAllDialogs();

    // A destination the renderer cannot write: a folder stands where the file's folder should be.
    temp.file ("blocked").replaceWithText ("a file, not a folder");
    auto& failing = openDialog();
    failing.outputEditor.setText (temp.file ("blocked/mix.wav").getFullPathName());
    failing.exportPressed();
    // The list still holds the typo message, so the failed export is the second entry.
    ASSERT_EQ (problems.size(), 2);
    EXPECT_TRUE (problems[1].startsWith ("Export Failed: ")) << problems[1];
    EXPECT_TRUE (problems[1].contains (temp.file ("blocked/mix.wav").getFullPathName())) << problems[1];
    EXPECT_TRUE (revealed.isEmpty());
}

TEST_F (ExportDialogTest, BrowseAsksBeforeReplacingTheFinalFileName)
{
    auto& d = openDialog();
    d.formatCombo.setSelectedId (3, juce::sendNotificationSync);
    const auto existing = temp.file ("mix.flac");
    existing.replaceWithText ("keep me");
    const auto before = d.outputEditor.getText();

    replaceAnswer = false;
    // The extension is added before the check for an existing file, so the question names mix.flac
    // and not mix. A refusal leaves the old path in the field.
    d.destinationChosen (temp.file ("mix")); // typed without the extension
    EXPECT_EQ (replaceAsked, juce::StringArray (existing.getFullPathName()));
    EXPECT_EQ (d.outputEditor.getText(), before);

    replaceAnswer = true;
    // A wrong extension is corrected to the chosen format, which again leads to the existing
    // mix.flac.
    d.destinationChosen (temp.file ("mix.wav"));
    EXPECT_EQ (d.outputEditor.getText(), existing.getFullPathName());

    d.destinationChosen (temp.file ("fresh.flac"));
    // Still two questions: fresh.flac does not exist, so nothing had to be asked.
    EXPECT_EQ (replaceAsked.size(), 2);
    EXPECT_EQ (d.outputEditor.getText(), temp.file ("fresh.flac").getFullPathName());
    // An empty file stands for a cancelled chooser and changes nothing.
    d.destinationChosen ({});
    EXPECT_EQ (d.outputEditor.getText(), temp.file ("fresh.flac").getFullPathName());
    // Agreeing to replace only fills in the path; the file itself is untouched until an export
    // runs.
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
}

//==============================================================================
TEST (MidiExportNames, UnsafeCharactersBecomeUnderscores)
{
    // The colon, the inner space, the slash and the question mark each become one underscore.
    // Outer spaces are trimmed instead, and a name with nothing left falls back to MIDI_Clip.
    EXPECT_EQ (ExportCommands::midiFileNameFor ("Bass: A/B?"), "Bass__A_B_.mid");
    EXPECT_EQ (ExportCommands::midiFileNameFor ("  "), "MIDI_Clip.mid");
    EXPECT_EQ (ExportCommands::midiFileNameFor (" Lead "), "Lead.mid");
}

TEST_F (ExportDialogTest, MidiClipExportsThroughTheChooserCompletion)
{
    ASSERT_TRUE (daw->createNewProjectInFolder ("Midi", temp.path(), true));
    auto* track = daw->addTrack ("Keys", nullptr, DawEngine::midi);
    ASSERT_NE (track, nullptr);
    auto* clip = daw->createMidiClip (*track, { 0.0, 2.0 }, "Bass: A/B?");
    ASSERT_NE (clip, nullptr);
    clip->getSequence().addNote (60, 0.0, 1.0, 100, 0, nullptr);

    juce::File proposed;
    std::function<void (const juce::File&)> complete;
    // Keeps the completion instead of opening a chooser, so the test can call it several times
    // with different answers.
    commands->chooseMidiTarget = [&] (const juce::File& initial, std::function<void (const juce::File&)> chosen)
    {
        proposed = initial;
        complete = std::move (chosen);
    };
    commands->doExportMidiClip (nullptr);
    // Without a clip the chooser is never requested, so the completion is still empty.
    EXPECT_FALSE (complete);
    commands->doExportMidiClip (clip);
    EXPECT_EQ (proposed, temp.file ("Midi/Exports/Bass__A_B_.mid"));
    // Calling an empty std::function throws, so the test stops here if none was handed over.
    ASSERT_TRUE (complete);

    // An extension that is not a MIDI one is replaced, so clip.txt is written as clip.mid.
    complete (temp.file ("out/clip.txt"));
    EXPECT_TRUE (temp.file ("out/clip.mid").existsAsFile());
    juce::MidiFile midi;
    juce::FileInputStream in (temp.file ("out/clip.mid"));
    ASSERT_TRUE (midi.readFrom (in));
    EXPECT_EQ (midi.getNumTracks(), 2);

    // An existing file is replaced only after the user agreed.
    const auto existing = temp.file ("out/keep.MIDI");
    existing.replaceWithText ("keep me");
    replaceAnswer = false;
    complete (existing);
    EXPECT_EQ (replaceAsked, juce::StringArray (existing.getFullPathName()));
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    replaceAnswer = true;
    complete (existing);
    EXPECT_NE (existing.loadFileAsString(), "keep me");

    complete ({}); // cancelled
    EXPECT_TRUE (problems.isEmpty());

    // Deleted while the chooser was open: said, nothing written.
    daw->deleteClip (*clip);
    // The completion was created while the clip existed, so it has to check that the clip is still
    // in the project before using it.
    complete (temp.file ("out/gone.mid"));
    EXPECT_FALSE (temp.file ("out/gone.mid").exists());
    ASSERT_EQ (problems.size(), 1);
    EXPECT_EQ (problems[0], "MIDI Export: Selected MIDI clip is no longer present in the project.");
}
} // namespace
