// Mixes a folder of stems through the program, for bench/compare-mixers.sh: one project with one track
// per stem, imported as the user's import does, and the master exported as the export dialog does by
// default (24-bit WAV, 48 kHz, dithered, master chain on).
//
//   mix_stems_bench generate <folder> <count> <seconds>        varied stereo 48 kHz 32-bit float stems
//   mix_stems_bench export <stems folder> <work folder> [filter] set up, then time the export alone
//   mix_stems_bench whole <stems folder> <work folder> [filter]  time set-up, import and export together
//
// "filter" puts the analog filter (its defaults: low-pass at 1200 Hz, 3 dB of drive) before the fader
// of every track. Prints "seconds <timed part>" and "xRealTime <project length / timed part>", then the
// set-up's and the export's wall-clock seconds and the export's processor seconds.
#include "engine/DawEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace
{
constexpr double rate = 48000.0;

int usage()
{
    std::fprintf (stderr, "usage: mix_stems_bench generate <folder> <count> <seconds>\n"
                          "       mix_stems_bench export|whole <stems folder> <work folder> [filter]\n");
    return 2;
}

// Each stem its own material: a few partials with a slow tremolo, a band of noise and a pulse, all
// from the stem's own seed, peaking well below full scale.
bool writeStem (const juce::File& file, int index, double seconds)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;

    juce::Random random (1000 + index);
    const double base = 55.0 * std::pow (2.0, random.nextInt (36) / 12.0);
    const double partials[] { base, base * 2.01, base * 3.02 };
    const double tremolo = 0.1 + random.nextDouble() * 3.0, pulseEvery = 0.25 + random.nextInt (4) * 0.125;
    const double pan = random.nextDouble();
    const auto total = (juce::int64) std::llround (seconds * rate);
    juce::AudioBuffer<float> block (2, 65536);
    double low = 0.0;

    for (juce::int64 start = 0; start < total; start += block.getNumSamples())
    {
        const int n = (int) std::min<juce::int64> (block.getNumSamples(), total - start);
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) (start + i) / rate;
            double v = 0.0;
            for (int k = 0; k < 3; ++k)
                v += std::sin (juce::MathConstants<double>::twoPi * partials[k] * t) / (k + 1);
            v *= 0.08 * (0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * tremolo * t));
            low += 0.05 * ((random.nextDouble() - 0.5) - low);
            v += 0.1 * low;
            const double sincePulse = std::fmod (t, pulseEvery);
            v += 0.15 * std::exp (-sincePulse * 40.0) * std::sin (juce::MathConstants<double>::twoPi * 80.0 * sincePulse);
            block.setSample (0, i, (float) (v * (1.0 - 0.5 * pan)));
            block.setSample (1, i, (float) (v * (0.5 + 0.5 * pan)));
        }
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;
    }
    return true;
}

int generate (const juce::File& folder, int count, double seconds)
{
    if (! folder.createDirectory())
        return 1;
    for (int i = 0; i < count; ++i)
        if (! writeStem (folder.getChildFile ("stem" + juce::String (i + 1).paddedLeft ('0', 2) + ".wav"), i, seconds))
        {
            std::fprintf (stderr, "could not write stem %d\n", i + 1);
            return 1;
        }
    return 0;
}

juce::Array<juce::File> stemsIn (const juce::File& folder)
{
    auto stems = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    stems.sort();
    return stems;
}

