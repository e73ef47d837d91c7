#include "AuxPlugins.h"

#include "AutomatableParameter.h"
#include "VolumeAndPanPlugin.h"
#include "../core/Identifiers.h"

namespace audio_engine
{
AuxSendPlugin::AuxSendPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    busNumber.referTo (state, IDs::busNumber, getUndoManager(), 0);
    sendLevel.referTo (state, IDs::sendLevel, getUndoManager(), dbToFaderPosition (0.0f));
    sendLevelParam = addParam ("sendLevel", "Send Level", { 0.0f, 1.0f });
    sendLevelParam->attachToCurrentValue (sendLevel);
}

AuxSendPlugin::~AuxSendPlugin()
{
    sendLevelParam->detachFromCurrentValue();
}

void AuxSendPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);
    busNumber.forceUpdateOfCachedValue();
    sendLevel.forceUpdateOfCachedValue();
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
}

void AuxReturnPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);
    busNumber.forceUpdateOfCachedValue();
}

void AuxReturnPlugin::setBusNumber (int bus)
{
    busNumber = juce::jmax (0, bus);
}
} // namespace audio_engine
