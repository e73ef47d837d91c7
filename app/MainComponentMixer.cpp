// The main window's mixer panel: the containers of the strips, rebuilding and wiring the strips,
// the background menu and the dock layout.
#include "app/MainComponent.h"

#include "base/ActivityLog.h"
#include "mixer/ChannelMenuItems.h"
#include "mixer/MixerStripDragDrop.h"

using namespace audio_engine;

namespace
{
// The pitch is 4 pixels more than the strip width, which is the gap between neighbours. Strip
// positions are multiples of the pitch, so a change to the width needs the same change here to
// keep that gap.
constexpr int stripWidth = 132, stripPitch = 136, masterWidth = 144, dockGap = 6, scrollBarHeight = 12;
const juce::Colour dockBackground (0xff0c0d10), cyanAccent (0xff22d3ee);

using namespace channel_menu;

// Shared by both strip areas. The position is passed on in screen coordinates because the menu is
// later placed by a target area on the screen. An unset request makes the click do nothing.
void requestBackgroundMenu (const juce::MouseEvent& e, const std::function<void (juce::Point<int>)>& request)
{
    if (e.mods.isRightButtonDown() && request)
        request (e.getScreenPosition());
}

} // namespace

//==============================================================================
MainComponent::MixerDockContainer::~MixerDockContainer() = default;

void MainComponent::MixerDockContainer::paint (juce::Graphics& g)
{
    g.fillAll (dockBackground);
}

// No child is placed here: the dock only reports its new area, and the main component does the
// layout. Until buildMixerPanel has set onResized, a change of size has no effect.
void MainComponent::MixerDockContainer::resized()
{
    if (onResized)
        onResized (getLocalBounds());
}

MainComponent::MainMixerContent::~MainMixerContent() = default;

void MainComponent::MainMixerContent::mouseDown (const juce::MouseEvent& e)
{
    requestBackgroundMenu (e, onBackgroundMenuRequested);
}

// Only the text prefix decides, so drags that do not carry a track are turned away before they can
// be dropped here.
bool MainComponent::MainMixerContent::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (strip_drag::trackPrefix);
}

// The drag carries text only, so the track is looked up again by the id parsed from it. Without an
// open edit, or when no track has that id, the drop changes nothing.
void MainComponent::MainMixerContent::itemDropped (const SourceDetails& details)
{
    const auto description = details.description.toString();
    if (! description.startsWith (strip_drag::trackPrefix) || engine.edit == nullptr)
        return;

    const auto id = strip_drag::parseSourceId (description);
    for (auto* track : engine.edit->getAllTracks())
    {
        if (track->itemID != id)
            continue;
        // The callback is copied before the move, so the call after it uses a local and reads no
        // member of this component. It runs only when the engine reports that the move was done.
        const auto reordered = onTracksReordered;
        if (engine.moveTrack (*track, nullptr, false, false) && reordered)
            reordered();
        // Leaving at the first match moves at most one track and ends the walk over the track list
        // once the move may have changed the order.
        return;
    }
}

// Marks the submix groups in the 10 pixels above the strips: a coloured cap over each folder
// track's strip and a bracket reaching over the members that follow it. The strips themselves
// start at y = 10, so nothing drawn here is covered by them.
void MainComponent::MainMixerContent::paint (juce::Graphics& g)
{
    g.fillAll (dockBackground);

    for (int i = 0; i < strips.size(); ++i)
    {
        // The cast gives null both for an ordinary track and for a strip without a track, so one
        // test skips both.
        auto* group = dynamic_cast<FolderTrack*> (strips[i]->getTrack());
        if (group == nullptr)
            continue;

        const auto colour = engine.getSubmixColour (group);
        const auto groupBounds = strips[i]->getBounds().toFloat();
        g.setColour (colour);
        g.fillRoundedRectangle (groupBounds.getX() + 2.0f, 1.0f, groupBounds.getWidth() - 4.0f, 10.0f, 3.0f);

        // The bracket covers only an unbroken run of direct children. For strips G, a, b, c with a
        // and b inside G, last stops at b. A child placed after c would not be reached, so the
        // order of the strips matters here.
        int last = i;
        while (last + 1 < strips.size() && strips[last + 1]->getTrack() != nullptr
               && strips[last + 1]->getTrack()->getParentFolderTrack() == group)
            ++last;
        if (last == i)
            continue;

        // For a group at index 0 with two members, the last strip ends at 2 * 136 + 132 = 404. The
        // line then runs from x = 130 to x = 402 and turns down to y = 10, where the strips begin.
        const auto endX = (float) strips[last]->getRight() - 2.0f;
        g.setColour (colour.withAlpha (0.9f));
        g.drawLine (groupBounds.getRight() - 2.0f, 4.5f, endX, 4.5f, 2.5f);
        g.drawLine (endX, 4.5f, endX, 10.0f, 2.5f);
    }
}

