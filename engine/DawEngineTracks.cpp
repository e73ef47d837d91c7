// Tracks, submix groups, aux returns and output routing.
#include "engine/DawEngine.h"

#include "base/ActivityLog.h"
#include "engine/TrackNaming.h"
#include "mixer/DoublePrecisionMixBusPlugin.h"

using namespace audio_engine;

namespace
{
const juce::uint32 submixPalette[] = { 0xff10b981, 0xff8b5cf6, 0xfff59e0b, 0xffec4899, 0xff3b82f6, 0xff14b8a6,
                                       0xfff97316, 0xffa855f7, 0xff84cc16, 0xffef4444, 0xff06b6d4, 0xffeab308,
                                       0xff6366f1, 0xffd946ef, 0xff22c55e, 0xff0ea5e9 };
const juce::Colour fallbackSubmixColour { 0xff22d3ee };

} // namespace

//==============================================================================
juce::String DawEngine::getDefaultTrackBaseName (int kind)
{
    return kind == midi ? "MIDI" : kind == aux ? "AUX" : "Audio";
}

static_assert (tolvan::track_naming::maxNameLength == audio_engine::Track::maxNameLength);

juce::String DawEngine::makeUniqueTrackName (const juce::String& base, int kind) const
{
    juce::StringArray names;
    if (edit != nullptr)
        for (auto* track : edit->getAllTracks())
            names.add (track->getName());

    return tolvan::track_naming::makeUnique (base, getDefaultTrackBaseName (kind), names);
}

AudioTrack* DawEngine::addTrack (const juce::String& name, Track* parentGroup, int kind)
{
    if (edit == nullptr)
        return nullptr;

    const auto uniqueName = makeUniqueTrackName (name, kind);
    auto track = edit->insertNewAudioTrack ({ parentGroup, nullptr });
    if (track == nullptr)
        return nullptr;

    track->setName (uniqueName);
    getTrackInfo (track->itemID).kind = kind;
    ensureTrackChain (*track);

    tolvan::activity::info ("Tracks", "Added track: " + uniqueName);
    return track.get();
}

int DawEngine::getNextAuxBusNumber() const
{
    int highest = -1;
    for (const auto& bus : getAuxBuses())
        highest = juce::jmax (highest, bus.busNumber);
    return highest + 1;
}

AudioTrack* DawEngine::addAuxReturn (const juce::String& name, int busNumber)
{
    if (edit == nullptr)
        return nullptr;

    if (busNumber < 0)
        busNumber = getNextAuxBusNumber();

    const auto uniqueName = makeUniqueTrackName (name, aux);
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    if (track == nullptr)
        return nullptr;

    track->setName (uniqueName);
    getTrackInfo (track->itemID).kind = aux;

    auto& list = track->getPluginList();
    if (auto mixBus = createPlugin (DoublePrecisionMixBusPlugin::xmlTypeName))
        list.insertPlugin (mixBus, 0);
    if (auto auxReturn = createPlugin (AuxReturnPlugin::xmlTypeName))
    {
        dynamic_cast<AuxReturnPlugin&> (*auxReturn).setBusNumber (busNumber);
        list.insertPlugin (auxReturn, 0);
    }

    for (auto* other : getAllAudioTracks())
        if (other != track.get() && ! isAuxTrack (other))
            getOrCreateAuxSend (other, busNumber);
    for (auto* group : getSubmixGroups())
        getOrCreateAuxSend (group, busNumber);

    tolvan::activity::info ("Tracks", "Added empty Aux Return bus #" + juce::String (busNumber) + ": " + uniqueName);
    return track.get();
}

