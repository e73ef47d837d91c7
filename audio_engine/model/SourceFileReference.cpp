/*
 * Turns a clip's audio file into a stored reference and back. create() and resolve() must agree on
 * the folder and on what counts as a project item id.
 */
#include "SourceFileReference.h"

namespace audio_engine
{
bool SourceFileReference::isProjectItemID (const juce::String& reference)
{
    static const juce::String hex ("0123456789abcdefABCDEF");
    for (auto separator : { '/', '_' })
    {
        auto at = reference.indexOfChar (separator);
        // Text is needed on both sides: "ab/12" is an id, "/12" is not.
        if (at <= 0 || at == reference.length() - 1)
            continue;
        auto left = reference.substring (0, at), right = reference.substring (at + 1);
        if (left.containsOnly (hex) && right.containsOnly (hex))
            return true;
    }
    return false;
}

juce::String SourceFileReference::create (const juce::File& editFile, const juce::File& file)
{
    auto folder = editFile.getParentDirectory();
    if (editFile != juce::File() && file.isAChildOf (folder))
    {
        // Stored with "/" on every platform. A file "12" in folder "ab" becomes "./ab/12", since
        // "." is no hex digit.
        auto relative = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
        // A relative path that reads like a project item id would not come back as a file.
        return isProjectItemID (relative) ? "./" + relative : relative;
    }
    return file.getFullPathName();
}

juce::File SourceFileReference::resolve (const juce::File& editFile, const juce::String& reference)
{
    if (reference.isEmpty() || isProjectItemID (reference))
        return {};
    if (juce::File::isAbsolutePath (reference))
        return juce::File (reference);
    if (editFile == juce::File())
        return {};
    // getChildFile() also resolves the "./" prefix that create() may add.
    return editFile.getParentDirectory().getChildFile (reference);
}
} // namespace audio_engine
