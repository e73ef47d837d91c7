/*
 * Answers questions about processes and listening TCP ports from /proc. The parse functions work
 * on text or bytes handed to them, and the other functions read the live entries and pass them on.
 * A port leads to its processes in two steps: the tcp tables give socket inodes, then the
 * descriptor links show who holds them. Nothing is kept between calls, so an answer is a snapshot
 * that can be outdated as soon as a process starts or ends.
 */
#include "platform/ProcessTable.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tolvan::platform
{
namespace
{
// /proc files report a size of 0, so they are read until the end rather than by their size.
juce::MemoryBlock readProcBytes (const juce::String& path)
{
    juce::MemoryBlock block;
    const int fd = open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return block;

    char buffer[4096];
    for (;;)
    {
        const auto got = read (fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        // The cap is tested before appending, so a block can end at most one buffer above 4 MiB.
        if (got <= 0 || block.getSize() > (4u << 20))
            break;
        block.append (buffer, static_cast<size_t> (got));
    }
    close (fd);
    return block;
}

juce::String readProcText (const juce::String& path)
{
    const auto block = readProcBytes (path);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), static_cast<int> (block.getSize()));
}

// Blank-separated words; runs of blanks make no empty words.
juce::StringArray words (const juce::String& text)
{
    // No quote characters are given, so a quote mark in the text is an ordinary character.
    auto list = juce::StringArray::fromTokens (text, " \t\n", {});
    list.removeEmptyStrings();
    return list;
}

// The fields after the command name, which is in parentheses and may itself hold blanks and ')'.
juce::StringArray statFieldsAfterName (const juce::String& text)
{
    // The last ')' is the sure end, as none follows the name: in "7 (a) b) S 1" the fields start
    // at S, where the first ')' would shift them.
    const auto close = text.lastIndexOfChar (')');
    if (close < 0)
        return {};
    return words (text.substring (close + 1));
}

// A folder that cannot be opened, such as the fd folder of another user's process, gives an empty
// list.
std::vector<int> numericEntries (const juce::String& folder)
{
    std::vector<int> numbers;
    if (auto* dir = opendir (folder.toRawUTF8()))
    {
        while (auto* entry = readdir (dir))
        {
            const juce::String name (entry->d_name);
            // containsOnly is also true for an empty string, hence the first test.
            if (name.isNotEmpty() && name.containsOnly ("0123456789"))
                numbers.push_back (name.getIntValue());
        }
        closedir (dir);
    }
    std::sort (numbers.begin(), numbers.end());
    return numbers;
}
} // namespace

std::vector<uint64_t> parseListeningInodes (const juce::String& text, int port)
{
    std::vector<uint64_t> inodes;
    // The table writes ports as four hex digits, so 8080 is sought as 1F90 and 80 as 0050.
    const auto wantedPort = juce::String::toHexString (port).toUpperCase().paddedLeft ('0', 4);

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto fields = words (line);
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        if (fields.size() < 10 || ! fields[0].endsWithChar (':'))
            continue;

        const auto local = fields[1];
        // State 0A is a listening socket; connections accepted on the same port carry other states
        // and are passed over.
        if (local.fromLastOccurrenceOf (":", false, false).toUpperCase() != wantedPort || fields[3] != "0A")
            continue;

        const auto inode = static_cast<uint64_t> (fields[9].getLargeIntValue());
        if (inode != 0)
            inodes.push_back (inode);
    }

    return inodes;
}

namespace
{
// A socket that serves both IPv6 and IPv4 is listed in tcp6 only, so both tables are needed.
std::vector<uint64_t> liveListeningInodes (int port)
{
    auto inodes = parseListeningInodes (readProcText ("/proc/net/tcp"), port);
    for (auto inode : parseListeningInodes (readProcText ("/proc/net/tcp6"), port))
        inodes.push_back (inode);
    return inodes;
}
} // namespace

bool portIsListening (int port)
{
    return ! liveListeningInodes (port).empty();
}

