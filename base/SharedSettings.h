#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The one settings file of the program ("Tolvan.settings"). Every holder (the engine facade for its
// lifetime, the start-up window and the analyzer for a moment) gets the same PropertiesFile object while
// any holder keeps it, so no holder's save can drop keys another holder wrote. The file is read through
// the bounded XML reader, and written a moment after a change, when the last holder lets go, or at once
// through saveNow(); always through the program's safe-write routine, never by JUCE's own writer: the
// object's own save() and saveIfNeeded() write nothing, and a failed write leaves the old file as it was.
namespace tolvan
{
class SharedSettings
{
public:
    // The live settings object, opened from disk when no holder has it. Message thread only.
    static std::shared_ptr<juce::PropertiesFile> acquire();

    // Writes the settings (an object acquire() gave) when they changed since the last write; false when
    // the write failed.
    static bool saveNow (juce::PropertiesFile&);

    // The file the settings are read from and written to.
    static juce::File getFile();
};
} // namespace tolvan
