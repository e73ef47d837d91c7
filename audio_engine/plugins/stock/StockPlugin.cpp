/*
 * Binds each parameter to a cached property of the plug-in's state and keeps the two in step
 * through restore and teardown.
 */
#include "StockPlugin.h"

namespace audio_engine
{
StockPlugin::StockPlugin (const PluginCreationInfo& info) : Plugin (info) {}

StockPlugin::~StockPlugin()
{
    // Detaching must happen here, because the cached values are destroyed right after this body.
    for (auto* p : ownParams)
        p->detachFromCurrentValue();
}

AutomatableParameter* StockPlugin::addStockParam (const juce::String& paramID, const juce::String& name,
                                                  juce::NormalisableRange<float> range, float defaultValue)
{
    auto& cached = cachedValues.emplace_back();
    // The cached value must refer to the state before the parameter attaches to it.
    cached.referTo (state, juce::Identifier (paramID), getUndoManager(), defaultValue);
    auto* param = addParam (paramID, name, range);
    param->attachToCurrentValue (cached);
    ownParams.add (param);
    return param;
}

void StockPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);
    for (auto& cached : cachedValues)
        cached.forceUpdateOfCachedValue();
}

void StockPlugin::setParameterValue (const juce::String& paramID, float value)
{
    // An unknown ID is ignored.
    if (auto* p = getAutomatableParameterByID (paramID))
        p->setParameter (value, juce::sendNotification);
}
} // namespace audio_engine
