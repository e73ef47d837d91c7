/*
 * Holds the arrangement view's state and answers the questions that painting and gestures ask of
 * it: which grid applies, where each row sits, and what lies under a pixel. Row layout is a cache:
 * gatherLayoutInput collects tracks, heights and lane counts, getRows turns them into rows when
 * marked dirty, and rowAt and hitTestClip read the result. Changes to tracks, lanes, row heights
 * or scroll must therefore be followed by markRowsDirty. Selections, heights and lanes are keyed
 * by item id, so tracksChanged has to run after tracks come or go to drop what no longer exists. A
 * timer moves the playhead by repainting narrow strips.
 */
#include "editors/TimelineComponent.h"

#include <algorithm>
#include <cmath>

using namespace timeline;

TimelineComponent::TimelineComponent (DawEngine& e) : engine (e)
{
    setWantsKeyboardFocus (true);

    snapButton.setClickingTogglesState (true);
    snapButton.setToggleState (true, juce::dontSendNotification);
    snapButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x5922d3ee));
    snapButton.setTooltip ("Toggle Arrangement Grid Snap");
    // Clicks on the button or the grid box must not take keyboard focus, or this component's
    // keyPressed would stop receiving keys.
    snapButton.setWantsKeyboardFocus (false);
    snapButton.onClick = [this]
    {
        snapEnabled = snapButton.getToggleState();
        repaint();
    };
    addAndMakeVisible (snapButton);

    for (const auto& choice : gridChoices())
        gridCombo.addItem (choice.text, choice.id);
    gridCombo.setSelectedId (1, juce::dontSendNotification);
    gridCombo.setTooltip ("Arrangement Grid Division (includes Triplet grids)");
    gridCombo.setWantsKeyboardFocus (false);
    gridCombo.onChange = [this] { onGridChosen(); };
    addAndMakeVisible (gridCombo);

    // gridBeats is still 0 here, so the engine receives the grid derived from the starting zoom.
    storeAutoGridInEngine();
    engine.quantizeGridTriplet = false;
    startTimer (33);
}

TimelineComponent::~TimelineComponent()
{
    stopTimer();
    // The thumbnails are members and outlive this body, so they are detached first: no change
    // message may reach a component that is being torn down.
    for (auto& entry : thumbnails)
        entry.second->removeChangeListener (this);
}

//==============================================================================
double TimelineComponent::getBpm() const
{
    return engine.getBpm();
}

bool TimelineComponent::transportPlaying() const
{
    if (engine.edit == nullptr)
        return false;
    auto& transport = engine.edit->getTransport();
    return transport.isPlaying() || transport.isRecording();
}

double TimelineComponent::transportPosition() const
{
    return engine.edit != nullptr ? engine.edit->getTransport().getPosition() : 0.0;
}

void TimelineComponent::setTransportPosition (double seconds)
{
    if (engine.edit != nullptr)
        engine.edit->getTransport().setPosition (seconds);
}

audio_engine::TimeRange TimelineComponent::getSelectionTimeRange() const
{
    // The clamp keeps the divisor above zero. With the default selection of 0 to 16 beats at 120
    // bpm the result is 0 to 8 seconds; an empty selection at beat 0 still yields 0 to 0.1
    // seconds.
    const auto bpm = juce::jlimit (0.01, 999.99, getBpm());
    return { juce::jmax (0.0, selectionStartBeats * 60.0 / bpm), juce::jmax (0.1, selectionEndBeats * 60.0 / bpm) };
}

void TimelineComponent::markRowsDirty()
{
    rowsDirty = true;
    // Rows hold raw track pointers, so they are emptied at once rather than at the next rebuild. A
    // reference obtained from getRows earlier sees an empty list from here on.
    rows.clear();
}

void TimelineComponent::tracksChanged()
{
    markRowsDirty();
    dropVanishedAutomationLanes();
    const auto count = getAudioTracks().size();
    // Keeps the index on an existing track: with three tracks left, 5 becomes 2; with none it
    // rests at 0, where selectedAudioTrack returns null.
    selectedTrackIndex = count == 0 ? 0 : juce::jlimit (0, count - 1, selectedTrackIndex);
    repaint();
}

void TimelineComponent::storeAutoGridInEngine()
{
    const auto grid = getGridBeats();
    // A grid of practically zero is not passed on; the engine keeps its previous value.
    if (grid > 1e-6)
        engine.quantizeGridBeats = grid;
}