FolderTrack* DawEngine::addSubmixGroup (const juce::String& name, Track* parentGroup)
{
    if (edit == nullptr)
        return nullptr;

    auto group = edit->insertNewFolderTrack ({ parentGroup, nullptr });
    if (group == nullptr)
        return nullptr;

    auto groupName = tolvan::track_naming::bounded (name);
    if (groupName.isEmpty() || groupName == "Submix Group")
        groupName = "Submix Group " + juce::String (nextSubmixGroupNumber++);
    group->setName (groupName);

    auto& list = group->getPluginList();
    if (auto mixBus = createPlugin (DoublePrecisionMixBusPlugin::xmlTypeName))
        list.insertPlugin (mixBus, 0);
    if (auto trim = createPlugin (VolumeAndPanPlugin::xmlTypeName))
        list.insertPlugin (trim, 0);
    if (getFaderPlugin (group.get()) == nullptr)
        if (auto fader = createPlugin (VolumeAndPanPlugin::xmlTypeName))
            list.insertPlugin (fader, -1);
    getOrCreateLevelMeter (group.get());

    for (const auto& bus : getAuxBuses())
        getOrCreateAuxSend (group.get(), bus.busNumber);

    submixColours[group->itemID] = pickSubmixColour();

    tolvan::activity::info ("Tracks", "Added Submix Group: " + groupName);
    return group.get();
}

juce::Colour DawEngine::pickSubmixColour() const
{
    auto isUsed = [this] (juce::Colour colour)
    {
        for (const auto& [id, used] : submixColours)
            if (used == colour)
                return true;
        return false;
    };

    juce::Array<juce::Colour> free;
    for (auto argb : submixPalette)
        if (! isUsed (juce::Colour (argb)))
            free.add (juce::Colour (argb));

    auto& random = juce::Random::getSystemRandom();
    if (! free.isEmpty())
        return free[random.nextInt (free.size())];

    for (int attempt = 0; attempt < 32; ++attempt)
    {
        const auto colour = juce::Colour::fromHSV (random.nextFloat() * 0.9999999f, 0.72f, 0.9f, 1.0f);
        if (! isUsed (colour))
            return colour;
    }
    return fallbackSubmixColour;
}

FolderTrack* DawEngine::groupTracksIntoSubmix (const juce::String& name, const juce::Array<Track*>& tracks)
{
    if (edit == nullptr)
        return nullptr;

    juce::Array<Track*> kept;
    for (auto* track : tracks)
        if (track != nullptr && ! isAuxTrack (track))
            kept.add (track);

    if (! tracks.isEmpty() && kept.isEmpty())
    {
        tolvan::activity::warn ("Tracks",
                                "Use right-click 'Add aux to submix...' to add an Aux Return to an existing Submix Group.");
        return nullptr;
    }

    if (tracks.isEmpty())
        return addSubmixGroup (name, nullptr);

    auto* group = addSubmixGroup (name, kept.getFirst()->getParentFolderTrack());
    if (group == nullptr)
        return nullptr;

    for (auto* track : kept)
        routeTrackOutput (*track, group);

    tolvan::activity::info ("Tracks", "Grouped " + juce::String (kept.size()) + " tracks into Submix Group: " + group->getName());
    return group;
}

//==============================================================================
void DawEngine::resetOutputToDefault (Track& track)
{
    if (auto* audioTrack = dynamic_cast<AudioTrack*> (&track))
        audioTrack->getOutput().setOutputToDefault();
}

bool DawEngine::moveTrack (Track& track, Track* target, bool insertBefore, bool intoGroup)
{
    if (edit == nullptr || &track == target || ! (track.isAudioTrack() || track.isFolderTrack()))
        return false;

    if (isAuxTrack (&track))
    {
        if (target == nullptr || ! isAuxTrack (target) || target->state.getParent() != track.state.getParent())
            return false;

        return edit->moveTrackState (track, track.state.getParent(), target, insertBefore);
    }

    if (target != nullptr && isAuxTrack (target))
        return false;

    // Where the track goes (a folder's state or the edit's) and which track it is placed beside.
    juce::ValueTree destination = edit->state;
    Track* reference = nullptr;
    FolderTrack* destinationGroup = nullptr;

    if (track.isFolderTrack())
    {
        if (target != nullptr)
        {
            reference = target;
            while (reference->getParentFolderTrack() != nullptr)
                reference = reference->getParentFolderTrack();
            if (reference == &track)
                return false;
        }
    }
    else if (target != nullptr && ! target->isFolderTrack())
    {
        destinationGroup = target->getParentFolderTrack();
        reference = target;
    }
    else if (target != nullptr && intoGroup)
    {
        destinationGroup = dynamic_cast<FolderTrack*> (target);
    }
    else if (target != nullptr)
    {
        destinationGroup = target->getParentFolderTrack();
        reference = target;
    }

    if (destinationGroup != nullptr)
        destination = destinationGroup->state;

    if (destination == track.state || destination.isAChildOf (track.state))
        return false;

    const bool sameParent = destination == track.state.getParent();
    const bool before = reference != nullptr ? insertBefore : insertBefore || intoGroup;
    if (! edit->moveTrackState (track, destination, reference, before))
        return false;

    if (! sameParent && track.isAudioTrack())
        resetOutputToDefault (track);

    auto message = "Reordered '" + track.getName() + "'";
    if (destinationGroup != nullptr)
        message << " into Submix '" << destinationGroup->getName() << "'";
    tolvan::activity::info ("Tracks", message);
    return true;
}

