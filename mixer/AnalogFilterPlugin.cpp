/*
 * Ties four saved properties to automatable parameters and feeds the parameters' current values to
 * the filter core once per block. The values go to the core unbounded, since the core limits them
 * itself. initialise gives the core the playback rate and so comes before the first block; the
 * attachments last from construction to destruction.
 */
#include "mixer/AnalogFilterPlugin.h"

using namespace audio_engine;

AnalogFilterPlugin::AnalogFilterPlugin (const PluginCreationInfo& info)
    : Plugin (info)
{
    const AnalogFilterCore::Parameters defaults;
    auto* um = getUndoManager();
    mode.referTo (state, "mode", um, defaults.mode);
    cutoffHz.referTo (state, "cutoffHz", um, defaults.cutoffHz);
    resonance.referTo (state, "resonance", um, defaults.resonance);
    driveDb.referTo (state, "driveDb", um, defaults.driveDb);

    cutoffParam = addParam ("cutoff", "Cutoff (Hz)", { 20.0f, 20000.0f });
    resonanceParam = addParam ("resonance", "Resonance", { 0.1f, 10.0f });
    driveParam = addParam ("drive", "Drive (dB)", { 0.0f, 24.0f });
    modeParam = addParam ("mode", "Mode (0=LP,1=BP,2=HP,3=Notch)", { 0.0f, 3.0f });

    cutoffParam->attachToCurrentValue (cutoffHz);
    resonanceParam->attachToCurrentValue (resonance);
    driveParam->attachToCurrentValue (driveDb);
    modeParam->attachToCurrentValue (mode);
}

AnalogFilterPlugin::~AnalogFilterPlugin()
{
    // The cached values are members of this object, so the parameters let go of them here, while
    // they still exist.
    for (auto* parameter : { cutoffParam, resonanceParam, driveParam, modeParam })
        parameter->detachFromCurrentValue();
}

void AnalogFilterPlugin::initialise (const PluginInitialisationInfo& info)
{
    filter.prepare (info.sampleRate);
}

void AnalogFilterPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);
    // Refreshes the cached values at once, so code that reads them next gets the restored
    // properties.
    for (auto* value : { &mode, &cutoffHz, &resonance, &driveDb })
        value->forceUpdateOfCachedValue();
}

void AnalogFilterPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (context.destBuffer == nullptr || context.bufferNumSamples <= 0)
        return;

    // The order follows the fields of Parameters: mode, cutoff, resonance, drive. One reading
    // serves the whole block.
    const AnalogFilterCore::Parameters current { modeParam->getCurrentValue(), cutoffParam->getCurrentValue(),
                                                 resonanceParam->getCurrentValue(), driveParam->getCurrentValue() };
    filter.process (*context.destBuffer, context.bufferStartSample, context.bufferNumSamples, current);
}