void TimelineComponent::zoomBy (double factor)
{
    pixelsPerSecond = juce::jlimit (minPixelsPerSecond, maxPixelsPerSecond, pixelsPerSecond * factor);
    // A gridBeats of 0 means the grid follows the zoom, so the engine needs the new value after
    // each zoom step. A fixed division is unaffected. Rows stay cached because only the horizontal
    // scale changes.
    if (gridBeats <= 0.0)
    {
        storeAutoGridInEngine();
        engine.quantizeGridTriplet = false;
    }
    repaint();
}

void TimelineComponent::onGridChosen()
{
    gridTriplet = false;
    const auto& choice = gridChoiceForId (gridCombo.getSelectedId());
    gridBeats = choice.beats;
    gridTriplet = choice.triplet;
    // Must come after gridBeats is assigned, since the stored value is computed from it through
    // getGridBeats.
    storeAutoGridInEngine();
    engine.quantizeGridTriplet = gridTriplet;
    if (onEditChanged)
        onEditChanged();
    repaint();
}

void TimelineComponent::selectClip (EditItemID id)
{
    selectedClipId = id;
    selectedClipIds.clear();
    // An invalid id only empties the clip selection; selected tracks and the group then stay as
    // they are.
    if (id.isValid())
    {
        selectedClipIds.insert (id);
        selectedTrackIds.clear();
        selectedGroupId = {};
    }
}

// Also abandons a clip gesture in progress: pending trims and fades are discarded, not applied.
// Track and group selections are left alone.
void TimelineComponent::clearSelection()
{
    selectedClipId = {};
    selectedClipIds.clear();
    const auto mode = static_cast<int> (dragMode);
    // Relies on the order of DragMode: moveClip, trimStart, trimEnd, fadeIn, fadeOut and
    // warpMarker must stay contiguous. A mode inserted among them would be cancelled here too.
    if (mode >= static_cast<int> (DragMode::moveClip) && mode <= static_cast<int> (DragMode::warpMarker))
        dragMode = DragMode::none;
    pendingTrim = false;
    pendingTrimClipId = {};
    pendingFade = false;
    pendingFadeClipId = {};
    dragWarpMarkerIndex = -1;
}

bool TimelineComponent::isClipSelected (EditItemID id) const
{
    return id == selectedClipId || selectedClipIds.count (id) > 0;
}

// Unlike clearSelection, this leaves the drag mode and any pending trim or fade untouched.
void TimelineComponent::clearClipSelection()
{
    selectedClipId = {};
    selectedClipIds.clear();
}

//==============================================================================
double TimelineComponent::getGridBeats() const
{
    return gridBeatsFor (gridBeats, pixelsPerSecond, getBpm());
}

double TimelineComponent::snapTime (double seconds) const
{
    if (! snapEnabled)
        return seconds;
    // Converts the grid from beats to seconds: a quarter-beat grid at 120 bpm snaps in steps of
    // 0.125 seconds.
    return snapToGrid (seconds, getGridBeats() * 60.0 / getBpm());
}

juce::Array<DawEngine::AudioTrack*> TimelineComponent::getAudioTracks() const
{
    if (engine.edit == nullptr)
        return {};
    // The search is recursive, so tracks inside submix folders count too; selectedTrackIndex and
    // indexOfAudioTrack refer to positions in this list.
    return audio_engine::getTracksOfType<AudioTrack> (*engine.edit, true);
}

int TimelineComponent::indexOfAudioTrack (const Track* track) const
{
    if (track == nullptr)
        return -1;
    // A track that is not an audio track casts to null, which the list does not contain, so the
    // answer is -1.
    return getAudioTracks().indexOf (const_cast<AudioTrack*> (dynamic_cast<const AudioTrack*> (track)));
}

DawEngine::AudioTrack* TimelineComponent::selectedAudioTrack() const
{
    // The array's subscript returns null for an index out of range, which covers an empty edit.
    return getAudioTracks()[selectedTrackIndex];
}

DawEngine::Track* TimelineComponent::findTrack (EditItemID id) const
{
    return engine.edit != nullptr && id.isValid() ? engine.edit->findTrackForID (id) : nullptr;
}

int TimelineComponent::getTrackHeight (const Track* track, int defaultHeight) const
{
    if (track == nullptr)
        return defaultHeight;
    const auto found = trackHeights.find (track->itemID);
    // Only a stored height is clamped to the row limits; the default is returned as given.
    return found != trackHeights.end() ? juce::jlimit (minRowHeight, maxRowHeight, found->second) : defaultHeight;
}

