// The channel chain: trim, mix bus, instrument, inserts, fader, fader boost, level meter and sends.
#include "engine/DawEngine.h"

#include "mixer/DoublePrecisionMixBusPlugin.h"

using namespace audio_engine;

namespace
{
// setFaderDb clamps to the range from faderMinDb to faderMaxDb. A request at or below
// faderSilenceThresholdDb counts as silence instead, and getFaderDb then reports faderSilentDb, a
// value just under the range, so callers can tell silence from a quiet level.
constexpr float faderMinDb = -60.0f;
constexpr float faderMaxDb = 12.0f;
constexpr float faderSilentDb = -60.5f;
constexpr float faderSilenceThresholdDb = -60.05f;
// The volume plug-in carries the fader up to this level and the boost plug-in adds what lies above
// it. The boost therefore needs at most faderMaxDb - boostStartDb = 6 dB.
constexpr float boostStartDb = 6.0f;
constexpr float silentSendDb = -100.0f;

template <typename PluginType>
PluginType* firstOfType (const PluginList& list)
{
    for (auto* plugin : list.getPlugins())
        if (auto* typed = dynamic_cast<PluginType*> (plugin))
            return typed;
    return nullptr;
}

// A track's trim and fader are the same plug-in type and differ only by position: the first one is
// the trim, the last one the fader. Code that adds or moves a volume plug-in must keep that order.
template <typename PluginType>
PluginType* lastOfType (const PluginList& list)
{
    PluginType* last = nullptr;
    for (auto* plugin : list.getPlugins())
        if (auto* typed = dynamic_cast<PluginType*> (plugin))
            last = typed;
    return last;
}

// Finds the fader's place by the same "last one" rule as lastOfType, but returns its index, or -1
// when the list holds no volume plug-in.
int indexOfLastVolumePlugin (const PluginList& list)
{
    for (int i = list.size(); --i >= 0;)
        if (dynamic_cast<VolumeAndPanPlugin*> (list[i]) != nullptr)
            return i;
    return -1;
}

// The mix bus and the fader boost share one class, so the type alone is not enough here;
// isFaderBoost tells them apart.
DoublePrecisionMixBusPlugin* findBoost (const PluginList& list)
{
    for (auto* plugin : list.getPlugins())
        if (auto* mixBus = dynamic_cast<DoublePrecisionMixBusPlugin*> (plugin); mixBus != nullptr && mixBus->isFaderBoost())
            return mixBus;
    return nullptr;
}
} // namespace

// Dereferences the edit for the master channel, so callers check for a null edit first.
PluginList& DawEngine::channelList (Track* track) const
{
    return track != nullptr ? track->getPluginList() : edit->getMasterPluginList();
}

//==============================================================================
void DawEngine::ensureTrackChain (AudioTrack& track)
{
    if (edit == nullptr)
        return;

    auto& list = track.getPluginList();

    if (auto mixBus = createPlugin (DoublePrecisionMixBusPlugin::xmlTypeName))
    {
        setMidiRouteOwner (dynamic_cast<DoublePrecisionMixBusPlugin&> (*mixBus), track.itemID);
        list.insertPlugin (mixBus, 0);
    }

    // Inserted at 0 after the mix bus, which moves the bus to 1. The chain then starts with trim,
    // mix bus, and index 2 below is the slot right behind them.
    if (auto trim = createPlugin (VolumeAndPanPlugin::xmlTypeName))
        list.insertPlugin (trim, 0);

    if (getTrackInfo (track.itemID).kind == midi)
        if (auto instrument = createPlugin ("4osc"))
        {
            list.insertPlugin (instrument, 2);
            // isFixedChannelPlugin recognises the instrument by this id alone. Without it the
            // synth would count as a user insert and could be moved or bypassed.
            getTrackInfo (track.itemID).instrumentPluginId = instrument->itemID;
        }

    // The new track gets a send for the buses that exist now, or for bus 0 when there are none
    // yet.
    const auto buses = getAuxBuses();
    if (buses.empty())
        getOrCreateAuxSend (&track, 0);
    for (const auto& bus : buses)
        getOrCreateAuxSend (&track, bus.busNumber);
}

