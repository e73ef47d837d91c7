/*
 * Finds the user's home folder and stores the Hugging Face token beneath it. saveHuggingFaceToken
 * checks its input before touching the disk, then creates the missing folders and hands the write
 * to writePrivateTextSafely.
 */
#include "launcher/TokenStore.h"

#include "platform/SafeFileWrite.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::launcher
{
juce::File userHomeFolder()
{
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    // JUCE counts a path starting with "~" as absolute and expands it itself, so it is excluded
    // here to accept only a literal path.
    if (juce::File::isAbsolutePath (home) && ! home.startsWith ("~"))
        return juce::File (home);

    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr
                                                    && juce::File::isAbsolutePath (entry->pw_dir))
        return juce::File (entry->pw_dir);

    return {};
}

juce::File tokenFileFor (const juce::File& home)
{
    return home.getChildFile (".cache").getChildFile ("huggingface").getChildFile ("token");
}

namespace
{
bool makePrivateFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    // Parents are made first, as mkdir creates one level only. The recursion ends at the first
    // existing folder, whose permissions stay as they are.
    if (! makePrivateFolder (folder.getParentDirectory()))
        return false;
    // The second test accepts a folder that another process created in the meantime.
    return mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
}
} // namespace

juce::Result saveHuggingFaceToken (const juce::File& home, const juce::String& token)
{
    const auto text = token.trim();
    if (text.isEmpty())
        return juce::Result::fail ("The token is empty.");
    // Requiring an existing folder also keeps makePrivateFolder from creating the home folder
    // itself.
    if (home == juce::File() || ! home.isDirectory())
        return juce::Result::fail ("The home folder is unknown, so the token has nowhere to go.");

    const auto file = tokenFileFor (home);
    if (! makePrivateFolder (file.getParentDirectory()))
        return juce::Result::fail ("Cannot create " + file.getParentDirectory().getFullPathName());

    juce::String error;
    if (! tolvan::writePrivateTextSafely (file, text, &error))
        return juce::Result::fail (error);
    return juce::Result::ok();
}
} // namespace tolvan::launcher
