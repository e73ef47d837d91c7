// The project side-car read into a project with two tracks (so records by position and by id find
// tracks to fill).
#include "tests/fuzz/FuzzEngineSupport.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& daw = tolvan::fuzz::engine();
    static const bool tracksAdded = daw.addTrack ("Audio", nullptr, DawEngine::audio) != nullptr
                                    && daw.addTrack ("MIDI", nullptr, DawEngine::midi) != nullptr;
    juce::ignoreUnused (tracksAdded);

    const auto document = tolvan::fuzz::workFolder().getChildFile ("sidecar.tolvan");
    tolvan::fuzz::writeInput (DawEngine::getSidecarFile (document), data, size);
    daw.readSidecarJson (document);
    daw.writeSidecarJson (document);
    tolvan::fuzz::settleMessages();
    return 0;
}