// Adds only what is missing, so it can be called repeatedly; getTrimPlugin does so on each master
// lookup.
void DawEngine::ensureMasterChain()
{
    if (edit == nullptr)
        return;

    auto& list = edit->getMasterPluginList();
    auto* masterVolume = edit->getMasterVolumePlugin();

    // The master fader is a volume plug-in as well, so it must be left out of the search or it
    // would pass for the trim.
    bool hasTrim = false;
    for (auto* plugin : list.getPlugins())
        hasTrim = hasTrim || (dynamic_cast<VolumeAndPanPlugin*> (plugin) != nullptr && plugin != masterVolume);

    if (! hasTrim)
        if (auto trim = createPlugin (VolumeAndPanPlugin::xmlTypeName))
            list.insertPlugin (trim, 0);

    // The master meter belongs to the chain like the fader: made here, where opening a project sets
    // the chain up before the project counts as saved, and not by whoever first shows the meter.
    if (getFirstLevelMeter (list) == nullptr)
        if (auto meter = createPlugin (LevelMeterPlugin::xmlTypeName))
            list.insertPlugin (meter, -1);

    if (auto* existing = getMasterMixBusPlugin())
    {
        // The flag is set on a mix bus that was already in the list too, not just on one created
        // below.
        existing->setMasterBus (true);
        return;
    }

    if (auto mixBus = createPlugin (DoublePrecisionMixBusPlugin::xmlTypeName))
        if (auto* placed = dynamic_cast<DoublePrecisionMixBusPlugin*> (list.insertPlugin (mixBus, 1)))
            placed->setMasterBus (true);
}

// For a track this only looks. For the master it may first build the chain, so asking for the trim
// can change the edit.
VolumeAndPanPlugin* DawEngine::getTrimPlugin (Track* track)
{
    if (edit == nullptr)
        return nullptr;

    if (track != nullptr)
        return firstOfType<VolumeAndPanPlugin> (track->getPluginList());

    ensureMasterChain();
    for (auto* plugin : edit->getMasterPluginList().getPlugins())
        if (auto* volume = dynamic_cast<VolumeAndPanPlugin*> (plugin); volume != nullptr && volume != edit->getMasterVolumePlugin())
            return volume;
    return nullptr;
}

VolumeAndPanPlugin* DawEngine::getFaderPlugin (Track* track) const
{
    if (edit == nullptr)
        return nullptr;
    if (track == nullptr)
        return edit->getMasterVolumePlugin();
    return lastOfType<VolumeAndPanPlugin> (track->getPluginList());
}

DoublePrecisionMixBusPlugin* DawEngine::getFaderBoostPlugin (Track* track, bool create)
{
    if (edit == nullptr)
        return nullptr;

    auto& list = channelList (track);
    if (auto* existing = findBoost (list))
        return existing;

    if (! create)
        return nullptr;

    auto boost = createPlugin (DoublePrecisionMixBusPlugin::xmlTypeName);
    if (boost == nullptr)
        return nullptr;

    // Marked before it enters the list, so that a search never meets it there as an ordinary mix
    // bus. The null undo manager keeps the mark out of the undo history.
    boost->state.setProperty (MixBusProcessor::faderBoostProperty, true, nullptr);
    // The boost goes directly behind the fader. When the fader is not in this list the index is -1
    // and the boost is appended.
    const auto faderIndex = list.indexOf (getFaderPlugin (track));
    return dynamic_cast<DoublePrecisionMixBusPlugin*> (list.insertPlugin (boost, faderIndex >= 0 ? faderIndex + 1 : -1));
}

void DawEngine::setFaderDb (Track* track, float dB, bool minusInfinity)
{
    auto* fader = getFaderPlugin (track);
    if (fader == nullptr)
        return;

    // The create flag is true only for levels that need extra gain, so a channel that never goes
    // above +6 dB gets no boost plug-in.
    auto setBoostDb = [this, track] (float boostDb, bool create)
    {
        if (auto* boost = getFaderBoostPlugin (track, create))
            boost->gainParam->setParameter (boostDb, juce::sendNotification);
    };

    if (minusInfinity || dB <= faderSilenceThresholdDb)
    {
        // The raw parameter goes to zero, which is real silence rather than -60 dB.
        fader->volParam->setParameter (0.0f, juce::sendNotification);
        setBoostDb (0.0f, false);
        return;
    }

    const auto level = juce::jlimit (faderMinDb, faderMaxDb, dB);
    // For example, +9 dB sets the volume plug-in to +6 and the boost to +3; a request for +15 is
    // first clamped to +12 and becomes +6 and +6.
    if (level > boostStartDb)
    {
        fader->setVolumeDb (boostStartDb);
        setBoostDb (juce::jlimit (0.0f, boostStartDb, level - boostStartDb), true);
        return;
    }

    fader->setVolumeDb (level);
    // An earlier boost has to be cleared: going from +9 dB to 0 dB would otherwise leave its 3 dB
    // in the signal.
    setBoostDb (0.0f, false);
}

