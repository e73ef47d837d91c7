/*
 * Opens the modal dialogs that rename and create tracks and split and join audio clips, and
 * carries out the Delete command. A dialog about an existing track or clip stores its item ID, not
 * a pointer, and returns at once. The edit happens later in the button callback, which looks the
 * item up again because it may have gone while the alert was open. The callbacks hold a
 * SafePointer, so they do nothing once the timeline is destroyed. Where tracks are added or
 * removed, the cached rows are marked dirty and onTracksChanged is called before the repaint.
 */
#include "editors/TimelineComponent.h"

#include "base/ActivityLog.h"
#include "ui/NameField.h"

namespace
{
void warnEdit (const juce::String& message)
{
    tolvan::activity::warn ("Edit", message);
}

// A modal alert without icon, centred on the screen, that deletes itself and hands the pressed
// button's result to `done` on the message thread. A name field opens focused with its text selected.
juce::AlertWindow* showAlert (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                              const juce::Array<int>& results, std::function<void (int, juce::AlertWindow&)> done,
                              const juce::String& fieldLabel = {}, const juce::String& fieldText = {})
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon);
    // Without a label no field is added, so getTextEditor below returns null and the focus step is
    // skipped.
    if (fieldLabel.isNotEmpty())
        window->addTextEditor ("name", fieldText, fieldLabel, false);
    // Buttons and results are paired by index, so results needs an entry for each button.
    for (int i = 0; i < buttons.size(); ++i)
        window->addButton (buttons[i], results[i]);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, done] (int result)
    {
        // Takes over the window made with new and deletes it after done returns, so done can still
        // read the name field. The false passed to enterModalState keeps JUCE from deleting it a
        // second time.
        std::unique_ptr<juce::AlertWindow> owned (window);
        done (result, *window);
    }), false);
    if (auto* field = window->getTextEditor ("name"))
        acestep_ui::focusNameField (*field);
    return window;
}
} // namespace

//==============================================================================
void TimelineComponent::showRenameTrackDialog (Track* track)
{
    if (track == nullptr)
        return;
    // The ID is taken now because the track could be deleted before a button is pressed; the
    // callback then finds nothing and leaves the edit alone.
    const auto id = track->itemID;
    juce::Component::SafePointer<TimelineComponent> safeThis (this);
    showAlert ("Rename", "Enter a new name:", { "Rename", "Cancel" }, { 1, 0 },
               [safeThis, id] (int result, juce::AlertWindow& window)
    {
        if (safeThis == nullptr || result != 1)
            return;
        const auto name = window.getTextEditorContents ("name").trim();
        // A name of nothing but spaces is empty after trim, so the track keeps its old name.
        if (name.isEmpty())
            return;
        if (auto* target = safeThis->findTrack (id))
        {
            target->setName (name);
            if (safeThis->onTracksChanged)
                safeThis->onTracksChanged();
            safeThis->repaint();
        }
    }, "Name:", track->getName());
}

void TimelineComponent::showCreateTrackDialog()
{
    juce::Component::SafePointer<TimelineComponent> safeThis (this);
    showAlert ("Create New Track",
               "Leave blank for automatic sequential naming (Audio 1, MIDI 1, AUX 1) or enter a custom name:",
               { "Audio Track", "MIDI Track", "Aux Return", "Cancel" }, { 1, 2, 3, 0 },
               [safeThis] (int result, juce::AlertWindow& window)
    {
        if (safeThis == nullptr || result == 0)
            return;
        // An empty name is passed on here, unlike in the rename dialog, because the prompt offers
        // automatic naming.
        const auto name = window.getTextEditorContents ("name").trim();
        auto& engine = safeThis->engine;
        // The button results choose the call: 3 adds an aux return, 2 a MIDI track and 1 an audio
        // track. Cancel, 0, has already returned.
        if (result == 3)
            engine.addAuxReturn (name, -1);
        else
            engine.addTrack (name, nullptr, result == 2 ? DawEngine::midi : DawEngine::audio);
        safeThis->markRowsDirty();
        if (safeThis->onTracksChanged)
            safeThis->onTracksChanged();
        safeThis->repaint();
    }, "Track Name (optional):");
}

