/*
 * Lets one instance of a program per user hold a write lock on a file, and lets others ask whether
 * it is held. acquire keeps the locked descriptor in the object, and closing it in the destructor
 * gives the lock up; the file itself stays. isHeldElsewhere opens a descriptor of its own and
 * closes it again.
 */
#include "platform/SingleInstanceLock.h"

#include "platform/Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tolvan::platform
{
namespace
{
struct flock wholeFileWriteLock()
{
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    return region; // start 0, length 0: the whole file; pid 0 as open-file-description locks require
}

int openLockFile (const juce::File& file, int flags)
{
    int fd;
    do
        fd = ::open (file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

SingleInstanceLock::SingleInstanceLock (const juce::String& name) : programName (name)
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::File SingleInstanceLock::lockFileFor (const juce::String& name)
{
    const auto folder = getUserPrivateFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile (name + ".lock");
}

SingleInstanceLock::Outcome SingleInstanceLock::acquire()
{
    // A repeated call keeps the first descriptor and its lock.
    if (descriptor >= 0)
        return Outcome::acquired;

    const auto file = lockFileFor (programName);
    if (file == juce::File())
        return Outcome::unavailable;

    const int fd = openLockFile (file, O_RDWR | O_CREAT);
    if (fd < 0)
        return Outcome::unavailable;

    auto region = wholeFileWriteLock();
    if (::fcntl (fd, F_OFD_SETLK, &region) == 0)
    {
        descriptor = fd;
        return Outcome::acquired;
    }

    // Saved before close, which may change errno.
    const int failure = errno;
    ::close (fd);
    return failure == EAGAIN || failure == EACCES ? Outcome::heldElsewhere : Outcome::unavailable;
}

bool SingleInstanceLock::isHeldElsewhere (const juce::String& name)
{
    const auto file = lockFileFor (name);
    if (file == juce::File())
        return false;

    // Without O_CREAT, so asking leaves no file behind.
    const int fd = openLockFile (file, O_RDONLY);
    if (fd < 0)
        return false; // no lock file: no instance has ever run

    auto region = wholeFileWriteLock();
    // F_OFD_GETLK rewrites region: l_type becomes F_UNLCK when nothing stands in the way. The
    // descriptor is a separate open file description, so a lock held by this same process counts
    // too.
    const bool held = ::fcntl (fd, F_OFD_GETLK, &region) == 0 && region.l_type != F_UNLCK;
    ::close (fd);
    return held;
}
} // namespace tolvan::platform
