/*
 * Tests the converter on synthetic signals whose correct notes are known in advance. The fixture
 * tests write generated audio to a temporary folder and run the whole path from file to notes,
 * covering modes, options and failures. The remaining tests call the tidying, velocity, maths,
 * result and per-mode functions directly on values in memory. Note starts and lengths are in
 * beats, so expectations in seconds are converted with the tempo in use, two beats per second
 * where a test leaves the tempo alone.
 */
#include "analysis/AudioToMidiConverter.h"
#include "tests/analysis/AnalysisTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using tolvan::AudioToMidiConverter;
using Note = AudioToMidiConverter::Note;
using Options = AudioToMidiConverter::Options;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

struct Tone
{
    double startSeconds;
    double endSeconds;
    // A MIDI note number; 69 is 440 Hz.
    double midi;
};

// A harmonic tone (three partials) per entry with 10 ms ramps, mono.
juce::AudioBuffer<float> renderTones (const std::vector<Tone>& tones, double seconds, double rate, int channels = 1)
{
    juce::AudioBuffer<float> out (channels, static_cast<int> (seconds * rate));
    out.clear();
    for (const auto& tone : tones)
    {
        const auto f0 = AudioToMidiConverter::midiToFrequency (tone.midi);
        const auto first = static_cast<int> (tone.startSeconds * rate);
        // A tone that runs past the buffer is cut at its end, and the closing ramp then falls
        // before that cut.
        const auto last = std::min (out.getNumSamples(), static_cast<int> (tone.endSeconds * rate));
        for (int s = first; s < last; ++s)
        {
            // Time counts from the tone's own start, so each tone begins at phase zero wherever it
            // is placed.
            const auto t = (s - first) / rate;
            // The distance to the nearer end of the tone shapes both ramps: 5 ms from either end
            // the gain is 0.5. Tones that follow each other without a gap therefore still dip to
            // silence where they meet.
            const auto edge = std::min (t, (last - s) / rate);
            const auto ramp = std::min (1.0, edge / 0.01);
            const auto v = 0.5 * std::sin (twoPi * f0 * t) + 0.25 * std::sin (twoPi * 2 * f0 * t) + 0.12 * std::sin (twoPi * 3 * f0 * t);
            // Added to what is there, so overlapping tones form a chord. One tone stays below 0.6
            // * 0.87, about 0.52.
            for (int ch = 0; ch < channels; ++ch)
                out.addSample (ch, s, static_cast<float> (0.6 * ramp * v));
        }
    }
    return out;
}

juce::AudioBuffer<float> pureSine (double hz, double seconds, double rate)
{
    juce::AudioBuffer<float> out (1, static_cast<int> (seconds * rate));
    // No ramps here: the level is steady from the first sample to the last.
    for (int s = 0; s < out.getNumSamples(); ++s)
        out.setSample (0, s, static_cast<float> (0.5 * std::sin (twoPi * hz * s / rate)));
    return out;
}

class ConverterFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; the folder itself is made by the next line.
        folder = juce::File::createTempFile ("a2m");
        ASSERT_TRUE (folder.createDirectory());
        // The converter decodes through this manager, which knows no file types until the basic
        // ones are registered.
        formats.registerBasicFormats();
    }
    void TearDown() override { folder.deleteRecursively(); }

    // The rate only labels the file. It has to be the rate the samples were generated at, or
    // pitches and times would come out scaled.
    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = analysis_test::sampleRate)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (analysis_test::writeWav (file, audio, rate));
        return file;
    }

    AudioToMidiConverter::Result convert (const juce::File& file, Options options)
    {
        return AudioToMidiConverter::convert (formats, file, options);
    }

    static Options withMode (int mode)
    {
        Options options;
        options.mode = mode;
        return options;
    }

    juce::File folder;
    juce::AudioFormatManager formats;
};

// Keeps the order of the notes, so comparing the result with a list checks count, order and pitch
// at once.
std::vector<int> pitchesOf (const std::vector<Note>& notes)
{
    std::vector<int> pitches;
    for (const auto& n : notes)
        pitches.push_back (n.pitch);
    return pitches;
}
} // namespace

