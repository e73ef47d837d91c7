/*
 * Keeps a plug-in's state tree, its parameters and the enabled flag read by the audio thread in
 * step, and registers the instance in the edit's index. Tree changes arrive at
 * valueTreePropertyChanged, which refreshes the flag, then attached parameters, then calls the
 * derived type's hook. initialiseIfNeeded and deinitialiseIfNeeded pair the derived type's set-up
 * and tear-down through the stored rate, where zero means not initialised. The owning track or
 * list is not stored but looked up from the state's place in the tree.
 */
#include "Plugin.h"

#include "AutomatableParameter.h"
#include "PluginList.h"
#include "../core/Identifiers.h"
#include "../model/Edit.h"
#include "../model/Track.h"
#include "../core/Engine.h"
#include "../core/EngineLog.h"

#include <cmath>

namespace audio_engine
{
Plugin::Plugin (PluginCreationInfo info)
    : edit (info.edit),
      state (info.state),
      itemID (EditItemID::fromProperty (info.state, IDs::id)),
      windowState (std::make_unique<WindowState> (*this)),
      index (info.edit.getItemIndex())
{
    EditItemIndex::add (index->plugins, itemID, this);
    // The listener only reports later changes, so the value already in the state has to be read
    // here.
    enabledForAudio.store (isEnabled());
    state.addListener (this);
}

Plugin::~Plugin()
{
    state.removeListener (this);
    // The shared pointer keeps the index alive until this entry has been taken out.
    EditItemIndex::remove (index->plugins, itemID, this);
}

juce::String Plugin::getName() const
{
    return state[IDs::type].toString();
}

juce::String Plugin::getShortName (int suggestedLength)
{
    // A length of zero or less still yields one character.
    return getName().substring (0, juce::jmax (1, suggestedLength));
}

void Plugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    if (source != state)
    {
        // The id names this view in the edit's index: a restore from another tree must not change it.
        auto ownID = state[IDs::id];
        // The copy replaces the id along with everything else, so it is saved before and put back
        // after. The null undo manager keeps both steps out of the undo history.
        state.copyPropertiesAndChildrenFrom (source, nullptr);
        state.setProperty (IDs::id, ownID, nullptr);
    }
    // When source is the state itself nothing was written and no callback ran, so the flag and
    // parameters are pulled in explicitly.
    enabledForAudio.store (isEnabled());
    for (auto* parameter : parameters)
        parameter->updateFromAttachedValue();
}

bool Plugin::initialiseIfNeeded (const PluginInitialisationInfo& info)
{
    if (isInitialised() && initialisedRate == info.sampleRate && initialisedBlockSize == info.blockSizeSamples)
        return false;

    deinitialiseIfNeeded();
    initialise (info);
    // Stored only after initialise returns, so isInitialised is still false while it runs.
    initialisedRate = info.sampleRate;
    initialisedBlockSize = info.blockSizeSamples;
    return true;
}

void Plugin::deinitialiseIfNeeded()
{
    if (! isInitialised())
        return;
    deinitialise();
    initialisedRate = 0.0;
    initialisedBlockSize = 0;
}

void Plugin::updateAutomationAt (double editTime)
{
    for (auto* parameter : parameters)
        parameter->updateToFollowCurve (editTime);
}

void Plugin::flushPluginStateToValueTree() {}

void Plugin::copyRuntimeStateFrom (const Plugin&) {}

void Plugin::dependenciesChanged()
{
    edit.playbackGraphChanged();
}

double Plugin::getLatencySeconds()
{
    return initialisedRate > 0.0 ? getLatencySamples() / initialisedRate : 0.0;
}

int Plugin::getCompensatedLatencySamples()
{
    // A negative report counts as no latency.
    const auto reported = juce::jmax (0, getLatencySamples());
    // At 48000 Hz the cap is 48000 samples, so a report of 60000 is compensated as 48000. Before
    // initialisation 44100 stands in for the rate.
    const auto cap = (int) std::lround (maxLatencySeconds * (initialisedRate > 0.0 ? initialisedRate : 44100.0));
    if (reported <= cap)
        return reported;
    // Comparing with the last logged value keeps repeated queries of the same report from filling
    // the log.
    if (reported != lastClampLogged)
    {
        lastClampLogged = reported;
        edit.engine.getLog().warning ("Plugins", "'" + getName() + "' reports a latency of " + juce::String (reported)
                                                     + " samples; only " + juce::String (cap) + " (1 s) are compensated");
    }
    return cap;
}

void Plugin::latencyChanged()
{
    edit.playbackGraphChanged();
}

bool Plugin::isEnabled() const
{
    // A state without the property counts as enabled.
    return state.getProperty (IDs::enabled, true);
}

void Plugin::setEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled == isEnabled())
        return;
    // enabledForAudio is not set here: the write comes back through valueTreePropertyChanged, the
    // same path undo takes.
    state.setProperty (IDs::enabled, shouldBeEnabled, getUndoManager());
}

juce::UndoManager* Plugin::getUndoManager() const
{
    return &edit.getUndoManager();
}

AutomatableParameter* Plugin::addParam (const juce::String& paramID, const juce::String& name,
                                        juce::NormalisableRange<float> range)
{
    return parameters.add (new AutomatableParameter (*this, paramID, name, range));
}

AutomatableParameter* Plugin::getAutomatableParameterByID (const juce::String& paramID) const
{
    for (auto* parameter : parameters)
        if (parameter->paramID == paramID)
            return parameter;
    return nullptr;
}

bool Plugin::isInEdit() const
{
    return state.isAChildOf (edit.state);
}

Track* Plugin::getOwnerTrack() const
{
    auto list = state.getParent();
    // The expected nesting is track, PLUGINS, then this state. A plug-in in the master list has
    // another parent type and so gets null.
    if (! list.hasType (IDs::PLUGINS) || ! isInEdit())
        return nullptr;
    return edit.findTrackForID (EditItemID::fromProperty (list.getParent(), IDs::id));
}

PluginList* Plugin::getOwnerList() const
{
    if (! isInEdit())
        return nullptr;
    if (state.getParent().hasType (IDs::MASTERPLUGINS))
        return &edit.getMasterPluginList();
    if (auto* track = getOwnerTrack())
        return &track->getPluginList();
    return nullptr;
}

bool Plugin::deleteFromParent()
{
    if (isMasterVolumeFader())
        return false;

    // Both refusals come before the flush, so a refused deletion leaves the state unwritten.
    auto parent = state.getParent();
    if (! parent.isValid())
        return false;

    flushPluginStateToValueTree();
    windowState->wasExplicitlyClosed = false;
    parent.removeChild (state, getUndoManager());
    return true;
}

void Plugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in child trees; those must not be taken for
    // properties of this plug-in.
    if (tree != state)
        return;

    if (property == IDs::enabled)
        enabledForAudio.store (isEnabled());

    // Parameters are refreshed before the hook below, so a derived type reacting to the change
    // finds them already updated.
    for (auto* parameter : parameters)
        if (auto* attached = parameter->getAttachedProperty(); attached != nullptr && *attached == property)
            parameter->updateFromAttachedValue();

    statePropertyChanged (property);
}
} // namespace audio_engine
