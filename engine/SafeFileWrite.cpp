/*
 * Replaces a text file in one step by writing a sibling first and swapping it in once complete.
 */
#include "engine/SafeFileWrite.h"

namespace tolvan
{
bool writeTextSafely (const juce::File& target, const juce::String& text)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return false;

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // This scope closes the stream before the swap below.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;

        const auto utf8 = text.toRawUTF8();
        if (! out.write (utf8, std::strlen (utf8)))
            return false;
        // Flushing brings out errors of buffered writes while the target is still untouched.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace tolvan