TEST_F (ConverterFiles, SinesGiveTheirPitchInEachPitchedMode)
{
    struct Case { double hz; int mode; int pitch; };
    // Modes are 0 polyphonic, 1 monophonic, 2 bassline and 3 drums. 110 Hz lies two octaves below
    // 440 Hz, so 69 - 24 = 45.
    for (const auto& c : { Case { 440.0, 0, 69 }, Case { 440.0, 1, 69 }, Case { 110.0, 2, 45 }, Case { 110.0, 1, 45 } })
    {
        const auto result = convert (write ("sine.wav", pureSine (c.hz, 2.0, 44100.0)), withMode (c.mode));
        ASSERT_TRUE (result.ok) << result.error;
        // An ASSERT, since the checks below read the first note and must not run on an empty list.
        ASSERT_EQ (result.notes.size(), 1u) << c.hz << " Hz in mode " << c.mode;
        EXPECT_EQ (result.notes[0].pitch, c.pitch) << "mode " << c.mode;
        EXPECT_NEAR (result.notes[0].start, 0.0, 0.1);
        EXPECT_NEAR (result.notes[0].length, 4.0, 0.25); // 2 s at 120 BPM
    }
}

TEST_F (ConverterFiles, FailuresAndSilenceTable)
{
    juce::AudioBuffer<float> silent (1, 44100);
    silent.clear();
    const auto silentFile = write ("silent.wav", silent);

    auto cancelling = renderTones ({ { 0.0, 1.0, 69 } }, 1.0, 44100.0, 2);
    // The second channel becomes the first one inverted, so averaging the two leaves silence
    // although each channel holds a tone.
    cancelling.copyFrom (1, 0, cancelling, 0, 0, cancelling.getNumSamples());
    cancelling.applyGain (1, 0, cancelling.getNumSamples(), -1.0f);
    const auto cancellingFile = write ("cancel.wav", cancelling);

    const auto garbage = folder.getChildFile ("garbage.wav");
    // The file exists and has an audio extension, so this reaches the decoding error and not the
    // one for a missing file.
    ASSERT_TRUE (garbage.replaceWithText ("this is not audio"));
    const auto tone = write ("tone.wav", renderTones ({ { 0.0, 1.0, 69 } }, 1.0, 44100.0));
    // A folder with an audio file's name must be reported as not found, just like a missing path.
    const auto subfolder = folder.getChildFile ("sub.wav");
    ASSERT_TRUE (subfolder.createDirectory());

    Options beyondEnd;
    // Far beyond the one-second tone, so no audio remains to analyse.
    beyondEnd.startSeconds = 50.0;
    Options tinyLength;
    // One millisecond is about 44 samples at 44.1 kHz.
    tinyLength.lengthSeconds = 0.001;
    // This and the next are the first values outside the valid modes 0 to 3, one on each side.
    Options badMode = withMode (4);
    Options negativeMode = withMode (-1);

    // Silence is not a failure: `ok` is true and `error` empty, with no notes. The loop below
    // expects an empty note list in every row, failed or not.
    struct Case { const char* what; juce::File file; Options options; bool ok; juce::String error; };
    const std::vector<Case> cases {
        { "folder", subfolder, {}, false, "Source audio file not found: " + subfolder.getFullPathName() },
        { "missing", folder.getChildFile ("nope.wav"), {}, false, "Source audio file not found: " + folder.getChildFile ("nope.wav").getFullPathName() },
        { "empty path", juce::File(), {}, false, "Source audio file not found: " },
        { "not audio", garbage, {}, false, "Could not decode audio file: garbage.wav" },
        { "start beyond end", tone, beyondEnd, false, "Audio clip is too short to transcribe." },
        { "tiny length", tone, tinyLength, false, "Audio clip is too short to transcribe." },
        { "silence", silentFile, {}, true, "" },
        { "cancelling channels", cancellingFile, withMode (1), true, "" },
        { "mode 4", tone, badMode, false, "Unknown transcription mode 4 (expected 0 polyphonic, 1 monophonic, 2 bassline or 3 drums)." },
        { "mode -1", tone, negativeMode, false, "Unknown transcription mode -1 (expected 0 polyphonic, 1 monophonic, 2 bassline or 3 drums)." },
    };

    for (const auto& c : cases)
    {
        const auto result = convert (c.file, c.options);
        EXPECT_EQ (result.ok, c.ok) << c.what;
        EXPECT_EQ (result.error, c.error) << c.what;
        EXPECT_TRUE (result.notes.empty()) << c.what;
    }
}

