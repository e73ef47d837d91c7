#pragma once

#include <juce_core/juce_core.h>

// Where a path really leads, for decisions that must not be fooled by symbolic links.
namespace tolvan::platform
{
// The absolute path with every symbolic link and "." or ".." resolved (realpath); an empty File when
// the path does not exist or cannot be resolved.
juce::File canonicalFile (const juce::File&);

// True for a regular file (after following links): not a folder, device, pipe or socket.
bool isRegularFile (const juce::File&);

// True when the file's canonical path lies inside the folder's canonical path, at any depth.
bool liesInsideFolder (const juce::File& file, const juce::File& folder);
} // namespace tolvan::platform
