/*
 * Keeps track and clip objects in step with the edit's ValueTree, which stores names, mute, solo,
 * routing and order. TrackList and AudioTrack listen to their element and rebuild their list when
 * a direct child is added, removed or moved, reusing the view that the shared index holds for the
 * same node. Tracks enter this index on construction and leave it on destruction. Parents and
 * outputs are looked up by id on each call, so a track stores no pointer to either.
 */
#include "Track.h"

#include "Clip.h"
#include "Edit.h"
#include "MidiClip.h"
#include "AudioClipBase.h"
#include "../core/Identifiers.h"
#include "../plugins/PluginList.h"

namespace audio_engine
{
namespace
{
juce::ValueTree getOrCreatePluginsState (juce::ValueTree trackState)
{
    auto plugins = trackState.getChildWithName (IDs::PLUGINS);
    if (! plugins.isValid())
    {
        plugins = juce::ValueTree (IDs::PLUGINS);
        // Added without an undo manager, so undoing an edit never takes the plugin list's node
        // away from under it.
        trackState.addChild (plugins, 0, nullptr);
    }
    return plugins;
}
} // namespace

//==============================================================================
Track::Track (Edit& e, const juce::ValueTree& s)
    : edit (e), state (s), itemID (EditItemID::fromProperty (s, IDs::id)), index (e.getItemIndex())
{
    // The track shares ownership of the index, so its destructor can still unregister if the edit
    // has let go of its own reference.
    EditItemIndex::add (index->tracks, itemID, this);
    pluginList = std::make_unique<PluginList> (edit, getOrCreatePluginsState (state));
}

Track::~Track()
{
    // Reset by hand because members otherwise outlive the destructor body; this way the plugins go
    // while the track is still registered.
    pluginList.reset();
    EditItemIndex::remove (index->tracks, itemID, this);
}

bool Track::isTrackElement (const juce::ValueTree& tree)
{
    return tree.hasType (IDs::AUDIOTRACK) || tree.hasType (IDs::FOLDERTRACK);
}

juce::String Track::getName() const
{
    return state[IDs::name].toString();
}

void Track::setName (const juce::String& newName)
{
    // Cut before comparing, so a longer name whose first 64 characters match the current one adds
    // no undo step.
    auto kept = newName.substring (0, maxNameLength);
    if (kept != getName())
        state.setProperty (IDs::name, kept, &edit.getUndoManager());
}

bool Track::isMuted (bool includeIndirect) const
{
    if (state.getProperty (IDs::mute, false))
        return true;
    if (! includeIndirect)
        return false;
    auto* parent = getParentFolderTrack();
    // Climbs one folder at a time, so a mute on any enclosing folder counts.
    return parent != nullptr && parent->isMuted (true);
}

void Track::setMute (bool shouldMute)
{
    if (shouldMute != isMuted (false))
        state.setProperty (IDs::mute, shouldMute, &edit.getUndoManager());
}

bool Track::hasSoloedDescendant() const
{
    if (auto* folder = dynamic_cast<const FolderTrack*> (this))
        for (auto* child : folder->getChildTracks())
            if (child->isSolo (false) || child->hasSoloedDescendant())
                return true;
    return false;
}

bool Track::isSolo (bool includeIndirect) const
{
    if (state.getProperty (IDs::solo, false))
        return true;
    if (! includeIndirect)
        return false;

    // Solo works in both directions: a track inside a soloed folder counts as soloed, and so does
    // a folder that contains a soloed track. A soloed sibling has no effect.
    for (auto* parent = getParentFolderTrack(); parent != nullptr; parent = parent->getParentFolderTrack())
        if (parent->isSolo (false))
            return true;
    return hasSoloedDescendant();
}

void Track::setSolo (bool shouldSolo)
{
    if (shouldSolo != isSolo (false))
        state.setProperty (IDs::solo, shouldSolo, &edit.getUndoManager());
}

FolderTrack* Track::getParentFolderTrack() const
{
    auto parent = state.getParent();
    // A top-level track sits under another kind of element and so has no parent folder.
    if (! parent.hasType (IDs::FOLDERTRACK))
        return nullptr;
    return dynamic_cast<FolderTrack*> (edit.findTrackForID (EditItemID::fromProperty (parent, IDs::id)));
}

int Track::getIndexInParent() const
{
    auto parent = state.getParent();
    int trackIndex = 0;
    for (auto child : parent)
    {
        if (child == state)
            return trackIndex;
        // Only tracks are counted, so this differs from the ValueTree child index: after a PLUGINS
        // node and one track, the next track has index 1.
        if (isTrackElement (child))
            ++trackIndex;
    }
    // Reached when the track's node has been detached and has no parent.
    return -1;
}

bool Track::isInEdit() const
{
    // A track object can outlive its removal from the document while a Ptr still holds it.
    return state.isAChildOf (edit.state);
}

bool Track::isDescendantOf (const Track& possibleAncestor) const
{
    return state.isAChildOf (possibleAncestor.state);
}

//==============================================================================
void TrackOutput::setOutputToDefault()
{
    setOutputToTrack (nullptr);
}

void TrackOutput::setOutputToTrack (AudioTrack* track)
{
    // Returns before touching the state, so a refused call leaves the present routing as it was.
    if (track == &owner)
        return;

    auto* um = &owner.edit.getUndoManager();
    if (track == nullptr)
    {
        // The default is stored as a missing property, and the check avoids a needless undo entry.
        if (owner.state.hasProperty (IDs::outputTrackID))
            owner.state.removeProperty (IDs::outputTrackID, um);
        return;
    }
    owner.state.setProperty (IDs::outputTrackID, track->itemID.toVar(), um);
}

AudioTrack* TrackOutput::getOutputTrack() const
{
    auto id = EditItemID::fromProperty (owner.state, IDs::outputTrackID);
    if (id.isInvalid())
        return nullptr;
    // An id that leads to no audio track gives null, which getDestinationTrack() treats like the
    // default output.
    return dynamic_cast<AudioTrack*> (owner.edit.findTrackForID (id));
}

Track* TrackOutput::getDestinationTrack() const
{
    if (auto* track = getOutputTrack())
        return track;
    return owner.getParentFolderTrack();
}

bool TrackOutput::outputsToDestTrack (const AudioTrack& track) const
{
    return getOutputTrack() == &track;
}

//==============================================================================
TrackList::TrackList (Edit& e, const juce::ValueTree& p) : edit (e), parent (p)
{
    // Reads the children already there first; the listener then reports only later changes.
    sync();
    parent.addListener (this);
}

TrackList::~TrackList()
{
    parent.removeListener (this);
}

void TrackList::addTracksRecursively (juce::Array<Track*>& result) const
{
    for (auto* track : tracks)
    {
        // A folder comes before its own contents, which gives the order in which the tracks appear
        // in the document.
        result.add (track);
        if (auto* folder = dynamic_cast<FolderTrack*> (track))
            folder->addTracksRecursively (result);
    }
}

Track::Ptr TrackList::viewFor (const juce::ValueTree& child)
{
    auto id = EditItemID::fromProperty (child, IDs::id);
    auto& known = edit.getItemIndex()->tracks;
    // The id alone isn't enough, since a copied tree can carry the same one; the view must also
    // belong to this very node.
    if (auto found = known.find (id); found != known.end() && found->second->state == child)
        return found->second;

    if (child.hasType (IDs::AUDIOTRACK))
        return new AudioTrack (edit, child);
    return new FolderTrack (edit, child);
}

void TrackList::sync()
{
    juce::ReferenceCountedArray<Track> views;
    for (auto child : parent)
        if (Track::isTrackElement (child))
            views.add (viewFor (child));
    // The old array keeps its references until the new one is complete, so tracks that stay are
    // reused and not destroyed. Dropped ones are released when views goes out of scope.
    tracks.swapWith (views);
}

//==============================================================================
AudioTrack::AudioTrack (Edit& e, const juce::ValueTree& s) : Track (e, s)
{
    syncClips();
    state.addListener (this);
}

AudioTrack::~AudioTrack()
{
    state.removeListener (this);
}

bool AudioTrack::isClipElement (const juce::ValueTree& tree)
{
    return tree.hasType (IDs::AUDIOCLIP) || tree.hasType (IDs::MIDICLIP);
}

void AudioTrack::syncClips()
{
    juce::ReferenceCountedArray<Clip> views;
    auto& known = edit.getItemIndex()->clips;

    for (auto child : state)
    {
        if (! isClipElement (child))
            continue;

        auto id = EditItemID::fromProperty (child, IDs::id);
        // Same reuse rule as TrackList::viewFor(): a clip keeps its object, and pointers to it
        // stay good, when only the order changes.
        if (auto found = known.find (id); found != known.end() && found->second->state == child)
            views.add (found->second);
        else if (child.hasType (IDs::MIDICLIP))
            views.add (new MidiClip (edit, child));
        else
            views.add (new WaveAudioClip (edit, child));
    }
    clips.swapWith (views);
}

MidiClip::Ptr AudioTrack::insertMIDIClip (const juce::String& clipName, TimeRange range)
{
    if (range.isEmpty())
        return {};

    // Filled in while detached and without undo, so that the append below is the single undoable
    // change.
    juce::ValueTree clip (IDs::MIDICLIP);
    auto id = edit.createNewItemID();
    clip.setProperty (IDs::id, id.toVar(), nullptr);
    clip.setProperty (IDs::name, clipName, nullptr);
    // A negative start is stored as 0.
    clip.setProperty (IDs::start, juce::jmax (0.0, range.start), nullptr);
    clip.setProperty (IDs::length, range.getLength(), nullptr);
    clip.appendChild (juce::ValueTree (IDs::SEQUENCE), nullptr);
    // Appending calls valueTreeChildAdded() at once, and its syncClips() creates the view that the
    // next line looks up.
    state.appendChild (clip, &edit.getUndoManager());
    return dynamic_cast<MidiClip*> (edit.findClipForID (id));
}

//==============================================================================
FolderTrack::FolderTrack (Edit& e, const juce::ValueTree& s) : Track (e, s)
{
    // Builds the whole subtree, because each nested folder view creates its own TrackList in turn.
    children = std::make_unique<TrackList> (edit, state);
}

FolderTrack::~FolderTrack()
{
    // The children are released before ~Track() takes this folder out of the index.
    children.reset();
}

juce::Array<Track*> FolderTrack::getChildTracks() const
{
    // Plain pointers that hold no reference; the folder's list keeps the tracks alive.
    juce::Array<Track*> result;
    for (auto* track : children->getTracks())
        result.add (track);
    return result;
}
} // namespace audio_engine
