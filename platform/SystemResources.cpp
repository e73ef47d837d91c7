/*
 * Turns the text of /proc/stat and /proc/meminfo into CPU and memory figures. The readers fetch a
 * file and pass its text to the matching parser, and an unreadable file becomes empty text, which
 * the parser answers with nullopt. CPU counters are cumulative, so a load figure takes two samples
 * handed to busyFraction.
 */
#include "platform/SystemResources.h"

#include <sched.h>

namespace tolvan::platform
{
namespace
{
bool isWholeNumber (const juce::String& token)
{
    return token.isNotEmpty() && token.containsOnly ("0123456789") && token.length() <= 19;
}

juce::String readSmallFile (const char* path)
{
    // /proc files report a size of 0, so read as a stream until the end.
    juce::FileInputStream in { juce::File (path) };
    return in.openedOk() ? in.readString() : juce::String();
}
} // namespace

std::optional<float> busyFraction (const CpuTimes& earlier, const CpuTimes& later)
{
    // Also keeps the division below from meeting a zero total, and the unsigned subtraction from
    // wrapping.
    if (later.total <= earlier.total)
        return std::nullopt;
    const auto total = later.total - earlier.total;
    // An idle counter that ran backwards counts as no idle time. Example: total 100 to 200 and
    // idle 80 to 140 give 100 and 60, so busy is 40 and the result 0.4.
    const auto idle = later.idle >= earlier.idle ? later.idle - earlier.idle : 0;
    const auto busy = idle < total ? total - idle : 0;
    return juce::jlimit (0.0f, 1.0f, (float) ((double) busy / (double) total));
}

std::optional<CpuTimes> parseProcStat (const juce::String& text)
{
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        auto tokens = juce::StringArray::fromTokens (line, " \t", {});
        tokens.removeEmptyStrings();
        // The whole token must match, which passes over the per-core lines such as "cpu0".
        if (tokens.isEmpty() || tokens[0] != "cpu")
            continue;
        // user nice system idle iowait irq softirq steal [guest guest_nice]; guest time is already
        // counted in user and nice, so only the first eight add to the total.
        if (tokens.size() < 5)
            return std::nullopt;
        CpuTimes times;
        // Token 0 is the label, so fields 4 and 5 are idle and iowait. "cpu 10 0 5 80 5" gives
        // total 100 and idle 85.
        for (int i = 1; i < juce::jmin (tokens.size(), 9); ++i)
        {
            if (! isWholeNumber (tokens[i]))
                return std::nullopt;
            const auto value = (uint64_t) tokens[i].getLargeIntValue();
            times.total += value;
            if (i == 4 || i == 5)
                times.idle += value;
        }
        return times;
    }
    return std::nullopt;
}

std::optional<MemoryFigures> parseProcMeminfo (const juce::String& text)
{
    std::optional<uint64_t> total, available, free, buffers, cached;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto key = line.upToFirstOccurrenceOf (":", false, false).trim();
        auto tokens = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (":", false, false), " \t", {});
        tokens.removeEmptyStrings();
        if (tokens.isEmpty() || ! isWholeNumber (tokens[0]))
            continue;
        // "MemTotal: 2 kB" becomes 2048 bytes; a number without the unit is taken as bytes.
        const auto multiplier = tokens.size() > 1 && tokens[1].equalsIgnoreCase ("kB") ? 1024u : 1u;
        const auto bytes = (uint64_t) tokens[0].getLargeIntValue() * multiplier;
        if (key == "MemTotal") total = bytes;
        else if (key == "MemAvailable") available = bytes;
        else if (key == "MemFree") free = bytes;
        else if (key == "Buffers") buffers = bytes;
        else if (key == "Cached") cached = bytes;
    }
    if (! total || *total == 0)
        return std::nullopt;
    // Kernels before 3.14 have no MemAvailable: free + buffers + page cache is the usual estimate.
    if (! available)
    {
        if (! free)
            return std::nullopt;
        available = *free + buffers.value_or (0) + cached.value_or (0);
    }
    // The estimate is a sum of separate figures, so it is capped at the total.
    return MemoryFigures { *total, std::min (*available, *total) };
}

std::optional<CpuTimes> readCpuTimes()
{
    return parseProcStat (readSmallFile ("/proc/stat"));
}

std::optional<MemoryFigures> readMemoryFigures()
{
    return parseProcMeminfo (readSmallFile ("/proc/meminfo"));
}

int usableCpuCount()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    // The call fails when the kernel's mask is larger than cpu_set_t; the machine's core count
    // then stands in.
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return juce::jmax (1, CPU_COUNT (&set));
    return juce::jmax (1, juce::SystemStats::getNumCpus());
}
} // namespace tolvan::platform
