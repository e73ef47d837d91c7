/*
 * Renders parts of the edit to 32-bit WAV files and, for the in-place methods, puts the result
 * back as a wave clip. Each render picks a time range and a set of tracks, fills in shared
 * parameters, adjusts the plugin switches and checks the file before using it. The in-place
 * methods leave the edit's tracks and clips as they were until that check has passed. Their new
 * clip starts where the rendered range started, with offset zero and stretching off, so the audio
 * lines up with its source.
 */
#include "engine/DawEngine.h"

#include "base/ActivityLog.h"
#include "engine/RenderSupport.h"

namespace
{
const char* const category = "Render";

// Holds what the renders share. Track plugins are on by default here; the callers set
// useMasterPlugins themselves and may switch the track plugins off again.
audio_engine::Renderer::Parameters makeFloatWavParameters (audio_engine::Edit& edit, audio_engine::Engine& engine,
                                                           const juce::File& target, double rate,
                                                           audio_engine::TimeRange time, const juce::BigInteger& tracks)
{
    audio_engine::Renderer::Parameters params (edit);
    params.destFile = target;
    params.audioFormat = engine.getAudioFileFormatManager().findFormatForFileExtension (".wav");
    params.bitDepth = 32;
    params.sampleRateForAudio = rate;
    params.time = time;
    params.tracksToDo = tracks;
    params.usePlugins = true;
    return params;
}

// A clip made from a render plays as written, whatever the tempo.
void makeNoStretch (audio_engine::WaveAudioClip& clip)
{
    clip.setAutoTempo (false);
    clip.setTimeStretchMode (audio_engine::StretchModes::disabled);
}
} // namespace

// An empty track list means the full mix: all audio tracks, through the master plugins. A list
// with tracks in it renders just those, without the master plugins. Folder tracks are let in
// either way.
bool DawEngine::renderRangeTo48kWav (audio_engine::TimeRange range, const juce::Array<Track*>& tracks, const juce::File& file)
{
    if (edit == nullptr)
        return false;
    edit->getTransport().ensureContextAllocated (false);

    // The range is clamped to start at zero or later and to last at least 0.05 s, so -2 to -1
    // becomes 0 to 0.05.
    const auto start = juce::jmax (range.start, 0.0);
    const auto end = juce::jmax (range.end, start + 0.05);

    const auto trackSet = tolvan::render::makeTrackSet (*edit, [&tracks] (Track& t) {
        if (t.isFolderTrack())
            return true;
        return tracks.isEmpty() ? t.isAudioTrack() : tracks.contains (&t);
    });
    if (trackSet.isZero())
    {
        tolvan::activity::error (category, "renderRangeTo48kWav aborted: no tracks selected in trackBits.");
        return false;
    }

    file.getParentDirectory().createDirectory();
    auto params = makeFloatWavParameters (*edit, *engine, file, 48000.0, { start, end }, trackSet);
    params.useMasterPlugins = tracks.isEmpty();

    if (tolvan::render::renderAndCheck (*engine, "ACE-Step 48kHz Handoff", params) == juce::File())
    {
        tolvan::activity::error (category, "renderRangeTo48kWav failed: " + file.getFullPathName());
        return false;
    }
    return true;
}

// Renders the track from its first clip's start to its last clip's end and puts the file on a new
// track right after it. Clips at 2 to 4 s and 6 to 9 s give one 7 s file, placed at 2 s. The
// source track and its clips stay as they are.
DawEngine::AudioTrack* DawEngine::renderTrackInPlace (AudioTrack& track)
{
    if (edit == nullptr)
        return nullptr;

    const auto trackName = track.getName();
    if (track.getClips().isEmpty())
    {
        tolvan::activity::warn (category, "Track '" + trackName + "' has no clips to render.");
        return nullptr;
    }

    double first = 1.0e9, last = 0.0;
    for (auto* clip : track.getClips())
    {
        first = juce::jmin (first, clip->getPosition().getStart());
        last = juce::jmax (last, clip->getPosition().getEnd());
    }
    // Written as a negated comparison so that a NaN bound is refused as well.
    if (! (last > first + 0.01))
    {
        tolvan::activity::warn (category, "Track '" + trackName + "' has invalid clip range.");
        return nullptr;
    }

    edit->getTransport().ensureContextAllocated (false);
    const auto deviceRate = getSampleRate();
    // Without a usable device rate, such as zero, the render falls back to 48 kHz.
    const auto rate = deviceRate > 1000.0 ? deviceRate : 48000.0;
    const auto trackSet = tolvan::render::makeTrackSet (*edit, [&track] (Track& t) { return &t == &track || t.isFolderTrack(); });

    const auto bounces = getProjectSubfolder (ProjectSubfolder::bounces);
    if (! bounces.isDirectory())
    {
        tolvan::activity::error (category, "Cannot create project bounces directory: " + bounces.getFullPathName());
        return nullptr;
    }

    const auto target = bounces.getChildFile (tolvan::render::makeFileBaseName (trackName) + "_TrackRIP_"
                                              + tolvan::render::timeStamp() + ".wav");
    auto params = makeFloatWavParameters (*edit, *engine, target, rate, { first, last }, trackSet);
    // The new track will play through the master plugins itself, so rendering them in would apply
    // them twice.
    params.useMasterPlugins = false;

    const auto rendered = tolvan::render::renderAndCheck (*engine, "Render Track in Place", params);
    if (rendered == juce::File())
    {
        tolvan::activity::error (category, "Render track in place failed or produced empty file for '" + trackName + "'");
        return nullptr;
    }

    auto newTrack = edit->insertNewAudioTrack ({ track.getParentFolderTrack(), &track });
    if (newTrack == nullptr)
        return nullptr;

    newTrack->setName (trackName + " [RIP]");
    getTrackInfo (newTrack->itemID).kind = audio;
    ensureTrackChain (*newTrack);

    if (auto clip = audio_engine::insertWaveClip (*newTrack, trackName + " [RIP]", rendered, { { first, last }, 0.0 }))
        makeNoStretch (*clip);

    tolvan::activity::info (category, "Rendered track '" + trackName + "' -> " + newTrack->getName());
    return newTrack.get();
}