TEST_F (ConverterFiles, StereoAndMonoGiveTheSameNotes)
{
    const std::vector<Tone> melody { { 0.1, 0.5, 60 }, { 0.5, 0.9, 64 }, { 0.9, 1.4, 67 } };
    const auto mono = convert (write ("mono.wav", renderTones (melody, 1.6, 44100.0, 1)), withMode (1));
    const auto stereo = convert (write ("stereo.wav", renderTones (melody, 1.6, 44100.0, 2)), withMode (1));
    // Checked first, so that two failed conversions with equal, empty note lists do not pass as
    // agreement.
    ASSERT_TRUE (mono.ok && stereo.ok);
    EXPECT_EQ (pitchesOf (mono.notes), (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (pitchesOf (stereo.notes), pitchesOf (mono.notes));
}

TEST_F (ConverterFiles, ManyChannelsMixOnlyTheFirstSixteen)
{
    // Channels 0..15 hold A4, channels 16..23 a louder E5: only A4 may be heard.
    juce::AudioBuffer<float> audio (24, 44100);
    const auto a4 = pureSine (440.0, 1.0, 44100.0);
    const auto e5 = pureSine (659.26, 1.0, 44100.0);
    // Each channel holds a single pitch for the whole second, so the channel number alone decides
    // which tone it adds to a mix.
    for (int ch = 0; ch < 24; ++ch)
        audio.copyFrom (ch, 0, ch < 16 ? a4 : e5, 0, 0, 44100);

    const auto result = convert (write ("many.wav", audio), withMode (1));
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (pitchesOf (result.notes), (std::vector<int> { 69 }));
}

TEST_F (ConverterFiles, RepeatedNotesSplitAndHeldNotesStayWhole)
{
    // A repeated pitch re-attacked after a release of 100 ms is two notes in the pitched modes; a held
    // low note (whose frame level ripples) is one.
    const auto repeated = write ("repeated.wav", renderTones ({ { 0.1, 0.6, 60 }, { 0.7, 1.2, 60 } }, 1.4, 44100.0));
    for (int mode : { 0, 1 })
        EXPECT_EQ (pitchesOf (convert (repeated, withMode (mode)).notes), (std::vector<int> { 60, 60 })) << "mode " << mode;
    // The gap is only 30 ms here, from 0.70 to 0.73 s, much shorter than in the case above.
    const auto repeatedBass = write ("repeated_bass.wav", renderTones ({ { 0.1, 0.7, 40 }, { 0.73, 1.4, 40 } }, 1.6, 44100.0));
    EXPECT_EQ (pitchesOf (convert (repeatedBass, withMode (2)).notes), (std::vector<int> { 40, 40 }));

    // Note 34 is about 58 Hz, so one cycle lasts some 17 ms.
    const auto held = write ("held.wav", renderTones ({ { 0.1, 2.0, 34 } }, 2.2, 44100.0));
    EXPECT_EQ (pitchesOf (convert (held, withMode (1)).notes), (std::vector<int> { 34 }));
    EXPECT_EQ (pitchesOf (convert (held, withMode (2)).notes), (std::vector<int> { 34 }));
}

TEST_F (ConverterFiles, SpanSelectionAndReversal)
{
    const std::vector<Tone> melody { { 0.0, 1.0, 60 }, { 1.0, 2.0, 64 }, { 2.0, 3.0, 67 } };
    const auto file = write ("three.wav", renderTones (melody, 3.0, 44100.0));

    Options middle = withMode (1);
    // Selects 1.0 to 2.0 s, which holds just the middle tone.
    middle.startSeconds = 1.0;
    middle.lengthSeconds = 1.0;
    const auto span = convert (file, middle);
    ASSERT_TRUE (span.ok);
    EXPECT_EQ (pitchesOf (span.notes), (std::vector<int> { 64 }));
    // Starts count from the beginning of the span, so the note is at 0 and not at beat 2 of the
    // file.
    EXPECT_NEAR (span.notes[0].start, 0.0, 0.1);

    Options reversed = withMode (1);
    // Played backwards the last tone comes first, so the expected pitches are the melody in
    // reverse.
    reversed.reversed = true;
    const auto backwards = convert (file, reversed);
    ASSERT_TRUE (backwards.ok);
    EXPECT_EQ (pitchesOf (backwards.notes), (std::vector<int> { 67, 64, 60 }));
}

TEST_F (ConverterFiles, LongFilesAreAnalysedForTenMinutesAtMost)
{
    // 20 minutes at 4 kHz with a kick every 0.25 s: the drum notes stop before 600 s.
    constexpr double rate = 4000.0;
    juce::AudioBuffer<float> audio (1, static_cast<int> (1200 * rate));
    audio.clear();
    // 4800 kicks, 1000 samples or 0.25 s apart. Each fills 400 samples, so they do not overlap,
    // and its level falls to about 37% every 80 samples, or 20 ms.
    for (int hit = 0; hit < 1200 * 4; ++hit)
        for (int s = 0; s < 400; ++s)
            audio.setSample (0, hit * 1000 + s, static_cast<float> (0.8 * std::exp (-s / 80.0) * std::sin (twoPi * 60.0 * s / rate)));

    Options options = withMode (3);
    // Makes starts in beats equal to seconds, so the limits below can be read as times.
    options.bpm = 60.0; // one beat per second
    const auto result = convert (write ("long.wav", audio, rate), options);
    ASSERT_TRUE (result.ok) << result.error;
    ASSERT_FALSE (result.notes.empty());
    EXPECT_LT (result.notes.back().start, 600.0);
    // The last kick before the ten-minute limit is at 599.75 s; this bound shows that the analysis
    // does not stop well short of it.
    EXPECT_GT (result.notes.back().start, 599.0);
}

TEST_F (ConverterFiles, HighSampleRatesGiveTheSameNotes)
{
    // Low melody notes (down to 58 Hz) that the analysis frame could not hold at 192 kHz.
    const std::vector<Tone> melody { { 0.1, 0.6, 34 }, { 0.6, 1.1, 41 }, { 1.1, 1.6, 46 }, { 1.6, 2.1, 57 } };
    std::vector<int> reference;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto result = convert (write ("rate.wav", renderTones (melody, 2.3, rate), rate), withMode (1));
        ASSERT_TRUE (result.ok) << result.error;
        EXPECT_EQ (pitchesOf (result.notes), (std::vector<int> { 34, 41, 46, 57 })) << rate << " Hz";
        // The pitch check above does not stop the test, so the loop is bounded by both lists.
        // Starts are doubled from seconds to beats, and 0.1 beat is 50 ms.
        for (size_t i = 0; i < result.notes.size() && i < 4; ++i)
            EXPECT_NEAR (result.notes[i].start, melody[i].startSeconds * 2.0, 0.1) << rate << " Hz, note " << i;
    }
}

TEST_F (ConverterFiles, OptionClampsBehaveAsTheirLimits)
{
    const auto file = write ("chord.wav", renderTones ({ { 0.0, 1.5, 57 }, { 0.0, 1.5, 64 }, { 0.0, 1.5, 72 } }, 1.5, 44100.0));

    // The mode stays at its default, so that one three-note chord serves each option in turn.
    auto run = [&] (int voices, float sensitivity, double bpm)
    {
        Options options;
        options.maxVoices = voices;
        options.sensitivity = sensitivity;
        options.bpm = bpm;
        return convert (file, options).notes;
    };
    // Pitch and velocity must agree exactly and in the same order; starts may differ by no more
    // than rounding.
    auto same = [] (const std::vector<Note>& a, const std::vector<Note>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].pitch != b[i].pitch || std::abs (a[i].start - b[i].start) > 1e-9 || a[i].velocity != b[i].velocity)
                return false;
        return true;
    };

    // Each pair sets a value outside the range against the limit it should act as: voices 1 to 10,
    // sensitivity 0.1 to 1.0, tempo 20 to 300 BPM.
    EXPECT_TRUE (same (run (0, 0.55f, 120), run (1, 0.55f, 120)));
    EXPECT_TRUE (same (run (-5, 0.55f, 120), run (1, 0.55f, 120)));
    EXPECT_TRUE (same (run (40, 0.55f, 120), run (10, 0.55f, 120)));
    EXPECT_TRUE (same (run (8, 7.0f, 120), run (8, 1.0f, 120)));
    EXPECT_TRUE (same (run (8, -1.0f, 120), run (8, 0.1f, 120)));
    EXPECT_TRUE (same (run (8, 0.55f, 5), run (8, 0.55f, 20)));
    EXPECT_TRUE (same (run (8, 0.55f, 900), run (8, 0.55f, 300)));

    // Shows that the voice limit takes effect: the same chord gives one note with one voice and
    // its three pitches with eight.
    EXPECT_EQ (run (1, 0.55f, 120).size(), 1u);
    EXPECT_EQ (pitchesOf (run (8, 0.55f, 120)), (std::vector<int> { 57, 64, 72 }));
}

