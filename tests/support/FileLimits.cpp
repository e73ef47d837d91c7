/*
 * Creates real conditions for file tests: a process with a file size limit, a tiny tmpfs that can
 * be filled, and an XFS image whose files can share blocks. The two file systems are mounted in
 * the constructor and removed in the destructor. When a mount fails they keep the reason instead
 * of throwing, so a test has to ask whether it worked before using the folder. A further helper
 * reads a whole folder into memory for comparison.
 */
#include "tests/support/FileLimits.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvan::test
{
// Runs `write` in a forked child and brings its answer back as the exit status, 0 for true. Other
// changes it makes in memory are lost with the child; changes to files stay.
std::optional<bool> runUnderFileSizeLimit (long limitBytes, const std::function<bool()>& write)
{
    const auto child = ::fork();
    if (child < 0)
        return std::nullopt;

    if (child == 0)
    {
        // Passing the limit raises SIGXFSZ, which would kill the child. Ignored, it lets the write
        // call fail with an error that the tested code must handle.
        std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { (rlim_t) limitBytes, (rlim_t) limitBytes };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        // The child then leaves by _exit, which skips the exit handlers and buffered output it
        // inherited from the test process.
        const bool ok = write();
        ::_exit (ok ? 0 : 1);
    }

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    int status = 0;
    for (;;)
    {
        // Polls instead of blocking, so that a child which hangs can be killed after 60 seconds.
        const auto done = ::waitpid (child, &status, WNOHANG);
        if (done == child)
            break;
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            return std::nullopt;
        }
        juce::Thread::sleep (5);
    }
    // Ended by a signal: there is no answer, which is not the same as false.
    if (! WIFEXITED (status))
        return std::nullopt;
    return WEXITSTATUS (status) == 0;
}

SmallFileSystem::SmallFileSystem (int sizeKiB)
{
    // Only picks a free name; the folder is made in the next step.
    mountPoint = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tolvan_small_fs_", {}, false);
    mountPoint.createDirectory();
    const auto options = "size=" + juce::String (sizeKiB) + "k";
    if (::mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0)
        mounted = true;
    else
        reason = "cannot mount a small tmpfs (" + juce::String (std::strerror (errno)) + "); needs root";
}

SmallFileSystem::~SmallFileSystem()
{
    // Unmounted first, so that the deletion below meets the empty mount folder. MNT_DETACH works
    // even while a file on it is still open.
    if (mounted)
        ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
    mountPoint.deleteRecursively();
}

// Does nothing if the free space is already at or below `bytesLeft`. The count goes by whole file
// system blocks, so what stays free is approximate.
void SmallFileSystem::fillLeaving (long bytesLeft)
{
    struct statvfs info {};
    if (::statvfs (mountPoint.getFullPathName().toRawUTF8(), &info) != 0)
        return;
    const long freeBytes = (long) (info.f_bavail * info.f_frsize);
    const long fill = freeBytes - bytesLeft;
    if (fill <= 0)
        return;

    // A random name, so that a second call adds another filler instead of running into the first.
    const auto filler = mountPoint.getChildFile ("filler-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)));
    const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return;
    std::vector<char> zeros (4096, 'x');
    // The last write is cut to fit: 10000 bytes go as 4096, 4096 and 1808.
    for (long written = 0; written < fill;)
    {
        const auto n = ::write (fd, zeros.data(), (size_t) std::min<long> ((long) zeros.size(), fill - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::close (fd);
}

namespace
{
// Runs a command; its output when it fails, empty when it succeeds.
juce::String runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "cannot run " + command[0];
    // Read before waiting: a command with much output would otherwise block on a full pipe and
    // never finish.
    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (60000))
    {
        process.kill();
        return command[0] + " did not finish";
    }
    return process.getExitCode() == 0 ? juce::String() : command[0] + ": " + output.trim();
}
} // namespace

SharedBlocksFileSystem::SharedBlocksFileSystem()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    mountPoint = temp.getNonexistentChildFile ("tolvan_shared_blocks_fs_", {}, false);
    // Beside the mount folder, not in it, where the mount would hide it.
    image = mountPoint.getSiblingFile (mountPoint.getFileName() + ".img");
    mountPoint.createDirectory();

    // Sparse: only what the file system writes takes room. 300 MiB is the smallest XFS mkfs accepts.
    const int fd = ::open (image.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const bool sized = fd >= 0 && ::ftruncate (fd, 300L * 1024 * 1024) == 0;
    if (fd >= 0)
        ::close (fd);
    if (! sized)
    {
        reason = "cannot create the image file";
        return;
    }
    reason = runCommand ({ "mkfs.xfs", "-q", "-m", "reflink=1", image.getFullPathName() });
    // Mounts only if mkfs.xfs succeeded; otherwise its message stays as the reason.
    if (reason.isEmpty())
        reason = runCommand ({ "mount", "-o", "loop", image.getFullPathName(), mountPoint.getFullPathName() });
    mounted = reason.isEmpty();
    if (! mounted)
        reason = "no XFS with shared blocks (" + reason + "); needs root, loop devices and mkfs.xfs";
}

SharedBlocksFileSystem::~SharedBlocksFileSystem()
{
    if (mounted)
        ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH); // the loop device goes with it
    mountPoint.deleteRecursively();
    // Comes last, since the mounted file system lives in this image.
    image.deleteFile();
}

// Asks the kernel for the file's extents and looks for the shared flag on each one returned. False
// also when the file cannot be opened or has no extents, as an empty one.
bool SharedBlocksFileSystem::allBlocksShared (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr int maxExtents = 64;
    // One buffer for the header and the 64 extent records that the kernel writes right behind it.
    std::vector<char> storage (sizeof (fiemap) + maxExtents * sizeof (fiemap_extent), 0);
    auto* map = reinterpret_cast<fiemap*> (storage.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    // Has the file written out first, because data still waiting in memory may have no place on
    // disk yet.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = maxExtents;
    const bool mapped = ::ioctl (fd, FS_IOC_FIEMAP, map) == 0;
    ::close (fd);
    if (! mapped || map->fm_mapped_extents == 0)
        return false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if ((map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) == 0)
            return false;
    return true;
}

// Goes into subfolders and keys each file by its path relative to `folder`, so two snapshots can
// be compared with ==. Empty folders do not appear, and a file that cannot be read shows as an
// empty block.
std::map<juce::String, juce::MemoryBlock> snapshotFolder (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        juce::MemoryBlock bytes;
        entry.getFile().loadFileAsData (bytes);
        files[entry.getFile().getRelativePathFrom (folder)] = bytes;
    }
    return files;
}
} // namespace tolvan::test