// Processes whose descriptors may not be read are missed, so the result can be empty while
// portIsListening is true.
std::vector<int> findListeningProcesses (int port)
{
    const auto inodes = liveListeningInodes (port);
    std::vector<int> owners;
    if (inodes.empty())
        return owners;

    // These are the texts the descriptor links hold: inode 12345 becomes socket:[12345].
    juce::StringArray wanted;
    for (auto inode : inodes)
        wanted.add ("socket:[" + juce::String (static_cast<juce::int64> (inode)) + "]");

    for (const int pid : numericEntries ("/proc"))
    {
        const auto fdFolder = "/proc/" + juce::String (pid) + "/fd";
        for (const int fd : numericEntries (fdFolder))
        {
            char target[128] {};
            // readlink adds no terminator, so the returned length marks the end of the text.
            const auto length = readlink ((fdFolder + "/" + juce::String (fd)).toRawUTF8(), target, sizeof (target) - 1);
            if (length > 0 && wanted.contains (juce::String::fromUTF8 (target, static_cast<int> (length))))
            {
                owners.push_back (pid);
                // One match is enough; a process holding the socket twice is listed once.
                break;
            }
        }
    }

    return owners;
}

std::optional<uint64_t> parseStartTime (const juce::String& text)
{
    // After the name: state(3) ppid(4) ... starttime is field 22, the 20th after the name.
    const auto fields = statFieldsAfterName (text);
    // The digit test matters because other text would convert to a number without any error.
    if (fields.size() < 20 || ! fields[19].containsOnly ("0123456789"))
        return std::nullopt;
    return static_cast<uint64_t> (fields[19].getLargeIntValue());
}

std::optional<int> parseParentPid (const juce::String& text)
{
    const auto fields = statFieldsAfterName (text);
    if (fields.size() < 2 || ! fields[1].containsOnly ("0123456789"))
        return std::nullopt;
    return fields[1].getIntValue();
}

std::optional<int> parseRealUserId (const juce::String& text)
{
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith ("Uid:"))
        {
            // The line holds several ids with the real one first: "Uid: 1000 0 0 0" gives 1000.
            const auto fields = words (line.substring (4));
            if (! fields.isEmpty() && fields[0].containsOnly ("0123456789"))
                return fields[0].getIntValue();
        }
    return std::nullopt;
}

juce::StringArray parseCommandLine (const juce::MemoryBlock& block)
{
    juce::StringArray arguments;
    const auto* data = static_cast<const char*> (block.getData());
    size_t start = 0;
    for (size_t i = 0; i < block.getSize(); ++i)
        if (data[i] == 0)
        {
            // A zero byte ends each argument, and empty arguments are kept so that later ones hold
            // their position.
            arguments.add (juce::String::fromUTF8 (data + start, static_cast<int> (i - start)));
            start = i + 1;
        }
    // A tail without its closing zero byte still counts as an argument.
    if (start < block.getSize())
        arguments.add (juce::String::fromUTF8 (data + start, static_cast<int> (block.getSize() - start)));
    return arguments;
}

std::optional<ProcessDetails> readProcessDetails (int pid)
{
    if (pid <= 0)
        return std::nullopt;

    const auto base = "/proc/" + juce::String (pid);
    const auto stat = readProcText (base + "/stat");
    const auto fields = statFieldsAfterName (stat);
    // Zombies (Z) and dead processes (X) have ended, so they are treated like a pid that does not
    // exist.
    if (fields.isEmpty() || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;

    ProcessDetails details;
    details.pid = pid;
    details.startTime = parseStartTime (stat).value_or (0);
    details.parentPid = parseParentPid (stat).value_or (0);
    // The fallback is -1 because 0 is the id of root.
    details.userId = parseRealUserId (readProcText (base + "/status")).value_or (-1);
    // Cut from the first '(' to the last ')', so "(a) b)" gives the name "a) b".
    details.name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);

    // Empty for kernel threads, which have no command line.
    details.arguments = parseCommandLine (readProcBytes (base + "/cmdline"));
    return details;
}

std::vector<int> findChildProcesses (int pid)
{
    std::vector<int> children;
    // Finds direct children only; a candidate that ends during the walk is skipped.
    for (const int candidate : numericEntries ("/proc"))
        if (const auto details = readProcessDetails (candidate); details && details->parentPid == pid)
            children.push_back (candidate);
    return children;
}
} // namespace tolvan::platform
