/*
 * Builds the context menu of a timeline clip and carries out the item chosen from it.
 * buildClipMenu returns a model that holds the clip's id, its name and the warp marker index
 * instead of a pointer; handleClipChoice later finds the clip again from that id. Audio clips go
 * to handleWaveClipChoice first, and an id it doesn't own falls through to handleClipKindChoice.
 * Both halves share the item ids, the clip selection and the set of clips with visible fade
 * handles. The swing and tempo dialogs answer through callbacks that may run after the timeline
 * component has gone.
 */
#include "editors/TimelineComponent.h"

#include "base/ActivityLog.h"
#include "engine/NumberText.h"
#include "mixer/ChannelMenuItems.h"

using channel_menu::busyText;
using timeline::MenuItem;

namespace
{
// Item ids come back from the menu as the user's choice. 0 must stay unused, because
// handleClipChoice reads it as no choice. The ids from 100 up belong to the stretch modes, one per
// mode name, so a fixed item needs an id below 100 or handleWaveClipChoice would take it for a
// stretch mode.
enum ClipMenuId
{
    cutId = 1,
    copyId = 2,
    duplicateId = 3,
    deleteId = 4,
    renderReplaceId = 5,
    renderNewTrackId = 6,
    editMidiId = 7,
    editAudioId = 8,
    addGridWarpMarkerId = 9,
    resetFadesId = 10,
    generateAudioId = 20,
    coverAudioId = 21,
    detectTempoId = 22,
    matchTempoId = 23,
    alignDownbeatId = 24,
    autoAlignId = 25,
    varyMidiId = 26,
    samAudioId = 27,
    splitId = 28,
    joinId = 29,
    deleteWarpMarkerId = 30,
    convertToMidiId = 31,
    transientsLowId = 32,
    transientsMediumId = 33,
    transientsHighId = 34,
    resetWarpMarkersId = 35,
    exportMidiId = 36,
    fadeHandlesId = 37,
    legoLayerId = 38,
    quantizeClipsId = 40,
    quantizeWarpMarkerId = 41,
    quantizeWarpMarkersId = 42,
    quantizeNotesId = 43,
    swingSettingsId = 44,
    firstStretchModeId = 100
};

// A clip counts as stretched as soon as its mode isn't `disabled`. The menu uses this for the
// stretch ticks and for deciding whether warp marker items apply.
bool isStretching (const audio_engine::AudioClipBase& clip)
{
    return clip.getTimeStretchMode() != audio_engine::StretchModes::disabled;
}

juce::String bpmText (double bpm)
{
    return juce::String (bpm, 2);
}
} // namespace

//==============================================================================
double TimelineComponent::splitTime() const
{
    // The selection head wins over the transport position when it has been set, so the menu's
    // split item is judged at the place the user marked.
    return engine.selectionHeadSet ? engine.selectionHead : transportPosition();
}

void TimelineComponent::notifyEditChanged()
{
    if (onEditChanged)
        onEditChanged();
    repaint();
}

void TimelineComponent::logVanished (const juce::String& what, const juce::String& name)
{
    tolvan::activity::warn ("Timeline", "Menu choice ignored: " + what + " '" + name + "' no longer exists.");
}

