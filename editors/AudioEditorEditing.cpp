/*
 * Turns slider moves, menu choices and mouse gestures into changes of the edited clip. Handlers
 * fetch the clip anew through getAudioClip, give up when it is null, then change it directly or
 * through the engine and finish with clipEdited. Pitch and fade moves made while the transport
 * plays wait in pending fields: a timer or the drag end passes pitch on, the drag end passes the
 * fades on. Menus answer asynchronously, so their results go to handlers that look the clip up
 * again.
 */
#include "editors/AudioEditorComponent.h"

#include "editors/EditorDrawing.h"
#include "engine/NumberText.h"

#include <cmath>

using namespace audioeditor;

namespace
{
// Result ids of the right-click menu. They start at 1 because JUCE reports 0 for a dismissed menu.
enum WarpMenuId
{
    addMarkerItem = 1,
    resetMarkersItem = 2,
    deleteMarkerItem = 3,
    lowTransientsItem = 10,
    mediumTransientsItem = 11,
    highTransientsItem = 12,
    quantizeMarkerItem = 20,
    quantizeAllItem = 21,
    swingSettingsItem = 22
};

constexpr int pitchTimerMs = 45;

// Here 1 and 3 give the low and high values and anything else gives 0.55; the caller has already
// turned away results of 0 or less. handleWarpMenuResult uses the same three values for its own
// ids.
float sensitivityForTransientsItem (int result)
{
    return result == 1 ? 0.28f : (result == 3 ? 0.84f : 0.55f);
}
} // namespace

bool AudioEditorComponent::transportPlaying() const
{
    return engine.edit != nullptr && engine.edit->getTransport().isPlaying();
}

// Last step of an edit. The clip must already hold its new values, since both the listener and the
// repaint may read them.
void AudioEditorComponent::clipEdited()
{
    if (onClipEdited)
        onClipEdited();
    repaint();
}

//==============================================================================
void AudioEditorComponent::gainChanged()
{
    if (auto* clip = getAudioClip())
    {
        clip->setGainDB ((float) juce::jlimit (-100.0, 24.0, gainSlider.getValue()));
        clipEdited();
    }
}

// While playing, changes are thinned out to one per timer tick: moves at 0, 10 and 20 ms lead to a
// single change at about 45 ms, with the last value. A running timer is not restarted, because
// steady dragging would then postpone the tick again and again.
void AudioEditorComponent::pitchChanged()
{
    pendingPitchSemitones = pitchSlider.getValue();
    pitchChangePending = true;
    if (! transportPlaying())
        applyPitchChange();
    else if (! isTimerRunning())
        startTimer (pitchTimerMs);
}

// Applies the last value at once instead of waiting for a tick. Without this a value set just
// before the release would land late.
void AudioEditorComponent::pitchDragEnded()
{
    stopTimer();
    if (pitchChangePending)
        applyPitchChange();
}

// A tick that finds nothing new ends the timer, so it runs on for one idle tick after the last
// change.
void AudioEditorComponent::timerCallback()
{
    if (pitchChangePending)
        applyPitchChange();
    else
        stopTimer();
}

void AudioEditorComponent::applyPitchChange()
{
    // Cleared before the clip is looked up, so a missing clip also drops the request and the timer
    // can come to rest.
    pitchChangePending = false;
    auto* clip = getAudioClip();
    if (clip == nullptr)
        return;

    // The facade scales length, offset and fades and, while the transport plays, makes the change
    // inside a short de-click of the track's and the master's mix bus.
    double scale = 1.0;
    engine.setClipPitchSemitones (*clip, pendingPitchSemitones, &scale);

    // The scroll position follows the clip's new length, which keeps the same audio at the left
    // edge: 2 s scrolled with a scale of 0.5 becomes 1 s.
    scrollSeconds = juce::jmax (scrollSeconds * scale, 0.0);
    const auto position = clip->getPosition();
    // The ranges come before the values, because a slider cuts a value to the range it has at that
    // moment. The values are set silently; a notification would send them back through fadeChanged
    // as if the user had moved the slider.
    setFadeRanges (position.getEnd() - position.getStart());
    fadeInSlider.setValue (clip->getFadeIn(), juce::dontSendNotification);
    fadeOutSlider.setValue (clip->getFadeOut(), juce::dontSendNotification);
    clipEdited();
}

