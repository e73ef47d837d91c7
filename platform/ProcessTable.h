#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

// What Linux's /proc says about other processes: which ones listen on a TCP port, and who and what they
// are. The parsers take the files' text so they can be tested on fixtures; the readers take the live files.
namespace tolvan::platform
{
// The socket inodes in LISTEN state on `port` (any local address) in the text of /proc/net/tcp or tcp6.
std::vector<uint64_t> parseListeningInodes (const juce::String& procNetTcpText, int port);

// The processes holding a listening socket on `port` (IPv4 or IPv6), ascending. Processes whose
// descriptors we may not read are missing; use portIsListening to learn whether anyone listens at all.
std::vector<int> findListeningProcesses (int port);
bool portIsListening (int port);

struct ProcessDetails
{
    int pid = 0;
    int userId = -1;             // real user id
    uint64_t startTime = 0;      // clock ticks after boot (field 22 of /proc/<pid>/stat): with the pid,
                                 // it names this process and no later one that reuses the id
    int parentPid = 0;
    juce::String name;           // the short command name
    juce::StringArray arguments; // the command line
};

std::optional<uint64_t> parseStartTime (const juce::String& procStatText);
std::optional<int> parseParentPid (const juce::String& procStatText);
std::optional<int> parseRealUserId (const juce::String& procStatusText);
juce::StringArray parseCommandLine (const juce::MemoryBlock& procCmdline);

// Nothing when the process does not exist (or has ended and is a zombie).
std::optional<ProcessDetails> readProcessDetails (int pid);

// The direct children of `pid` that are still alive.
std::vector<int> findChildProcesses (int pid);
} // namespace tolvan::platform
