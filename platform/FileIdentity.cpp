/*
 * Asks the file system rather than comparing path text, so links are followed before a path is
 * judged.
 */
#include "platform/FileIdentity.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace tolvan::platform
{
juce::File canonicalFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return {};
    char resolved[PATH_MAX];
    if (::realpath (path.toRawUTF8(), resolved) == nullptr)
        return {};
    return juce::File (juce::String::fromUTF8 (resolved));
}

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG (info.st_mode);
}

bool liesInsideFolder (const juce::File& file, const juce::File& folder)
{
    const auto realFile = canonicalFile (file);
    const auto realFolder = canonicalFile (folder);
    // A path that cannot be resolved counts as outside.
    if (realFile == juce::File() || realFolder == juce::File())
        return false;
    // /data/music contains /data/music/a/b.wav, but neither /data/music2/b.wav nor itself.
    return realFile.isAChildOf (realFolder);
}
} // namespace tolvan::platform
