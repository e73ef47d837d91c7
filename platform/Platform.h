#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// The Linux layer for the shell folders, file-name rules and desktop hand-offs that the program
// would take from Windows. Everything here is a small free function so it can be tested headless.
namespace tolvan::platform
{
// The user's documents folder: XDG_DOCUMENTS_DIR from the XDG user-dirs file, else ~/Documents.
juce::File getDocumentsFolder();

// The per-user application-data folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
juce::File getUserAppDataFolder();

// The user's own temporary folder: $TMPDIR when it is set (to an absolute path), else the private folder
// below (else, when that cannot be made, the home folder), never the /tmp that every user shares.
juce::File getTempFolder();

// The user's private folder for locks, secrets and hand-off files, mode 0700 and owned by the user:
// "$XDG_RUNTIME_DIR/tolvan" when $XDG_RUNTIME_DIR is an absolute folder of the user's, else
// "~/.cache/tolvan-runtime". Created on first use; a folder of that name that is a link, belongs to
// someone else or cannot be made private gives an invalid File, so callers never fall back to a
// shared place.
juce::File getUserPrivateFolder();

// The folder that holds the settings file: <application-data folder>/Tolvan.
juce::File getSettingsFolder();

// PropertiesFile options for the one settings file ("Tolvan.settings", XML, saved 3000 ms after a change)
// whose default file lies in getSettingsFolder().
juce::PropertiesFile::Options makeSettingsOptions();

// The file-name part of a path written with either separator: the text after the last '/' or '\'.
juce::String fileNamePart (const juce::String& path);

// Starts a program with an argument list, detached: no shell is involved, so no character of an
// argument is interpreted. Returns false when the program could not be started.
bool launchDetached (const juce::StringArray& programAndArguments);

// Opens a document, folder or web address with the desktop's default handler (xdg-open).
bool openWithDefaultHandler (const juce::String& pathOrAddress);

// Shows a file in the desktop's file manager: opens its folder (the folder itself for a folder).
bool revealInFileManager (const juce::File& file);

// Calls `onQuitRequest` on the message thread when the process receives SIGTERM or SIGINT.
// Call once, from the message thread, after the message manager exists.
void quitOnTerminationSignals (std::function<void()> onQuitRequest);

// True once SIGTERM or SIGINT has arrived (after quitOnTerminationSignals), or while the quit-request
// probe reports a request. Long work on the message thread (renders, exports, conforms) polls it and
// stops, removing its temporary files, so the quit can happen.
bool terminationRequested();

// While the message thread is busy with long work, the window's close button cannot be dispatched:
// the application installs a probe that looks for a pending close request without dispatching
// anything else. terminationRequested() asks it on the message thread, at most every 100 ms. An empty
// function removes it.
void setQuitRequestProbe (std::function<bool()> probe);

// Writes all `size` bytes to the descriptor, resuming after interruptions; false when the write failed.
// An output whose reader has gone (a closed pipe) gives false instead of SIGPIPE ending the process.
bool writeWholly (int fileDescriptor, const void* data, size_t size);
} // namespace tolvan::platform