TimelineLayoutInput TimelineComponent::gatherLayoutInput() const
{
    TimelineLayoutInput input;
    input.componentHeight = getHeight();
    input.verticalScroll = verticalScroll;
    // Hidden lanes count as zero but keep their parameters, so showing them again restores the
    // same set.
    input.shownMasterLanes = masterAutomationLanes.shown ? (int) masterAutomationLanes.params.size() : 0;

    const auto shownLanes = [this] (const Track* track)
    {
        const auto found = automationLanes.find (track->itemID);
        return found != automationLanes.end() && found->second.shown ? (int) found->second.params.size() : 0;
    };

    for (auto* track : engine.getMainMixerTracks())
    {
        TimelineRowSource source;
        source.track = track;
        source.shownLanes = shownLanes (track);
        if (track->isFolderTrack())
        {
            source.isFolder = true;
            source.colour = engine.getSubmixColour (track).getARGB();
            source.height = getTrackHeight (track, 46);
        }
        else
        {
            source.audioTrack = dynamic_cast<AudioTrack*> (track);
            auto* parent = track->getParentFolderTrack();
            source.inSubmix = parent != nullptr;
            // A track inside a group takes the group's colour; outside one the colour is 0.
            source.colour = parent != nullptr ? engine.getSubmixColour (parent).getARGB() : 0u;
            source.height = getTrackHeight (track, 56);
        }
        input.mainTracks.push_back (source);
    }

    for (auto* aux : engine.getAuxTracks())
    {
        TimelineRowSource source;
        source.track = aux;
        source.audioTrack = aux;
        source.colour = engine.getSubmixColour (aux).getARGB();
        source.height = getTrackHeight (aux, 46);
        source.shownLanes = shownLanes (aux);
        input.auxTracks.push_back (source);
    }
    return input;
}

const std::vector<TimelineRow>& TimelineComponent::getRows (int& outTracksBottom, int& outAuxTop, int& outMasterTop)
{
    // Only the component's height is checked for change here. Every other layout input, such as
    // scroll, track heights and lanes, relies on markRowsDirty.
    if (rowsDirty || rowsCachedHeight != getHeight())
    {
        auto layout = layoutTimelineRows (gatherLayoutInput());
        rows = std::move (layout.rows);
        tracksBottom = layout.tracksBottom;
        auxTop = layout.auxTop;
        masterTop = layout.masterTop;
        // The layout hands back the scroll it used, so the stored value agrees with the rows.
        verticalScroll = layout.verticalScroll;
        rowsCachedHeight = getHeight();
        rowsDirty = false;
    }
    outTracksBottom = tracksBottom;
    outAuxTop = auxTop;
    outMasterTop = masterTop;
    return rows;
}

const std::vector<TimelineRow>& TimelineComponent::getRows()
{
    int a = 0, b = 0, c = 0;
    return getRows (a, b, c);
}

// The result points into the cached rows, so it must not be kept across markRowsDirty or a
// rebuild.
const TimelineRow* TimelineComponent::rowAt (int y)
{
    getRows();
    return findRowAt (rows, y, auxTop);
}

juce::Rectangle<int> TimelineComponent::getAddTrackButtonBounds()
{
    getRows();
    // The button needs a gap of at least 28 pixels between tracks and aux rows: 28 gives it a
    // height of 18, and from 54 upwards it stays at 44.
    if (auxTop - tracksBottom <= 27)
        return {};
    return { 8, tracksBottom + 5, 242, juce::jmin (auxTop - tracksBottom - 10, 44) };
}

//==============================================================================
juce::AudioThumbnail* TimelineComponent::getThumbnail (const juce::String& path)
{
    if (path.isEmpty())
        return nullptr;
    if (auto found = thumbnails.find (path); found != thumbnails.end())
        return found->second.get();

    const juce::File file (path);
    if (file.isDirectory())
        return nullptr;

    // The thumbnail reads the file's header here and decodes it on the thumbnail cache's own thread;
    // each finished chunk arrives as a change message that repaints.
    auto thumbnail = std::make_unique<juce::AudioThumbnail> (256, engine.formatManager, engine.thumbnailCache);
    thumbnail->addChangeListener (this);
    // The thumbnail takes ownership of the new source. The listener is attached beforehand so that
    // no change is missed.
    thumbnail->setSource (new juce::FileInputSource (file));
    auto* result = thumbnail.get();
    // Stored whatever the outcome of loading, so later calls for this path return the same object
    // without reading the file again.
    thumbnails[path] = std::move (thumbnail);
    return result;
}

void TimelineComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

