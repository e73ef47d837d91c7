#pragma once

#include <juce_core/juce_core.h>

// The secret of one run of the AI sidecar's manager. Whoever starts the manager (the launcher, or the
// stand-in started by hand) writes it to a file only the user can read; every request to the manager
// carries it as a bearer token, so no other account of the machine can use the sidecar.
namespace tolvan::platform
{
// "sidecar-<port>.secret" in the user's private folder (the stand-in names it the same way); an
// invalid File when the user has no private folder.
juce::File sidecarSecretFile (int port);

// The secret held in the file, trimmed; empty unless it is a regular file of the user's (not a link)
// that no one else may read or write, of at most 4 KiB.
juce::String readSidecarSecret (const juce::File&);

// Writes a fresh secret (64 hex digits from the system's random source) to the file with mode 0600 from
// the first byte on, and returns it; empty when it could not be made or written.
juce::String createSidecarSecret (const juce::File&);
} // namespace tolvan::platform