//==============================================================================
void DawEngine::forgetTrack (EditItemID id)
{
    trackInfo.erase (id);
    insertsBypassed.erase (id);
    bypassDisabledPlugins.erase (id);
}

// Tracks that took their MIDI from `source` take it from nowhere now.
void DawEngine::clearMidiRoutesFrom (EditItemID source)
{
    for (auto& [id, info] : trackInfo)
    {
        if (info.midiSourceTrackId != source)
            continue;

        info.midiSourceTrackId = {};
        if (auto* receiver = edit->findTrackForID (id))
            if (auto* mixBus = findMixBusPlugin (receiver->getPluginList()))
                setMidiRouteSource (*mixBus, {});
    }
}

bool DawEngine::deleteTrack (AudioTrack& track)
{
    if (edit == nullptr)
        return false;

    if (getAllAudioTracks().size() < 2)
    {
        tolvan::activity::warn ("Tracks", "Cannot delete the last remaining track.");
        return false;
    }

    const auto name = track.getName();
    const auto id = track.itemID;
    forgetTrack (id);
    clearMidiRoutesFrom (id);
    edit->deleteTrack (&track);

    tolvan::activity::info ("Tracks", "Deleted track: " + name);
    return true;
}

bool DawEngine::deleteSubmixGroup (FolderTrack& group)
{
    if (edit == nullptr)
        return false;

    for (auto* child : group.getChildTracks())
        if (child->isAudioTrack())
            edit->moveTrack (*child, { nullptr, nullptr });

    const auto name = group.getName();
    submixColours.erase (group.itemID);
    insertsBypassed.erase (group.itemID);
    bypassDisabledPlugins.erase (group.itemID);
    edit->deleteTrack (&group);

    tolvan::activity::info ("Tracks", "Deleted Submix Group: " + name);
    return true;
}

//==============================================================================
// A copy of the track's clip states whose media references are absolute, so they resolve wherever
// they are pasted.
juce::ValueTree DawEngine::copyOfClipsWithAbsoluteSources (const Track& track) const
{
    edit->flushState();
    auto copy = track.state.createCopy();

    for (auto clip : copy)
        if (clip.hasType (IDs::AUDIOCLIP) && clip.hasProperty (IDs::source))
        {
            const auto resolved = edit->resolveSourceReference (clip[IDs::source].toString());
            if (resolved != juce::File())
                clip.setProperty (IDs::source, resolved.getFullPathName(), nullptr);
        }

    return copy;
}

void DawEngine::pasteClips (const juce::ValueTree& trackState, AudioTrack& target)
{
    for (const auto& clip : trackState)
    {
        if (! AudioTrack::isClipElement (clip))
            continue;

        auto copy = clip.createCopy();
        if (copy.hasType (IDs::AUDIOCLIP) && juce::File::isAbsolutePath (copy[IDs::source].toString()))
            copy.setProperty (IDs::source, edit->createSourceReference (juce::File (copy[IDs::source].toString())), nullptr);

        EditItemID::remapIDs (copy, *edit);
        insertClipCopy (target, copy);
    }
}