TEST_F (ConverterFiles, QuantizeSnapsStartsAndLengths)
{
    // At two beats per second the starts are 0.28 and 1.8 beats, whose nearest quarter-beat steps
    // are 0.25 and 1.75.
    const auto file = write ("late.wav", renderTones ({ { 0.14, 0.62, 60 }, { 0.9, 1.3, 64 } }, 1.6, 44100.0));
    Options raw = withMode (1);
    Options quantized = withMode (1);
    quantized.quantizeGridBeats = 0.25;

    const auto free = convert (file, raw);
    const auto snapped = convert (file, quantized);
    ASSERT_EQ (free.notes.size(), 2u);
    ASSERT_EQ (snapped.notes.size(), 2u);
    // Without this the snapped results could pass on timing that happened to lie on the grid
    // already.
    EXPECT_GT (std::abs (free.notes[0].start - 0.25), 0.005); // raw timing is off the grid
    for (const auto& note : snapped.notes)
    {
        // 0.25 and its multiples are exact in binary, so a snapped value leaves no remainder just
        // below the grid step.
        EXPECT_NEAR (std::fmod (note.start, 0.25), 0.0, 1e-9);
        EXPECT_NEAR (std::fmod (note.length, 0.25), 0.0, 1e-9);
    }
    EXPECT_DOUBLE_EQ (snapped.notes[0].start, 0.25);
    EXPECT_DOUBLE_EQ (snapped.notes[1].start, 1.75);
}

