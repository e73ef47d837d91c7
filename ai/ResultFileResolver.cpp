#include "ai/ResultFileResolver.h"

#include "platform/FileIdentity.h"
#include "platform/ProgramFile.h"
#include "platform/SafeFileWrite.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace acestep
{
namespace
{
constexpr int downloadTimeoutMs = 15000;
constexpr size_t maxDownloadBytes = (size_t) 2 << 30; // a 600 s stereo float file is about 230 MB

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
    auto parts = juce::StringArray::fromTokens (relativeText, "/\\", {});
    return parts.contains ("..");
}
} // namespace

juce::Array<juce::File> ResultFileResolver::defaultSearchRoots()
{
    juce::Array<juce::File> roots;
    const auto program = programRoots();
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
    const auto safeId = juce::File::createLegalFileName (taskId).removeCharacters ("/\\").substring (0, 128);
    return "acestep_" + safeId + ".wav";
}

bool ResultFileResolver::looksLikeAudio (const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() == 0)
        return false;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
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
    HttpRequest request;
    request.address = address;
    request.timeoutMs = downloadTimeoutMs;
    request.maxReplyBytes = maxDownloadBytes;
    const auto reply = performHttp (request, aborter, mayProceed);
    // An error page (404, 500 ...) or a body that is no audio is never saved as the result.
    if (! reply.isOk() || ! looksLikeAudio (reply.bytes))
        return {};

    if (! downloadFolder.createDirectory())
        return {};
    const auto target = downloadFolder.getChildFile (downloadFileName (taskId));
    if (tolvan::writeFileSafely (target, reply.bytes).failed())
        return {};
    return target;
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
    for (const auto& folder : ownedFolders)
        if (tolvan::platform::liesInsideFolder (file, folder))
            resolved.removable = true;
    return resolved;
}
} // namespace acestep