MainComponent::AuxMixerContent::~AuxMixerContent() = default;

void MainComponent::AuxMixerContent::mouseDown (const juce::MouseEvent& e)
{
    requestBackgroundMenu (e, onBackgroundMenuRequested);
}

// The thin line at the left edge separates this area from the main strips, which lie to its left
// in the dock.
void MainComponent::AuxMixerContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0f1116));
    g.setColour (cyanAccent.withAlpha (0.28f));
    g.drawLine (0.5f, 0.0f, 0.5f, (float) getHeight(), 1.5f);
}

//==============================================================================
void MainComponent::buildMixerPanel()
{
    // A rebuild deletes the strips, and the drop that asks for it is still being handled, so it is
    // posted to the next message. The safe pointer covers the case that the main component is gone
    // when that message arrives.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    mainMixerContent.onTracksReordered = [safeThis]
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->rebuildMixerStrips();
        });
    };
    mainMixerContent.onBackgroundMenuRequested = [this] (juce::Point<int> p) { showMixerBackgroundContextMenu (p); };
    auxMixerContent.onBackgroundMenuRequested = [this] (juce::Point<int> p) { showMixerBackgroundContextMenu (p); };

    // Passing false keeps ownership away from the viewports: both contents are members of the main
    // component and must not be deleted by them.
    mainMixerViewport.setViewedComponent (&mainMixerContent, false);
    auxMixerViewport.setViewedComponent (&auxMixerContent, false);
    for (auto* viewport : { &mainMixerViewport, &auxMixerViewport })
    {
        // Scrolling is horizontal only. layoutMixerDock later hides or shows the bar according to
        // the number of strips and the room for them.
        viewport->setScrollBarsShown (false, true);
        viewport->setScrollBarThickness (scrollBarHeight);
        mixerDock.addAndMakeVisible (*viewport);
    }

    // The master strip has no track, hence the null. It is made once and survives the rebuilds
    // that replace the other strips, and its callbacks are set by rebuildMixerStrips.
    masterStrip = std::make_unique<MixerStripComponent> (dawEngine, nullptr);
    mixerDock.addAndMakeVisible (*masterStrip);
    // The wide strip layout is used when the mixer has its own window or the bottom pane is
    // maximized. Both are read at the time of each resize, not when the callback is set.
    mixerDock.onResized = [this] (juce::Rectangle<int> area) { layoutMixerDock (area, mixerWindow != nullptr || bottomMaximized); };
    addChildComponent (mixerDock);

    wireMixerToTimeline();
}

void MainComponent::wireMixerToTimeline()
{
    // Track changes from the console or the timeline rebuild the strips, which in turn has the
    // timeline re-read its rows.
    timeline.onTracksChanged = [this] { rebuildMixerStrips(); };
}

// Detaches the meters but keeps the strips alive. The master strip is tested because it does not
// exist before buildMixerPanel has run.
void MainComponent::detachAllStripMeters()
{
    for (auto* strip : mainMixerContent.strips)
        strip->detachMeter();
    for (auto* strip : auxMixerContent.strips)
        strip->detachMeter();
    if (masterStrip != nullptr)
        masterStrip->detachMeter();
}

