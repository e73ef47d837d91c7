/*
 * Sends a chain's audio to an aux bus and brings a bus's sum back into a chain. The bus number
 * lives in the state tree; since the audio thread must not read that, statePropertyChanged and the
 * restore copy it into an atomic that applyToBuffer loads. The send level takes the parameter's
 * path instead, so automation can move it without changing the state. Both plug-ins do nothing to
 * the buses when the context has none.
 */
#include "AuxPlugins.h"

#include "AutomatableParameter.h"
#include "AuxBusSums.h"
#include "VolumeAndPanPlugin.h"
#include "../core/Identifiers.h"

namespace audio_engine
{
namespace
{
// Reads the tree and not the CachedValue, which may not have heard of the change yet. A negative
// number counts as bus 0.
int busNumberInState (const juce::ValueTree& state)
{
    return juce::jmax (0, (int) state.getProperty (IDs::busNumber, 0));
}
} // namespace

AuxSendPlugin::AuxSendPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    busNumber.referTo (state, IDs::busNumber, getUndoManager(), 0);
    // The default is the fader position of 0 dB, so a new send passes its input at unity gain.
    sendLevel.referTo (state, IDs::sendLevel, getUndoManager(), dbToFaderPosition (0.0f));
    sendLevelParam = addParam ("sendLevel", "Send Level", { 0.0f, 1.0f });
    // Attaching reads the property's ID and default, so referTo has to come first.
    sendLevelParam->attachToCurrentValue (sendLevel);
    busForAudio.store (busNumberInState (state));
}

AuxSendPlugin::~AuxSendPlugin()
{
    // The parameter is reference counted and can outlive this plug-in, so it must let go of
    // sendLevel before that member is destroyed.
    sendLevelParam->detachFromCurrentValue();
}

void AuxSendPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);
    busNumber.forceUpdateOfCachedValue();
    sendLevel.forceUpdateOfCachedValue();
    busForAudio.store (busNumberInState (state));
}

void AuxSendPlugin::statePropertyChanged (const juce::Identifier& property)
{
    if (property == IDs::busNumber)
        busForAudio.store (busNumberInState (state));
}

void AuxSendPlugin::initialise (const PluginInitialisationInfo&)
{
    // Starting from the current gain keeps the first block from fading in from silence.
    lastGain = faderPositionToGain (sendLevelParam->getCurrentValue());
}

void AuxSendPlugin::applyToBuffer (const PluginRenderContext& context)
{
    const float gain = faderPositionToGain (sendLevelParam->getCurrentValue());
    if (context.auxBuses != nullptr && context.destBuffer != nullptr)
        context.auxBuses->addFrom (busForAudio.load (std::memory_order_relaxed), *context.destBuffer,
                                   context.bufferStartSample, context.bufferNumSamples, lastGain, gain);
    // Stored even when nothing was sent, so a later ramp starts from the latest level and not from
    // a stale one.
    lastGain = gain;
}

void AuxSendPlugin::setBusNumber (int bus)
{
    busNumber = juce::jmax (0, bus);
}

float AuxSendPlugin::getGainDb() const
{
    return faderPositionToDb (sendLevel.get());
}

void AuxSendPlugin::setGainDb (float dB)
{
    sendLevelParam->setParameter (dbToFaderPosition (dB), juce::sendNotification);
}

AuxReturnPlugin::AuxReturnPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    busNumber.referTo (state, IDs::busNumber, getUndoManager(), 0);
    busForAudio.store (busNumberInState (state));
}

void AuxReturnPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);
    busNumber.forceUpdateOfCachedValue();
    busForAudio.store (busNumberInState (state));
}

void AuxReturnPlugin::statePropertyChanged (const juce::Identifier& property)
{
    if (property == IDs::busNumber)
        busForAudio.store (busNumberInState (state));
}

void AuxReturnPlugin::setBusNumber (int bus)
{
    busNumber = juce::jmax (0, bus);
}

void AuxReturnPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.auxBuses != nullptr && context.destBuffer != nullptr)
        context.auxBuses->addTo (busForAudio.load (std::memory_order_relaxed), *context.destBuffer,
                                 context.bufferStartSample, context.bufferNumSamples);
}
} // namespace audio_engine
