/*
 * Checks the parsing of the Linux /proc/stat and /proc/meminfo texts, the CPU load worked out from
 * two samples, and two file checks that follow symbolic links. The parsers take plain text, so
 * old, broken and contradictory input can be given by hand. A separate test reads the running
 * machine's own figures, and the link tests work on real files in a temporary folder.
 */
#include "platform/FileIdentity.h"
#include "platform/SystemResources.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace tolvan::platform;

TEST (ProcStat, ReadsTheMachineLineAndLeavesGuestTimeOut)
{
    const auto stat = parseProcStat ("cpu  100 20 30 800 50 0 10 0 40 5\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 12\n");
    ASSERT_TRUE (stat.has_value());
    // 100 + 20 + 30 + 800 + 50 + 0 + 10 + 0 = 1010. The last two fields, 40 and 5, are guest time,
    // which the kernel has already counted in the first two.
    EXPECT_EQ (stat->total, 1010u);
    // Idle is 800 plus the 50 spent waiting for I/O.
    EXPECT_EQ (stat->idle, 850u);

    // A line for a single core does not stand in for the machine line.
    EXPECT_FALSE (parseProcStat ("cpu0 1 2 3 4\n").has_value());
    EXPECT_FALSE (parseProcStat ("cpu 1 x 3 4\n").has_value());
    EXPECT_FALSE (parseProcStat ("").has_value());
    EXPECT_TRUE (parseProcStat ("cpu 1 2 3 4\n").has_value()); // old kernels: four fields
}

TEST (ProcStat, BusyShareBetweenTwoSamples)
{
    // Each sample is idle, then total. Idle grew by 50 and the total by 200, so 1 - 50 / 200 =
    // 0.75 was busy.
    EXPECT_FLOAT_EQ (*busyFraction ({ 850, 1010 }, { 900, 1210 }), 0.75f);
    EXPECT_FLOAT_EQ (*busyFraction ({ 0, 0 }, { 500, 400 }), 0.0f); // idle beyond the total counts as idle
    // No time has passed between the samples, so there is no total to divide by.
    EXPECT_FALSE (busyFraction ({ 10, 100 }, { 10, 100 }).has_value());
    EXPECT_FALSE (busyFraction ({ 10, 100 }, { 5, 50 }).has_value()); // counters went back
}

TEST (ProcMeminfo, AvailableOrTheOldEstimate)
{
    const auto modern = parseProcMeminfo ("MemTotal:       16384000 kB\nMemFree:  1000 kB\nMemAvailable:    4096000 kB\n");
    ASSERT_TRUE (modern.has_value());
    EXPECT_EQ (modern->totalBytes, 16384000ull * 1024);
    // The 1000 kB of MemFree play no part when MemAvailable is given.
    EXPECT_EQ (modern->availableBytes, 4096000ull * 1024);

    const auto old = parseProcMeminfo ("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 200 kB\n");
    ASSERT_TRUE (old.has_value());
    // Without MemAvailable the estimate is free + buffers + cached: 100 + 50 + 200 = 350 kB.
    EXPECT_EQ (old->availableBytes, 350ull * 1024);

    EXPECT_FALSE (parseProcMeminfo ("MemFree: 100 kB\n").has_value());
    EXPECT_FALSE (parseProcMeminfo ("MemTotal: lots\n").has_value());
    // More available than there is in total is cut to the total, 99 kB to 10.
    EXPECT_EQ (parseProcMeminfo ("MemTotal: 10 kB\nMemAvailable: 99 kB\n")->availableBytes, 10ull * 1024);
}

TEST (ProcFiles, TheLiveFilesParse)
{
    EXPECT_TRUE (readCpuTimes().has_value());
    const auto memory = readMemoryFigures();
    ASSERT_TRUE (memory.has_value());
    EXPECT_GT (memory->totalBytes, 0u);
}

class FileIdentityTest : public tolvan::test::TempFolderTest
{
};

TEST_F (FileIdentityTest, LinksAreJudgedByWhereTheyLead)
{
    const auto inside = temp.file ("owned/a.wav");
    const auto outside = temp.file ("other/b.wav");
    ASSERT_TRUE (inside.create() && outside.create());
    const auto link = temp.file ("owned/link.wav");
    ASSERT_TRUE (outside.createSymbolicLink (link, true));

    EXPECT_TRUE (liesInsideFolder (inside, temp.file ("owned")));
    // The link's own path is in "owned", but it leads to other/b.wav.
    EXPECT_FALSE (liesInsideFolder (link, temp.file ("owned")));
    EXPECT_TRUE (liesInsideFolder (link, temp.file ("other")));
    EXPECT_FALSE (liesInsideFolder (temp.file ("owned/../other/b.wav"), temp.file ("owned")));
    // A file that does not exist lies in no folder, whatever its path says.
    EXPECT_FALSE (liesInsideFolder (temp.file ("owned/missing.wav"), temp.file ("owned")));
    EXPECT_TRUE (isRegularFile (link));
    EXPECT_FALSE (isRegularFile (temp.file ("owned")));
    EXPECT_FALSE (isRegularFile (juce::File ("/dev/null")));
}
} // namespace