// A new project in the work folder with one track per stem; false with a message on any failure.
bool setUp (DawEngine& daw, const juce::Array<juce::File>& stems, const juce::File& work, bool withFilter)
{
    if (! daw.createNewProjectInFolder ("Bench", work, true, true) || ! daw.setSampleRate (rate))
        return false;
    for (const auto& stem : stems)
    {
        auto* track = daw.addTrack (stem.getFileNameWithoutExtension(), nullptr, DawEngine::audio);
        if (track == nullptr
            || ! daw.importFileToTrack (stem, *track, 0.0, DawEngine::ProjectSubfolder::importedSamples, false))
            return false;
        if (withFilter)
        {
            // Where the insert rack puts a pre-fader insert: just before the track's fader.
            auto& list = track->getPluginList();
            int beforeFader = -1;
            for (int i = list.size(); --i >= 0 && beforeFader < 0;)
                if (dynamic_cast<audio_engine::VolumeAndPanPlugin*> (list[i]) != nullptr)
                    beforeFader = i;
            if (daw.insertStockPlugin (&list, "Analog Multimode Filter (Drive)", beforeFader) == nullptr)
                return false;
        }
    }
    return true;
}

bool exportMix (DawEngine& daw, const juce::File& work)
{
    DawEngine::ExportMasterOptions options;
    options.destinationPath = work.getChildFile ("mix.wav").getFullPathName();
    return daw.exportMaster (options);
}

// User and system time of the whole process so far (every thread).
double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
         + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

int mix (bool wholeProcess, const juce::File& stemsFolder, const juce::File& work, bool withFilter)
{
    const auto stems = stemsIn (stemsFolder);
    if (stems.isEmpty())
    {
        std::fprintf (stderr, "no stems in %s\n", stemsFolder.getFullPathName().toRawUTF8());
        return 1;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> first (formats.createReaderFor (stems.getFirst()));
    if (first == nullptr)
        return 1;
    const double projectSeconds = (double) first->lengthInSamples / first->sampleRate;
    first.reset();

    // Each run starts from an empty work folder, ours alone: one holding anything but a former run is refused.
    const auto marker = work.getChildFile ("mix_stems_bench.marker");
    if (work.exists() && ! marker.existsAsFile() && work.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0)
    {
        std::fprintf (stderr, "%s is not empty and not a work folder of this program\n", work.getFullPathName().toRawUTF8());
        return 1;
    }
    work.deleteRecursively();
    // Settings and recent lists of the run stay in the work folder.
    work.getChildFile ("home/.config").createDirectory();
    marker.create();
    setenv ("HOME", work.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", work.getChildFile ("home/.config").getFullPathName().toRawUTF8(), 1);

    juce::MessageManager::getInstance();
    double setUpSeconds = 0.0, exportSeconds = 0.0, exportCpuSeconds = 0.0;
    bool ok = false;
    {
        DawEngine daw;
        const auto started = std::chrono::steady_clock::now();
        ok = setUp (daw, stems, work, withFilter);
        setUpSeconds = secondsSince (started);
        const auto exportStarted = std::chrono::steady_clock::now();
        const auto cpuBefore = cpuSeconds();
        ok = ok && exportMix (daw, work);
        exportSeconds = secondsSince (exportStarted);
        exportCpuSeconds = cpuSeconds() - cpuBefore;
    }
    if (! ok)
    {
        std::fprintf (stderr, "the mix failed (see the activity log)\n");
        return 1;
    }
    const auto seconds = wholeProcess ? setUpSeconds + exportSeconds : exportSeconds;
    // The export's processor time (all threads) next to its wall-clock time shows how long it waited on the disk.
    std::printf ("seconds %.4f\nxRealTime %.1f\nsetUpSeconds %.4f\nexportSeconds %.4f\nexportCpuSeconds %.4f\n", seconds,
                 projectSeconds / seconds, setUpSeconds, exportSeconds, exportCpuSeconds);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto path = [argv] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]); };
    const juce::String command = argc > 1 ? argv[1] : "";
    if (argc >= 5 && command == "generate")
        return generate (path (2), juce::String (argv[3]).getIntValue(), juce::String (argv[4]).getDoubleValue());
    if (argc >= 4 && (command == "export" || command == "whole"))
        return mix (command == "whole", path (2), path (3), argc >= 5 && juce::String (argv[4]) == "filter");
    return usage();
}