void TimelineComponent::showSplitClipDialog (WaveAudioClip* clip)
{
    // Without a clip argument the primary selected clip is used. The cast gives null for a MIDI
    // clip, which ends in the same warning as no selection.
    if (clip == nullptr)
        clip = dynamic_cast<WaveAudioClip*> (engine.findClipById (selectedClipId));
    if (clip == nullptr)
    {
        warnEdit ("Select an audio clip to split.");
        return;
    }

    // A selection head that has been set wins over the transport position. The time is fixed here
    // and captured, so the split lands where the message says even if the transport moves on
    // meanwhile.
    const auto t = engine.selectionHeadSet ? engine.selectionHead : transportPosition();
    const auto position = clip->getPosition();
    // Both parts must be longer than 10 ms. For a clip from 2.0 to 4.0 s, t has to lie between
    // 2.01 and 3.99 s, with both limits themselves refused.
    if (t <= position.getStart() + 0.01 || t >= position.getEnd() - 0.01)
    {
        warnEdit ("Place the selection head inside the audio clip before splitting.");
        return;
    }

    const auto id = clip->itemID;
    juce::Component::SafePointer<TimelineComponent> safeThis (this);
    showAlert ("Split Audio Clip",
               "Split '" + clip->getName() + "' at " + juce::String (t, 2) + " s.\n"
                   + "Keep the split clip on the same track or create a new track?",
               { "Keep on Same Track", "Create New Track", "Cancel" }, { 1, 2, 0 },
               [safeThis, id, t] (int result, juce::AlertWindow&)
    {
        if (safeThis == nullptr || result == 0)
            return;
        auto* target = dynamic_cast<WaveAudioClip*> (safeThis->engine.findClipById (id));
        if (target == nullptr)
            return;
        // The last argument asks for a new track. The part returned by the split becomes the whole
        // selection, and only the new track variant needs the rows rebuilt.
        if (auto* right = safeThis->engine.splitClip (*target, t, result == 2))
        {
            safeThis->selectedClipId = right->itemID;
            safeThis->selectedClipIds = { right->itemID };
            if (result == 2)
            {
                safeThis->markRowsDirty();
                if (safeThis->onTracksChanged)
                    safeThis->onTracksChanged();
            }
            safeThis->repaint();
        }
    });
}

juce::Array<DawEngine::WaveAudioClip*> TimelineComponent::getJoinCandidates (WaveAudioClip* clip)
{
    // Collects the audio clips on the clip's own track that are selected, plus the clip itself
    // even if it is not. Selected clips on other tracks and MIDI clips are left out. The result is
    // empty for a null clip or one without a track.
    juce::Array<WaveAudioClip*> result;
    auto* track = clip != nullptr ? clip->getTrack() : nullptr;
    if (track == nullptr)
        return result;
    for (auto* candidate : track->getClips())
        if (auto* wave = dynamic_cast<WaveAudioClip*> (candidate))
            if (wave == clip || selectedClipIds.count (wave->itemID) > 0)
                result.add (wave);
    return result;
}

void TimelineComponent::showJoinClipsDialog (WaveAudioClip* clip)
{
    if (clip == nullptr)
        clip = dynamic_cast<WaveAudioClip*> (engine.findClipById (selectedClipId));
    if (clip == nullptr)
    {
        warnEdit ("Select two or more audio clips on the same track to join.");
        return;
    }

    const auto candidates = getJoinCandidates (clip);
    // The clip itself counts, so one further selected audio clip on its track is enough.
    if (candidates.size() < 2)
    {
        warnEdit ("Select at least two audio clips on the same track to join.");
        return;
    }
    auto* track = clip->getTrack();
    if (track == nullptr)
        return;

    const auto trackId = track->itemID;
    // The candidate pointers are used only until the alert is shown; the callback gets their IDs.
    std::vector<EditItemID> ids;
    for (auto* candidate : candidates)
        ids.push_back (candidate->itemID);

    juce::Component::SafePointer<TimelineComponent> safeThis (this);
    showAlert ("Join Audio Clips",
               "Join " + juce::String (candidates.size()) + " selected audio clips on '" + track->getName() + "'.\n"
                   + "What should happen to any gaps between them?",
               { "Keep Gaps", "Eliminate Gaps", "Cancel" }, { 1, 2, 0 },
               [safeThis, trackId, ids] (int result, juce::AlertWindow&)
    {
        if (safeThis == nullptr || result == 0)
            return;
        auto* target = dynamic_cast<AudioTrack*> (safeThis->findTrack (trackId));
        // The track must still be in the timeline's list of audio tracks, not merely be found by
        // its ID.
        if (target == nullptr || ! safeThis->getAudioTracks().contains (target))
            return;
        juce::Array<Clip*> clips;
        // Clips deleted in the meantime are skipped, so joinClips may get fewer clips than the
        // message counted.
        for (const auto& id : ids)
            if (auto* wave = dynamic_cast<WaveAudioClip*> (safeThis->engine.findClipById (id)))
                clips.add (wave);
        if (auto* joined = safeThis->engine.joinClips (*target, clips, result == 2))
        {
            safeThis->selectedClipId = joined->itemID;
            safeThis->selectedClipIds = { joined->itemID };
            if (safeThis->onEditChanged)
                safeThis->onEditChanged();
            safeThis->repaint();
        }
    });
}