//==============================================================================
// While the transport plays a fade change only shows on screen; it reaches the clip at the slider's
// drag end through a de-clicked edit. A change made once the transport has stopped lands at once and
// also becomes the pending value, so the drag end applies the final value, not an older one.
void AudioEditorComponent::fadeInChanged()
{
    fadeChanged (true);
}

void AudioEditorComponent::fadeOutChanged()
{
    fadeChanged (false);
}

void AudioEditorComponent::fadeChanged (bool fadeIn)
{
    auto* clip = getAudioClip();
    if (clip == nullptr)
        return;

    // One routine serves both sliders: "this" is the fade being moved, "other" the one that limits
    // it.
    auto& pendingThis = fadeIn ? pendingFadeIn : pendingFadeOut;
    auto& pendingOther = fadeIn ? pendingFadeOut : pendingFadeIn;
    const auto clipOther = fadeIn ? clip->getFadeOut() : clip->getFadeIn();
    const auto& slider = fadeIn ? fadeInSlider : fadeOutSlider;
    // The limit uses the other fade's pending value once there is one, since the clip still holds
    // the old value until the drag end.
    const auto value = clampFade (slider.getValue(), fadeEditPending ? pendingOther : clipOther, view().length);

    if (transportPlaying())
    {
        // The first change of a drag also records the untouched fade from the clip. fadeDragEnded
        // writes both fades, so a stale value would otherwise overwrite the one the user left
        // alone.
        if (! fadeEditPending)
            pendingOther = clipOther, fadeEditPending = true;
        pendingThis = value;
        repaint();
        return;
    }

    if (fadeEditPending)
        pendingThis = value;
    if (fadeIn)
        clip->setFadeIn (value);
    else
        clip->setFadeOut (value);
    clipEdited();
}

// Hands the pending fades to the clip in one edit. It does nothing when no fade changed during
// playback, because such changes are already in the clip.
void AudioEditorComponent::fadeDragEnded()
{
    if (! fadeEditPending)
        return;
    auto* clip = getAudioClip();
    if (clip == nullptr)
    {
        fadeEditPending = false;
        return;
    }

    juce::Component::SafePointer<AudioEditorComponent> safeThis (this);
    // The callback gets the clip's id and copies of both values, not the clip pointer. It can then
    // run after the clip or this editor has gone: it looks the clip up again and checks safeThis
    // first.
    const auto clipId = clip->itemID;
    const auto fadeIn = pendingFadeIn;
    const auto fadeOut = pendingFadeOut;
    engine.performDeclickedEdit (clip->getTrack(), [safeThis, clipId, fadeIn, fadeOut]
    {
        if (safeThis == nullptr)
            return;
        if (auto* target = dynamic_cast<WaveAudioClip*> (safeThis->engine.findClipById (clipId)))
        {
            target->setFadeIn (fadeIn);
            target->setFadeOut (fadeOut);
        }
        // The pending state lasts until the clip holds the values; clearing it earlier would let
        // fadeChanged take its limit from the clip's old fade.
        safeThis->fadeEditPending = false;
        safeThis->clipEdited();
    });
}

//==============================================================================
void AudioEditorComponent::reverseClicked()
{
    if (auto* clip = getAudioClip())
    {
        clip->setIsReversed (reverseToggle.getToggleState());
        clipEdited();
    }
}

void AudioEditorComponent::stretchModeChanged()
{
    auto* clip = getAudioClip();
    if (clip == nullptr)
        return;
    const auto text = stretchModeBox.getText();
    // The mode is passed by its displayed name. The text is empty when the box shows no entry, and
    // then the clip keeps its mode.
    if (text.isNotEmpty())
        engine.setClipStretchMode (*clip, text);
    clipEdited();
}

void AudioEditorComponent::showTransientsMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Auto-Detect Transients -> Warp Markers");
    menu.addItem (1, "Low Sensitivity (Major Beats / Hits)");
    menu.addItem (2, "Medium Sensitivity (Balanced - Recommended)");
    menu.addItem (3, "High Sensitivity (Detailed 16th / Percussive)");

    // The menu returns before the user has chosen. If the editor is deleted meanwhile, the safe
    // pointer is null and the choice is dropped.
    juce::Component::SafePointer<AudioEditorComponent> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&transientsButton), [safeThis] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleTransientsMenuResult (result);
    });
}

