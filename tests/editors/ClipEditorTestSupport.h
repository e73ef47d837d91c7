/*
 * Builds a fresh engine with both editors for each test and supplies the tracks, clips, audio
 * files and pointer gestures the tests need. Gestures go straight to a component's mouse handlers,
 * so a test can look at the engine or the editor as soon as a call returns. The position helpers
 * turn beats and notes into pixels with their own arithmetic, separate from the editors' geometry
 * functions. Both editors hold on to the engine, which therefore has to be created first and
 * destroyed last.
 */
#pragma once

#include "base/ActivityLog.h"
#include "editors/AudioEditorComponent.h"
#include "editors/PianoRollComponent.h"
#include "tests/editors/EditorTestEngine.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/SyntheticPointer.h"
#include "tests/support/TestSupport.h"
#include "ui/AceStepLookAndFeel.h"

#include <cmath>
#include <cstdlib>

namespace tolvan::test
{
// The piano roll and the audio editor over a real edit made through the facade (no tracks, 120 bpm),
// driven by synthetic mouse and key events. The piano roll is 1000 x 698 px so every pitch row shows
// (velocity lane at y 638..698); the audio editor is 1200 x 400 px.
class ClipEditorTest : public IsolatedHomeTest, protected SyntheticPointer
{
protected:
    using AudioTrack = audio_engine::AudioTrack;
    using WaveAudioClip = audio_engine::WaveAudioClip;
    using MidiClip = audio_engine::MidiClip;
    using MidiNote = audio_engine::MidiNote;

    // The engine comes first because each editor's constructor takes a reference to it. Fixed
    // bounds are set here because the tests use absolute pixel positions.
    ClipEditorTest()
    {
        daw = makeEditorTestEngine();
        pianoRoll = std::make_unique<PianoRollComponent> (*daw);
        pianoRoll->setLookAndFeel (&lookAndFeel);
        pianoRoll->setBounds (0, 0, 1000, 698);
        audioEditor = std::make_unique<AudioEditorComponent> (*daw);
        audioEditor->setLookAndFeel (&lookAndFeel);
        audioEditor->setBounds (0, 0, 1200, 400);
    }

    // Teardown runs in reverse: stop the transport, detach the look-and-feel, delete the editors,
    // then the engine they refer to. The final pump lets messages that are still queued run before
    // the base class is torn down.
    ~ClipEditorTest() override
    {
        if (daw->edit != nullptr)
            daw->edit->getTransport().stop (false, false);
        pianoRoll->setLookAndFeel (nullptr);
        audioEditor->setLookAndFeel (nullptr);
        pianoRoll.reset();
        audioEditor.reset();
        daw.reset();
        pump (10);
    }

    //==============================================================================
    AudioTrack* audioTrack (const juce::String& name = "Audio") { return daw->addTrack (name, nullptr, DawEngine::audio); }
    AudioTrack* midiTrack (const juce::String& name = "MIDI") { return daw->addTrack (name, nullptr, DawEngine::midi); }

    // A stereo WAV: `sample (i, rate)` gives each frame's value on both channels.
    juce::File writeWave (const juce::String& name, double seconds, const std::function<float (int, double)>& sample,
                          double rate = 48000.0)
    {
        const auto file = temp.file ("media/" + name);
        // A file output stream does not create missing folders, so the parent has to exist before
        // the writer opens the file.
        file.getParentDirectory().createDirectory();
        // Rounding rather than truncating keeps a product that falls just below a whole number
        // from losing a frame.
        const auto frames = (int) std::llround (seconds * rate);
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, sample (i, rate));
        juce::WavAudioFormat wav;
        // The writer owns the stream. Its destruction on return flushes the data and completes the
        // header, so the caller gets a finished file.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return file;
    }

    // The phase depends only on the frame index, so the tone starts at zero and any frame's value
    // can be recalculated in a test.
    static float sine (int i, double rate, double hz = 220.0, float gain = 0.5f)
    {
        return gain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
    }

    // The source starts at offset 0 and is 8 s long by default, so a shorter clip leaves material
    // beyond its end. The name also becomes the file name, so clips in one test need different
    // names. The track keeps the clip alive; the returned pointer does not own it.
    WaveAudioClip* waveClip (AudioTrack& track, double start, double length, const juce::String& name = "Clip",
                             double sourceSeconds = 8.0)
    {
        const auto file = writeWave (name + ".wav", sourceSeconds, [] (int i, double rate) { return sine (i, rate); });
        return audio_engine::insertWaveClip (track, name, file, { { start, start + length }, 0.0 }).get();
    }

    // Start and length are seconds, not beats: a length of 4 s holds 8 beats at 120 bpm.
    MidiClip* midiClip (AudioTrack& track, double start, double length, const juce::String& name = "Notes")
    {
        return daw->createMidiClip (track, { start, start + length }, name);
    }

    //==============================================================================
    // Synthetic pointer events on one component (SyntheticPointer); a release lets go of the buttons.
    static constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    static constexpr int alt = juce::ModifierKeys::altModifier;
    static constexpr int shift = juce::ModifierKeys::shiftModifier;

    void release (juce::Component& c, int x, int y, juce::ModifierKeys mods = left()) { c.mouseUp (event (c, x, y, released (mods))); }
    void click (juce::Component& c, int x, int y, juce::ModifierKeys mods = left())
    {
        press (c, x, y, mods);
        release (c, x, y, mods);
    }
    // Sends a midpoint and then the end point, so the handler sees movement before the release and
    // its last drag is at the release position. Tests that check the state in the middle of a
    // gesture call press, drag and release themselves.
    void dragFromTo (juce::Component& c, int x0, int y0, int x1, int y1, juce::ModifierKeys mods = left())
    {
        press (c, x0, y0, mods);
        drag (c, (x0 + x1) / 2, (y0 + y1) / 2, mods);
        drag (c, x1, y1, mods);
        release (c, x1, y1, mods);
    }

    // Piano roll positions at the default zoom (64 px per beat).
    static int beatX (double beat) { return 54 + juce::roundToInt (beat * 64.0); }
    // Gives the middle of the 12 px row: note 60 starts at 1058 - 720 = 338, so its centre is 344.
    static int noteY (int noteNumber) { return 1058 - 12 * noteNumber + 6; }

    // All three fields must match exactly, and the whole log is searched. A message from an
    // earlier step therefore still counts; clear the log first when a new entry has to be proved.
    static bool logged (int level, const juce::String& category, const juce::String& message)
    {
        for (const auto& e : ActivityLog::getInstance().getEntries())
            if (e.level == level && e.category == category && e.message == message)
                return true;
        return false;
    }

    // Declared before the editors so that it outlives them, since members are destroyed in reverse
    // order.
    acestep_ui::AceStepLookAndFeel lookAndFeel;
    std::unique_ptr<DawEngine> daw;
    std::unique_ptr<PianoRollComponent> pianoRoll;
    std::unique_ptr<AudioEditorComponent> audioEditor;
};
} // namespace tolvan::test
