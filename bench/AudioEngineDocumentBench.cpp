// Load and save of a large edit: 200 tracks (in 20 folders), 5,000 clips with notes, warp markers and
// automation. Goal: under 200 ms each.
#include "audio_engine/AudioEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

namespace
{
using namespace audio_engine;

// Builds one large edit on disk and times loading and saving it. The fixture writes a source WAV,
// fills an edit with folders, tracks and clips, saves it and keeps only the file, the engine and
// the counts. Both benchmarks share that fixture through a function-local static, so the build
// happens once and outside their timed loops. Loading reads the fixture's file, while saving
// writes to a second file and leaves the first as it was.
struct LargeEditFixture
{
    LargeEditFixture()
    {
        juce::MessageManager::getInstance();
        folder = juce::File::createTempFile ("audio_engine_bench");
        folder.createDirectory();
        editFile = folder.getChildFile ("large.tolvanedit");
        // The source file has to exist before build() inserts clips that refer to it.
        writeSource();

        engine = std::make_unique<Engine> ("TolvanBench", nullptr, nullptr);
        auto edit = createEmptyEdit (*engine, editFile);
        build (*edit);
        saveEditToFile (*edit, editFile);
        clips = 0;
        for (auto* track : getTracksOfType<AudioTrack> (*edit, true))
            clips += track->getClips().size();
        // This total includes the folder tracks: 20 folders plus 20 * 9 audio tracks give 200 from
        // build().
        tracks = edit->getAllTracks().size();
    }

    ~LargeEditFixture()
    {
        // The engine goes first, so nothing it owns is still using the folder when that is
        // deleted.
        engine.reset();
        folder.deleteRecursively();
    }

    void writeSource()
    {
        source = folder.getChildFile ("Audio/source.wav");
        // FileOutputStream does not create missing directories, so the Audio folder is made first.
        source.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        // The writer takes over the stream, and its destruction at the end of this function
        // completes the WAV file.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (source), 44100.0, 2, 16, {}, 0));
        // Four seconds of silence at 44.1 kHz, matching the 4 s length of the wave clips.
        juce::AudioBuffer<float> buffer (2, 44100 * 4);
        buffer.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    void build (Edit& edit)
    {
        // A fixed seed gives the same automation values, and so a comparable file, on each run.
        juce::Random random (42);
        Track* previousFolder = nullptr;
        for (int f = 0; f < 20; ++f)
        {
            auto folderTrack = edit.insertNewFolderTrack ({ nullptr, previousFolder });
            previousFolder = folderTrack.get();
            Track* previous = nullptr;
            for (int t = 0; t < 9; ++t)
            {
                auto track = edit.insertNewAudioTrack ({ folderTrack.get(), previous });
                previous = track.get();
                auto* volume = dynamic_cast<VolumeAndPanPlugin*> (track->getPluginList()[0]);
                volume->setVolumeDb (-6.0f);
                for (int p = 0; p < 8; ++p)
                    volume->volParam->getCurve().addPoint (p * 4.0, (float) random.nextDouble(), 0.2f, nullptr);

                // 5000 / 180 is 27 in integer division, so the first seven tracks of a folder get
                // 28 clips and the last two 27: 7 * 28 + 2 * 27 = 250 per folder, 5000 over 20
                // folders.
                for (int c = 0; c < 5000 / 180 + (t < 7 ? 1 : 0) && totalClips < 5000; ++c, ++totalClips)
                {
                    // Clips start 6 s apart and last 4 s, so neighbours on a track never overlap.
                    // Even indices become wave clips, odd ones MIDI.
                    auto start = c * 6.0;
                    if (c % 2 == 0)
                    {
                        auto clip = insertWaveClip (*track, "clip", source, { { start, start + 4.0 }, 0.0 });
                        clip->setFadeIn (0.05);
                        clip->setTimeStretchMode (StretchModes::rubberbandDefault);
                        clip->getWarpTimeManager().removeAllMarkers();
                        clip->getWarpTimeManager().insertMarker ({ 2.0, 2.2 });
                    }
                    else
                    {
                        auto clip = track->insertMIDIClip ("midi", { start, start + 4.0 });
                        // Eight notes of length 0.5 follow one another without gaps, from 0 to 4,
                        // on pitches 48 to 55.
                        for (int n = 0; n < 8; ++n)
                            clip->getSequence().addNote (48 + n, n * 0.5, 0.5, 100, 0, nullptr);
                    }
                }
            }
        }
    }

    juce::File folder, editFile, source;
    std::unique_ptr<Engine> engine;
    int totalClips = 0, clips = 0, tracks = 0;
};

LargeEditFixture& fixture()
{
    // Constructed on the first call and destroyed at program exit, so whichever benchmark runs
    // first pays for the build before its loop starts.
    static LargeEditFixture f;
    return f;
}

void BM_LoadLargeEdit (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        auto edit = loadEditFromFile (*f.engine, f.editFile);
        benchmark::DoNotOptimize (edit.get());
        state.PauseTiming();   // destroying the edit is not part of loading it
        edit.reset();
        state.ResumeTiming();
    }
    state.counters["tracks"] = f.tracks;
    state.counters["clips"] = f.clips;
    state.counters["fileKB"] = (double) f.editFile.getSize() / 1024.0;
}

void BM_SaveLargeEdit (benchmark::State& state)
{
    auto& f = fixture();
    // Loaded once before the loop, so only saving is timed; each iteration writes the same target
    // again.
    auto edit = loadEditFromFile (*f.engine, f.editFile);
    auto target = f.folder.getChildFile ("saved.tolvanedit");
    for (auto _ : state)
        benchmark::DoNotOptimize (saveEditToFile (*edit, target));
    state.counters["tracks"] = f.tracks;
    state.counters["clips"] = f.clips;
}
} // namespace

BENCHMARK (BM_LoadLargeEdit)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (BM_SaveLargeEdit)->Unit (benchmark::kMillisecond)->Iterations (10);

BENCHMARK_MAIN();
