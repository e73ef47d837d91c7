// An audio file imported onto an audio track: the decoders, the header checks and the sample-rate
// conform. Whatever the file claims, the import either makes a clip or refuses; the clip and any
// conformed copy are removed again so the run stays small.
#include "tests/fuzz/FuzzEngineSupport.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& daw = tolvan::fuzz::engine();
    static DawEngine::AudioTrack* track = daw.addTrack ("Audio", nullptr, DawEngine::audio);

    // The extension picks the decoder: the first byte chooses among the formats the import takes.
    static const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3" };
    const auto extension = extensions[size > 0 ? data[0] % 5 : 0];
    const auto file = tolvan::fuzz::workFolder().getChildFile (juce::String ("input") + extension);
    tolvan::fuzz::writeInput (file, size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);

    daw.importFileToTrack (file, *track, 0.0, DawEngine::ProjectSubfolder::importedSamples, false);

    const auto clips = track->getClips(); // a copy: removing changes the track's own array
    for (auto* clip : clips)
        clip->removeFromParent();
    for (const auto& entry : juce::RangedDirectoryIterator (daw.getProjectSubfolder (DawEngine::ProjectSubfolder::importedSamples),
                                                            false, "*", juce::File::findFiles))
        entry.getFile().deleteFile();
    tolvan::fuzz::settleMessages();
    return 0;
}