void AudioEditorComponent::handleTransientsMenuResult (int result)
{
    if (result <= 0)
        return;
    auto* clip = getAudioClip();
    if (clip == nullptr)
        return;
    engine.detectTransientWarpMarkers (*clip, sensitivityForTransientsItem (result));
    // Detection changes the clip behind the controls' back, so they are read again before the edit
    // is reported.
    updateControlsFromClip();
    clipEdited();
}

void AudioEditorComponent::resetWarps()
{
    auto* clip = getAudioClip();
    if (clip == nullptr)
        return;
    engine.resetWarpMarkers (*clip);
    updateControlsFromClip();
    clipEdited();
}

//==============================================================================
std::vector<int> AudioEditorComponent::markerXs (WaveAudioClip& clip)
{
    std::vector<int> xs;
    const auto o = clip.getPosition().getOffset();
    // The lower limit keeps the division below away from zero.
    const auto r = juce::jmax (clip.getSpeedRatio(), 0.01);
    // A marker time divided by the speed ratio, less the offset, is clip time: marker 6 s, ratio 2
    // and offset 1 s give 2 s. mouseDown and mouseDrag go the other way: (1 + 2) * 2 = 6.
    for (const auto& marker : DawEngine::getWarpMarkerTimes (clip))
        xs.push_back (timeToX (marker.second / r - o));
    return xs;
}

// Sorts a press by height and button: the header starts a possible detach, the rulers do nothing,
// and the waveform opens the menu, grabs a marker or, with Alt, adds one. The marker under the
// pointer wins over Alt.
void AudioEditorComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.y <= 29)
    {
        draggingHeader = true;
        return;
    }

    auto* clip = getAudioClip();
    if (clip == nullptr || e.y <= 69)
        return;

    const auto o = clip->getPosition().getOffset();
    const auto r = juce::jmax (clip->getSpeedRatio(), 0.01);
    // Markers can be grabbed only while warping is on; -1 means that none was hit.
    const int picked = DawEngine::isClipWarpEnabled (*clip) ? pickMarker (markerXs (*clip), e.x) : -1;
    const auto t = xToTime (e.x);
    const auto w = juce::jmax ((o + t) * r, 0.0);

    if (e.mods.isRightButtonDown())
    {
        juce::Component::SafePointer<AudioEditorComponent> safeThis (this);
        const auto screen = e.getScreenPosition();
        // The menu keeps the time and marker from the moment of the press, so pointer movement
        // while it is open does not change what the choice applies to.
        buildWarpMenu (picked, t).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                                                 [safeThis, w, picked] (int result)
                                                 {
                                                     if (safeThis != nullptr)
                                                         safeThis->handleWarpMenuResult (result, w, picked);
                                                 });
        return;
    }

    if (picked >= 0)
    {
        draggedMarker = picked;
        repaint();
    }
    else if (e.mods.isAltDown())
    {
        // The new marker starts with both of its times equal. Its index becomes the dragged
        // marker, so the same press can go on to move it.
        draggedMarker = engine.addWarpMarker (*clip, w, w);
        updateControlsFromClip();
        clipEdited();
    }
}

void AudioEditorComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingHeader)
    {
        // A granted request ends the header drag, so further movement of this gesture does not ask
        // again.
        if (editors::requestDetachWhenOutside (*this, e, onDetachRequested))
            draggingHeader = false;
        return;
    }

    auto* clip = getAudioClip();
    if (clip == nullptr || draggedMarker < 0)
        return;

    auto t = xToTime (e.x);
    // Shift gives free placement; otherwise the clip time is snapped before it is turned into
    // marker time, so the grid counts from the clip's start.
    if (! e.mods.isShiftDown())
        t = snapMarkerTime (t, engine.quantizeGridBeats, engine.getBpm());
    const auto o = clip->getPosition().getOffset();
    const auto r = juce::jmax (clip->getSpeedRatio(), 0.01);
    // The edit is reported only when the engine says the marker moved.
    if (DawEngine::moveWarpMarker (*clip, draggedMarker, juce::jmax (r * (o + t), 0.0), false))
        clipEdited();
}

