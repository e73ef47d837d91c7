/*
 * Makes files that are already written durable: add queues a path with its size, flushAll drains
 * the queue, and flush handles a single file at once. Both flushes go through flushFiles, which
 * starts writeback for the batch, waits for each file and then syncs the parent folders. The mutex
 * guards both lists; flushAll holds it during the disk work, flush only while it takes its entry
 * out.
 */
#include "platform/PendingFlushes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan
{
namespace
{
// Turns the size check off for a file that flush() found no entry for. Zero could not serve,
// because an empty file is a valid expectation.
constexpr juce::int64 unknownSize = -1;

// One file's way through a flush: fd is open between startWriteback and waitForDisk, and an empty
// reason means success.
struct OpenFile
{
    juce::File file;
    juce::int64 expectedSize = unknownSize;
    int fd = -1;
    juce::String reason;
};

juce::String systemError (const juce::String& what, int errorNumber)
{
    return what + ": " + juce::String (std::strerror (errorNumber));
}

// Syncing a file need not make the folder entry that names it durable, so the folder is synced as
// well.
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

// Every file opened and its writeback started before the first wait, so the disk sees all of them at once.
void startWriteback (std::vector<OpenFile>& files)
{
    for (auto& f : files)
    {
        // Read access is enough for fsync, and O_NOFOLLOW makes the open fail when a link stands
        // at the path.
        f.fd = ::open (f.file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (f.fd < 0)
            f.reason = systemError ("Opening " + f.file.getFullPathName() + " to flush it failed", errno);
        else
            ::sync_file_range (f.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

void waitForDisk (OpenFile& f)
{
    // The open failed and has already left its reason.
    if (f.fd < 0)
        return;
    struct stat written {};
    if (::fsync (f.fd) != 0)
        f.reason = systemError ("Flushing " + f.file.getFullPathName() + " to disk failed", errno);
    else if (::fstat (f.fd, &written) != 0)
        f.reason = systemError ("Checking " + f.file.getFullPathName() + " failed", errno);
    else if (f.expectedSize != unknownSize && (juce::int64) written.st_size != f.expectedSize)
        f.reason = "Only " + juce::String ((juce::int64) written.st_size) + " of " + juce::String (f.expectedSize)
                 + " bytes of " + f.file.getFullPathName() + " reached the disk";
    ::close (f.fd);
    f.fd = -1;
}

// Flushes the files and then the folders whose entries name them.
void flushFiles (std::vector<OpenFile>& files)
{
    startWriteback (files);
    // A set, so ten files in one folder cost one folder sync.
    std::set<juce::String> folders;
    for (auto& f : files)
    {
        waitForDisk (f);
        folders.insert (f.file.getParentDirectory().getFullPathName());
    }
    for (const auto& folder : folders)
        syncFolder (juce::File (folder));
}
} // namespace

PendingFlushes::~PendingFlushes()
{
    flushAll();
}

void PendingFlushes::add (const juce::File& file, juce::int64 expectedSize)
{
    const std::lock_guard<std::mutex> guard (lock);
    pending.push_back ({ file, expectedSize });
}

std::vector<PendingFlushes::Failure> PendingFlushes::flushAll()
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<OpenFile> files;
    for (const auto& entry : pending)
        files.push_back ({ entry.file, entry.expectedSize });
    pending.clear();
    flushFiles (files);

    for (const auto& f : files)
        if (f.reason.isNotEmpty())
            failed.push_back ({ f.file, f.reason });
    return failed;
}

juce::Result PendingFlushes::flush (const juce::File& file)
{
    std::vector<OpenFile> files { { file } };
    {
        // Held for the lookup only, so a slow disk does not block add() on other threads.
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = std::find_if (pending.begin(), pending.end(), [&] (const Entry& e) { return e.file == file; });
        if (found != pending.end())
        {
            files.front().expectedSize = found->expectedSize;
            pending.erase (found);
        }
    }
    flushFiles (files);
    return files.front().reason.isEmpty() ? juce::Result::ok() : juce::Result::fail (files.front().reason);
}

int PendingFlushes::getNumPending() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) pending.size();
}
} // namespace tolvan
