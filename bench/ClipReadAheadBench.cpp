// Live read-ahead under load: projects played in real time on the Dummy device while half of the
// machine's cores spin, from files just dropped from the page cache and again cached. Reports the
// clip reads that found no audio ready (the count behind "N blocks of clip audio were not ready in
// time"), the read-ahead memory the streamers hold, and the machine's load.
//   split: 32 tracks, each a 60 s file cut into eight clips, 60 s played.
//   spread: 64 tracks of 500 short clips spread over ten minutes, 60 s played from a minute in.
// Run: build/bench/clip_readahead_bench (some minutes; files go to the temporary folder).
#include "audio_engine/AudioEngine.h"
#include "audio_engine/playback/ReadAheadPool.h"
#include "BenchMedia.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace audio_engine;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr double playSeconds = 60.0;

struct BenchFolder : bench_media::TemporaryFolder
{
    BenchFolder() : TemporaryFolder ("clip_readahead_bench") {}
};

using bench_media::writeNoise;

// Written back and dropped from the page cache (a clean page is dropped; a dirty one would stay).
// Returns the share of the file's pages still resident afterwards.
double dropFromPageCache (const juce::File& file)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    if (fd < 0)
        return 1.0;
    ::fdatasync (fd);
    ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
    double resident = 0.0;
    const auto size = (size_t) file.getSize();
    if (auto* map = ::mmap (nullptr, size, PROT_READ, MAP_SHARED, fd, 0); map != MAP_FAILED)
    {
        const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
        std::vector<unsigned char> pages ((size + page - 1) / page);
        if (::mincore (map, size, pages.data()) == 0)
        {
            size_t in = 0;
            for (auto p : pages)
                in += p & 1u;
            resident = (double) in / (double) pages.size();
        }
        ::munmap (map, size);
    }
    ::close (fd);
    return resident;
}

// Threads that keep cores busy until destroyed.
struct BusyCores
{
    explicit BusyCores (int n)
    {
        for (int i = 0; i < n; ++i)
            threads.emplace_back ([this] {
                volatile double x = 1.0;
                while (! stop.load (std::memory_order_relaxed))
                    x = x * 1.0000001 + 1.0e-9;
            });
    }
    ~BusyCores()
    {
        stop = true;
        for (auto& t : threads)
            t.join();
    }
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};

double loadAverage()
{
    auto text = juce::File ("/proc/loadavg").loadFileAsString();
    return text.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
}

struct Layout
{
    int numTracks;
    double fileSeconds;
    std::function<void (AudioTrack&, const juce::File&, int trackIndex)> addClips;
    double playFrom;
};

// Every track a 60 s file in one clip, cut into eight clips of 7.5 s.
void splitIntoEight (AudioTrack& track, const juce::File& file, int)
{
    auto clip = insertWaveClip (track, "clip", file, { { 0.0, 60.0 }, 0.0 });
    Clip::Ptr rest = clip;
    for (int cut = 1; cut < 8 && rest != nullptr; ++cut)
        rest = split (*rest, cut * 7.5);
}

// 500 clips over 64 tracks (7 or 8 a track), each 4 s to 11 s long, with gaps, spread over ten minutes.
void spreadOverTenMinutes (AudioTrack& track, const juce::File& file, int trackIndex)
{
    juce::Random random (trackIndex + 1);
    const int numClips = trackIndex < 52 ? 8 : 7;   // 52 * 8 + 12 * 7 = 500
    for (int i = 0; i < numClips; ++i)
    {
        const auto start = i * 75.0 + random.nextDouble() * 60.0;
        const auto length = 4.0 + random.nextDouble() * 7.0;
        const auto offset = random.nextDouble() * 40.0;
        insertWaveClip (track, "clip", file, { { start, start + length }, offset });
    }
}

void playLive (benchmark::State& state, const Layout& layout, bool cold)
{
    juce::MessageManager::getInstance();
    BenchFolder temp;
    std::vector<juce::File> files;
    for (int i = 0; i < layout.numTracks; ++i)
        files.push_back (writeNoise (temp.folder.getChildFile ("track" + juce::String (i) + ".wav"), layout.fileSeconds, i + 1));

    EngineOptions engineOptions;
    engineOptions.applicationName = "TolvanBench";
    engineOptions.storageFolder = temp.folder.getChildFile ("storage");
    engineOptions.deviceTypes = EngineOptions::DeviceTypes::dummyOnly;
    Engine engine (std::move (engineOptions));
    DummyAudioIODevice::Config config;
    config.sampleRate = rate;
    config.blockSize = blockSize;
    config.pace = DummyAudioIODevice::Pace::realTime;
    DeviceManager devices (engine, config);
    devices.initialise();

    auto edit = createEmptyEdit (engine, temp.folder.getChildFile ("bench.tolvanedit"));
    for (int i = 0; i < layout.numTracks; ++i)
        layout.addClips (*edit->insertNewAudioTrack ({}), files[(size_t) i], i);

    double resident = 0.0;
    for (auto& f : files)
        resident += (cold ? dropFromPageCache (f) : 0.0) / (double) files.size();
    if (! cold)
        for (auto& f : files)
        {
            juce::MemoryBlock contents;   // cached: every page read once
            f.loadFileAsData (contents);
        }

    const int busy = juce::jmax (1, (int) std::thread::hardware_concurrency() / 2);
    BusyCores spinners (busy);
    juce::Thread::sleep (1000);   // the spinners show in the load

    auto& transport = edit->getTransport();
    transport.setPosition (layout.playFrom);
    transport.ensureContextAllocated();
    auto* context = transport.getCurrentPlaybackContext();
    context->rebuildPlanNow();
    const auto lateBefore = context->getNumLateClipReads();

    size_t peakReadAhead = 0;
    double played = 0.0;
    for (auto _ : state)
    {
        transport.play (false);
        const auto end = juce::Time::getMillisecondCounterHiRes() + playSeconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            peakReadAhead = juce::jmax (peakReadAhead, ReadAheadPool::get().getBytesHeld());
        }
        played = transport.getPosition() - layout.playFrom;
        transport.stop (false, false);
    }

    state.counters["late_clip_reads"] = (double) (context->getNumLateClipReads() - lateBefore);
    state.counters["played_seconds"] = played;
    state.counters["busy_cores"] = busy;
    state.counters["cores"] = (double) std::thread::hardware_concurrency();
    state.counters["loadavg_1min"] = loadAverage();
    state.counters["pages_resident_after_drop"] = resident;
    int numClips = 0;
    for (auto* track : getTracksOfType<AudioTrack> (*edit, true))
        numClips += track->getClips().size();
    state.counters["clips"] = numClips;
    state.counters["peak_readahead_MiB"] = (double) peakReadAhead / (1024.0 * 1024.0);
    transport.freePlaybackContext();
}

const Layout split32 { 32, 60.0, splitIntoEight, 0.0 };
const Layout spread64 { 64, 60.0, spreadOverTenMinutes, 60.0 };

void BM_Split32TracksUncached (benchmark::State& state) { playLive (state, split32, true); }
void BM_Split32TracksCached (benchmark::State& state) { playLive (state, split32, false); }
void BM_Spread64TracksUncached (benchmark::State& state) { playLive (state, spread64, true); }

BENCHMARK (BM_Split32TracksUncached)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_Split32TracksCached)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_Spread64TracksUncached)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