// A negative warpMarkerIndex means that no marker was clicked. The index is stored in the model,
// since the handler gets nothing else that tells which marker was meant.
TimelineComponent::MenuModel TimelineComponent::buildClipMenu (Clip& clip, int warpMarkerIndex)
{
    auto menu = MenuModel::about (MenuModel::Kind::clip, clip.itemID, clip.getName());
    menu.index = warpMarkerIndex;

    // At most one part of the kind-specific items fits a clip; for a clip of neither kind both
    // pointers are null and only the shared items are added.
    auto* wave = dynamic_cast<WaveAudioClip*> (&clip);
    auto* midi = dynamic_cast<MidiClip*> (&clip);
    // Read once, so all the items that depend on it show the same state. They stay in the menu
    // while busy, but disabled.
    const bool busy = aiBusy();
    const auto position = clip.getPosition();

    if (midi != nullptr)
        menu.addItem (editMidiId, "Edit MIDI...");
    if (wave != nullptr)
        menu.addItem (editAudioId, "Edit Audio...");
    menu.addSeparator();

    menu.addItem (generateAudioId, busyText ("Generate Audio...", busy), ! busy);
    menu.addItem (coverAudioId, busyText ("Cover Audio...", busy), ! busy);
    if (wave != nullptr)
    {
        menu.addItem (legoLayerId, busyText ("Lego Layer Stem...", busy), ! busy);
        menu.addItem (samAudioId, busyText ("SAM Audio...", busy), ! busy);
        menu.addItem (convertToMidiId, "Convert Audio to MIDI...");
    }
    if (midi != nullptr)
    {
        menu.addItem (varyMidiId, busyText ("Vary / Spice MIDI...", busy), ! busy);
        menu.addItem (exportMidiId, "Export MIDI...");
    }
    menu.addSeparator();

    const juce::String quantizeText = selectedClipIds.size() > 1 ? "Quantize Selected Clips to Grid"
                                                                 : "Quantize Clip Start to Grid";
    const auto swingText = "Quantize / Swing Settings (Swing " + tolvan::generalNumber (engine.swingPercent)
                           + "%, Strength " + tolvan::generalNumber (engine.quantizeStrengthPercent) + "%)...";

    if (wave != nullptr)
    {
        const auto t = splitTime();
        // The split point has to lie more than 0.01 inside both ends, so no sliver is split off. A
        // clip from 2.0 to 6.0 can be split between 2.01 and 5.99, both excluded.
        menu.addItem (splitId, "Split clip... (Ctrl+E)", t > position.getStart() + 0.01 && t < position.getEnd() - 0.01);
        menu.addItem (joinId, "Join clips... (Ctrl+J)", getJoinCandidates (wave).size() >= 2);
        // Index 0 is a valid marker, so the test is >= 0 and not > 0.
        if (warpMarkerIndex >= 0)
        {
            menu.addItem (quantizeWarpMarkerId, "Quantize This Warp Marker to Grid");
            menu.addItem (deleteWarpMarkerId, "Delete Warp Marker");
        }
        menu.addItem (quantizeClipsId, quantizeText);
        // Markers matter only while the clip is stretched with warping on. They are fetched last,
        // after the two cheaper tests have passed.
        menu.addItem (quantizeWarpMarkersId, "Quantize Warp Markers to Grid",
                      isStretching (*wave) && wave->getWarpTime() && ! DawEngine::getWarpMarkerTimes (*wave).empty());
        menu.addItem (swingSettingsId, swingText);
        menu.addSeparator();

        // Without a detected tempo the number is never shown: both labels below leave it out, and
        // the match item is disabled until a detection has succeeded.
        const bool hasTempo = engine.hasDetectedClipTempo (wave);
        const auto tempo = bpmText (engine.getDetectedClipTempo (wave));
        menu.addItem (detectTempoId, hasTempo ? "Re-Detect Clip Tempo (" + tempo + " BPM)" : juce::String ("Detect Clip Tempo"));
        menu.addItem (matchTempoId, hasTempo ? "Match Project to Clip Tempo (" + tempo + " BPM)..."
                                             : juce::String ("Match Project to Clip Tempo (Detect Tempo First)"),
                      hasTempo);
        menu.addItem (alignDownbeatId, "Auto First Downbeat Alignment (8-Bar Grid)");
        // The tick shows a setting of the engine, not of this clip, so it looks the same in every
        // audio clip's menu.
        menu.addItem (autoAlignId, "Auto First Downbeat Alignment on Import/Gen", true, engine.autoDownbeatAlign);
        menu.addSeparator();
    }

    if (midi != nullptr)
    {
        menu.addItem (quantizeClipsId, quantizeText);
        menu.addItem (quantizeNotesId, "Quantize MIDI Notes to Grid");
        menu.addItem (swingSettingsId, swingText);
        menu.addSeparator();
    }

    menu.addItem (cutId, "Cut (Ctrl+X)");
    menu.addItem (copyId, "Copy (Ctrl+C)");
    menu.addItem (duplicateId, "Duplicate (Ctrl+D)");
    menu.addItem (deleteId, selectedClipIds.size() < 2 ? juce::String ("Delete Clip (Del)")
                                                       : "Delete " + juce::String ((int) selectedClipIds.size())
                                                             + " Selected Clips (Del)");
    menu.addSeparator();

    if (wave != nullptr)
        menu.addItem (renderReplaceId, "Render in Place (Replace Clip)");
    menu.addItem (renderNewTrackId, "Render in Place (New Audio Track Below)");
    menu.addSeparator();

    // The stretch, transient, warp and fade items below need an audio clip. Other kinds end here,
    // and the separator just added has to go because nothing follows it.
    if (wave == nullptr)
    {
        menu.trimTrailingSeparator();
        return menu;
    }

    // The stretch-mode names travel with the menu, so the answer applies the name the user saw.
    const auto names = DawEngine::getStretchModeNames();
    auto& stretch = menu.addSubMenu ("Time-Stretch Algorithm");
    for (int i = 0; i < names.size(); ++i)
    {
        const auto mode = audio_engine::StretchModes::findModeByName (names[i]);
        // The first name stands for no stretching, so it is ticked by the disabled state and not
        // by a mode lookup. Any other name is ticked only if it resolves to the clip's current
        // mode; an unknown name gives an empty result and stays unticked.
        const bool ticked = i == 0 ? ! isStretching (*wave)
                                   : isStretching (*wave) && mode.has_value() && *mode == wave->getTimeStretchMode();
        MenuItem item;
        // The id encodes the position in the name list: the third name gets 102.
        item.id = firstStretchModeId + i;
        item.text = names[i];
        item.ticked = ticked;
        item.value = names[i];
        stretch.subItems.push_back (item);
    }

    menu.addItem (addGridWarpMarkerId, "Add Grid Warp Marker (Alt+Click)");
    auto& transients = menu.addSubMenu ("Auto-Detect Transients -> Warp Markers");
    for (const auto& [id, text] : { std::pair<int, const char*> { transientsLowId, "Low Sensitivity (Major Hits)" },
                                    { transientsMediumId, "Medium Sensitivity (Balanced)" },
                                    { transientsHighId, "High Sensitivity (Detailed)" } })
    {
        MenuItem item;
        item.id = id;
        item.text = text;
        transients.subItems.push_back (item);
    }
    // Left out altogether, not just disabled, when the clip isn't stretched or warping is off.
    if (isStretching (*wave) && wave->getWarpTime())
        menu.addItem (resetWarpMarkersId, "Reset Warp Markers");
    menu.addItem (fadeHandlesId, fadeHandleClipIds.count (clip.itemID) > 0 ? "Hide Fade Handles" : "Show Fade Handles");
    menu.addItem (resetFadesId, "Reset Fade In / Out");
    return menu;
}

