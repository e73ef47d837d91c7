#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

// Keys under which detected clip tempos are remembered per source file (and saved in the project's
// side-car). A key names the source file by its path, so two files with the same name in different
// folders keep tempos of their own. Older side-cars keyed by the bare file name are still read:
// lookups fall back to that key when the path key is absent.

using ClipTempoMap = std::map<juce::String, double>;

// The key of a source file. When `projectFolder` is given and contains the file, the path relative
// to the project folder (with "/" separators; "./" before a file at the folder's top level), so the
// key survives moving the project folder; otherwise the file's full path. Empty for a file without
// a path.
juce::String clipTempoKeyForFile (const juce::File& source, const juce::File& projectFolder = {});

// The key older side-cars used: the text after the last "/" or "\" of the path.
juce::String legacyClipTempoKeyForFile (const juce::File& source);

// The key of a clip without a source file: its item id as decimal text.
juce::String clipTempoKeyForItemId (juce::uint64 itemId);

// The tempo stored for a source file under its key, else under its legacy key, else nothing.
std::optional<double> findClipTempo (const ClipTempoMap& tempos, const juce::File& source,
                                     const juce::File& projectFolder = {});

// Stores a tempo under the source file's key (insert or overwrite); legacy entries are left alone
// so other files that relied on them keep answering.
void storeClipTempo (ClipTempoMap& tempos, const juce::File& source, double bpm, const juce::File& projectFolder = {});