AudioTrack* DawEngine::duplicateTrack (AudioTrack& source)
{
    if (edit == nullptr)
        return nullptr;

    auto copy = edit->insertNewAudioTrack ({ source.getParentFolderTrack(), &source });
    if (copy == nullptr)
        return nullptr;

    copy->setName (source.getName() + " (Copy)");

    const auto sourceInfo = findTrackInfo (&source);
    auto& info = getTrackInfo (copy->itemID);
    if (sourceInfo != nullptr)
    {
        info.kind = sourceInfo->kind;
        info.loraPath = sourceInfo->loraPath;
        info.loraScale = sourceInfo->loraScale;
    }
    ensureTrackChain (*copy);
    pasteClips (copyOfClipsWithAbsoluteSources (source), *copy);

    tolvan::activity::info ("Tracks", "Duplicated track: " + source.getName());
    return copy.get();
}

bool DawEngine::copyChannel (Track& track)
{
    if (edit == nullptr)
        return false;

    channelClipboard = copyOfClipsWithAbsoluteSources (track);
    const auto& info = getTrackInfo (track.itemID);
    channelClipboardKind = info.kind;
    channelClipboardName = track.getName();
    channelClipboardLoraPath = info.loraPath;
    channelClipboardLoraScale = info.loraScale;

    tolvan::activity::info ("Tracks", "Copied channel '" + channelClipboardName + "'");
    return true;
}

AudioTrack* DawEngine::pasteChannel (Track* target)
{
    if (edit == nullptr || ! channelClipboard.isValid())
        return nullptr;

    if (channelClipboardKind == aux)
    {
        auto* bus = addAuxReturn (channelClipboardName + " (Paste)", -1);
        if (bus != nullptr)
            tolvan::activity::info ("Tracks", "Pasted Aux channel '" + bus->getName() + "'");
        return bus;
    }

    TrackInsertPoint where;
    if (target != nullptr && target->isFolderTrack())
        where = { target, nullptr };
    else if (target != nullptr && ! isAuxTrack (target))
        where = { target->getParentFolderTrack(), target };

    auto track = edit->insertNewAudioTrack (where);
    if (track == nullptr)
        return nullptr;

    track->setName (channelClipboardName.isEmpty() ? juce::String ("Pasted Track") : channelClipboardName + " (Copy)");
    auto& info = getTrackInfo (track->itemID);
    info.kind = channelClipboardKind;
    info.loraPath = channelClipboardLoraPath;
    info.loraScale = channelClipboardLoraScale;
    ensureTrackChain (*track);
    pasteClips (channelClipboard, *track);

    tolvan::activity::info ("Tracks", "Pasted channel '" + track->getName() + "'");
    return track.get();
}

//==============================================================================
bool DawEngine::routeTrackOutput (Track& track, Track* destination)
{
    if (edit == nullptr)
        return false;

    if (destination == &track)
    {
        tolvan::activity::warn ("Routing", "Blocked feedback loop: cannot route track to itself.");
        return false;
    }

    if (auto* group = dynamic_cast<FolderTrack*> (destination))
    {
        if (auto* auxTrack = dynamic_cast<AudioTrack*> (&track); auxTrack != nullptr && isAuxTrack (auxTrack))
            return routeAuxToSubmix (*auxTrack, group);

        // A group cannot sum a track that contains it.
        if (group->isDescendantOf (track))
        {
            tolvan::activity::warn ("Routing", "Blocked feedback loop: cannot route '" + track.getName()
                                                   + "' into its own child '" + group->getName() + "'.");
            return false;
        }

        if (track.getParentFolderTrack() != group)
            edit->moveTrack (track, { group, nullptr });
        resetOutputToDefault (track);
        tolvan::activity::info ("Routing", track.getName() + " -> " + group->getName());
        return true;
    }

    if (auto* destinationTrack = dynamic_cast<AudioTrack*> (destination))
    {
        auto* source = dynamic_cast<AudioTrack*> (&track);
        if (source == nullptr)
            return false;

        if (edit->wouldCreateFeedbackLoop (track, *destinationTrack))
        {
            tolvan::activity::warn ("Routing", "Blocked feedback loop: '" + destinationTrack->getName() + "' already feeds '"
                                                   + track.getName() + "'.");
            return false;
        }

        if (track.getParentFolderTrack() != nullptr)
            edit->moveTrack (track, { nullptr, nullptr });
        source->getOutput().setOutputToTrack (destinationTrack);
        tolvan::activity::info ("Routing", track.getName() + " -> " + destinationTrack->getName());
        return true;
    }

    if (destination != nullptr)
        return false;

    if (track.getParentFolderTrack() != nullptr)
        edit->moveTrack (track, { nullptr, nullptr });
    resetOutputToDefault (track);
    tolvan::activity::info ("Routing", track.getName() + " -> Master Bus");
    return true;
}