//==============================================================================
void TimelineComponent::handleClipChoice (const MenuModel& menu, int id)
{
    // 0 means the menu was closed without a choice.
    if (id == 0)
        return;
    // The swing settings belong to the engine and need no clip, so they open even if the clip has
    // vanished in the meantime.
    if (id == swingSettingsId)
    {
        openSwingSettings();
        return;
    }

    // The clip may have been removed while the menu was open. Finding it again by id avoids a
    // dangling pointer, and a miss is only logged under the name stored in the model.
    auto* clip = engine.findClipById (menu.subject);
    if (clip == nullptr)
    {
        logVanished ("clip", menu.subjectName);
        return;
    }

    // An answer may delete the clip: exactly one handler acts on it.
    if (auto* wave = dynamic_cast<WaveAudioClip*> (clip); wave != nullptr && handleWaveClipChoice (*wave, menu, id))
        return;
    handleClipKindChoice (*clip, id);
}

// The items every clip kind offers, and the MIDI clip's own.
void TimelineComponent::handleClipKindChoice (Clip& clip, int id)
{
    // Null if the clip's track is not an AudioTrack; the callbacks below are then handed that
    // null.
    auto* track = dynamic_cast<AudioTrack*> (clip.getTrack());
    auto* midi = dynamic_cast<MidiClip*> (&clip);
    // Copied up front, so the cases that work by id don't have to go back to the clip.
    const auto clipId = clip.itemID;

    switch (id)
    {
        case editMidiId:
            if (midi != nullptr && onOpenMidiClip)
                onOpenMidiClip (midi);
            repaint();
            break;
        case generateAudioId:
            if (onGenerateAudio)
                onGenerateAudio (track, &clip);
            break;
        case coverAudioId:
            if (onCoverAudio)
                onCoverAudio (track, &clip);
            break;
        case varyMidiId:
            if (midi != nullptr && onVaryMidi)
                onVaryMidi (track, midi);
            break;
        case exportMidiId:
            if (midi != nullptr && onExportMidiClip)
                onExportMidiClip (midi);
            break;
        case quantizeClipsId:
            // Audio and MIDI clips share this item, so the audio handler leaves it alone and it
            // arrives here for both. Other clip kinds are ignored.
            if (midi != nullptr || dynamic_cast<WaveAudioClip*> (&clip) != nullptr)
                quantizeClipStarts (clipId);
            break;
        case quantizeNotesId:
            if (midi != nullptr)
                quantizeMidiNotes (clipId);
            break;
        case cutId:
            engine.cutClip (clip);
            clearSelection();
            notifyEditChanged();
            break;
        case copyId:
            engine.copyClip (clip);
            repaint();
            break;
        case duplicateId:
            // The copy becomes the selection. If no copy comes back, the selection stays as it
            // was.
            if (auto* copy = engine.duplicateClip (clip))
                selectClip (copy->itemID);
            repaint();
            break;
        case deleteId:
            // Deletion works on the selection, and a clip can be right-clicked without being
            // selected, so it is added first. Adding one that is already in the set changes
            // nothing.
            selectedClipIds.insert (clipId);
            deleteSelectedClips();
            repaint();
            break;
        case renderNewTrackId:
            // false asks for the variant on a new track and is open to every clip kind; the
            // replacing variant passes true and is handled for audio clips only.
            if (auto* rendered = engine.renderClipInPlace (clip, false))
                selectClip (rendered->itemID);
            tracksChangedByMenu();
            break;
        default:
            break;
    }
}

