#pragma once

#include "../core/EditItemID.h"
#include "../core/Identifiers.h"
#include "../core/TimeRange.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <unordered_map>

namespace audio_engine
{
class Engine;
class Track;
class AudioTrack;
class FolderTrack;
class TrackList;
class Clip;
class Plugin;
class PluginList;
class PluginCache;
class VolumeAndPanPlugin;
class TempoSequence;
class TransportControl;
class InputDeviceState;
struct TrackInsertPoint;

// Views of an edit by id. Views register themselves when made and leave when destroyed, so an element
// re-added with the id of a live view (a move, an undo) gets that view back.
struct EditItemIndex
{
    std::unordered_map<EditItemID, Track*> tracks;
    std::unordered_map<EditItemID, Clip*> clips;
    std::unordered_map<EditItemID, Plugin*> plugins;

    template <typename Map, typename Object>
    static void add (Map& map, EditItemID id, Object* object) { if (id.isValid()) map[id] = object; }

    template <typename Map, typename Object>
    static void remove (Map& map, EditItemID id, Object* object)
    {
        auto found = map.find (id);
        if (found != map.end() && found->second == object)
            map.erase (found);
    }
};

// One edit: its state tree is the whole document; every object is a view of a part of it.
class Edit : private juce::ValueTree::Listener
{
public:
    enum class Role { forEditing, forRendering };

    // The state must already be a valid, repaired document (see EditFileIO).
    Edit (Engine&, juce::ValueTree state, Role, const juce::File& editFile);
    ~Edit() override;

    Engine& engine;
    juce::ValueTree state;
    const Role role;
    std::function<juce::File()> editFileRetriever;
    std::function<juce::File()> recordingFolderRetriever;

    juce::UndoManager& getUndoManager() { return undoManager; }
    TransportControl& getTransport() { return *transport; }
    TempoSequence& getTempoSequence() { return *tempoSequence; }
    PluginList& getMasterPluginList() { return *masterPluginList; }
    VolumeAndPanPlugin* getMasterVolumePlugin() const;
    PluginCache& getPluginCache() { return *pluginCache; }
    InputDeviceState& getInputDeviceState() { return *inputDeviceState; }

    double getLength() const;

    juce::Array<Track*> getAllTracks() const;
    juce::Array<Track*> getTopLevelTracks() const;

    juce::ReferenceCountedObjectPtr<AudioTrack> insertNewAudioTrack (TrackInsertPoint);
    juce::ReferenceCountedObjectPtr<FolderTrack> insertNewFolderTrack (TrackInsertPoint);
    bool moveTrack (Track&, TrackInsertPoint);
    // Moves a track's element among the children of `parent` (the edit's state or a folder's): beside
    // `reference` (before or after it) or, without one, in front of the parent's first track
    // (`before`) or after its last child. Undoable; false when the track would stay where it is.
    bool moveTrackState (Track&, juce::ValueTree parent, const Track* reference, bool before);
    void deleteTrack (Track*);

    Track* findTrackForID (EditItemID) const;
    Clip* findClipForID (EditItemID) const;
    Plugin* findPluginForID (EditItemID) const;
    juce::Array<Plugin*> getAllPlugins() const;

    juce::File resolveSourceReference (const juce::String& reference) const;
    juce::String createSourceReference (const juce::File&) const;

    // Every plug-in writes its live state into its tree.
    void flushState();

    // True when routing source's output or MIDI into destination would close a cycle.
    bool wouldCreateFeedbackLoop (const Track& source, const Track& destination) const;

    // Never hands out an id twice in a session, undo or not.
    EditItemID createNewItemID();

    // Set by any change of the document, cleared by a save or a load.
    bool hasChangedSinceSaved() const { return changedSinceSave; }
    void resetChangedStatus() { changedSinceSave = false; }

    const std::shared_ptr<EditItemIndex>& getItemIndex() const { return itemIndex; }

    // True when the id belongs to a view that is in this edit (or to any element of the document).
    bool isItemIDInUse (EditItemID) const;

    // Something the playback plan depends on changed outside the document (a plug-in's latency, the
    // tracks a plug-in reads): the listeners (the playback context) rebuild their plan. Message thread.
    struct PlaybackGraphListener
    {
        virtual ~PlaybackGraphListener() = default;
        virtual void playbackGraphChanged() = 0;
    };
    void addPlaybackGraphListener (PlaybackGraphListener* l) { graphListeners.add (l); }
    void removePlaybackGraphListener (PlaybackGraphListener* l) { graphListeners.remove (l); }
    void playbackGraphChanged() { graphListeners.call ([] (PlaybackGraphListener& l) { l.playbackGraphChanged(); }); }

private:
    std::shared_ptr<EditItemIndex> itemIndex = std::make_shared<EditItemIndex>();
    juce::UndoManager undoManager { 30000, 30 };
    std::unique_ptr<PluginCache> pluginCache;
    std::unique_ptr<TempoSequence> tempoSequence;
    std::unique_ptr<TransportControl> transport;
    std::unique_ptr<InputDeviceState> inputDeviceState;
    std::unique_ptr<PluginList> masterPluginList;
    std::unique_ptr<TrackList> topLevelTracks;
    bool changedSinceSave = false;
    juce::ListenerList<PlaybackGraphListener> graphListeners;

    juce::ValueTree findTrackInsertParent (TrackInsertPoint) const;
    int findTrackInsertIndex (const juce::ValueTree& parent, TrackInsertPoint) const;
    juce::String makeNewTrackName (bool folder) const;

    // The transport (playhead, loop range, looping) is saved with the document but is no edit of the
    // song: playing, moving or looping alone leaves nothing the user must be asked to save.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override
    {
        if (! tree.hasType (IDs::TRANSPORT))
            changedSinceSave = true;
    }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changedSinceSave = true; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changedSinceSave = true; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changedSinceSave = true; }

    JUCE_DECLARE_NON_COPYABLE (Edit)
};

// Tracks of one kind, depth first in document order (a folder before its children).
template <typename TrackType>
juce::Array<TrackType*> getTracksOfType (const Edit& edit, bool recursive)
{
    juce::Array<TrackType*> result;
    for (auto* track : recursive ? edit.getAllTracks() : edit.getTopLevelTracks())
        if (auto* typed = dynamic_cast<TrackType*> (track))
            result.add (typed);
    return result;
}
} // namespace audio_engine