// ---- tidying, velocity and the record conversion ----

TEST (AudioToMidiTidy, RulesTable)
{
    struct Case
    {
        const char* what;
        // In beats; 0 turns snapping off.
        double grid;
        double totalBeats;
        // Values are start, length, pitch and velocity.
        std::vector<Note> in;
        std::vector<Note> out;
    };
    // Lengths and gaps are binary fractions of a beat. 1.13 is 4.52 grid steps and snaps to 5, or
    // 1.25. The last start is 1/32 before the end, 4 - 0.03125 = 3.96875, and the shortest length
    // without a grid is 1/16. A repeat ends the earlier note 1/64 before it: 0.5 - 0.015625 =
    // 0.484375. At 0.07 apart only about 0.054 would remain, less than 1/16, and the length stays.
    // Merged notes keep the earlier start, the longer length and the higher velocity.
    const std::vector<Case> cases {
        { "grid snaps start, length at least half a grid", 0.25, 8.0, { { 1.13, 0.05, 60, 90 } }, { { 1.25, 0.125, 60, 90 } } },
        { "no grid keeps raw timing", 0.0, 8.0, { { 1.13, 0.5, 60, 90 } }, { { 1.13, 0.5, 60, 90 } } },
        { "start past the end moves to the last start", 0.0, 4.0, { { 5.0, 1.0, 60, 90 } }, { { 3.96875, 0.0625, 60, 90 } } },
        { "length limited to what remains", 0.0, 4.0, { { 3.0, 2.0, 60, 90 } }, { { 3.0, 1.0, 60, 90 } } },
        { "short length raised", 0.0, 4.0, { { 1.0, 0.01, 60, 90 } }, { { 1.0, 0.0625, 60, 90 } } },
        { "near-duplicates merge", 0.0, 8.0, { { 1.0, 0.5, 60, 80 }, { 1.015, 1.0, 60, 100 } }, { { 1.0, 1.0, 60, 100 } } },
        { "repeat shortens the earlier note", 0.0, 8.0, { { 1.0, 2.0, 60, 90 }, { 1.5, 1.0, 60, 90 } },
          { { 1.0, 0.484375, 60, 90 }, { 1.5, 1.0, 60, 90 } } },
        { "too close a repeat leaves the length", 0.0, 8.0, { { 1.0, 2.0, 60, 90 }, { 1.07, 1.0, 60, 90 } },
          { { 1.0, 2.0, 60, 90 }, { 1.07, 1.0, 60, 90 } } },
        { "near-equal starts sort by pitch", 0.0, 8.0, { { 2.00005, 1.0, 64, 90 }, { 2.0, 1.0, 60, 90 } },
          { { 2.0, 1.0, 60, 90 }, { 2.00005, 1.0, 64, 90 } } },
        { "pitch and velocity limits", 0.0, 8.0, { { 1.0, 1.0, 140, 0 }, { 2.0, 1.0, -3, 300 } },
          { { 1.0, 1.0, 127, 1 }, { 2.0, 1.0, 0, 127 } } },
        { "negative start goes to 0", 0.0, 8.0, { { -0.5, 1.0, 60, 90 } }, { { 0.0, 1.0, 60, 90 } } },
    };

    for (const auto& c : cases)
    {
        // tidyNotes changes the list in place, so it works on a copy of the constant table row.
        auto notes = c.in;
        Options options;
        options.quantizeGridBeats = c.grid;
        AudioToMidiConverter::tidyNotes (notes, options, c.totalBeats);
        ASSERT_EQ (notes.size(), c.out.size()) << c.what;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_NEAR (notes[i].start, c.out[i].start, 1e-9) << c.what;
            EXPECT_NEAR (notes[i].length, c.out[i].length, 1e-9) << c.what;
            EXPECT_EQ (notes[i].pitch, c.out[i].pitch) << c.what;
            EXPECT_EQ (notes[i].velocity, c.out[i].velocity) << c.what;
        }
    }
}

