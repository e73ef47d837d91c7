/*
 * Adapts the mix bus processor to the engine: it exposes the trim as a parameter, translates MIDI
 * between the engine's message array and the processor's buffer, and passes audio on with the
 * current trim. In each block MIDI is routed before audio. The MIDI owner and source tracks live
 * in the processor's route, and the accessors here convert them to and from the engine's ids.
 */
#include "mixer/DoublePrecisionMixBusPlugin.h"

#include "audio_engine/playback/RenderSession.h"
#include "audio_engine/plugins/MidiMessageArray.h"

using namespace audio_engine;

DoublePrecisionMixBusPlugin::DoublePrecisionMixBusPlugin (const PluginCreationInfo& info)
    : Plugin (info)
{
    gainDb.referTo (state, MixBusProcessor::gainProperty, getUndoManager(), 0.0f);
    gainParam = addParam (MixBusProcessor::gainParameterId, "Bus Trim (64-bit dB)",
                          { MixBusProcessor::minGainDb, MixBusProcessor::maxGainDb });
    gainParam->attachToCurrentValue (gainDb);
}

DoublePrecisionMixBusPlugin::~DoublePrecisionMixBusPlugin()
{
    gainParam->detachFromCurrentValue();
}

void DoublePrecisionMixBusPlugin::initialise (const PluginInitialisationInfo& info)
{
    processor.prepare (info.sampleRate, info.blockSizeSamples);
    // Instances in one session share one route table, through which they exchange MIDI. Without a
    // session the route keeps the table it already has.
    if (info.session != nullptr)
        processor.getMidiRoute().useTable (info.session->getShared<MidiRouteTable>());
}

void DoublePrecisionMixBusPlugin::copyRuntimeStateFrom (const Plugin& liveInstance)
{
    // An instance of another type is ignored and the route stays as it was.
    if (auto* live = dynamic_cast<const DoublePrecisionMixBusPlugin*> (&liveInstance))
    {
        processor.getMidiRoute().setOwner (live->getMidiOwnerTrackId().getRawID());
        processor.getMidiRoute().setSource (live->getMidiSourceTrackId().getRawID());
    }
}

void DoublePrecisionMixBusPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);
    gainDb.forceUpdateOfCachedValue();
}

// Reports the source track as an input of this one. The answer changes with the route, so
// setMidiRouteSource announces each call to the engine.
juce::Array<EditItemID> DoublePrecisionMixBusPlugin::getInputTrackDependencies() const
{
    if (const auto source = getMidiSourceTrackId(); source.isValid())
        return { source };
    return {};
}

EditItemID DoublePrecisionMixBusPlugin::getMidiOwnerTrackId() const noexcept
{
    return EditItemID::fromRawID (processor.getMidiRoute().getOwnerTrackId());
}

EditItemID DoublePrecisionMixBusPlugin::getMidiSourceTrackId() const noexcept
{
    return EditItemID::fromRawID (processor.getMidiRoute().getSourceTrackId());
}

void DoublePrecisionMixBusPlugin::applyToBuffer (const PluginRenderContext& context)
{
    // Comes before the audio check, so MIDI still flows in a block that has no audio buffer or no
    // samples.
    if (context.bufferForMidiMessages != nullptr)
        routeMidi (*context.bufferForMidiMessages);

    if (context.destBuffer == nullptr || context.bufferNumSamples <= 0)
        return;

    processor.processAudio (*context.destBuffer, context.bufferStartSample, context.bufferNumSamples,
                            gainParam->getCurrentValue());
}

// Publishes this track's block and appends what the source track published since the last block.
void DoublePrecisionMixBusPlugin::routeMidi (MidiMessageArray& engineMidi) noexcept
{
    midiBlock.clear();
    midiBlock.setAllNotesOff (engineMidi.isAllNotesOff);

    for (const auto& m : engineMidi)
        midiBlock.add (m.message.getRawData(), m.message.getRawDataSize(), m.timeSeconds, (uint32_t) m.mpeSourceID);

    // Marks where this track's own events end. With 3 own events and 2 merged ones, the loop below
    // adds just indices 3 and 4; starting at 0 would double the track's own notes.
    const auto ownMessages = midiBlock.size();
    processor.processMidi (midiBlock);

    // An all-notes-off from either side survives the merge.
    engineMidi.isAllNotesOff = engineMidi.isAllNotesOff || midiBlock.isAllNotesOff();

    for (int i = ownMessages; i < midiBlock.size(); ++i)
    {
        const auto& event = midiBlock[i];
        // The message's own timestamp is 0 because the event time is passed separately.
        engineMidi.addMidiMessage (juce::MidiMessage (event.bytes, event.size, 0.0), event.timeSeconds, (int) event.sourceId);
    }
}

// Needs no dependency notice, since the reported inputs depend on the source track alone.
int setMidiRouteOwner (DoublePrecisionMixBusPlugin& plugin, EditItemID track)
{
    return plugin.getProcessor().getMidiRoute().setOwner (track.getRawID());
}

int setMidiRouteSource (DoublePrecisionMixBusPlugin& plugin, EditItemID track)
{
    const auto slot = plugin.getProcessor().getMidiRoute().setSource (track.getRawID());
    // Follows setSource, so an engine that asks for the dependencies now sees the new source.
    plugin.dependenciesChanged();
    return slot;
}
