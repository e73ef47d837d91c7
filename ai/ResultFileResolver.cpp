/*
 * Turns the text a finished task gives for its result into a local file. An http(s) address is
 * downloaded, a text starting with a slash is tried on disk and then fetched from baseUrl, and
 * other texts are looked up under searchRoots. Each route that succeeds ends in owned(), which
 * decides from the file's location whether it may be deleted later. A download must pass the audio
 * check as a temporary file before it takes its final name. The fields have to be set before
 * resolve() is called.
 */
#include "ai/ResultFileResolver.h"

#include "base/ActivityLog.h"
#include "platform/FileIdentity.h"
#include "platform/ProgramFile.h"
#include "platform/SafeFileWrite.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace acestep
{
namespace
{
constexpr int downloadTimeoutMs = 15000;

// For a program at /a/b/c/d/prog this gives the working folder, /a/b/c, /a/b/c/d and /a. The order
// matters, because findRelative() takes the first hit.
juce::Array<juce::File> programRoots()
{
    const auto programFolder = tolvan::platform::getProgramFile().getParentDirectory();
    return { juce::File::getCurrentWorkingDirectory(), programFolder.getParentDirectory(), programFolder,
             programFolder.getParentDirectory().getParentDirectory().getParentDirectory() };
}

juce::File runtimeFolder (const juce::File& root)
{
    return root.getChildFile ("third_party").getChildFile ("ACE-Step-1.5");
}

bool hasParentComponent (const juce::String& relativeText)
{
    // Whole components are compared, split at both kinds of slash: "a/../b" is caught, while
    // "take..1.wav" passes.
    auto parts = juce::StringArray::fromTokens (relativeText, "/\\", {});
    return parts.contains ("..");
}
} // namespace

juce::Array<juce::File> ResultFileResolver::defaultSearchRoots()
{
    juce::Array<juce::File> roots;
    const auto program = programRoots();
    // The runtime folders of all roots come before the first bare root, so a file in a runtime
    // folder wins over one of the same name directly under a root.
    for (const auto& root : program)
        roots.add (runtimeFolder (root));
    roots.addArray (program);
    return roots;
}

juce::Array<juce::File> ResultFileResolver::runtimeOutputFolders()
{
    juce::Array<juce::File> folders;
    for (const auto& root : programRoots())
        folders.add (runtimeFolder (root).getChildFile ("outputs"));
    return folders;
}

juce::String ResultFileResolver::downloadFileName (const juce::String& taskId)
{
    // The cap at 128 characters keeps the whole name within 140. Ids that differ only in removed
    // characters, or after the cap, share one name.
    const auto safeId = juce::File::createLegalFileName (taskId).removeCharacters ("/\\").substring (0, 128);
    return "acestep_" + safeId + ".wav";
}

bool ResultFileResolver::looksLikeAudio (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk() || stream->getTotalLength() <= 0)
        return false;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The format manager takes over the stream and gives null when no registered format accepts
    // it.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    return reader != nullptr && reader->numChannels > 0 && reader->sampleRate > 0 && reader->lengthInSamples > 0;
}

ResultFileResolver::Resolved ResultFileResolver::resolve (const juce::String& fileText, const juce::String& taskId) const
{
    const auto text = fileText.trim();
    if (text.isEmpty())
        return {};

    const bool isAddress = text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://");
    if (isAddress)
    {
        if (auto fetched = download (text, taskId); fetched.existsAsFile())
            return owned (fetched);
        return {};
    }

    if (text.startsWithChar ('/'))
    {
        const juce::File onDisk (text);
        if (tolvan::platform::isRegularFile (onDisk))
            return owned (onDisk);
        if (baseUrl.isNotEmpty())
            if (auto fetched = download (baseUrl + text, taskId); fetched.existsAsFile())
                return owned (fetched);
        return {};
    }

    // "~" would make JUCE read the text as a path in the home folder, outside every search root.
    if (hasParentComponent (text) || text.startsWithChar ('~'))
    {
        Resolved refused;
        refused.refusal = "Refused result file path outside the AI folders: " + text;
        return refused;
    }
    if (auto found = findRelative (text); found != juce::File())
        return owned (found);
    return {};
}

juce::File ResultFileResolver::download (const juce::String& address, const juce::String& taskId) const
{
    if (downloadFolder == juce::File() || ! downloadFolder.createDirectory())
        return {};
    const auto target = downloadFolder.getChildFile (downloadFileName (taskId));
    tolvan::SafeFileWrite file (target, 0600);
    if (! file.isOpen())
        return {};

    HttpRequest request;
    request.address = address;
    request.timeoutMs = downloadTimeoutMs;
    // A negative limit becomes 0 here; cast directly to size_t it would turn into a huge one.
    request.maxReplyBytes = (size_t) juce::jmax ((juce::int64) 0, maxDownloadBytes);
    request.redirectOrigin = baseUrl;
    // The token goes along only when scheme, host and port all match baseUrl. The test for an
    // empty origin keeps two unusable addresses from counting as equal.
    if (originOf (address).isNotEmpty() && originOf (address) == originOf (baseUrl))
        request.extraHeaders = bearerHeader (bearerToken);
    request.sink = [&file] (const void* data, size_t size) { return file.write (data, size); };
    const auto reply = performHttp (request, aborter, mayProceed);
    if (reply.tooLarge)
        ActivityLog::getInstance().log (ActivityLog::Warn, "ACE-Step",
                                        "Refused the result download from " + address + ": larger than "
                                            + juce::File::descriptionOfSizeInBytes (maxDownloadBytes));

    // An error page (404, 500 ...), a body that is no audio or one cut off is never kept as the result.
    if (! reply.isOk() || file.finish().failed() || ! looksLikeAudio (file.getTemporaryFile()))
    {
        // The conditions run left to right: finish() has to come before looksLikeAudio(), which
        // opens the temporary file through a stream of its own.
        file.abandon();
        return {};
    }
    return file.replaceTarget().wasOk() ? target : juce::File();
}

juce::File ResultFileResolver::findRelative (const juce::String& relativeText) const
{
    for (const auto& root : searchRoots)
    {
        const auto candidate = root.getChildFile (relativeText);
        if (tolvan::platform::isRegularFile (candidate))
            return candidate;
    }
    return {};
}

ResultFileResolver::Resolved ResultFileResolver::owned (const juce::File& file) const
{
    Resolved resolved;
    resolved.file = file;
    resolved.removable = liesInOwnedFolder (file, ownedFolders);
    return resolved;
}

bool ResultFileResolver::liesInOwnedFolder (const juce::File& file, const juce::Array<juce::File>& folders)
{
    for (const auto& folder : folders)
        if (tolvan::platform::liesInsideFolder (file, folder))
            return true;
    return false;
}
} // namespace acestep
