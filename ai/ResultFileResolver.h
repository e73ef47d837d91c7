#pragma once

#include "ai/SidecarHttp.h"

// Turns the "file" text of a finished sidecar task into a local audio file. The sidecar is another
// process and may name anything: an address to fetch, an absolute path, a path relative to the AI
// runtime. Only a file whose real location lies in a folder the AI side owns may later be deleted.
namespace acestep
{
struct ResultFileResolver
{
    juce::String baseUrl;
    juce::String bearerToken;               // sent only to the sidecar's own host and port
    juce::File downloadFolder;              // where fetched results are written (mode 0600)
    // A download is streamed to disk; one that runs past this is refused and its partial file removed.
    juce::int64 maxDownloadBytes = (juce::int64) 2 << 30;
    juce::Array<juce::File> searchRoots;    // relative texts are looked up under these, in order
    juce::Array<juce::File> ownedFolders;   // results inside these (symlinks resolved) may be deleted
    RequestAborter* aborter = nullptr;      // breaks off a download
    std::function<bool()> mayProceed;

    struct Resolved
    {
        juce::File file;         // empty when the text could not be resolved
        bool removable = false;  // lies in one of the owned folders
        juce::String refusal;    // set when the text was refused as unsafe
    };

    Resolved resolve (const juce::String& fileText, const juce::String& taskId) const;

    // The Part's four roots: the working folder, the parent of the program's folder, the program's
    // folder and the folder three levels above it; each first with "third_party/ACE-Step-1.5", then bare.
    static juce::Array<juce::File> defaultSearchRoots();
    // Each program root's "third_party/ACE-Step-1.5/outputs".
    static juce::Array<juce::File> runtimeOutputFolders();

    // True when the file's real location (every link resolved) lies inside one of the folders' real
    // locations: only such a result may be deleted after its import.
    static bool liesInOwnedFolder (const juce::File&, const juce::Array<juce::File>& ownedFolders);

    // "acestep_" + the task id without any character a file name may not hold + ".wav".
    static juce::String downloadFileName (const juce::String& taskId);

    // True when the file opens as audio in one of the basic formats with at least one sample.
    static bool looksLikeAudio (const juce::File&);

private:
    juce::File download (const juce::String& address, const juce::String& taskId) const;
    juce::File findRelative (const juce::String& relativeText) const;
    Resolved owned (const juce::File&) const;
};
} // namespace acestep
