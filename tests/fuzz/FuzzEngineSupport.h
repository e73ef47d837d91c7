#pragma once

#include "engine/DawEngine.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// Shared set-up of the fuzz targets that need the engine facade: one DawEngine for the whole run on
// the untitled project, with HOME, the settings and the temporary folder inside a private folder that
// is removed at exit, so fuzzing never touches the user's files.
namespace tolvan::fuzz
{
// Creates the message manager and the facade on first use.
DawEngine& engine();

// The private folder of the run (a fresh folder, removed at exit).
juce::File workFolder();

// Writes the input to `file` (created or replaced) and returns it.
juce::File writeInput (const juce::File& file, const uint8_t* data, size_t size);

// Dispatches pending messages now and then, so posted work does not pile up over thousands of inputs.
void settleMessages();
} // namespace tolvan::fuzz