// Replaces the strips of both areas by new ones in the order in which the engine lists the tracks.
// Pointers to the old strips are invalid afterwards, which is why a strip's own structure callback
// posts this call instead of making it directly.
void MainComponent::rebuildMixerStrips()
{
    for (auto* contentStrips : { &mainMixerContent.strips, &auxMixerContent.strips })
    {
        // The meters of a whole list are detached before the first of its strips is deleted.
        for (auto* strip : *contentStrips)
            strip->detachMeter();
        // OwnedArray deletes what it removes. Going from the end means that no remaining element
        // has to move down.
        for (int i = contentStrips->size(); --i >= 0;)
            contentStrips->remove (i);
    }

    // The master strip is not replaced, so wiring it again only overwrites its callbacks with
    // equal ones. The first rebuild is what gives it callbacks at all.
    if (masterStrip != nullptr)
        wireMixerStripCallbacks (masterStrip.get());

    // The array owns the new strip and the content component only shows it. The callbacks are set
    // before the strip becomes visible.
    const auto addStrip = [this] (juce::Component& content, juce::OwnedArray<MixerStripComponent>& strips, Track* track)
    {
        auto* strip = strips.add (new MixerStripComponent (dawEngine, track));
        wireMixerStripCallbacks (strip);
        content.addAndMakeVisible (strip);
    };
    for (auto* track : dawEngine.getMainMixerTracks())
        addStrip (mainMixerContent, mainMixerContent.strips, track);
    for (auto* track : dawEngine.getAuxTracks())
        addStrip (auxMixerContent, auxMixerContent.strips, track);

    timeline.tracksChanged();

    auxMixerViewport.setVisible (! auxMixerContent.strips.isEmpty());
    // In a floating window, new strips do not change the dock's size, so no resize would place
    // them. The layout is therefore run directly.
    if (mixerWindow != nullptr)
        layoutMixerDock (mixerDock.getLocalBounds(), true);
    setBottomPane (bottomPane);
}

// The light counterpart of a rebuild, used after routing changes: the strips stay alive and only
// update what they show, so pointers to them remain valid.
void MainComponent::refreshMixerStrips()
{
    for (auto* contentStrips : { &mainMixerContent.strips, &auxMixerContent.strips })
        for (auto* strip : *contentStrips)
            strip->refresh();
    timeline.repaint();
}

// Gives a strip everything it needs from the main window, and is used for track strips and the
// master alike. The posted steps hold a safe pointer because they can outlive the window, while
// the callbacks that run at once use this directly.
void MainComponent::wireMixerStripCallbacks (MixerStripComponent* strip)
{
    if (strip == nullptr)
        return;

    // Both steps are posted: the strip whose control called them must not be deleted under it.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    strip->onStructureChanged = [safeThis]
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->rebuildMixerStrips();
        });
    };
    strip->onRoutingChanged = [safeThis]
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->refreshMixerStrips();
        });
    };
    strip->onInsertsChanged = [this] { timeline.repaint(); };
    strip->onMuteSoloChanged = [this] { timeline.repaint(); };
    strip->isAiBusy = [this] { return aiBusy(); };
    // Uses the same search as onSamAudio below, so the strip's answer and the action agree on
    // whether there is a clip. Only the yes or no matters here, and the track found is dropped.
    strip->hasAudioClipForAi = [this] (AudioTrack* track)
    {
        AudioTrack* outTrack = nullptr;
        return findAudioClipForAi (track, outTrack) != nullptr;
    };
    strip->onGenerateAudio = [this] (AudioTrack* track)
    {
        if (showGenerateAudioDialog)
            showGenerateAudioDialog (track);
    };
    strip->onGenerateMidi = [this] (AudioTrack* track)
    {
        if (! showGenerateMidiDialog)
            return;
        // The selected MIDI clip is handed over only if it lies on this strip's track, or if the
        // strip names no track. Otherwise clip stays null and the dialog gets just the track and
        // the selected time range.
        MidiClip* clip = nullptr;
        if (auto* selected = dynamic_cast<MidiClip*> (dawEngine.findClipById (timeline.selectedClipId)))
            if (track == nullptr || selected->getTrack() == track)
                clip = selected;
        showGenerateMidiDialog (track, timeline.getSelectionTimeRange(), clip);
    };
    strip->onSamAudio = [this] (AudioTrack* track)
    {
        AudioTrack* outTrack = nullptr;
        auto* clip = findAudioClipForAi (track, outTrack);
        if (clip == nullptr)
        {
            tolvan::activity::warn ("SAM-Audio",
                                            "Select an audio clip or right-click a mixer channel containing an audio clip first.");
            return;
        }
        // The track passed on is the one that holds the clip. It can differ from the strip's track
        // when the search fell back to the timeline selection.
        if (outTrack != nullptr && showSamAudioDialog)
            showSamAudioDialog (outTrack, clip);
    };
    strip->onCreateSubmixGroup = [this] (Track* track)
    {
        // Rebuilding deletes the strip that runs this callback: only the main component is used after.
        auto* self = this;
        // Only an audio track that is not an aux goes into the new group. For a folder track, an
        // aux or no track, an empty group is added instead.
        auto* audioTrack = dynamic_cast<AudioTrack*> (track);
        if (audioTrack == nullptr || self->dawEngine.isAuxTrack (track))
            self->dawEngine.addSubmixGroup ({}, nullptr);
        else
            self->dawEngine.groupTracksIntoSubmix ({}, { track });
        self->rebuildMixerStrips();
    };
}