// Adds the two parts that setFaderDb splits, so +6 and +3 read as +9. It looks for a boost without
// creating one, so reading leaves the chain unchanged. A channel without a fader reads 0 dB.
float DawEngine::getFaderDb (Track* track)
{
    auto* fader = getFaderPlugin (track);
    if (fader == nullptr)
        return 0.0f;

    if (fader->volParam->getCurrentValue() <= 0.0001f || fader->getVolumeDb() <= faderMinDb)
        return faderSilentDb;

    auto level = fader->getVolumeDb();
    if (auto* boost = getFaderBoostPlugin (track, false))
        level += boost->gainParam->getCurrentValue();
    return juce::jlimit (faderSilentDb, faderMaxDb, level);
}

LevelMeterPlugin* DawEngine::getOrCreateLevelMeter (Track* track)
{
    if (edit == nullptr)
        return nullptr;

    auto& list = channelList (track);
    if (auto* existing = getFirstLevelMeter (list))
        return existing;

    auto meter = createPlugin (LevelMeterPlugin::xmlTypeName);
    return meter != nullptr ? dynamic_cast<LevelMeterPlugin*> (list.insertPlugin (meter, -1)) : nullptr;
}

LevelMeterPlugin* DawEngine::getFirstLevelMeter (const PluginList& list)
{
    return firstOfType<LevelMeterPlugin> (list);
}

// Does not filter out a boost, unlike getMasterMixBusPlugin. On a track it finds the mix bus
// because that stands near the start, ahead of the fader and its boost.
DoublePrecisionMixBusPlugin* DawEngine::findMixBusPlugin (const PluginList& list)
{
    return firstOfType<DoublePrecisionMixBusPlugin> (list);
}

DoublePrecisionMixBusPlugin* DawEngine::getMasterMixBusPlugin() const
{
    if (edit == nullptr)
        return nullptr;

    for (auto* plugin : edit->getMasterPluginList().getPlugins())
        if (auto* mixBus = dynamic_cast<DoublePrecisionMixBusPlugin*> (plugin); mixBus != nullptr && ! mixBus->isFaderBoost())
            return mixBus;
    return nullptr;
}

// Covers the three LUFS modes only. Peak, RMS and unknown modes give -100, the same value as a
// missing master mix bus.
float DawEngine::getMasterLoudness (int mode) const
{
    auto* master = getMasterMixBusPlugin();
    if (master == nullptr)
        return -100.0f;

    switch (mode)
    {
        case lufsIntegrated: return master->getIntegratedLufs();
        case lufsShortTerm:  return master->getShortTermLufs();
        case lufsMomentary:  return master->getMomentaryLufs();
        default:             return -100.0f;
    }
}

AuxSendPlugin* DawEngine::findAuxSend (Track* track, int busNumber) const
{
    if (track == nullptr)
        return nullptr;

    for (auto* plugin : track->getPluginList().getPlugins())
        if (auto* send = dynamic_cast<AuxSendPlugin*> (plugin); send != nullptr && send->getBusNumber() == busNumber)
            return send;
    return nullptr;
}

// The master and aux returns get no sends and yield null, so a return cannot feed a bus through a
// send made here.
AuxSendPlugin* DawEngine::getOrCreateAuxSend (Track* track, int busNumber)
{
    if (edit == nullptr || track == nullptr || isAuxTrack (track))
        return nullptr;

    if (auto* existing = findAuxSend (track, busNumber))
        return existing;

    auto created = createPlugin (AuxSendPlugin::xmlTypeName);
    auto* send = dynamic_cast<AuxSendPlugin*> (created.get());
    if (send == nullptr)
        return nullptr;

    // Set up before insertion: the send joins the chain disabled and at -100 dB, so adding it does
    // not change what is heard.
    send->setBusNumber (busNumber);
    send->setGainDb (silentSendDb);
    send->setEnabled (false);
    return dynamic_cast<AuxSendPlugin*> (track->getPluginList().insertPlugin (created, -1));
}

//==============================================================================
bool DawEngine::isFixedChannelPlugin (const Plugin* plugin, const Track* track) const
{
    if (plugin == nullptr)
        return true;

    if (dynamic_cast<const VolumeAndPanPlugin*> (plugin) != nullptr || dynamic_cast<const LevelMeterPlugin*> (plugin) != nullptr
        || dynamic_cast<const AuxSendPlugin*> (plugin) != nullptr || dynamic_cast<const AuxReturnPlugin*> (plugin) != nullptr
        || dynamic_cast<const DoublePrecisionMixBusPlugin*> (plugin) != nullptr)
        return true;

    if (dynamic_cast<const AudioTrack*> (track) != nullptr)
        if (const auto* info = findTrackInfo (track); info != nullptr && info->instrumentPluginId.isValid())
            return plugin->itemID == info->instrumentPluginId;

    return false;
}

