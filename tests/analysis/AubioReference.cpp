/*
 * Runs aubio's command-line tools over a list of audio files and parses their printed text into
 * times and notes. Each public query builds one command per file in list order and reads the
 * outputs in the order runCommands returns them, so callers pair results with files by index. The
 * tempo and first-beat functions then work on those lists alone, without starting a tool.
 */
#include "tests/analysis/AubioReference.h"

#include "tests/analysis/AnalysisTestSignals.h"

#include <algorithm>
#include <cmath>

namespace aubio_reference
{
namespace
{
// Blank lines are dropped, but a line that does not start with a number becomes 0.0, because
// getDoubleValue reports no error.
std::vector<double> timesOf (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    std::vector<double> times;
    for (const auto& line : lines)
        if (line.trim().isNotEmpty())
            times.push_back (line.trim().getDoubleValue());
    return times;
}

std::vector<std::vector<double>> runOnEach (const char* tool, const std::vector<juce::File>& files)
{
    if (! available())
        return {};

    std::vector<juce::StringArray> commands;
    for (const auto& file : files)
        commands.push_back ({ tool, "-i", file.getFullPathName() });

    std::vector<std::vector<double>> results;
    for (const auto& output : analysis_test::runCommands (commands))
        results.push_back (timesOf (output));
    return results;
}
} // namespace

bool available()
{
    return juce::File ("/usr/bin/aubiotrack").existsAsFile() && juce::File ("/usr/bin/aubioonset").existsAsFile();
}

std::vector<std::vector<double>> beatTimes (const std::vector<juce::File>& files) { return runOnEach ("aubiotrack", files); }

std::vector<std::vector<double>> onsetTimes (const std::vector<juce::File>& files) { return runOnEach ("aubioonset", files); }

std::vector<std::vector<NoteOnset>> notes (const std::vector<juce::File>& files)
{
    // Checked separately because available() looks only for aubiotrack and aubioonset.
    if (! juce::File ("/usr/bin/aubionotes").existsAsFile())
        return {};

    std::vector<juce::StringArray> commands;
    for (const auto& file : files)
        commands.push_back ({ "aubionotes", "-u", "midi", "-i", file.getFullPathName() });

    // Lines of three fields are notes (pitch, onset, offset); the lone times between them mark silences.
    std::vector<std::vector<NoteOnset>> results;
    for (const auto& output : analysis_test::runCommands (commands))
    {
        std::vector<NoteOnset> found;
        juce::StringArray lines;
        lines.addLines (output);
        for (const auto& line : lines)
        {
            const auto fields = juce::StringArray::fromTokens (line, " \t", "");
            // The pitch may be printed with a fraction, so 59.6 is rounded to 60; the third field,
            // the offset, is not kept.
            if (fields.size() >= 3)
                found.push_back ({ static_cast<int> (std::lround (fields[0].getDoubleValue())), fields[1].getDoubleValue() });
        }
        results.push_back (found);
    }
    return results;
}

double tempoOfBeats (const std::vector<double>& beats)
{
    if (beats.size() < 2)
        return 0.0;

    std::vector<double> intervals;
    for (size_t i = 1; i < beats.size(); ++i)
        intervals.push_back (beats[i] - beats[i - 1]);
    std::sort (intervals.begin(), intervals.end());
    const auto middle = intervals.size() / 2;
    // Intervals of 0.5, 0.5 and 1.2 s give 0.5 s, or 120 BPM; an even count averages the middle
    // two.
    const auto median = intervals.size() % 2 == 1 ? intervals[middle] : 0.5 * (intervals[middle - 1] + intervals[middle]);
    return median > 0.0 ? 60.0 / median : 0.0;
}

double firstBeatProjectedBack (const std::vector<double>& beats, const std::vector<double>& onsets)
{
    const auto tempo = tempoOfBeats (beats);
    if (tempo <= 0.0 || onsets.empty())
        return -1.0;

    const auto period = 60.0 / tempo;
    const auto firstOnset = *std::min_element (onsets.begin(), onsets.end());
    auto first = beats.front();
    // With a first beat at 2.0 s, a period of 0.5 s and a first onset at 0.1 s the limit is -0.025
    // s, so the beat steps back to 0.0 and stops there.
    while (first - period >= firstOnset - 0.25 * period)
        first -= period;
    return first;
}

std::vector<double> trackerTempos (const std::vector<juce::File>& files)
{
    std::vector<double> tempos;
    for (const auto& beats : beatTimes (files))
        tempos.push_back (tempoOfBeats (beats));
    return tempos;
}
} // namespace aubio_reference