// The cast also gives null when the selected clip is of another kind, such as MIDI, so callers
// need only one test.
WaveAudioClip* MainComponent::selectedWaveClip() const
{
    return dynamic_cast<WaveAudioClip*> (dawEngine.findClipById (timeline.selectedClipId));
}

// Searches in three steps: the selected audio clip if it lies on the given track, then the first
// audio clip on that track, then the selected audio clip wherever it is. With a clip selected on
// track 1, a call for an empty track 2 returns the clip of track 1 and sets outTrack to track 1.
WaveAudioClip* MainComponent::findAudioClipForAi (AudioTrack* track, AudioTrack*& outTrack)
{
    // Cleared first, so a failed search leaves null and not the caller's old value.
    outTrack = nullptr;
    auto* selected = selectedWaveClip();

    if (track != nullptr)
    {
        if (selected != nullptr && selected->getTrack() == track)
        {
            outTrack = track;
            return selected;
        }
        // Takes the first audio clip in the order of the track's clip list and passes over other
        // kinds of clip.
        for (auto* clip : track->getClips())
            if (auto* wave = dynamic_cast<WaveAudioClip*> (clip))
            {
                outTrack = track;
                return wave;
            }
    }

    // Reached with no track given, or with a track that holds no audio clip.
    if (selected == nullptr)
        return nullptr;
    outTrack = selected->getTrack();
    return selected;
}

//==============================================================================
juce::PopupMenu MainComponent::buildMixerBackgroundContextMenu()
{
    const bool busy = aiBusy();
    // The background belongs to no channel, so only a clip selected in the timeline can be used,
    // and the item is disabled without one.
    const bool samPossible = ! busy && selectedWaveClip() != nullptr;

    juce::PopupMenu menu;
    menu.addItem (generateAudio, busyText ("Generate Audio...", busy), ! busy);
    menu.addItem (generateMidi, busyText ("Generate MIDI...", busy), ! busy);
    menu.addItem (samAudio, busyText ("SAM Audio...", busy), samPossible);
    menu.addItem (createSubmixGroup, "Create Submix Group");
    menu.addSeparator();
    // Copy, Duplicate and Delete need a channel to act on, which a click on the background does
    // not name. They stay visible but disabled.
    menu.addItem (copyChannel, "Copy", false);
    menu.addItem (pasteChannel, "Paste", dawEngine.channelClipboard.isValid());
    menu.addItem (duplicateChannel, "Duplicate", false);
    menu.addItem (deleteChannel, "Delete", false);
    return menu;
}

// The numbers are the item ids given out in buildMixerBackgroundContextMenu. A menu closed without
// a choice gives 0 and ends in the default case.
void MainComponent::handleMixerBackgroundMenuResult (int result)
{
    switch (result)
    {
        case generateAudio:
            if (showGenerateAudioDialog)
                showGenerateAudioDialog (nullptr);
            break;
        case generateMidi:
            if (showGenerateMidiDialog)
                showGenerateMidiDialog (nullptr, timeline.getSelectionTimeRange(), nullptr);
            break;
        case samAudio:
            // The selection is read again here because the menu is asynchronous and the selected
            // clip may have changed while it was open.
            if (auto* clip = selectedWaveClip(); clip != nullptr && showSamAudioDialog)
                showSamAudioDialog (clip->getTrack(), clip);
            break;
        case createSubmixGroup:
            dawEngine.addSubmixGroup ({}, nullptr);
            rebuildMixerStrips();
            break;
        case pasteChannel:
            // The strips are rebuilt only if the paste returned a track, so a failed paste leaves
            // them alone.
            if (dawEngine.pasteChannel (nullptr) != nullptr)
                rebuildMixerStrips();
            break;
        default:
            break;
    }
}

