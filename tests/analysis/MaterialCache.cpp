/*
 * Finds or builds the folder for one set of rendered files, so that later processes can reuse it.
 * folderFor takes a lock per set and returns the folder if its "complete" marker exists; otherwise
 * it clears out old sets and builds this one, writing the marker last.
 */
#include "tests/analysis/MaterialCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace material_cache
{
namespace
{
constexpr int unusedDaysBeforeRemoval = 30;

// An exclusive lock on a file of the user's own cache folder, held while the object lives.
class UserFileLock
{
public:
    explicit UserFileLock (const juce::File& file)
        : handle (::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        // A signal can interrupt the wait with EINTR; without the retry the set would be entered
        // before the lock is held.
        if (handle >= 0)
            while (::flock (handle, LOCK_EX) != 0 && errno == EINTR) {}
    }

    ~UserFileLock()
    {
        if (handle >= 0)
            ::close (handle); // releases the lock
    }

    UserFileLock (const UserFileLock&) = delete;
    UserFileLock& operator= (const UserFileLock&) = delete;

private:
    int handle;
};

void removeSetsUnusedForLong (const juce::File& root, const juce::File& keep)
{
    const auto cutoff = juce::Time::getCurrentTime() - juce::RelativeTime::days (unusedDaysBeforeRemoval);
    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false))
    {
        // A folder without the marker is left alone, because another process may still be filling
        // it.
        const auto complete = folder.getChildFile ("complete");
        if (folder != keep && complete.existsAsFile() && complete.getLastModificationTime() < cutoff)
            folder.deleteRecursively();
    }
}
} // namespace

juce::File userCacheFolder()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    const auto base = xdg.isNotEmpty() && juce::File::isAbsolutePath (xdg)
                          ? juce::File (xdg)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return base.getChildFile ("tolvan-test-material");
}

juce::File folderFor (const juce::String& description, const std::function<bool (const juce::File& folder)>& make)
{
    const auto root = userCacheFolder();
    if (! root.createDirectory())
        return {};

    const auto id = juce::String::toHexString (description.hashCode64());
    const auto folder = root.getChildFile (id);
    const auto complete = folder.getChildFile ("complete");
    // Taken before the marker is checked, so a process that waited here finds the finished set.
    // The lock file lies beside the folder, not in it, because the folder is deleted below.
    const UserFileLock lock (root.getChildFile (id + ".lock"));

    if (complete.existsAsFile())
    {
        complete.setLastModificationTime (juce::Time::getCurrentTime()); // still in use
        return folder;
    }

    removeSetsUnusedForLong (root, folder);
    folder.deleteRecursively();
    // The marker comes last: a run that stops inside make leaves none, and the next call starts
    // over from an empty folder.
    if (! folder.createDirectory() || ! make (folder) || ! complete.create())
        return {};
    return folder;
}
} // namespace material_cache
