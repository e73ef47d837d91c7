/*
 * Owns the model of one edit: the ValueTree is the stored truth, and tracks, clips and plug-ins
 * are objects built around its elements and found by id through a shared index. Structural changes
 * go through the tree with the undo manager, after which the matching object is looked up by id.
 * Ids come from a counter kept in the tree itself. Deleting a track first clears what refers to
 * it, and the feedback check walks the routing between tracks as a graph.
 */
#include "Edit.h"

#include "AudioClipBase.h"
#include "Clip.h"
#include "InputDeviceState.h"
#include "SourceFileReference.h"
#include "TempoSequence.h"
#include "Track.h"
#include "../core/Engine.h"
#include "../core/Identifiers.h"
#include "../playback/TransportControl.h"
#include "../plugins/AuxPlugins.h"
#include "../plugins/PluginCache.h"
#include "../plugins/PluginList.h"
#include "../plugins/VolumeAndPanPlugin.h"

#include <set>

namespace audio_engine
{
namespace
{
juce::ValueTree getOrCreateChild (juce::ValueTree parent, const juce::Identifier& type)
{
    // A missing section is added without undo, so undoing can't take away a tree that the edit's
    // members are holding.
    auto child = parent.getChildWithName (type);
    if (! child.isValid())
    {
        child = juce::ValueTree (type);
        parent.appendChild (child, nullptr);
    }
    return child;
}

uint64_t highestItemID (const juce::ValueTree& tree)
{
    // Covers the element itself and everything below it, so one more than the result is free
    // throughout the tree.
    auto highest = EditItemID::fromProperty (tree, IDs::id).getRawID();
    for (auto child : tree)
        highest = std::max (highest, highestItemID (child));
    return highest;
}
} // namespace

Edit::Edit (Engine& e, juce::ValueTree s, Role r, const juce::File& editFile)
    : engine (e), state (std::move (s)), role (r)
{
    editFileRetriever = [editFile] { return editFile; };
    // Calls editFileRetriever each time instead of keeping the file, so replacing that function
    // also moves the recordings folder.
    recordingFolderRetriever = [this] { return editFileRetriever().getParentDirectory().getChildFile ("Audio/Recordings"); };

    // Documents pass through EditDocument::repair, which sets the counter past every id in use.
    if (! state.hasProperty (IDs::nextItemID))
        state.setProperty (IDs::nextItemID, juce::String ((juce::uint64) (highestItemID (state) + 1)), nullptr);

    pluginCache = std::make_unique<PluginCache> (*this);
    tempoSequence = std::make_unique<TempoSequence> (*this, getOrCreateChild (state, IDs::TEMPOSEQUENCE));
    transport = std::make_unique<TransportControl> (*this, getOrCreateChild (state, IDs::TRANSPORT));
    inputDeviceState = std::make_unique<InputDeviceState> (getOrCreateChild (state, IDs::INPUTDEVICES));
    masterPluginList = std::make_unique<PluginList> (*this, getOrCreateChild (state, IDs::MASTERPLUGINS));
    topLevelTracks = std::make_unique<TrackList> (*this, state);

    // Attached only after the missing sections have been added, so the listener does not hear of
    // that setup.
    state.addListener (this);
    changedSinceSave = false;
}

Edit::~Edit()
{
    // Detached first so that the teardown below can't call back into a half-destroyed edit. The
    // members then go in reverse order of their creation; pluginCache is left to its own
    // destructor and so outlasts the tracks and plug-in lists.
    state.removeListener (this);
    undoManager.clearUndoHistory();
    topLevelTracks.reset();
    masterPluginList.reset();
    inputDeviceState.reset();
    transport.reset();
    tempoSequence.reset();
}

EditItemID Edit::createNewItemID()
{
    // The counter holds the next free id: at 7 this returns 7 and stores 8. A missing or zero
    // counter starts at 1.
    auto next = std::max<uint64_t> (1, EditItemID::fromVar (state.getProperty (IDs::nextItemID, 1)).getRawID());
    next = std::max<uint64_t> (next, 1);
    // Written without undo, because stepping the counter back would hand out the same id twice.
    state.setProperty (IDs::nextItemID, juce::String ((juce::uint64) (next + 1)), nullptr);
    return EditItemID::fromRawID (next);
}

bool Edit::isItemIDInUse (EditItemID id) const
{
    if (id.isInvalid())
        return false;
    if (findTrackForID (id) != nullptr || findClipForID (id) != nullptr || findPluginForID (id) != nullptr)
        return true;
    // An id from another document may lie ahead of our counter; it would be handed out again later.
    auto next = std::max<uint64_t> (1, EditItemID::fromVar (state.getProperty (IDs::nextItemID, 1)).getRawID());
    // With the counter at 20, id 25 is reported as in use although nothing has it yet.
    return id.getRawID() >= next;
}

VolumeAndPanPlugin* Edit::getMasterVolumePlugin() const
{
    auto& plugins = masterPluginList->getPlugins();
    // Searches from the end, so the last master fader in the list wins.
    for (int i = plugins.size(); --i >= 0;)
        if (auto* volume = dynamic_cast<VolumeAndPanPlugin*> (plugins.getObjectPointerUnchecked (i)))
            if (volume->isMasterVolumeFader())
                return volume;
    return nullptr;
}

double Edit::getLength() const
{
    // The latest clip end, not a sum of lengths; an edit without clips gives 0.
    double length = 0.0;
    for (auto* track : getTracksOfType<AudioTrack> (*this, true))
        for (auto* clip : track->getClips())
            length = std::max (length, clip->getPosition().getEnd());
    return length;
}

juce::Array<Track*> Edit::getAllTracks() const
{
    juce::Array<Track*> result;
    topLevelTracks->addTracksRecursively (result);
    return result;
}

juce::Array<Track*> Edit::getTopLevelTracks() const
{
    juce::Array<Track*> result;
    for (auto* track : topLevelTracks->getTracks())
        result.add (track);
    return result;
}

Track* Edit::findTrackForID (EditItemID id) const
{
    // The index lists an object for as long as it lives, even after its state was removed from the
    // edit, so isInEdit() has to filter those out. The clip and plug-in lookups below follow the
    // same rule.
    auto found = itemIndex->tracks.find (id);
    return found != itemIndex->tracks.end() && found->second->isInEdit() ? found->second : nullptr;
}

Clip* Edit::findClipForID (EditItemID id) const
{
    auto found = itemIndex->clips.find (id);
    return found != itemIndex->clips.end() && found->second->isInEdit() ? found->second : nullptr;
}

Plugin* Edit::findPluginForID (EditItemID id) const
{
    auto found = itemIndex->plugins.find (id);
    return found != itemIndex->plugins.end() && found->second->isInEdit() ? found->second : nullptr;
}

juce::Array<Plugin*> Edit::getAllPlugins() const
{
    juce::Array<Plugin*> result;
    for (auto* track : getAllTracks())
        for (auto* plugin : track->getPluginList().getPlugins())
            result.add (plugin);
    for (auto* plugin : masterPluginList->getPlugins())
        result.add (plugin);
    return result;
}

juce::File Edit::resolveSourceReference (const juce::String& reference) const
{
    return SourceFileReference::resolve (editFileRetriever ? editFileRetriever() : juce::File(), reference);
}

juce::String Edit::createSourceReference (const juce::File& file) const
{
    return SourceFileReference::create (editFileRetriever ? editFileRetriever() : juce::File(), file);
}

void Edit::flushState()
{
    for (auto* plugin : getAllPlugins())
        plugin->flushPluginStateToValueTree();
}

//==============================================================================
juce::ValueTree Edit::findTrackInsertParent (TrackInsertPoint point) const
{
    // A parent that is missing, detached or not a folder falls back to the top level.
    if (point.parent != nullptr && point.parent->isFolderTrack() && point.parent->isInEdit())
        return point.parent->state;
    return state;
}

int Edit::findTrackInsertIndex (const juce::ValueTree& parent, TrackInsertPoint point) const
{
    // The preceding track counts only if it sits directly in the chosen parent; otherwise the new
    // track goes ahead of the first one there.
    if (point.preceding != nullptr && point.preceding->state.getParent() == parent)
        return parent.indexOf (point.preceding->state) + 1;

    // Indices count all children, not just tracks: after two other sections the first track is at
    // index 2. With no tracks at all the result is -1, which addChild takes as "append".
    for (int i = 0; i < parent.getNumChildren(); ++i)
        if (Track::isTrackElement (parent.getChild (i)))
            return i;
    return -1;
}

juce::String Edit::makeNewTrackName (bool folder) const
{
    // Counts tracks of the same kind at every depth, so five audio tracks and two folders lead to
    // "Track 6" and "Folder 3".
    int count = 0;
    for (auto* track : getAllTracks())
        if (track->isFolderTrack() == folder)
            ++count;
    return (folder ? "Folder " : "Track ") + juce::String (count + 1);
}

namespace
{
juce::ValueTree makeTrackState (Edit& edit, const juce::Identifier& type, const juce::String& name)
{
    // The state is completed before it joins the edit, so these steps need no undo and the
    // caller's single addChild undoes the whole track.
    juce::ValueTree track (type);
    track.setProperty (IDs::id, edit.createNewItemID().toVar(), nullptr);
    track.setProperty (IDs::name, name, nullptr);

    juce::ValueTree plugins (IDs::PLUGINS);
    // A type that the cache can't create is left out, and the track is still made.
    for (auto& pluginType : { VolumeAndPanPlugin::xmlTypeName, juce::String ("level") })
        if (auto plugin = edit.getPluginCache().createNewPlugin (pluginType))
            plugins.appendChild (plugin->state, nullptr);
    track.appendChild (plugins, nullptr);
    return track;
}
} // namespace

AudioTrack::Ptr Edit::insertNewAudioTrack (TrackInsertPoint point)
{
    // Folders count towards the limit too.
    if (getAllTracks().size() >= engine.getEngineBehaviour().getMaxNumTracks())
        return {};

    auto parent = findTrackInsertParent (point);
    auto track = makeTrackState (*this, IDs::AUDIOTRACK, makeNewTrackName (false));
    auto id = EditItemID::fromProperty (track, IDs::id);
    parent.addChild (track, findTrackInsertIndex (parent, point), &undoManager);
    // Relies on the insertion having created and registered the track object; the id was read
    // beforehand to find it.
    return dynamic_cast<AudioTrack*> (findTrackForID (id));
}

FolderTrack::Ptr Edit::insertNewFolderTrack (TrackInsertPoint point)
{
    if (getAllTracks().size() >= engine.getEngineBehaviour().getMaxNumTracks())
        return {};

    auto parent = findTrackInsertParent (point);
    auto track = makeTrackState (*this, IDs::FOLDERTRACK, makeNewTrackName (true));
    auto id = EditItemID::fromProperty (track, IDs::id);
    parent.addChild (track, findTrackInsertIndex (parent, point), &undoManager);
    return dynamic_cast<FolderTrack*> (findTrackForID (id));
}

bool Edit::moveTrack (Track& track, TrackInsertPoint point)
{
    if (! track.isInEdit() || point.preceding == &track)
        return false;

    auto newParent = findTrackInsertParent (point);
    // A folder can't go into itself or anything below it, as that would cut the whole branch off
    // from the edit.
    if (newParent == track.state || newParent.isAChildOf (track.state))
        return false;

    // Removing the state may release the list's reference, and the track is still used afterwards.
    Track::Ptr keepAlive (&track);
    auto oldParent = track.state.getParent();

    if (oldParent == newParent)
    {
        int from = oldParent.indexOf (track.state);
        int to = findTrackInsertIndex (newParent, point);
        if (to < 0)
            to = newParent.getNumChildren();
        // The target was worked out with the track still in place, but moveChild counts positions
        // after taking it out. With A, B and C at 4, 5 and 6, moving A after B gives 6, less one
        // is 5, and the order becomes B, A, C.
        if (to > from)
            --to;
        // A track that is already in place still counts as a success, but adds nothing to the undo
        // history.
        if (to != from)
            oldParent.moveChild (from, to, &undoManager);
        return true;
    }

    oldParent.removeChild (track.state, &undoManager);
    newParent.addChild (track.state, findTrackInsertIndex (newParent, point), &undoManager);
    return true;
}

namespace
{
int indexOfFirstTrackChild (const juce::ValueTree& parent)
{
    for (int i = 0; i < parent.getNumChildren(); ++i)
        if (Track::isTrackElement (parent.getChild (i)))
            return i;
    // Returns the end position instead of -1 when there are no tracks, so the result can be used
    // directly as an index.
    return parent.getNumChildren();
}
} // namespace

// Takes the exact parent and a neighbour instead of an insert point, and returns false when the
// track is already there. The caller must make sure that the parent is not the track itself or
// inside it, and that a given reference is a direct child of the parent.
bool Edit::moveTrackState (Track& track, juce::ValueTree parent, const Track* reference, bool before)
{
    auto oldParent = track.state.getParent();
    const bool sameParent = parent == oldParent;
    const auto currentIndex = oldParent.indexOf (track.state);
    int newIndex = 0;

    if (reference != nullptr)
    {
        // With A, B and C at 4, 5 and 6, placing A before C starts at 6 and drops to 5 once A's
        // own removal is counted. Placing C before A stays at 4.
        newIndex = parent.indexOf (reference->state) + (before ? 0 : 1);
        if (sameParent && currentIndex < newIndex)
            --newIndex;   // the track's own removal shifts what follows it
    }
    else
    {
        const auto firstTrackIndex = indexOfFirstTrackChild (parent);
        // The last position after the move: among seven children it is 6 for a track already
        // there, and 7 for one coming from another parent.
        const auto lastIndex = parent.getNumChildren() - (sameParent ? 1 : 0);
        newIndex = before ? juce::jmin (firstTrackIndex, lastIndex) : lastIndex;
    }

    if (sameParent && newIndex == currentIndex)
        return false;

    Track::Ptr keepAlive (&track);
    if (sameParent)
    {
        oldParent.moveChild (currentIndex, newIndex, &undoManager);
        return true;
    }

    oldParent.removeChild (track.state, &undoManager);
    parent.addChild (track.state, newIndex, &undoManager);
    return true;
}

void Edit::deleteTrack (Track* track)
{
    if (track == nullptr || ! track->isInEdit())
        return;

    Track::Ptr keepAlive (track);
    // Removing a folder takes its whole subtree along, so references to every track inside it have
    // to be cleared as well.
    std::set<EditItemID> removedIDs { track->itemID };
    if (auto* folder = dynamic_cast<FolderTrack*> (track))
    {
        juce::Array<Track*> descendants;
        folder->addTracksRecursively (descendants);
        for (auto* t : descendants)
            removedIDs.insert (t->itemID);
    }

    // References are cleared before the state is removed, while the tracks can still be found by
    // id.
    for (auto& id : removedIDs)
        inputDeviceState->removeTargetFromAllDevices (id, &undoManager);

    // Only surviving tracks that play into a removed one are rerouted. The outputs of removed
    // tracks stay as they are, so undoing the deletion brings them back unchanged.
    for (auto* audioTrack : getTracksOfType<AudioTrack> (*this, true))
        if (removedIDs.count (audioTrack->itemID) == 0)
            if (auto* destination = audioTrack->getOutput().getOutputTrack(); destination != nullptr
                                                                              && removedIDs.count (destination->itemID) > 0)
                audioTrack->getOutput().setOutputToDefault();

    // Must come before the removal, since getAllPlugins() no longer reaches these plug-ins
    // afterwards. It writes their current state into the tree that undo would restore. isAChildOf
    // looks at all ancestors, so plug-ins on tracks inside a folder are included.
    for (auto* plugin : getAllPlugins())
        if (plugin->state.isAChildOf (track->state))
            plugin->flushPluginStateToValueTree();

    track->state.getParent().removeChild (track->state, &undoManager);
}

//==============================================================================
namespace
{
// The tracks that `track` feeds directly: its destination, the returns of its sends' buses, and
// tracks whose plug-ins read it.
juce::Array<const Track*> getFedTracks (const Edit& edit, const Track& track)
{
    juce::Array<const Track*> fed;

    if (auto* audioTrack = dynamic_cast<const AudioTrack*> (&track))
    {
        if (auto* destination = audioTrack->getOutput().getDestinationTrack())
            fed.add (destination);
    }
    else if (auto* parent = track.getParentFolderTrack())
    {
        // Tracks other than audio tracks feed the folder that holds them; an audio track goes by
        // its output setting instead.
        fed.add (parent);
    }

    // A send reaches every track with a return on the same bus number, so one send can feed
    // several tracks.
    for (auto* plugin : track.getPluginList().getPlugins())
        if (auto* send = dynamic_cast<AuxSendPlugin*> (plugin))
            for (auto* other : edit.getAllTracks())
                for (auto* otherPlugin : other->getPluginList().getPlugins())
                    if (auto* ret = dynamic_cast<AuxReturnPlugin*> (otherPlugin); ret != nullptr
                                                                                 && ret->getBusNumber() == send->getBusNumber())
                        fed.addIfNotAlreadyThere (other);

    // This link is stored at the receiving end, so all plug-ins in the tracks must be searched for
    // ones that name this track as an input.
    for (auto* other : edit.getAllTracks())
        for (auto* plugin : other->getPluginList().getPlugins())
            if (plugin->getInputTrackDependencies().contains (track.itemID))
                fed.addIfNotAlreadyThere (other);

    return fed;
}

// Depth-first search along the routing, true as soon as `to` is reached. A track counts as feeding
// itself.
bool feeds (const Edit& edit, const Track& from, const Track& to, std::set<const Track*>& visited)
{
    if (&from == &to)
        return true;
    // A track seen before has been explored or is being explored now, so it is skipped. This also
    // ends the search when the routing already contains a cycle.
    if (! visited.insert (&from).second)
        return false;
    for (auto* next : getFedTracks (edit, from))
        if (feeds (edit, *next, to, visited))
            return true;
    return false;
}
} // namespace

bool Edit::wouldCreateFeedbackLoop (const Track& source, const Track& destination) const
{
    std::set<const Track*> visited;
    // Asked in reverse: a new link from source to destination closes a loop exactly when
    // destination already leads to source. If A plays into B, linking B to A is reported because A
    // reaches B; linking a track to itself is reported at once.
    return feeds (*this, destination, source, visited);
}
} // namespace audio_engine
