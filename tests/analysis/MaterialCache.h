#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Rendered test material kept between test runs in the user's own cache folder
// ($XDG_CACHE_HOME or ~/.cache, under "tolvan-test-material"): nothing in it is shared with other
// users or with a running program. A set of files is made once under a name derived from its
// description; the test processes that ask for it meanwhile wait on a lock file inside the same
// per-user folder, and then find the finished set.
namespace material_cache
{
juce::File userCacheFolder();

// The folder of the set described by `description`, made by `make` (which fills the empty folder
// it is given and returns false on failure) unless an earlier run finished it. An invalid file
// when making failed or the cache cannot be written. Sets not used for 30 days are removed.
juce::File folderFor (const juce::String& description, const std::function<bool (const juce::File& folder)>& make);
} // namespace material_cache