// Renders the clip's time range to a file and returns the new wave clip, or null on failure. With
// replaceClip the new clip takes the old one's place; otherwise it goes on a new track after the
// source track.
audio_engine::WaveAudioClip* DawEngine::renderClipInPlace (audio_engine::Clip& clip, bool replaceClip)
{
    if (edit == nullptr)
        return nullptr;

    auto* track = clip.getTrack();
    if (track == nullptr)
    {
        tolvan::activity::error (category, "Clip has no valid parent AudioTrack.");
        return nullptr;
    }

    // Name and times are copied now because the clip may be removed from its track before they are
    // needed for the new one.
    const auto clipName = clip.getName();
    const auto start = clip.getPosition().getStart();
    const auto end = clip.getPosition().getEnd();
    const auto length = end - start;
    if (length <= 0.01)
    {
        tolvan::activity::warn (category, "Clip '" + clipName + "' length too short to render.");
        return nullptr;
    }

    // A track of a MIDI kind is never replaced in place; its audio goes to a new track instead.
    const auto replace = replaceClip && ! hasMidiKind (track);

    edit->getTransport().ensureContextAllocated (false);
    const auto deviceRate = getSampleRate();
    const auto rate = deviceRate > 1000.0 ? deviceRate : 48000.0;

    // Replacing: the new clip goes back on the same track, which adds its chain again; so render the
    // clip alone, without any chain, and let no other clip of the track leak into its audio.
    const auto trackSet = tolvan::render::makeTrackSet (*edit, [track, replace] (Track& t) {
        return &t == track || (! replace && t.isFolderTrack());
    });

    const auto bounces = getProjectSubfolder (ProjectSubfolder::bounces);
    if (! bounces.isDirectory())
    {
        tolvan::activity::error (category, "Cannot create project bounces directory: " + bounces.getFullPathName());
        return nullptr;
    }

    const auto target = bounces.getChildFile (tolvan::render::makeFileBaseName (clipName) + "_RIP_"
                                              + tolvan::render::timeStamp() + ".wav");
    // Replacing must not turn a clip on a muted track into silence.
    const auto unmuted = replace ? tolvan::render::makeUnmutedCopy (*edit) : nullptr;
    auto params = makeFloatWavParameters (replace ? *unmuted : *edit, *engine, target, rate, { start, end }, trackSet);
    params.useMasterPlugins = false;
    if (replace)
    {
        // The track's plugins stay out of the file because the new clip will play through them
        // again.
        params.usePlugins = false;
        params.allowedClips.add (clip.itemID);
    }

    tolvan::activity::info (category, "Rendering clip '" + clipName + "' (" + juce::String (length, 2) + "s @ "
                                          + tolvan::render::formatRate (rate) + " Hz) -> " + target.getFullPathName());

    const auto returned = audio_engine::Renderer::renderToFile ("Render in Place: " + clipName, params);
    if (! tolvan::render::isReadableRender (*engine, returned))
    {
        tolvan::activity::error (category, "Render in Place failed or produced empty file for '" + clipName + "' ("
                                               + returned.getFullPathName() + ")");
        return nullptr;
    }

    // The source track is also the destination if no new track can be inserted.
    AudioTrack* destination = track;
    if (replace)
    {
        // The old clip goes only after its replacement has been found readable on disk. The clip
        // reference must not be used from here on.
        clip.removeFromParent();
    }
    else if (auto newTrack = edit->insertNewAudioTrack ({ track->getParentFolderTrack(), track }))
    {
        newTrack->setName (track->getName() + " [Audio]");
        getTrackInfo (newTrack->itemID).kind = audio;
        ensureTrackChain (*newTrack);
        destination = newTrack.get();
    }

    auto newClip = audio_engine::insertWaveClip (*destination, clipName + " [Audio]", returned, { { start, end }, 0.0 });
    if (newClip == nullptr)
        return nullptr;

    makeNoStretch (*newClip);
    tolvan::activity::info (category, "Rendered in place '" + clipName + "' (No Stretch, 32-bit float @ "
                                          + tolvan::render::formatRate (rate) + " Hz) -> " + destination->getName());
    return newClip.get();
}