void DawEngine::setInsertsPostFader (PluginList& list, bool postFader)
{
    if (edit == nullptr)
        return;

    const auto* owner = list.getOwnerTrack();

    // Gathered first because the list must not change while it is being walked; the array's
    // references also keep the plug-ins alive while they are in no list.
    juce::ReferenceCountedArray<Plugin> inserts;
    for (auto* plugin : list.getPlugins())
        if (! isFixedChannelPlugin (plugin, owner))
            inserts.add (plugin);

    for (auto* insert : inserts)
        list.removePlugin (*insert);

    // Looked up after the removal, which shifts positions. With trim, bus, EQ, fader, meter,
    // taking out the EQ leaves the fader at 2: post-fader puts the EQ at 3, pre-fader at 2,
    // pushing the fader to 3. Counting the index up keeps several inserts in their order.
    const auto faderIndex = indexOfLastVolumePlugin (list);
    auto index = faderIndex < 0 ? list.size() : faderIndex + (postFader ? 1 : 0);

    for (auto* insert : inserts)
        list.insertPlugin (insert, index++);
}

// The first insert found decides for the whole list. Without inserts or without a volume plug-in
// the answer is false.
bool DawEngine::areInsertsPostFader (const PluginList& list) const
{
    const auto faderIndex = indexOfLastVolumePlugin (list);
    if (faderIndex < 0)
        return false;

    const auto* owner = list.getOwnerTrack();
    for (int i = 0; i < list.size(); ++i)
        if (! isFixedChannelPlugin (list[i], owner))
            return i > faderIndex;

    return false;
}

void DawEngine::movePlugin (PluginList& list, Plugin& plugin, int delta)
{
    const auto index = list.indexOf (&plugin);
    if (index < 0)
        return;

    auto lowest = 0;
    auto highest = list.size() - 1;

    // A user insert stays among the inserts around it: it never jumps over the trim, mix bus,
    // instrument, fader, boost, meter or sends.
    const auto* owner = list.getOwnerTrack();
    if (! isFixedChannelPlugin (&plugin, owner))
    {
        // Widens the range over neighbouring inserts until a fixed plug-in stops it. With trim,
        // bus, A, B, C, fader, the range for A is 2 to 4, so a delta of +5 ends at 4 and gives B,
        // C, A. A fixed plug-in keeps the full range of the list.
        lowest = highest = index;
        while (lowest > 0 && ! isFixedChannelPlugin (list[lowest - 1], owner))
            --lowest;
        while (highest < list.size() - 1 && ! isFixedChannelPlugin (list[highest + 1], owner))
            ++highest;
    }

    const auto target = juce::jlimit (lowest, highest, index + delta);
    if (target == index)
        return;

    // Removing the plug-in may drop the list's reference, so this one holds it until it is
    // inserted again.
    Plugin::Ptr keepAlive (&plugin);
    list.removePlugin (plugin);
    list.insertPlugin (keepAlive, target);
}

void DawEngine::setInsertsBypassed (Track* track, bool bypass)
{
    if (edit == nullptr)
        return;

    // The master channel is stored under the default, invalid id.
    const auto key = track != nullptr ? track->itemID : EditItemID();
    // Needed for correctness, not just speed: a second bypass in a row would find the inserts off,
    // record them all as already off, and the later restore would leave them disabled.
    if (areInsertsBypassed (track) == bypass)
        return;

    insertsBypassed[key] = bypass;
    auto& list = channelList (track);

    if (bypass)
    {
        // Remembers the inserts the user had switched off. With A on and B off, bypassing turns A
        // off and records B; restoring turns A on and leaves B off.
        auto& alreadyOff = bypassDisabledPlugins[key];
        alreadyOff.clear();
        for (auto* plugin : list.getPlugins())
        {
            if (isFixedChannelPlugin (plugin, track))
                continue;
            if (plugin->isEnabled())
                plugin->setEnabled (false);
            else
                alreadyOff.insert (plugin->itemID);
        }
        return;
    }

    // Inserts not in the record are enabled, which includes those added during the bypass. With no
    // record at all, the channel's inserts are all enabled.
    const auto remembered = bypassDisabledPlugins.find (key);
    for (auto* plugin : list.getPlugins())
        if (! isFixedChannelPlugin (plugin, track))
            if (remembered == bypassDisabledPlugins.end() || remembered->second.count (plugin->itemID) == 0)
                plugin->setEnabled (true);

    bypassDisabledPlugins.erase (key);
}

bool DawEngine::areInsertsBypassed (const Track* track) const
{
    const auto key = track != nullptr ? track->itemID : EditItemID();
    const auto found = insertsBypassed.find (key);
    return found != insertsBypassed.end() && found->second;
}