// Returns true when the id belongs to this handler, even if nothing came of it, for example
// because a callback isn't set. The caller must not use the clip after true, since it may have
// been replaced. False means the clip is untouched and the shared handler may act on it.
bool TimelineComponent::handleWaveClipChoice (WaveAudioClip& wave, const MenuModel& menu, int id)
{
    auto* track = dynamic_cast<AudioTrack*> (wave.getTrack());
    const auto position = wave.getPosition();

    // Tested before the switch, because the number of stretch modes is known only at run time.
    if (id >= firstStretchModeId)
    {
        // The name comes from the menu that was shown, not from a fresh list, so a list that has
        // changed since can't shift the choice to another mode.
        if (const auto* item = menu.find (id); item != nullptr && item->value.isNotEmpty())
            engine.setClipStretchMode (wave, item->value);
        notifyEditChanged();
        return true;
    }

    switch (id)
    {
        case editAudioId:
            if (onOpenAudioClip)
                onOpenAudioClip (&wave);
            repaint();
            break;
        case legoLayerId:
            if (onLegoLayer)
                onLegoLayer (track, &wave);
            break;
        case samAudioId:
            if (onSamAudio)
                onSamAudio (track, &wave);
            break;
        case convertToMidiId:
            if (onConvertAudioToMidi)
                onConvertAudioToMidi (track, &wave);
            break;
        case splitId:
            showSplitClipDialog (&wave);
            break;
        case joinId:
            showJoinClipsDialog (&wave);
            break;
        case quantizeWarpMarkerId:
            // Without a marker under the click there is nothing to change, so no edit is reported
            // and the view is just redrawn.
            if (menu.index < 0)
                repaint();
            else
            {
                engine.quantizeWarpMarker (wave, menu.index, getGridBeats());
                notifyEditChanged();
            }
            break;
        case deleteWarpMarkerId:
            if (menu.index < 0)
                repaint();
            else
            {
                engine.deleteWarpMarker (wave, menu.index);
                notifyEditChanged();
            }
            break;
        case quantizeWarpMarkersId:
            engine.quantizeWarpMarkers (wave, getGridBeats());
            notifyEditChanged();
            break;
        case detectTempoId:
            engine.detectClipTempo (wave);
            repaint();
            break;
        case matchTempoId:
            showMatchTempoDialog (wave);
            break;
        case alignDownbeatId:
            engine.alignFirstDownbeat (wave);
            repaint();
            break;
        case autoAlignId:
            // Flips the engine's setting; the clip itself isn't changed.
            engine.autoDownbeatAlign = ! engine.autoDownbeatAlign;
            repaint();
            break;
        case renderReplaceId:
            // The clip is replaced by its render, so `wave` must not be used from here on. The
            // selection moves to the new clip if there is one.
            if (auto* rendered = engine.renderClipInPlace (wave, true))
                selectClip (rendered->itemID);
            markRowsDirty();
            if (onTracksChanged)
                onTracksChanged();
            notifyEditChanged();
            break;
        case addGridWarpMarkerId:
        {
            // Places the marker at the clip's middle, counted from its offset and scaled by the
            // speed ratio. Length 4, offset 1 and ratio 1.5 give (2 + 1) * 1.5 = 4.5. The floors
            // keep a very short clip at least 0.1 in and stop a zero ratio from collapsing the
            // result to 0.
            const auto t = (juce::jmax (position.getLength() * 0.5, 0.1) + position.getOffset())
                           * juce::jmax (wave.getSpeedRatio(), 0.01);
            // Both times of the marker are equal, so it starts out without moving any audio.
            engine.addWarpMarker (wave, t, t);
            notifyEditChanged();
            break;
        }
        case transientsLowId:
        case transientsMediumId:
        case transientsHighId:
        {
            // The three menu levels differ only in this number; a higher one is meant to find more
            // hits.
            const float sensitivity = id == transientsLowId ? 0.28f : id == transientsMediumId ? 0.55f : 0.84f;
            engine.detectTransientWarpMarkers (wave, sensitivity);
            notifyEditChanged();
            break;
        }
        case resetWarpMarkersId:
            engine.resetWarpMarkers (wave);
            notifyEditChanged();
            break;
        case fadeHandlesId:
            toggleFadeHandles (wave.itemID);
            repaint();
            break;
        case resetFadesId:
            wave.setFadeIn (0.0);
            wave.setFadeOut (0.0);
            notifyEditChanged();
            break;
        default:
            // Hands ids that aren't specific to audio, such as cut, copy and delete, to
            // handleClipKindChoice.
            return false;
    }
    return true;
}