void MainComponent::showMixerBackgroundContextMenu (juce::Point<int> screenPosition)
{
    // showMenuAsync returns at once and the choice arrives later, so the callback checks that the
    // main component still exists. The 1 by 1 area makes the menu open at the clicked point.
    buildMixerBackgroundContextMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
        [safeThis = juce::Component::SafePointer<MainComponent> (this)] (int result)
        {
            if (safeThis != nullptr)
                safeThis->handleMixerBackgroundMenuResult (result);
        });
}

//==============================================================================
void MainComponent::layoutMixerDock (juce::Rectangle<int> area, bool wide)
{
    // The area is used up from the right: master strip, gap, aux area, gap. The main strips get
    // what is left, so each step depends on those before it. The jmin calls stop a narrow dock
    // from giving away more width than it has.
    auto rest = area;
    if (masterStrip != nullptr)
    {
        masterStrip->setWideLayout (wide);
        const auto master = rest.removeFromRight (juce::jmin (masterWidth, rest.getWidth()));
        // The 10 pixels taken off the top line the master strip up with the others, which are
        // placed at y = 10.
        masterStrip->setBounds (master.withTrimmedTop (juce::jmin (10, master.getHeight())));
    }
    rest.removeFromRight (juce::jmin (dockGap, rest.getWidth()));

    const auto numAux = auxMixerContent.strips.size();
    auxMixerViewport.setVisible (numAux > 0);
    if (numAux > 0)
    {
        // The aux area takes the width of up to eight strips, but tries to leave 180 pixels for
        // the main strips. With 1000 pixels left, 3 aux strips get 3 * 136 + 6 = 414, while 10 are
        // held to 820. With 250 left, the lower bound of 142 applies, and the last jmin never lets
        // the area exceed the room there is.
        const auto auxWidth = juce::jmin (juce::jmax (rest.getWidth() - 180, 142), juce::jmin (numAux, 8) * stripPitch + dockGap, rest.getWidth());
        const auto auxArea = rest.removeFromRight (auxWidth);
        auxMixerViewport.setBounds (auxArea);
        // Three strips in 414 pixels fit exactly and need no bar. Ten strips in 820 pixels need
        // 1366 and scroll.
        const bool scrolls = numAux > 8 || auxWidth < numAux * stripPitch + dockGap;
        auxMixerViewport.setScrollBarsShown (false, scrolls);
        const auto height = auxArea.getHeight() - (scrolls ? scrollBarHeight : 0);
        // The content is at least as wide as its viewport, so the background is painted across it.
        // The least height of 110 is the 10 pixel margin plus the least strip height of 100.
        auxMixerContent.setSize (juce::jmax (auxWidth, numAux * stripPitch + dockGap), juce::jmax (height, 110));
        for (int i = 0; i < numAux; ++i)
        {
            auxMixerContent.strips[i]->setWideLayout (wide);
            auxMixerContent.strips[i]->setBounds (4 + stripPitch * i, 10, stripWidth, juce::jmax (height - 10, 100));
        }
        rest.removeFromRight (juce::jmin (dockGap, rest.getWidth()));
    }

    const auto numMain = mainMixerContent.strips.size();
    mainMixerViewport.setBounds (rest);
    // In 1000 pixels, 7 strips need 7 * 136 + 4 = 956 and fit, while 8 need 1092 and bring up the
    // bar, which then costs 12 pixels of height.
    const bool scrolls = rest.getWidth() < numMain * stripPitch + 4;
    mainMixerViewport.setScrollBarsShown (false, scrolls);
    const auto height = rest.getHeight() - (scrolls ? scrollBarHeight : 0);
    // Without scrolling, the content fills the whole viewport, so the empty space beside the
    // strips still takes right clicks and dropped tracks.
    mainMixerContent.setSize (scrolls ? numMain * stripPitch + 4 : rest.getWidth(), juce::jmax (height, 110));
    for (int i = 0; i < numMain; ++i)
    {
        mainMixerContent.strips[i]->setWideLayout (wide);
        mainMixerContent.strips[i]->setBounds (stripPitch * i, 10, stripWidth, juce::jmax (height - 10, 100));
    }
    // The group brackets are drawn by the content from the strips' positions, so they are redrawn
    // even when its own size has not changed.
    mainMixerContent.repaint();
}
