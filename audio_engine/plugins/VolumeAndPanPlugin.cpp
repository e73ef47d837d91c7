#include "VolumeAndPanPlugin.h"

#include "AutomatableParameter.h"
#include "../core/Identifiers.h"

namespace audio_engine
{
float faderPositionToDb (float position)
{
    if (position <= 0.0f)
        return VolumeAndPanPlugin::minimumDb;
    return 120.0f * juce::jmin (position, 1.0f) - 96.0f;
}

float dbToFaderPosition (float dB)
{
    if (dB <= VolumeAndPanPlugin::minimumDb)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (juce::jmin (dB, VolumeAndPanPlugin::maximumDb) + 96.0f) / 120.0f);
}

VolumeAndPanPlugin::VolumeAndPanPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    auto* um = getUndoManager();
    volume.referTo (state, IDs::volume, um, dbToFaderPosition (0.0f));
    pan.referTo (state, IDs::pan, um, 0.0f);

    volParam = addParam ("volume", "Volume", { 0.0f, 1.0f });
    panParam = addParam ("pan", "Pan", { -1.0f, 1.0f });
    volParam->attachToCurrentValue (volume);
    panParam->attachToCurrentValue (pan);
}

VolumeAndPanPlugin::~VolumeAndPanPlugin()
{
    volParam->detachFromCurrentValue();
    panParam->detachFromCurrentValue();
}

void VolumeAndPanPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);
    volume.forceUpdateOfCachedValue();
    pan.forceUpdateOfCachedValue();
}

float VolumeAndPanPlugin::getVolumeDb() const
{
    return faderPositionToDb (volume.get());
}

void VolumeAndPanPlugin::setVolumeDb (float dB)
{
    volParam->setParameter (dbToFaderPosition (dB), juce::sendNotification);
}

void VolumeAndPanPlugin::setPan (float newPan)
{
    panParam->setParameter (juce::jlimit (-1.0f, 1.0f, newPan), juce::sendNotification);
}

bool VolumeAndPanPlugin::isMasterVolumeFader() const
{
    return state.getProperty (IDs::isMasterVolume, false) && state.getParent().hasType (IDs::MASTERPLUGINS);
}
} // namespace audio_engine