TEST (AudioToMidiVelocity, LevelTable)
{
    // A level equal to the reference gives 109, and zero on either side gives 64. Twice and twenty
    // times the reference both give 122, so that is the ceiling. The factor 0.0158 is about -36 dB
    // and gives 30, as does a far lower level, so 30 is the floor.
    struct Case { float level, reference; int velocity; };
    for (const auto& c : { Case { 0.5f, 0.5f, 109 }, Case { 0.0f, 0.5f, 64 }, Case { 0.5f, 0.0f, 64 },
                           Case { 1.0f, 0.5f, 122 }, Case { 10.0f, 0.5f, 122 }, Case { 0.5f * 0.0158f, 0.5f, 30 },
                           Case { 0.00002f, 0.5f, 30 } })
        EXPECT_EQ (AudioToMidiConverter::velocityForLevel (c.level, c.reference), c.velocity) << c.level << " / " << c.reference;
}

TEST (AudioToMidiMaths, ConversionsAndInterpolation)
{
    EXPECT_DOUBLE_EQ (AudioToMidiConverter::frequencyToMidi (440.0), 69.0);
    // The formula alone would give about -36 for 1 Hz; the result is held at 0.
    EXPECT_DOUBLE_EQ (AudioToMidiConverter::frequencyToMidi (1.0), 0.0);
    EXPECT_NEAR (AudioToMidiConverter::midiToFrequency (45.0), 110.0, 1e-9);
    const std::vector<float> v { 0.0f, 2.0f, 4.0f, 8.0f };
    // A quarter of the way from 2.0 to 4.0, so 2.0 + 0.25 * 2.0.
    EXPECT_FLOAT_EQ (AudioToMidiConverter::sampleLinear (v, 1.25), 2.5f);
    EXPECT_FLOAT_EQ (AudioToMidiConverter::sampleLinear (v, 0.0), 0.0f);
    // The element there is 4.0, yet the result is 0: positions from size - 2 upwards count as
    // outside.
    EXPECT_FLOAT_EQ (AudioToMidiConverter::sampleLinear (v, 2.0), 0.0f); // at size - 2
}

