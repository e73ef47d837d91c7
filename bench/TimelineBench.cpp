// Message-thread cost of the timeline: a full repaint of a 64-track, 500-clip project at the default
// zoom, and one playhead frame (the timer tick plus the strips it invalidates). Goals: under 16 ms and
// under 1 ms. Waveforms come from thumbnails loaded before timing, on the thumbnail cache's thread.
// Needs a display (run under xvfb-run).
#include "editors/TimelineComponent.h"
#include "ui/AceStepLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
// Builds one project of 64 tracks and 500 clips and times how the timeline paints it into an
// off-screen image, both in full and for a single playhead step. The constructor writes sine
// files, fills the project, creates the timeline and waits for its thumbnails, so loading stays
// out of the timed loops. fixture() builds this on first use and both benchmarks share it. main
// destroys it while JUCE is still running, because the timeline and engine depend on it.
struct Fixture
{
    juce::File folder = juce::File::createTempFile ("timeline-bench");
    std::unique_ptr<DawEngine> daw;
    std::unique_ptr<TimelineComponent> timeline;
    acestep_ui::AceStepLookAndFeel lookAndFeel;

    Fixture()
    {
        folder.createDirectory();
        ::setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        ::setenv ("TOLVAN_AUDIO", "dummy", 1);
        // Created after the environment variables are set, so that its constructor already sees
        // the temporary home and the dummy device setting.
        daw = std::make_unique<DawEngine>();

        juce::Array<juce::File> sources;
        // Lengths run from 4 to 11 seconds and pitches from 110 to 880 Hz. Each file outlasts the
        // 3 second clips cut from it, so no clip runs out of waveform.
        for (int i = 0; i < 8; ++i)
            sources.add (writeSource (folder.getChildFile ("source" + juce::String (i) + ".wav"), 4.0 + i, 110.0 * (i + 1)));

        juce::Random random (7);
        juce::Array<audio_engine::AudioTrack*> tracks;
        audio_engine::FolderTrack* group = nullptr;
        for (int t = 0; t < 64; ++t)
        {
            // A new group starts at tracks 0, 16, 32 and 48. Even tracks go into the latest group
            // and odd ones stay outside: 18 is in Group 1, 17 is not.
            if (t % 16 == 0)
                group = daw->addSubmixGroup ("Group " + juce::String (t / 16), nullptr);
            tracks.add (daw->addTrack ("Track " + juce::String (t), t % 2 == 0 ? group : nullptr,
                                       t % 5 == 4 ? DawEngine::midi : DawEngine::audio));
        }
        int clips = 0;
        // Seven full rounds give 448 clips and the eighth stops after 52 tracks. The break leaves
        // only the inner loop; the condition here ends the outer one.
        for (int round = 0; clips < 500; ++round)
            for (auto* track : tracks)
            {
                if (clips == 500)
                    break;
                // Clips on one track cannot overlap: round 2 starts between 18 and 21 seconds, its
                // longest clip ends before 25, and round 3 begins at 27 or later.
                const auto start = round * 9.0 + random.nextDouble() * 3.0;
                if (daw->isMidiTrack (track))
                {
                    auto* midi = daw->createMidiClip (*track, { start, start + 4.0 }, "Notes");
                    for (int n = 0; n < 16; ++n)
                        midi->getSequence().addNote (48 + random.nextInt (24), n * 0.5, 0.5, 100, 0, nullptr);
                }
                else
                {
                    auto clip = audio_engine::insertWaveClip (*track, "Clip", sources[random.nextInt (sources.size())],
                                                              { { start, start + 3.0 }, 0.0 });
                    clip->setFadeIn (0.2);
                    clip->setFadeOut (0.3);
                }
                ++clips;
            }

        timeline = std::make_unique<TimelineComponent> (*daw);
        timeline->setLookAndFeel (&lookAndFeel);
        timeline->setBounds (0, 0, 1560, 720);
        timeline->setVisible (true);
        timeline->tracksChanged();
        for (const auto& source : sources)
            timeline->getThumbnail (source.getFullPathName());
        waitForThumbnails (sources);
    }

    ~Fixture()
    {
        timeline->setLookAndFeel (nullptr);
        // The timeline holds a reference to the engine, so it goes first. The folder is deleted
        // last, once neither can still be using its files.
        timeline.reset();
        daw.reset();
        folder.deleteRecursively();
    }

    // Runs the message loop in 20 ms slices between checks, so messages are still delivered while
    // the thumbnails load. After 60 seconds it returns without an error and the benchmarks run
    // with whatever has loaded.
    void waitForThumbnails (const juce::Array<juce::File>& sources)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        for (;;)
        {
            bool loaded = true;
            for (const auto& source : sources)
                loaded = loaded && timeline->getThumbnail (source.getFullPathName())->isFullyLoaded();
            if (loaded || juce::Time::getMillisecondCounter() > deadline)
                return;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
    }

    static juce::File writeSource (const juce::File& file, double seconds, double hz)
    {
        const double rate = 48000.0;
        const auto frames = (int) (seconds * rate);
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the WAV header when destroyed on return, so the
        // file is whole before a clip or thumbnail opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return file;
    }
};

std::unique_ptr<Fixture> instance; // released before the JUCE shutdown at the end of main

// Google Benchmark may call a benchmark function several times to settle its iteration count;
// those calls reuse the same project.
Fixture& fixture()
{
    if (instance == nullptr)
        instance = std::make_unique<Fixture>();
    return *instance;
}

void fullRepaint (benchmark::State& state)
{
    auto& f = fixture();
    juce::Image image (juce::Image::ARGB, f.timeline->getWidth(), f.timeline->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        f.timeline->paintEntireComponent (g, true);
    }
}

// One 33 ms tick while playing: the timer's own work plus painting the read-out and the two strips.
void playheadFrame (benchmark::State& state)
{
    auto& f = fixture();
    auto& transport = f.daw->edit->getTransport();
    juce::Image image (juce::Image::ARGB, f.timeline->getWidth(), f.timeline->getHeight(), true);
    double position = 1.0;
    for (auto _ : state)
    {
        position += 0.033;
        transport.setPosition (position);
        // Read before the timer callback, which may move it: the old strip must be painted to
        // erase the line, the new one to draw it.
        const auto oldX = f.timeline->lastPlayheadX;
        f.timeline->timerCallback();
        const auto newX = f.timeline->lastPlayheadX;
        // The window repaints what the timer invalidated in one pass clipped to those areas.
        juce::RectangleList<int> invalid;
        invalid.add ({ 0, 0, 258, 44 });
        // Covers 8 pixels on each side of the line: for x = 100, columns 92 to 108. The list
        // merges overlaps, so a one-pixel move paints 18 columns, not 34. The height must match
        // the timeline's bounds.
        invalid.add ({ oldX - 8, 0, 17, 720 });
        invalid.add ({ newX - 8, 0, 17, 720 });
        juce::Graphics g (image);
        g.reduceClipRegion (invalid);
        f.timeline->paintEntireComponent (g, true);
    }
}
} // namespace

BENCHMARK (fullRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (playheadFrame)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    instance.reset();
    return 0;
}
