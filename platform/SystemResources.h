#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// Host CPU and memory figures from Linux's /proc, for the resource meters. The parsers take the file's
// text so they can be tested on fixtures; the readers take the live files.
namespace tolvan::platform
{
// Cumulative CPU time of the whole machine, in clock ticks (the "cpu" line of /proc/stat).
struct CpuTimes
{
    uint64_t idle = 0;  // idle + iowait
    uint64_t total = 0; // every field, idle included
};

// The busy share between two samples, 0 .. 1; nothing when no time passed between them.
std::optional<float> busyFraction (const CpuTimes& earlier, const CpuTimes& later);

struct MemoryFigures
{
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;
};

std::optional<CpuTimes> parseProcStat (const juce::String& text);
std::optional<MemoryFigures> parseProcMeminfo (const juce::String& text);

std::optional<CpuTimes> readCpuTimes();

// The cores this process may run on (its affinity mask, so `taskset` narrows it); at least 1.
int usableCpuCount();
std::optional<MemoryFigures> readMemoryFigures();
} // namespace tolvan::platform
