/*
 * Makes audio and MIDI whose event times are known in advance. makeLoopHits turns a LoopSpec into
 * a time-ordered list of hits, and that list goes either to renderHits, which synthesises it here,
 * or through writeDrumMidi and renderWithFluidsynth to a WAV file. Both routes place events by the
 * same absolute seconds, so one list can serve as the expected answer for either. The noise comes
 * from generators with fixed seeds, so the same hits in the same order give the same samples.
 */
#include "tests/analysis/AnalysisTestSignals.h"

#include <cmath>
#include <memory>

namespace analysis_test
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

void addKick (juce::AudioBuffer<float>& out, int start, float gain, double rate)
{
    // The pitch glides from 150 Hz down towards 50 Hz (about 87 Hz after 0.03 s), so the phase is
    // summed sample by sample; sin (2 pi f t) with a changing f would sound the wrong pitch.
    double phase = 0.0;
    const auto length = static_cast<int> (0.3 * rate);
    // A tail that passes the end of the buffer is cut. The start must not be negative, since only
    // the upper end is checked.
    for (int s = 0; s < length && start + s < out.getNumSamples(); ++s)
    {
        const auto t = s / rate;
        phase += twoPi * (50.0 + 100.0 * std::exp (-t / 0.03)) / rate;
        out.addSample (0, start + s, gain * static_cast<float> (0.9 * std::exp (-t / 0.12) * std::sin (phase)));
    }
}

void addSnare (juce::AudioBuffer<float>& out, int start, float gain, juce::Random& random, double rate)
{
    const auto length = static_cast<int> (0.2 * rate);
    for (int s = 0; s < length && start + s < out.getNumSamples(); ++s)
    {
        const auto t = s / rate;
        // One random number is drawn per sample written, so a hit cut short by the buffer's end
        // also draws fewer.
        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        const auto v = 0.5 * std::exp (-t / 0.1) * noise + 0.3 * std::exp (-t / 0.06) * std::sin (twoPi * 190.0 * t);
        out.addSample (0, start + s, gain * static_cast<float> (v));
    }
}

void addHat (juce::AudioBuffer<float>& out, int start, float gain, juce::Random& random, double rate)
{
    const auto length = static_cast<int> (0.08 * rate);
    float previous = 0.0f;
    for (int s = 0; s < length && start + s < out.getNumSamples(); ++s)
    {
        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        const auto highPassed = noise - previous; // first difference: mostly above a few kHz
        previous = noise;
        out.addSample (0, start + s, gain * static_cast<float> (0.25 * std::exp (-(s / rate) / 0.025)) * highPassed);
    }
}

double sixteenthSeconds (double bpm) { return 60.0 / bpm / 4.0; }

double stepTime (const LoopSpec& spec, double barStart, int step)
{
    // On-beat steps stay put. At 120 BPM with swing 1, step 2 moves from 0.25 s by 0.5 / 6 = 0.083
    // s to 0.333 s, two thirds of the beat.
    auto t = barStart + step * sixteenthSeconds (spec.bpm);
    if (step % 4 == 2) // off-beat eighth
        t += spec.swing * (60.0 / spec.bpm) / 6.0;
    return t;
}
} // namespace

double firstDownbeatSeconds (const LoopSpec& spec)
{
    // With 0.5 s of lead-in and 4 pickup sixteenths at 120 BPM this is 0.5 + 4 * 0.125 = 1.0 s.
    return spec.leadInSeconds + spec.pickupSixteenths * sixteenthSeconds (spec.bpm);
}

std::vector<Hit> makeLoopHits (const LoopSpec& spec)
{
    std::vector<Hit> hits;
    const auto barOne = firstDownbeatSeconds (spec);
    const auto barSeconds = 4.0 * 60.0 / spec.bpm;

    // Counts down so that the earliest pickup falls exactly on leadInSeconds. The snare joins only
    // the last two, and pickups are not swung.
    for (int p = spec.pickupSixteenths; p > 0; --p)
    {
        const auto t = barOne - p * sixteenthSeconds (spec.bpm);
        hits.push_back ({ t, Drum::hat, 0.45f });
        if (p <= 2)
            hits.push_back ({ t, Drum::snare, 0.35f });
    }

    for (int bar = 0; barOne + bar * barSeconds < spec.seconds; ++bar)
    {
        const auto start = barOne + bar * barSeconds;
        for (int step = 0; step < 16; step += 2)
            hits.push_back ({ stepTime (spec, start, step), Drum::hat, step % 4 == 0 ? 0.7f : 0.5f });
        hits.push_back ({ start, Drum::kick, 1.0f });
        hits.push_back ({ stepTime (spec, start, 8), Drum::kick, 0.95f });
        // Bars count from 0, so the extra kick comes in the second, fourth and later even-numbered
        // bars. Step 10 is an off-beat eighth and swings with the hats.
        if (bar % 2 == 1)
            hits.push_back ({ stepTime (spec, start, 10), Drum::kick, 0.8f });
        hits.push_back ({ stepTime (spec, start, 4), Drum::snare, 0.9f });
        hits.push_back ({ stepTime (spec, start, 12), Drum::snare, 0.9f });
    }

    // The last bar may start before the end and run past it; hits at or after the end are dropped
    // so that the list holds only what can sound.
    hits.erase (std::remove_if (hits.begin(), hits.end(), [&] (const Hit& h) { return h.seconds >= spec.seconds; }), hits.end());
    // Only the time is compared, so the order of two drums struck at the same instant is not
    // something to rely on.
    std::sort (hits.begin(), hits.end(), [] (const Hit& a, const Hit& b) { return a.seconds < b.seconds; });
    return hits;
}