//==============================================================================
std::vector<audio_engine::AutomatableParameter::Ptr> TimelineComponent::getAutomatableParameters (Track* track,
                                                                                                 bool master) const
{
    std::vector<AutomatableParameter::Ptr> result;
    if (engine.edit == nullptr)
        return result;

    const auto addAll = [&result] (audio_engine::Plugin& plugin)
    {
        for (auto* parameter : plugin.getAutomatableParameters())
            if (parameter != nullptr)
                result.push_back (parameter);
    };
    const auto addVolumeAndPan = [&result] (audio_engine::Plugin* fader)
    {
        if (fader == nullptr)
            return;
        for (auto* id : { "volume", "pan" })
            if (auto* parameter = fader->getAutomatableParameterByID (id))
                result.push_back (parameter);
    };

    // A null track also means the master, which is why the track is dereferenced only when this is
    // false.
    const bool isMaster = master || track == nullptr;
    audio_engine::Plugin* fader = isMaster ? static_cast<audio_engine::Plugin*> (engine.edit->getMasterVolumePlugin())
                                           : static_cast<audio_engine::Plugin*> (engine.getFaderPlugin (track));
    addVolumeAndPan (fader);

    auto& list = isMaster ? engine.edit->getMasterPluginList() : track->getPluginList();
    // The fader's volume and pan were added first; skipping it here keeps them from being listed
    // twice.
    for (auto* plugin : list.getPlugins())
        if (plugin != nullptr && plugin != fader)
            addAll (*plugin);
    return result;
}

AutomationLaneSet& TimelineComponent::lanesFor (const TimelineRow& row)
{
    if (row.isMaster || row.track == nullptr)
        return masterAutomationLanes;
    // Creates an empty set on first use. The reference survives later insertions into the map, but
    // not dropVanishedAutomationLanes erasing the track's entry.
    return automationLanes[row.track->itemID];
}

void TimelineComponent::dropVanishedAutomationLanes()
{
    // Compare against the parameters the edit's plug-ins hold now, never through a stored parameter's
    // plug-in: a removed plug-in may already be gone.
    std::set<const AutomatableParameter*> live;
    // Without an edit the live set stays empty, so all lanes are dropped.
    if (engine.edit != nullptr)
        for (auto* plugin : engine.edit->getAllPlugins())
            for (auto* parameter : plugin->getAutomatableParameters())
                live.insert (parameter);

    bool changed = false;
    const auto prune = [&live, &changed] (AutomationLaneSet& set)
    {
        const auto before = set.params.size();
        set.params.erase (std::remove_if (set.params.begin(), set.params.end(),
                                          [&live] (const AutomatableParameter::Ptr& p) { return live.count (p.get()) == 0; }),
                          set.params.end());
        if (set.params.size() != before)
        {
            changed = true;
            if (set.params.empty())
                set.shown = false;
        }
    };

    prune (masterAutomationLanes);
    for (auto it = automationLanes.begin(); it != automationLanes.end();)
    {
        if (findTrack (it->first) == nullptr)
        {
            // Removing a track's hidden lanes changes no row, so only shown ones call for a new
            // layout.
            changed = changed || it->second.shown;
            it = automationLanes.erase (it);
            continue;
        }
        prune (it->second);
        ++it;
    }

    // A drag still holding a vanished parameter is ended as well, or further mouse movement would
    // go on editing its curve.
    if (dragParameter != nullptr && live.count (dragParameter.get()) == 0)
    {
        dragParameter = nullptr;
        if (dragMode == DragMode::automationPoint || dragMode == DragMode::automationCurve)
            dragMode = DragMode::none;
    }

    if (changed)
        markRowsDirty();
}

