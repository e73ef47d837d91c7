#include "tests/support/FileLimits.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvan::test
{
std::optional<bool> runUnderFileSizeLimit (long limitBytes, const std::function<bool()>& write)
{
    const auto child = ::fork();
    if (child < 0)
        return std::nullopt;

    if (child == 0)
    {
        std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { (rlim_t) limitBytes, (rlim_t) limitBytes };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        const bool ok = write();
        ::_exit (ok ? 0 : 1);
    }

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    int status = 0;
    for (;;)
    {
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
    if (! WIFEXITED (status))
        return std::nullopt;
    return WEXITSTATUS (status) == 0;
}

SmallFileSystem::SmallFileSystem (int sizeKiB)
{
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
    if (mounted)
        ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
    mountPoint.deleteRecursively();
}

void SmallFileSystem::fillLeaving (long bytesLeft)
{
    struct statvfs info {};
    if (::statvfs (mountPoint.getFullPathName().toRawUTF8(), &info) != 0)
        return;
    const long freeBytes = (long) (info.f_bavail * info.f_frsize);
    const long fill = freeBytes - bytesLeft;
    if (fill <= 0)
        return;

    const auto filler = mountPoint.getChildFile ("filler-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)));
    const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return;
    std::vector<char> zeros (4096, 'x');
    for (long written = 0; written < fill;)
    {
        const auto n = ::write (fd, zeros.data(), (size_t) std::min<long> ((long) zeros.size(), fill - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::close (fd);
}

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