bool DawEngine::routeAuxToSubmix (AudioTrack& auxTrack, FolderTrack* group)
{
    if (edit == nullptr)
        return false;

    if (! isAuxTrack (&auxTrack))
        return routeTrackOutput (auxTrack, group);

    if (group != nullptr)
    {
        if (auxTrack.getParentFolderTrack() != group)
            edit->moveTrack (auxTrack, { group, nullptr });
        auxTrack.getOutput().setOutputToDefault();
        tolvan::activity::info ("Routing", "Aux '" + auxTrack.getName() + "' -> Submix Group '" + group->getName() + "'");
        return true;
    }

    if (auxTrack.getParentFolderTrack() != nullptr)
        edit->moveTrack (auxTrack, { nullptr, nullptr });
    auxTrack.getOutput().setOutputToDefault();
    tolvan::activity::info ("Routing", auxTrack.getName() + " -> Master Bus");
    return true;
}

juce::String DawEngine::getOutputDestinationName (const Track& track) const
{
    if (auto* audioTrack = dynamic_cast<const AudioTrack*> (&track))
        if (auto* routed = audioTrack->getOutput().getOutputTrack())
            return routed->getName();

    if (auto* parent = track.getParentFolderTrack())
        return parent->getName();

    return "Master";
}

//==============================================================================
std::vector<DawEngine::AuxBusInfo> DawEngine::getAuxBuses() const
{
    std::vector<AuxBusInfo> buses;
    for (auto* track : getAllAudioTracks())
        for (auto* plugin : track->getPluginList().getPlugins())
            if (auto* auxReturn = dynamic_cast<AuxReturnPlugin*> (plugin))
            {
                buses.push_back ({ auxReturn->getBusNumber(), track->getName(), track });
                break;
            }
    return buses;
}

juce::Array<AudioTrack*> DawEngine::getAuxTracks() const
{
    juce::Array<AudioTrack*> result;
    for (auto* track : getAllAudioTracks())
        if (isAuxTrack (track))
            result.add (track);
    return result;
}

juce::Array<DawEngine::Track*> DawEngine::getMainMixerTracks() const
{
    juce::Array<Track*> result;
    if (edit == nullptr)
        return result;

    for (auto* track : edit->getTopLevelTracks())
    {
        if (auto* group = dynamic_cast<FolderTrack*> (track))
        {
            result.add (group);
            for (auto* child : group->getChildTracks())
                if (child->isAudioTrack() && ! isAuxTrack (child))
                    result.add (child);
        }
        else if (track->isAudioTrack() && ! isAuxTrack (track))
        {
            result.add (track);
        }
    }
    return result;
}

juce::Array<FolderTrack*> DawEngine::getSubmixGroups() const
{
    return edit != nullptr ? getTracksOfType<FolderTrack> (*edit, true) : juce::Array<FolderTrack*>();
}

juce::Colour DawEngine::getSubmixColour (const Track* track) const
{
    if (track == nullptr)
        return {};

    if (const auto found = submixColours.find (track->itemID); found != submixColours.end())
        return found->second;

    if (auto* parent = track->getParentFolderTrack())
        if (const auto found = submixColours.find (parent->itemID); found != submixColours.end())
            return found->second;

    return {};
}

FolderTrack* DawEngine::getSubmixOfAux (const Track* track) const
{
    return isAuxTrack (track) ? track->getParentFolderTrack() : nullptr;
}