//==============================================================================
TimelineComponent::ClipHit TimelineComponent::hitTestClip (int x, int y)
{
    ClipHit hit;
    if (x <= headerWidth - 1 || y <= rulersHeight - 1)
        return hit;

    const auto* row = rowAt (y);
    if (row == nullptr || ! row->isOwnRow() || row->audioTrack == nullptr || row->isMaster || row->isFolder)
        return hit;

    const auto& clips = row->audioTrack->getClips();
    // Walks from the last clip to the first, so where clips overlap the later one in the list
    // wins. The first match ends the search.
    for (int i = clips.size(); --i >= 0;)
    {
        auto* clip = clips.getUnchecked (i).get();
        const auto position = clip->getPosition();
        const int left = timeToX (position.getStart());
        const int right = timeToX (position.getEnd());
        // Very short clips are treated as at least 10 pixels wide: one drawn from 100 to 103 is
        // hit from 96 to 114, including the 4 pixel margin.
        const int er = juce::jmax (right, left + 10);
        if (x < left - 4 || x > er + 4)
            continue;

        hit.clip = clip;
        hit.audioTrack = row->audioTrack;
        hit.rowY = row->y;

        auto* audio = dynamic_cast<AudioClipBase*> (clip);
        if (audio != nullptr && fadeHandleClipIds.count (clip->itemID) > 0)
        {
            // Rows lower than 44 pixels have the fade handle band 2 pixels higher: 0 to 13 below
            // the row's top instead of 2 to 15.
            const int compact = row->height < 44 ? 1 : 0;
            if (y >= row->y + 2 - 2 * compact && y <= row->y + 15 - 2 * compact)
            {
                const auto fadeIn = audio->getFadeIn();
                const auto fadeOut = audio->getFadeOut();
                // An existing fade is grabbed within 7 pixels of its inner end. Without one, a
                // fixed zone 4 to 12 pixels inside the clip's edge serves to start it. Fade-in
                // wins where both handles overlap.
                hit.onFadeIn = fadeIn > 0.01 ? std::abs (x - timeToX (position.getStart() + fadeIn)) < 8
                                             : (x >= left + 4 && x <= left + 12);
                if (! hit.onFadeIn)
                    hit.onFadeOut = fadeOut > 0.01 ? std::abs (x - timeToX (position.getEnd() - fadeOut)) < 8
                                                   : (x >= er - 12 && x <= er - 4);
                if (hit.onFadeIn || hit.onFadeOut)
                    return hit;
            }
        }

        if (audio != nullptr)
        {
            const auto ratio = juce::jmax (0.01, audio->getSpeedRatio());
            const auto markers = DawEngine::getWarpMarkerTimes (*audio);
            int best = -1;
            // Starting at 9 accepts markers up to 8 pixels away; at equal distance the earlier
            // marker is kept. A marker hit returns before the trim edges are tested.
            int bestDistance = 9;
            for (int j = 0; j < (int) markers.size(); ++j)
            {
                // Maps the marker onto the timeline: a marker at 4 seconds with speed ratio 2, in
                // a clip starting at 10 with offset 1, lands at 4 / 2 + 10 - 1 = 11 seconds.
                const int mx = timeToX (markers[(size_t) j].second / ratio + position.getStart() - position.getOffset());
                const int distance = std::abs (mx - x);
                if (distance < bestDistance && mx >= left - 2 && mx <= er + 2)
                {
                    best = j;
                    bestDistance = distance;
                }
            }
            if (best >= 0)
            {
                hit.warpMarkerIndex = best;
                return hit;
            }
        }

        // Below 15 pixels the two 7 pixel edge zones would leave no body to grab, so such clips
        // report no trim edges.
        if (er - left >= 15)
        {
            hit.nearStart = std::abs (x - left) <= 7;
            hit.nearEnd = ! hit.nearStart && std::abs (x - er) <= 7;
        }
        return hit;
    }
    return hit;
}

//==============================================================================
void TimelineComponent::resized()
{
    snapButton.setBounds (124, 23, 46, 18);
    gridCombo.setBounds (174, 23, 78, 18);
    markRowsDirty();
}

void TimelineComponent::timerCallback()
{
    if (! isVisible())
        return;

    // Holding the playhead for 100 ms starts playback; the flag makes this happen once per grab.
    if (dragMode == DragMode::playheadScrub && ! playbackStartedByGrab
        && juce::Time::getMillisecondCounterHiRes() - playheadGrabMs >= 100.0 && engine.edit != nullptr)
    {
        engine.edit->getTransport().play (false);
        playbackStartedByGrab = true;
    }

    const auto t = transportPosition();
    const bool playing = transportPlaying();
    const bool scrubbing = dragMode == DragMode::playheadScrub;
    // wasPlaying lets one more tick through after the transport stops, so the final position is
    // drawn. A moved playhead also passes while stopped.
    if (! playing && ! scrubbing && ! wasPlaying && std::abs (t - lastPlayheadTime) < 1e-4)
        return;

    lastPlayheadTime = t;
    wasPlaying = playing || scrubbing;

    repaint (0, 0, headerWidth, rulersHeight);
    // The old strip is repainted to erase the playhead and the new one to draw it, each 8 pixels
    // either side of the line. Positions left of 250 are skipped.
    if (lastPlayheadX >= 250)
        repaint (lastPlayheadX - 8, 0, 17, getHeight());
    const int x = timeToX (t);
    if (x >= 250)
        repaint (x - 8, 0, 17, getHeight());
    lastPlayheadX = x;
}

void TimelineComponent::requestMenu (const juce::String& menu, EditItemID id, int index, double time,
                                     juce::Point<int> screen)
{
    // Recorded before the callback runs, so an observer can already read it; the menu opens
    // afterwards whether or not a callback is set.
    lastMenuRequest = { menu, id, index, time, screen };
    if (onMenuRequested)
        onMenuRequested (lastMenuRequest);
    openRequestedMenu (lastMenuRequest);
}
