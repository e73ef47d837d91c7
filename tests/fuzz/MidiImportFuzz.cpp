// A standard MIDI file imported onto a MIDI track. The file lies in the project's MIDI folder already,
// so the import reads it in place instead of copying it.
#include "tests/fuzz/FuzzEngineSupport.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& daw = tolvan::fuzz::engine();
    static DawEngine::AudioTrack* track = daw.addTrack ("MIDI", nullptr, DawEngine::midi);

    const auto file = daw.getProjectSubfolder (DawEngine::ProjectSubfolder::midi).getChildFile ("input.mid");
    file.getParentDirectory().createDirectory();
    tolvan::fuzz::writeInput (file, data, size);
    daw.importFileToTrack (file, *track, 0.0, DawEngine::ProjectSubfolder::midi, false);

    const auto clips = track->getClips(); // a copy: removing changes the track's own array
    for (auto* clip : clips)
        clip->removeFromParent();
    tolvan::fuzz::settleMessages();
    return 0;
}
