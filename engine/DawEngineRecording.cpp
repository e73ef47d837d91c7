/*
 * Starts or stops live recording with one toggle. Both directions work by writing properties on
 * the transport's state tree rather than by calling the transport directly. A start needs a
 * playback context and an armed input that feeds an audio track; a stop is followed by a pass over
 * the edit's wave clips that turns their tempo following off.
 */
#include "engine/DawEngine.h"

#include "base/ActivityLog.h"

namespace
{
// Fresh takes are made to follow the tempo with the engine's default stretcher; once recording
// ends they play as recorded.
void tidyRecordedClips (audio_engine::Edit& edit)
{
    for (auto* track : audio_engine::getTracksOfType<audio_engine::AudioTrack> (edit, true))
        for (auto* clip : track->getClips())
            if (auto* wave = dynamic_cast<audio_engine::WaveAudioClip*> (clip))
            {
                // These two settings are the whole test, so an older clip that has both is changed
                // too, while one with another stretcher is left alone.
                if (! wave->getAutoTempo() || wave->getTimeStretchMode() != audio_engine::StretchModes::defaultMode)
                    continue;
                wave->setAutoTempo (false);
                wave->setTimeStretchMode (audio_engine::StretchModes::disabled);
                if (wave->isLooping() && ! wave->getLoopInfo().isUsable())
                    wave->disableLooping();
            }
}

bool anyInputArmed (audio_engine::Edit& edit)
{
    auto* context = edit.getTransport().getCurrentPlaybackContext();
    if (context == nullptr)
        return false;
    // An armed destination counts only if its target is still an audio track in the edit.
    for (auto* instance : context->getAllInputs())
        for (auto& destination : instance->getDestinations())
            if (destination.armed && dynamic_cast<audio_engine::AudioTrack*> (edit.findTrackForID (destination.targetID)) != nullptr)
                return true;
    return false;
}
} // namespace

void DawEngine::toggleRecording()
{
    if (edit == nullptr)
        return;

    auto& transport = edit->getTransport();
    if (transport.isRecording())
    {
        // Listeners of a ValueTree run inside setProperty, so the options must be in place before
        // "playing" changes.
        auto& state = transport.transportState;
        state.setProperty ("discardRecordings", false, nullptr);
        state.setProperty ("clearDevices", false, nullptr);
        state.setProperty ("canSendMMCStop", true, nullptr);
        state.setProperty ("playing", false, nullptr);
        tidyRecordedClips (*edit);
        tolvan::activity::info ("Transport", "Stopped recording.");
        return;
    }

    edit->recordingFolderRetriever = [this] { return getProjectSubfolder (ProjectSubfolder::recordings); };
    // Must come before anyInputArmed, which finds no inputs without a context.
    transport.ensureContextAllocated();
    if (! anyInputArmed (*edit))
    {
        tolvan::activity::warn ("Transport", "Nothing to record: no armed input.");
        return;
    }

    auto& state = transport.transportState;
    state.setProperty ("justSendMMCIfEnabled", false, nullptr);
    state.setProperty ("allowRecordingIfNoInputsArmed", false, nullptr);
    state.setProperty ("recording", true, nullptr);

    // Setting the property is only a request; the transport's own state tells whether recording
    // began.
    if (transport.isRecording())
        tolvan::activity::info ("Transport", "Started live audio recording.");
    else
        tolvan::activity::warn ("Transport", "Recording could not start: no open audio device with inputs.");
}