TEST (AudioToMidiResult, ToVarFields)
{
    AudioToMidiConverter::Result result;
    result.ok = true;
    result.notes = { { 0.5, 1.25, 60, 100 }, { 2.0, 0.5, 67, 80 } };
    const auto list = result.toVar();
    ASSERT_TRUE (list.isArray());
    ASSERT_EQ (list.size(), 2);
    const auto& second = list[1];
    // Ids are the positions in the list, counted from 0. The note's start appears as "beat" and
    // its length as "dur".
    EXPECT_EQ (static_cast<int> (list[0]["id"]), 0);
    EXPECT_EQ (static_cast<int> (second["id"]), 1);
    EXPECT_DOUBLE_EQ (static_cast<double> (second["beat"]), 2.0);
    EXPECT_EQ (static_cast<int> (second["pitch"]), 67);
    EXPECT_DOUBLE_EQ (static_cast<double> (second["dur"]), 0.5);
    EXPECT_EQ (static_cast<int> (second["vel"]), 80);
    // The property set keeps the order of insertion, so reading by index checks the order of the
    // fields as well as their names.
    const auto names = second.getDynamicObject()->getProperties();
    ASSERT_EQ (names.size(), 5);
    EXPECT_EQ (names.getName (0).toString(), "id");
    EXPECT_EQ (names.getName (4).toString(), "vel");
    EXPECT_EQ (AudioToMidiConverter::Result().toVar().size(), 0);
}

// ---- the modes on signals in memory ----

TEST (AudioToMidiModes, ShortSignalsGiveNoNotes)
{
    Options options;
    // The samples are 0.5 and not silence, so the length is what is under test. The lengths are
    // 4095, 2047 with the flag off, and 8 * 221 - 1 = 1767 for drums, each one sample short of a
    // full block.
    const std::vector<float> tiny (4095, 0.5f);
    EXPECT_TRUE (AudioToMidiConverter::transcribePolyphonic (tiny, 44100.0, options).notes.empty());
    EXPECT_TRUE (AudioToMidiConverter::transcribeMonophonic (tiny, 44100.0, options, true).notes.empty());
    EXPECT_TRUE (AudioToMidiConverter::transcribeMonophonic (std::vector<float> (2047, 0.5f), 44100.0, options, false).notes.empty());
    const auto drums = AudioToMidiConverter::transcribeDrums (std::vector<float> (8 * 221 - 1, 0.5f), 44100.0, options);
    // Too little audio for drums is still a success, only without notes.
    EXPECT_TRUE (drums.ok);
    EXPECT_TRUE (drums.notes.empty());
}

TEST (AudioToMidiModes, DrumHitsCloserThanTheSpacingMerge)
{
    // Ten pairs of kicks: 50 ms apart each pair gives one note at sensitivity 1, 60 ms apart two.
    auto kicks = [] (double gapSeconds)
    {
        // Long enough for both gaps: the last kick starts at 0.1 + 1.8 + 0.06 = 1.96 s and lasts
        // about 0.09 s.
        std::vector<float> signal (static_cast<size_t> (44100 * 2.3), 0.0f);
        for (int pair = 0; pair < 10; ++pair)
            for (double t0 : { 0.1 + 0.2 * pair, 0.1 + 0.2 * pair + gapSeconds })
                for (int s = 0; s < 4000; ++s)
                    signal[static_cast<size_t> (t0 * 44100) + static_cast<size_t> (s)] += static_cast<float> (0.8 * std::exp (-s / 400.0) * std::sin (twoPi * 60.0 * s / 44100.0));
        return signal;
    };
    Options options;
    options.sensitivity = 1.0f;
    auto kickCount = [&] (double gap)
    {
        int n = 0;
        // Counts only hits classed as note 36, so a kick taken for another drum would lower the
        // figure.
        for (const auto& note : AudioToMidiConverter::transcribeDrums (kicks (gap), 44100.0, options).notes)
            n += note.pitch == 36 ? 1 : 0;
        return n;
    };
    EXPECT_EQ (kickCount (0.05), 10);
    EXPECT_EQ (kickCount (0.06), 20);
}