// Ends either kind of drag. The clip's warp is refreshed once here, not at each mouse move, and
// the index is cleared before the final repaint.
void AudioEditorComponent::mouseUp (const juce::MouseEvent&)
{
    draggingHeader = false;
    if (draggedMarker < 0)
        return;
    if (auto* clip = getAudioClip())
        engine.refreshClipWarp (*clip);
    draggedMarker = -1;
    clipEdited();
}

//==============================================================================
juce::PopupMenu AudioEditorComponent::buildWarpMenu (int pickedMarker, double clipTime)
{
    auto* clip = getAudioClip();
    // The null test must come first, as the other two calls need a clip. Without markers the
    // "quantize all" item is shown disabled.
    const bool hasMarkers = clip != nullptr && DawEngine::isClipWarpEnabled (*clip) && ! DawEngine::getWarpMarkerTimes (*clip).empty();

    juce::PopupMenu menu;
    if (pickedMarker >= 0)
    {
        menu.addItem (quantizeMarkerItem, "Quantize This Warp Marker to Grid");
        menu.addItem (deleteMarkerItem, "Delete Warp Marker");
        menu.addSeparator();
    }
    menu.addItem (quantizeAllItem, "Quantize All Warp Markers to Grid", hasMarkers);
    menu.addItem (swingSettingsItem, "Quantize / Swing Settings (Swing " + tolvan::plainNumber (engine.swingPercent) + "%, Strength "
                                         + tolvan::plainNumber (engine.quantizeStrengthPercent) + "%)...");
    menu.addSeparator();
    menu.addItem (addMarkerItem, "Add Warp Marker Here (" + juce::String (clipTime, 2) + "s)");
    juce::PopupMenu transients;
    transients.addItem (lowTransientsItem, "Low Sensitivity (Major Hits)");
    transients.addItem (mediumTransientsItem, "Medium Sensitivity (Balanced)");
    transients.addItem (highTransientsItem, "High Sensitivity (Detailed)");
    menu.addSubMenu ("Auto-Detect Transients -> Warp Markers", transients);
    menu.addSeparator();
    menu.addItem (resetMarkersItem, "Reset All Warp Markers");
    return menu;
}

void AudioEditorComponent::handleWarpMenuResult (int result, double warpTime, int pickedMarker)
{
    if (result == 0)
        return;

    // Handled before the clip lookup because it changes engine settings only and works without a
    // clip.
    if (result == swingSettingsItem)
    {
        if (! showSwingSettings)
            return;
        juce::Component::SafePointer<AudioEditorComponent> safeThis (this);
        showSwingSettings (engine.swingPercent, engine.quantizeStrengthPercent, this, [safeThis] (double swing, double strength)
        {
            if (safeThis == nullptr)
                return;
            // Stored for later quantizing, and held to 0..100 whatever the dialog hands back;
            // buildWarpMenu shows them in its label.
            safeThis->engine.swingPercent = juce::jlimit (0.0, 100.0, swing);
            safeThis->engine.quantizeStrengthPercent = juce::jlimit (0.0, 100.0, strength);
        });
        return;
    }

    // The clip may have gone while the menu was open, so it is looked up again.
    auto* clip = getAudioClip();
    if (clip == nullptr)
        return;

    // A break leads to clipEdited below; a return leaves without reporting an edit, so a new case
    // that changes the clip must break.
    switch (result)
    {
        case addMarkerItem:
            engine.addWarpMarker (*clip, warpTime, warpTime);
            updateControlsFromClip();
            break;
        case resetMarkersItem:
            engine.resetWarpMarkers (*clip);
            updateControlsFromClip();
            break;
        case deleteMarkerItem:
            if (pickedMarker < 0)
                return;
            engine.deleteWarpMarker (*clip, pickedMarker);
            updateControlsFromClip();
            break;
        case lowTransientsItem:
        case mediumTransientsItem:
        case highTransientsItem:
            engine.detectTransientWarpMarkers (*clip, result == lowTransientsItem ? 0.28f : (result == highTransientsItem ? 0.84f : 0.55f));
            updateControlsFromClip();
            break;
        case quantizeMarkerItem:
            if (pickedMarker < 0)
                return;
            engine.quantizeWarpMarker (*clip, pickedMarker, engine.quantizeGridBeats);
            break;
        case quantizeAllItem:
            engine.quantizeWarpMarkers (*clip, engine.quantizeGridBeats);
            break;
        default:
            return;
    }
    clipEdited();
}