//==============================================================================
std::vector<DawEngine::EditItemID> TimelineComponent::quantizeTargets (EditItemID clicked) const
{
    // The selection only when the clicked clip belongs to it; std::set keeps ascending id order.
    if (selectedClipIds.count (clicked) > 0 && selectedClipIds.size() > 1)
        return { selectedClipIds.begin(), selectedClipIds.end() };
    // A clip clicked outside the selection is treated alone: with clips 3 and 5 selected, a click
    // on 9 gives just 9. The result is a copy, so the callers' loops don't depend on the selection
    // staying unchanged.
    return { clicked };
}

// The grid is read once, so all targets snap to the same one. Ids that no longer resolve are
// skipped, and only clips for which the engine returns true are counted. The log line and the
// change notice come once after the loop, even when the count is 0.
void TimelineComponent::quantizeClipStarts (EditItemID clicked)
{
    const auto grid = getGridBeats();
    int count = 0;
    for (const auto& id : quantizeTargets (clicked))
        if (auto* clip = engine.findClipById (id))
            if (engine.snapClipStartToGrid (*clip, grid))
                ++count;

    tolvan::activity::info ("Quantize", "Quantized " + juce::String (count) + " clip(s) to grid (Swing "
                                            + tolvan::generalNumber (engine.swingPercent) + "%, Strength "
                                            + tolvan::generalNumber (engine.quantizeStrengthPercent) + "%)");
    notifyEditChanged();
}

void TimelineComponent::quantizeMidiNotes (EditItemID clicked)
{
    const auto grid = getGridBeats();
    // The cast gives null both for a clip that isn't found and for one that isn't MIDI, so a mixed
    // selection quantizes just its MIDI clips.
    for (const auto& id : quantizeTargets (clicked))
        if (auto* midi = dynamic_cast<MidiClip*> (engine.findClipById (id)))
            engine.quantizeMidiNotes (*midi, grid);
    notifyEditChanged();
}

