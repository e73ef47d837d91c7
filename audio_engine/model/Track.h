#pragma once

#include "../core/EditItemID.h"
#include "../core/TimeRange.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace audio_engine
{
class Edit;
struct EditItemIndex;
class PluginList;
class Clip;
class MidiClip;
class FolderTrack;
class AudioTrack;
class Track;

// Where a new or moved track goes: after `preceding` inside `parent` (a folder, or null for the top
// level); no preceding track (or one that is not in parent) = first.
struct TrackInsertPoint
{
    Track* parent = nullptr;
    Track* preceding = nullptr;
};

class Track : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Track>;

    static constexpr int maxNameLength = 64;

    Track (Edit&, const juce::ValueTree&);
    ~Track() override;

    Edit& edit;
    juce::ValueTree state;
    const EditItemID itemID;

    juce::String getName() const;
    void setName (const juce::String&);

    bool isMuted (bool includeIndirect) const;
    void setMute (bool);
    bool isSolo (bool includeIndirect) const;
    void setSolo (bool);

    PluginList& getPluginList() const { return *pluginList; }
    FolderTrack* getParentFolderTrack() const;
    int getIndexInParent() const;

    virtual bool isFolderTrack() const { return false; }
    virtual bool isAudioTrack() const { return false; }
    bool isInEdit() const;

    // True when `possibleAncestor` is this track's folder or one of its folder's folders.
    bool isDescendantOf (const Track& possibleAncestor) const;

    static bool isTrackElement (const juce::ValueTree&);

protected:
    std::unique_ptr<PluginList> pluginList;

private:
    std::shared_ptr<EditItemIndex> index;
    bool hasSoloedDescendant() const;
};

// The track output of an audio track: the default destination (parent folder, else the master) or
// another audio track.
class TrackOutput
{
public:
    explicit TrackOutput (AudioTrack& owner) : owner (owner) {}

    void setOutputToDefault();
    void setOutputToTrack (AudioTrack*);   // null = default; the owner itself is refused
    Track* getDestinationTrack() const;     // the routed track, else the parent folder, else null (master)
    AudioTrack* getOutputTrack() const;     // the routed track, null for the default destination
    bool outputsToDestTrack (const AudioTrack&) const;
    bool usesDefaultOutput() const { return getOutputTrack() == nullptr; }

private:
    AudioTrack& owner;
};

// Views of the track elements directly under one element (the edit or a folder), in document order.
class TrackList : private juce::ValueTree::Listener
{
public:
    TrackList (Edit&, const juce::ValueTree& parent);
    ~TrackList() override;

    const juce::ReferenceCountedArray<Track>& getTracks() const { return tracks; }
    void addTracksRecursively (juce::Array<Track*>&) const;

private:
    Edit& edit;
    juce::ValueTree parent;
    juce::ReferenceCountedArray<Track> tracks;

    void sync();
    Track::Ptr viewFor (const juce::ValueTree&);

    void valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree&) override { if (p == parent) sync(); }
    void valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree&, int) override { if (p == parent) sync(); }
    void valueTreeChildOrderChanged (juce::ValueTree& p, int, int) override { if (p == parent) sync(); }
};

class AudioTrack : public Track, private juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioTrack>;

    AudioTrack (Edit&, const juce::ValueTree&);
    ~AudioTrack() override;

    bool isAudioTrack() const override { return true; }

    const juce::ReferenceCountedArray<Clip>& getClips() const { return clips; }
    juce::ReferenceCountedObjectPtr<MidiClip> insertMIDIClip (const juce::String& name, TimeRange);
    TrackOutput& getOutput() { return output; }
    const TrackOutput& getOutput() const { return output; }

    static bool isClipElement (const juce::ValueTree&);

private:
    juce::ReferenceCountedArray<Clip> clips;
    TrackOutput output { *this };

    void syncClips();
    void valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree&) override { if (p == state) syncClips(); }
    void valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree&, int) override { if (p == state) syncClips(); }
    void valueTreeChildOrderChanged (juce::ValueTree& p, int, int) override { if (p == state) syncClips(); }
};

// A folder is always a submix: its chain processes the sum of its children.
class FolderTrack : public Track
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FolderTrack>;

    FolderTrack (Edit&, const juce::ValueTree&);
    ~FolderTrack() override;

    bool isFolderTrack() const override { return true; }
    juce::Array<Track*> getChildTracks() const;
    void addTracksRecursively (juce::Array<Track*>& result) const { children->addTracksRecursively (result); }

private:
    std::unique_ptr<TrackList> children;
};
} // namespace audio_engine