juce::AudioBuffer<float> renderHits (const std::vector<Hit>& hits, double seconds, double rate)
{
    juce::AudioBuffer<float> out (1, static_cast<int> (seconds * rate));
    out.clear();
    // One generator serves the whole list: adding or removing a snare or hat changes the noise of
    // the hits after it, though not their times.
    juce::Random random (20240611);
    for (const auto& hit : hits)
    {
        // Rounding to the nearest sample keeps the start within half a sample, about 11
        // microseconds at 44.1 kHz.
        const auto start = static_cast<int> (std::llround (hit.seconds * rate));
        switch (hit.drum)
        {
            case Drum::kick:  addKick (out, start, hit.velocity, rate); break;
            case Drum::snare: addSnare (out, start, hit.velocity, random, rate); break;
            case Drum::hat:   addHat (out, start, hit.velocity, random, rate); break;
        }
    }
    return out;
}

juce::AudioBuffer<float> makeClickTrain (const std::vector<double>& clickSeconds, double seconds)
{
    juce::AudioBuffer<float> out (1, static_cast<int> (seconds * sampleRate));
    out.clear();
    juce::Random random (7);
    const auto length = static_cast<int> (0.03 * sampleRate);
    for (auto t0 : clickSeconds)
    {
        const auto start = static_cast<int> (std::llround (t0 * sampleRate));
        for (int s = 0; s < length && start + s < out.getNumSamples(); ++s)
        {
            const auto t = s / sampleRate;
            // The sine starts at 0, so the noise makes the sharp onset; it dies away twice as fast
            // as the thump.
            const auto v = std::exp (-t / 0.004) * (random.nextFloat() * 2.0 - 1.0) * 0.6
                         + std::exp (-t / 0.008) * std::sin (twoPi * 60.0 * t) * 0.5;
            out.addSample (0, start + s, static_cast<float> (v));
        }
    }
    return out;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // A FileOutputStream on an existing file writes after its old content, so the file is removed
    // first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    // The writer takes over the stream only when it is created. Until release() below the
    // unique_ptr still owns it, so the early return frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (audio.getNumChannels()), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool fluidsynthAvailable()
{
    return juce::File ("/usr/bin/fluidsynth").existsAsFile() && generalMidiSoundfont().existsAsFile();
}

juce::File generalMidiSoundfont()
{
    // The first soundfont found wins. With none the result is an empty File, which makes
    // fluidsynthAvailable false.
    for (auto path : { "/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                       "/usr/share/sounds/sf2/default-GM.sf2" })
        if (juce::File (path).existsAsFile())
            return juce::File (path);
    return {};
}

namespace
{
constexpr int ticksPerQuarter = 960;
// The file's tempo is fixed whatever the loop's BPM, since only absolute times matter: 1 s is 1920
// ticks, and a tick is about half a millisecond.
constexpr double ticksPerSecond = ticksPerQuarter * 2.0; // tempo 120: one quarter = 0.5 s

juce::MidiMessageSequence drumSequence (const std::vector<Hit>& hits, double seconds)
{
    juce::MidiMessageSequence drums;
    for (const auto& hit : hits)
    {
        const int note = hit.drum == Drum::kick ? 36 : hit.drum == Drum::snare ? 38 : 42;
        const auto tick = std::round (hit.seconds * ticksPerSecond);
        // The lower limit is 1 because a note-on with velocity 0 means note-off in MIDI.
        const auto velocity = static_cast<juce::uint8> (juce::jlimit (1, 127, static_cast<int> (hit.velocity * 127.0f)));
        drums.addEvent (juce::MidiMessage::noteOn (10, note, velocity), tick);
        drums.addEvent (juce::MidiMessage::noteOff (10, note), tick + 0.05 * ticksPerSecond);
    }
    // Placed at the requested length, this event keeps the track going to that time even when the
    // last hit comes much earlier.
    drums.addEvent (juce::MidiMessage::allNotesOff (10), seconds * ticksPerSecond);
    return drums;
}

// A format-1 file at 120 BPM: a tempo track, then the given tracks.
bool writeMidiFile (const juce::File& file, std::vector<juce::MidiMessageSequence> tracks)
{
    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (tempo);
    for (auto& track : tracks)
    {
        track.updateMatchedPairs();
        track.sort();
        midi.addTrack (track);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out, 1);
}
} // namespace

bool writeDrumMidi (const juce::File& file, const std::vector<Hit>& hits, double seconds)
{
    return writeMidiFile (file, { drumSequence (hits, seconds) });
}

std::vector<juce::String> runCommands (const std::vector<juce::StringArray>& commands, int maxParallel, int timeoutMs)
{
    std::vector<juce::String> outputs (commands.size());
    // A batch starts only when the one before it is done: 14 commands at 6 in parallel run as 6, 6
    // and 2. The max with 1 keeps the loop advancing when maxParallel is 0.
    for (size_t first = 0; first < commands.size(); first += static_cast<size_t> (std::max (1, maxParallel)))
    {
        const auto last = std::min (commands.size(), first + static_cast<size_t> (std::max (1, maxParallel)));
        std::vector<std::unique_ptr<juce::ChildProcess>> processes;
        for (auto i = first; i < last; ++i)
        {
            auto process = std::make_unique<juce::ChildProcess>();
            // A failed start leaves a null entry, so that processes[i - first] still matches
            // commands[i].
            processes.push_back (process->start (commands[i], juce::ChildProcess::wantStdOut) ? std::move (process) : nullptr);
        }
        for (auto i = first; i < last; ++i)
        {
            auto& process = processes[i - first];
            if (process == nullptr)
                continue;
            // The output is read before the wait, because a child that fills its pipe would block
            // and not finish.
            outputs[i] = process->readAllProcessOutput();
            process->waitForProcessToFinish (timeoutMs);
        }
    }
    return outputs;
}

bool renderWithFluidsynth (const std::vector<std::pair<juce::File, juce::File>>& midiToWav)
{
    std::vector<juce::StringArray> commands;
    for (const auto& [midi, wav] : midiToWav)
        commands.push_back ({ "fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-g", "0.8",
                              "-r", "44100", "-F", wav.getFullPathName(),
                              generalMidiSoundfont().getFullPathName(), midi.getFullPathName() });
    runCommands (commands);

    // Success is judged by the files, not by exit codes or output. An empty list gives true.
    for (const auto& pair : midiToWav)
        if (! pair.second.existsAsFile())
            return false;
    return true;
}

void addPad (juce::AudioBuffer<float>& audio, double startSeconds, double endSeconds, double attackSeconds, float level)
{
    const auto first = std::max (0, static_cast<int> (std::llround (startSeconds * sampleRate)));
    const auto last = std::min (audio.getNumSamples(), static_cast<int> (std::llround (endSeconds * sampleRate)));
    for (int s = first; s < last; ++s)
    {
        // t counts from the start of the buffer, so the chord's phase does not depend on where the
        // pad begins.
        const auto t = s / sampleRate;
        const auto edge = std::min (t - startSeconds, endSeconds - t);
        // edge is the distance to the nearer end: the ramp is 0 at the end itself, 0.5 halfway
        // through the attack and 1 from attackSeconds on.
        const auto ramp = edge >= attackSeconds ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge / attackSeconds);
        const auto chord = std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 261.63 * t) + std::sin (twoPi * 329.63 * t);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.addSample (ch, s, static_cast<float> (level * ramp * chord / 3.0));
    }
}

bool writeDrumMidi (const juce::File& file, const std::vector<Hit>& hits, double seconds, const PadNotes& pad)
{
    juce::MidiMessageSequence chord;
    chord.addEvent (juce::MidiMessage::programChange (1, pad.program), 0.0);
    const auto padVelocity = static_cast<juce::uint8> (juce::jlimit (1, 127, static_cast<int> (pad.velocity * 127.0f)));
    // The same three pitches as in addPad: 220, 261.63 and 329.63 Hz.
    for (int note : { 57, 60, 64 })
    {
        chord.addEvent (juce::MidiMessage::noteOn (1, note, padVelocity), std::round (pad.startSeconds * ticksPerSecond));
        chord.addEvent (juce::MidiMessage::noteOff (1, note), std::round (pad.endSeconds * ticksPerSecond));
    }
    return writeMidiFile (file, { drumSequence (hits, seconds), chord });
}

} // namespace analysis_test
