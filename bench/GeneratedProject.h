#pragma once

// Generated projects for the window benchmarks: a number of audio tracks, each with clips of the
// stems project's material spread over time, saved as a project document the window opens.
#include "StemsProject.h"

namespace generated_project
{
// A project of numTracks audio tracks with clipsPerTrack clips each (every clip a copy of one
// clipSeconds stereo stem, one after another with a gap, each track a little later than the one
// above); numTracks 0 gives an empty project. Returns the project document, or an empty file (with a
// message on stderr) when anything fails.
inline juce::File create (const juce::File& parent, const juce::String& name, int numTracks, int clipsPerTrack, double clipSeconds)
{
    auto fail = [] (const char* what)
    {
        std::fprintf (stderr, "generated project: %s failed\n", what);
        return juce::File();
    };

    DawEngine daw;
    if (! daw.createNewProjectInFolder (name, parent, true, true) || ! daw.setSampleRate (stems_project::rate))
        return fail ("creating the project");

    const auto stem = parent.getChildFile (name + "-stem.wav");
    if (numTracks > 0 && ! stems_project::writeStem (stem, 0, clipSeconds))
        return fail ("writing the stem");

    for (int t = 0; t < numTracks; ++t)
    {
        auto* track = daw.addTrack ("Track " + juce::String (t + 1), nullptr, DawEngine::audio);
        if (track == nullptr)
            return fail ("adding a track");
        const auto offset = 0.05 * t;
        if (t == 0)
        {
            if (! daw.importFileToTrack (stem, *track, offset, DawEngine::ProjectSubfolder::importedSamples, false))
                return fail ("importing the stem");
            auto clips = track->getClips();
            if (clips.isEmpty() || ! daw.copyClip (*clips.getFirst()))
                return fail ("copying the first clip");
        }
        for (int c = t == 0 ? 1 : 0; c < clipsPerTrack; ++c)
            if (daw.pasteClip (track, offset + c * (clipSeconds + 2.0)) == nullptr)
                return fail ("pasting a clip");
    }

    if (! daw.saveProject())
        return fail ("saving");
    return daw.projectFile;
}
} // namespace generated_project
