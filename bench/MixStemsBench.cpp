// Mixes a folder of stems through the program, for bench/compare-mixers.sh: one project with one track
// per stem, imported as the user's import does, and the master exported as the export dialog does by
// default (24-bit WAV, 48 kHz, dithered, master chain on).
//
//   mix_stems_bench generate <folder> <count> <seconds>        varied stereo 48 kHz 32-bit float stems
//   mix_stems_bench export <stems folder> <work folder> [filter] set up, then time the export alone
//   mix_stems_bench whole <stems folder> <work folder> [filter]  time set-up, import and export together
//   mix_stems_bench save <stems folder> <work folder> <wait s>   set up, wait, then time the project's save
//
// The imports put their copies in place without waiting for the disk; the first save waits for all of
// them (the save straight after the imports), or for what the kernel has not written meanwhile.
// "filter" puts the analog filter (its defaults: low-pass at 1200 Hz, 3 dB of drive) before the fader
// of every track. Prints "seconds <timed part>" and "xRealTime <project length / timed part>", then the
// set-up's and the export's wall-clock seconds and the export's processor seconds.
#include "StemsProject.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace
{
using namespace stems_project;

int usage()
{
    std::fprintf (stderr, "usage: mix_stems_bench generate <folder> <count> <seconds>\n"
                          "       mix_stems_bench export|whole <stems folder> <work folder> [filter]\n"
                          "       mix_stems_bench save <stems folder> <work folder> <wait seconds>\n");
    return 2;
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

// Each run starts from an empty work folder, ours alone: one holding anything but a former run is refused.
bool startWorkFolder (const juce::File& work)
{
    const auto marker = work.getChildFile ("mix_stems_bench.marker");
    if (work.exists() && ! marker.existsAsFile() && work.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0)
    {
        std::fprintf (stderr, "%s is not empty and not a work folder of this program\n", work.getFullPathName().toRawUTF8());
        return false;
    }
    work.deleteRecursively();
    // Settings and recent lists of the run stay in the work folder.
    work.getChildFile ("home/.config").createDirectory();
    marker.create();
    setenv ("HOME", work.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", work.getChildFile ("home/.config").getFullPathName().toRawUTF8(), 1);
    return true;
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

    if (! startWorkFolder (work))
        return 1;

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
int saveAfter (const juce::File& stemsFolder, const juce::File& work, double waitSeconds)
{
    const auto stems = stemsIn (stemsFolder);
    if (stems.isEmpty() || ! startWorkFolder (work))
        return 1;

    juce::MessageManager::getInstance();
    DawEngine daw;
    if (! setUp (daw, stems, work, false))
    {
        std::fprintf (stderr, "the set-up failed (see the activity log)\n");
        return 1;
    }
    const auto unflushed = daw.getNumUnflushedMedia();
    juce::Thread::sleep ((int) (waitSeconds * 1000.0));
    const auto started = std::chrono::steady_clock::now();
    if (! daw.saveProject())
    {
        std::fprintf (stderr, "the save failed: %s\n", daw.lastProjectProblem.toRawUTF8());
        return 1;
    }
    std::printf ("seconds %.4f\nunflushedBefore %d\nunflushedAfter %d\n", secondsSince (started), unflushed,
                 daw.getNumUnflushedMedia());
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
    if (argc >= 5 && command == "save")
        return saveAfter (path (2), path (3), juce::String (argv[4]).getDoubleValue());
    return usage();
}