//==============================================================================
juce::String TimelineComponent::getDeleteCommandLabel() const
{
    // The primary clip may be missing from the set and then counts as one more: two IDs in the set
    // plus a different primary clip give 3. The order of clips, tracks, group must match
    // deleteSelectedClips, or the label would name something other than what goes.
    auto clips = (int) selectedClipIds.size();
    if (selectedClipId.isValid() && selectedClipIds.count (selectedClipId) == 0)
        ++clips;
    if (clips >= 2)
        return "Delete " + juce::String (clips) + " Selected Clips (Del)";
    if (clips == 1)
        return "Delete Clip (Del)";

    const auto tracks = (int) selectedTrackIds.size();
    if (tracks >= 2)
        return "Delete " + juce::String (tracks) + " Selected Tracks (Del)";
    if (tracks == 1)
        return "Delete Track (Del)";
    return selectedGroupId.isValid() ? "Delete Submix Group (Del)" : "Delete Selected (Del)";
}

bool TimelineComponent::deleteSelectedClips()
{
    // These flags separate the two kinds of change: a deleted track or group also needs new rows
    // and onTracksChanged, while a deleted clip needs only onEditChanged and a repaint. The method
    // returns false if nothing was deleted.
    bool deletedClip = false, deletedTrack = false;

    // Only what the command's label names goes: clips when any are selected, else tracks, else the group.
    std::set<EditItemID> clipTargets = selectedClipIds;
    if (selectedClipId.isValid())
        clipTargets.insert (selectedClipId);

    if (! clipTargets.empty())
    {
        // Walks a local copy of the IDs, so changes to the selection during the deletions cannot
        // disturb the loop. IDs without a clip are skipped.
        for (const auto& id : clipTargets)
            if (auto* clip = engine.findClipById (id))
            {
                fadeHandleClipIds.erase (id);
                // The call stands left of the || on purpose: the other way round, the first
                // success would short-circuit the remaining deletions.
                deletedClip = engine.deleteClip (*clip) || deletedClip;
            }
        clearSelection();
    }
    else if (! selectedTrackIds.empty())
    {
        // Copied first because the member is cleared before the tracks are deleted.
        const auto ids = selectedTrackIds;
        selectedTrackIds.clear();
        for (const auto& id : ids)
            if (auto* track = dynamic_cast<AudioTrack*> (findTrack (id)); track != nullptr && getAudioTracks().contains (track))
                deletedTrack = engine.deleteTrack (*track) || deletedTrack;
        clearSelection();
    }
    else if (selectedGroupId.isValid())
    {
        const auto id = selectedGroupId;
        selectedGroupId = {};
        for (auto* group : engine.getSubmixGroups())
            if (group->itemID == id)
            {
                deletedTrack = engine.deleteSubmixGroup (*group);
                // Leaves the loop at once, so the group list is not walked further after one of
                // its groups has been deleted.
                break;
            }
    }

    if (deletedTrack)
    {
        markRowsDirty();
        if (onTracksChanged)
            onTracksChanged();
    }
    if (! deletedClip && ! deletedTrack)
        return false;
    if (onEditChanged)
        onEditChanged();
    repaint();
    return true;
}
