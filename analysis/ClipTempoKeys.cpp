/*
 * Builds the string keys under which clip tempos are stored, and looks tempos up by them. Storing
 * uses the current key alone, while lookup tries that key first and then the bare file name.
 * Inside the project folder keys are relative with forward slashes, so they stay valid when the
 * whole folder moves.
 */
#include "analysis/ClipTempoKeys.h"

juce::String clipTempoKeyForFile (const juce::File& source, const juce::File& projectFolder)
{
    const auto fullPath = source.getFullPathName();
    if (fullPath.isEmpty())
        return {};

    if (projectFolder.getFullPathName().isNotEmpty() && source.isAChildOf (projectFolder))
    {
        // A file at the project's top level would otherwise be keyed by its bare name, the legacy
        // key that every file of that name falls back to.
        const auto relative = source.getRelativePathFrom (projectFolder).replaceCharacter ('\\', '/');
        return relative.containsChar ('/') ? relative : "./" + relative;
    }

    return fullPath;
}

juce::String legacyClipTempoKeyForFile (const juce::File& source)
{
    const auto path = source.getFullPathName();
    const auto lastSeparator = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    // Without a separator the index is -1, so the substring starts at 0 and returns the whole
    // path.
    return path.substring (lastSeparator + 1);
}

juce::String clipTempoKeyForItemId (juce::uint64 itemId)
{
    return juce::String (itemId);
}

std::optional<double> findClipTempo (const ClipTempoMap& tempos, const juce::File& source, const juce::File& projectFolder)
{
    // The order matters: the specific key must win over a bare name that several files may share.
    for (const auto& key : { clipTempoKeyForFile (source, projectFolder), legacyClipTempoKeyForFile (source) })
    {
        if (key.isEmpty())
            continue;
        if (const auto found = tempos.find (key); found != tempos.end())
            return found->second;
    }
    return std::nullopt;
}

void storeClipTempo (ClipTempoMap& tempos, const juce::File& source, double bpm, const juce::File& projectFolder)
{
    const auto key = clipTempoKeyForFile (source, projectFolder);
    if (key.isNotEmpty())
        tempos[key] = bpm;
}