void TimelineComponent::openSwingSettings()
{
    if (! onShowSwingQuantizeSettings)
        return;
    // The settings view may answer after this component has been deleted. The safe pointer turns
    // null then, and the answer is dropped.
    juce::Component::SafePointer<TimelineComponent> safeThis (this);
    onShowSwingQuantizeSettings (engine.swingPercent, engine.quantizeStrengthPercent, this,
                                 [safeThis] (double swing, double strength)
    {
        if (safeThis != nullptr)
            safeThis->applySwingSettings (swing, strength);
    });
}

// Stores the new values, held to 0..100, so 130 becomes 100. No clip is quantized here; the values
// show up in the menu text and the quantize log.
void TimelineComponent::applySwingSettings (double swingPercent, double strengthPercent)
{
    engine.swingPercent = juce::jlimit (0.0, 100.0, swingPercent);
    engine.quantizeStrengthPercent = juce::jlimit (0.0, 100.0, strengthPercent);
    if (onEditChanged)
        onEditChanged();
}

// The clicked clip decides the new state for the whole selection, so its clips end up alike
// instead of each being flipped. If the clicked clip shows handles and another selected one
// doesn't, both are hidden afterwards. A click outside the selection changes only that clip.
void TimelineComponent::toggleFadeHandles (EditItemID clicked)
{
    const bool shown = fadeHandleClipIds.count (clicked) > 0;
    if (shown)
        fadeHandleClipIds.erase (clicked);
    else
        fadeHandleClipIds.insert (clicked);

    if (selectedClipIds.count (clicked) == 0)
        return;
    for (const auto& id : selectedClipIds)
    {
        if (shown)
            fadeHandleClipIds.erase (id);
        else
            fadeHandleClipIds.insert (id);
    }
}

//==============================================================================
juce::AlertWindow* TimelineComponent::showMatchTempoDialog (WaveAudioClip& clip)
{
    // Without a detected tempo no window opens and the result is null.
    const auto bpm = engine.getDetectedClipTempo (&clip);
    if (bpm <= 0.0)
        return nullptr;

    auto* window = new juce::AlertWindow ("Match Project to Clip Tempo",
                                          "Detected tempo for '" + clip.getName() + "': " + bpmText (bpm) + " BPM.\n"
                                              + "Audio remains unstretched (No Stretch). Choose target project tempo:",
                                          juce::MessageBoxIconType::NoIcon);
    // The button numbers are the choices applyMatchedTempo reads; 0 makes it do nothing.
    window->addButton ("Match " + bpmText (bpm) + " BPM", 1);
    window->addButton ("Half-Time (" + bpmText (bpm * 0.5) + ")", 2);
    window->addButton ("Double-Time (" + bpmText (bpm * 2.0) + ")", 3);
    window->addButton ("Cancel", 0);

    juce::Component::SafePointer<TimelineComponent> safeThis (this);
    // The callback owns the window, so the last argument is false; with true the window would be
    // deleted twice. A caller may use the returned pointer only until the dialog closes. The tempo
    // is captured by value, so the one applied is the one shown on the buttons.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, bpm, window] (int result)
    {
        // Taken over before the check below, so the window is freed even when the timeline has
        // gone.
        std::unique_ptr<juce::AlertWindow> owned (window);
        if (safeThis != nullptr)
            safeThis->applyMatchedTempo (bpm, result);
    }), false);
    return window;
}

// Choice 1 takes the detected tempo, 2 half of it and 3 double: 120 gives 120, 60 or 240. Any
// other choice or a tempo of 0 or less leaves the project alone.
void TimelineComponent::applyMatchedTempo (double detectedBpm, int choice)
{
    if (detectedBpm <= 0.0 || choice < 1 || choice > 3)
        return;
    const auto target = choice == 2 ? detectedBpm * 0.5 : choice == 3 ? detectedBpm * 2.0 : detectedBpm;
    // The engine gets the tempo before the callback runs, so a listener that reads the engine
    // doesn't see the old one.
    engine.setBpm (target);
    if (onProjectTempoChanged)
        onProjectTempoChanged (target);
    repaint();
}
