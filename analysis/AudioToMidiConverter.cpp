/*
 * Turns a span of an audio file into a level-matched mono signal, passes it to one transcriber and
 * cleans up the notes that come back. convert runs the steps in order: it checks the input, turns
 * seconds into file frames, reads through readMonoSpan, reverses if asked, scales, transcribes and
 * calls tidyNotes. Frame counts use the file's own rate until the samples are read; the
 * transcribers then work at the analysis rate. The level, pitch and interpolation helpers hold no
 * state.
 */
#include "analysis/AudioToMidiConverter.h"

#include "analysis/AnalysisMaths.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tolvan
{
namespace
{
constexpr int readBlockFrames = 65536;
constexpr int maxMixedChannels = 16;
constexpr double maxAnalysedSeconds = 600.0;
constexpr double highestAnalysisRate = 48000.0;

double beatsPerSecond (const AudioToMidiConverter::Options& options)
{
    return analysis_maths::clampValue (options.bpm, 20.0, 300.0) / 60.0;
}

// Converts a mono stream block by block to a lower rate, so only the converted span is ever held.
class StreamingDownsampler
{
public:
    StreamingDownsampler (double fromRate, double toRate)
        : ratio (toRate / fromRate)
    {
        int error = 0;
        state = src_new (SRC_SINC_FASTEST, 1, &error);
    }

    ~StreamingDownsampler()
    {
        if (state != nullptr)
            src_delete (state);
    }

    bool ok() const { return state != nullptr; }

    // Appends to output and leaves what it already holds. The converter carries filter history
    // from call to call, so blocks must arrive in order and only the final one may set last.
    bool push (const float* input, long frames, bool last, std::vector<float>& output)
    {
        scratch.resize (static_cast<size_t> (std::ceil (static_cast<double> (frames) * ratio)) + 64);
        SRC_DATA data {};
        data.data_in = input;
        data.input_frames = frames;
        data.src_ratio = ratio;
        data.end_of_input = last ? 1 : 0;

        for (;;)
        {
            data.data_out = scratch.data();
            data.output_frames = static_cast<long> (scratch.size());
            if (src_process (state, &data) != 0)
                return false;

            output.insert (output.end(), scratch.begin(), scratch.begin() + data.output_frames_gen);
            data.data_in += data.input_frames_used;
            data.input_frames -= data.input_frames_used;
            // An ordinary block is finished once its input is used up. The last one goes on
            // without input until a pass yields nothing, which drains the tail the filter still
            // holds; stopping earlier would cut off the end of the span.
            if (data.input_frames <= 0 && (! last || data.output_frames_gen == 0))
                return true;
        }
    }

private:
    double ratio;
    SRC_STATE* state = nullptr;
    std::vector<float> scratch;
};

// Reads `count` frames from `start`, mixes the first (at most 16) channels to mono with equal
// weights and, above 48 kHz, converts the mono signal to 48 kHz while reading. False when the
// reader fails or the rate conversion fails.
bool readMonoSpan (juce::AudioFormatReader& reader, juce::int64 start, juce::int64 count, double analysisRate,
                   std::vector<float>& mono)
{
    const auto channels = std::min (static_cast<int> (reader.numChannels), maxMixedChannels);
    const auto weight = 1.0f / static_cast<float> (channels);
    const bool convertRate = analysisRate < reader.sampleRate;

    std::unique_ptr<StreamingDownsampler> downsampler;
    if (convertRate)
    {
        downsampler = std::make_unique<StreamingDownsampler> (reader.sampleRate, analysisRate);
        if (! downsampler->ok())
            return false;
        mono.reserve (static_cast<size_t> (static_cast<double> (count) * analysisRate / reader.sampleRate) + 16);
    }
    else
    {
        mono.reserve (static_cast<size_t> (count));
    }

    juce::AudioBuffer<float> block (channels, static_cast<int> (std::min<juce::int64> (count, readBlockFrames)));
    std::vector<float> blockMono;

    for (juce::int64 done = 0; done < count; done += readBlockFrames)
    {
        const auto frames = static_cast<int> (std::min<juce::int64> (readBlockFrames, count - done));
        block.clear();
        reader.read (block.getArrayOfWritePointers(), channels, start + done, frames);

        blockMono.assign (static_cast<size_t> (frames), 0.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* samples = block.getReadPointer (ch);
            for (int i = 0; i < frames; ++i)
                blockMono[static_cast<size_t> (i)] += samples[i];
        }
        // The test is on the sum, so one non-finite channel silences that frame for all of them.
        // An infinity let through would make the peak infinite and the gain in convert zero.
        for (auto& v : blockMono)
            v = std::isfinite (v) ? v * weight : 0.0f; // a damaged sample counts as silence

        if (convertRate)
        {
            // The last flag goes up on the final block only: 100000 frames are read as 65536 and
            // then 34464, and the second push flushes the converter.
            if (! downsampler->push (blockMono.data(), frames, done + frames >= count, mono))
                return false;
        }
        else
        {
            mono.insert (mono.end(), blockMono.begin(), blockMono.end());
        }
    }
    return true;
}

bool startsBefore (const AudioToMidiConverter::Note& a, const AudioToMidiConverter::Note& b)
{
    if (std::abs (a.start - b.start) > 0.0001)
        return a.start < b.start;
    return a.pitch < b.pitch;
}
} // namespace

double AudioToMidiConverter::analysisRateFor (double fileRate)
{
    return std::min (fileRate, highestAnalysisRate);
}

AudioToMidiConverter::Result AudioToMidiConverter::convert (juce::AudioFormatManager& formats, const juce::File& source,
                                                            const Options& options)
{
    Result result;

    if (source.getFullPathName().isEmpty() || ! source.existsAsFile())
    {
        result.error = "Source audio file not found: " + source.getFullPathName();
        return result;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
    // The negated comparison refuses a NaN sample rate too. Zero channels would make the mixing
    // weight a division by zero.
    if (reader == nullptr || ! (reader->sampleRate > 1000.0) || reader->lengthInSamples <= 0 || reader->numChannels == 0)
    {
        result.error = "Could not decode audio file: " + source.getFileName();
        return result;
    }

    if (options.mode < polyphonic || options.mode > drums)
    {
        result.error = "Unknown transcription mode " + juce::String (options.mode)
                     + " (expected 0 polyphonic, 1 monophonic, 2 bassline or 3 drums).";
        return result;
    }

    const auto fs = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    auto start = options.startSeconds > 0.0 ? static_cast<juce::int64> (analysis_maths::nearest (fs * options.startSeconds)) : 0;
    // A start beyond the end lands on the last frame; that leaves a single frame, which the
    // 256-frame check below reports as too short.
    start = std::clamp<juce::int64> (start, 0, length - 1);
    const auto remaining = length - start;
    const auto wanted = options.lengthSeconds > 0.0 ? static_cast<juce::int64> (analysis_maths::nearest (options.lengthSeconds * fs))
                                                    : remaining;
    const auto count = std::min ({ wanted, remaining, static_cast<juce::int64> (maxAnalysedSeconds * fs) });

    if (count < 256)
    {
        result.error = "Audio clip is too short to transcribe.";
        return result;
    }

    const auto analysisRate = analysisRateFor (fs);
    std::vector<float> mono;
    if (! readMonoSpan (*reader, start, count, analysisRate, mono))
    {
        result.error = "Could not decode audio file: " + source.getFileName();
        return result;
    }
    reader.reset();

    // Reversal follows the cut, so the span is chosen in file time and note starts then count back
    // from its original end.
    if (options.reversed)
        std::reverse (mono.begin(), mono.end());

    float peak = 0.0f;
    for (auto v : mono)
        peak = std::max (peak, std::abs (v));

    // Silence is a successful result without notes, not an error. Leaving here also keeps a zero
    // peak out of the division below.
    if (mono.empty() || peak < 0.00001f)
    {
        result.ok = true;
        return result;
    }

    const auto gain = 0.89f / peak;
    for (auto& v : mono)
        v *= gain;

    switch (options.mode)
    {
        case polyphonic: result = transcribePolyphonic (mono, analysisRate, options); break;
        case monophonic: result = transcribeMonophonic (mono, analysisRate, options, false); break;
        case bassline:   result = transcribeMonophonic (mono, analysisRate, options, true); break;
        default:         result = transcribeDrums (mono, analysisRate, options); break;
    }

    // The span in beats comes from the file's frame count and rate, so resampling does not affect
    // it: 4 s at 120 bpm are 8 beats.
    if (result.ok && ! result.notes.empty())
        tidyNotes (result.notes, options, static_cast<double> (count) / fs * beatsPerSecond (options));

    return result;
}

void AudioToMidiConverter::tidyNotes (std::vector<Note>& notes, const Options& options, double totalBeats)
{
    const auto lastStart = std::max (totalBeats - 0.03125, 0.0);
    const auto grid = options.quantizeGridBeats;

    for (auto& note : notes)
    {
        auto q = note.length;
        if (grid > 0.001)
        {
            note.start = std::max (static_cast<double> (analysis_maths::nearest (note.start / grid)) * grid, 0.0);
            // Half a grid step is the floor, so a short note does not round away: with a grid of
            // 0.25, a length of 0.1 rounds to 0 and becomes 0.125, while a start of 0.4 moves to
            // 0.5.
            q = std::max (static_cast<double> (analysis_maths::nearest (note.length / grid)) * grid, grid * 0.5);
        }
        note.start = note.start < 0.0 ? 0.0 : std::min (note.start, lastStart);
        // The minimum of 1/16 beat outranks the end of the span, so a note at lastStart can reach
        // 1/32 beat past it.
        note.length = q < 0.0625 ? 0.0625 : std::min (q, std::max (totalBeats - note.start, 0.0625));
        note.pitch = std::clamp (note.pitch, 0, 127);
        note.velocity = std::clamp (note.velocity, 1, 127);
    }

    // Merging and trimming below rely on this order. It has to follow quantizing, which can move
    // notes onto the same start.
    std::sort (notes.begin(), notes.end(), startsBefore);

    std::vector<Note> merged;
    merged.reserve (notes.size());
    for (const auto& note : notes)
    {
        // The distance is measured from the kept note's start, which does not move, so repeats
        // cannot chain: of equal pitches at 1.00, 1.015 and 1.03, the second folds into the first
        // and the third stays.
        if (! merged.empty() && merged.back().pitch == note.pitch && std::abs (note.start - merged.back().start) < 0.02)
        {
            merged.back().length = std::max (merged.back().length, note.length);
            merged.back().velocity = std::max (merged.back().velocity, note.velocity);
            continue;
        }
        merged.push_back (note);
    }

    for (size_t i = 0; i < merged.size(); ++i)
    {
        for (auto j = i + 1; j < merged.size(); ++j)
        {
            if (merged[j].pitch != merged[i].pitch)
                continue;
            // Leaves 1/64 beat free before the next note of the pitch: a note at 1.0 lasting 0.5,
            // with a repeat at 1.25, is cut to 0.234375. Where the cut would go below the
            // 1/16-beat minimum, the length stays as it is.
            const auto gap = merged[j].start - merged[i].start - 0.015625;
            if (gap >= 0.0625 && gap < merged[i].length)
                merged[i].length = gap;
            break;
        }
    }

    notes = std::move (merged);
}

juce::var AudioToMidiConverter::Result::toVar() const
{
    juce::Array<juce::var> list;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("id", static_cast<int> (i));
        object->setProperty ("beat", notes[i].start);
        object->setProperty ("pitch", notes[i].pitch);
        object->setProperty ("dur", notes[i].length);
        object->setProperty ("vel", notes[i].velocity);
        list.add (juce::var (object.release()));
    }
    return juce::var (list);
}

int AudioToMidiConverter::velocityForLevel (float level, float reference)
{
    if (reference <= 0.000001f || level <= 0.000001f)
        return 64;

    // Maps -36 dB to +6 dB around the reference linearly onto 30 to 122. At the reference 36/42
    // gives 0.857 and so 109; half that level, about -6 dB, gives 96.
    const auto v = std::clamp ((20.0f * std::log10 (std::max (level / reference, 0.00001f)) + 36.0f) / 42.0f, 0.0f, 1.0f);
    const auto c = static_cast<int> (std::lround (v * 92.0f + 30.0f));
    return std::clamp (c, 28, 124);
}

double AudioToMidiConverter::frequencyToMidi (double frequencyHz)
{
    return frequencyHz <= 1.0 ? 0.0 : 69.0 + 12.0 * std::log2 (frequencyHz / 440.0);
}

double AudioToMidiConverter::midiToFrequency (double midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69.0) / 12.0);
}

float AudioToMidiConverter::sampleLinear (const std::vector<float>& values, double position)
{
    // The upper bound keeps i + 1 inside the vector, and a vector of two or fewer values yields 0.
    // For the values 0, 2, 4, 6, position 1.25 gives 2.5.
    if (position <= 0.0 || position >= static_cast<double> (values.size()) - 2.0)
        return 0.0f;
    const auto i = static_cast<size_t> (std::floor (position));
    const auto r = static_cast<float> (position - static_cast<double> (i));
    return (1.0f - r) * values[i] + r * values[i + 1];
}
} // namespace tolvan
