/*
 * Builds the window for one plug-in: it picks the content component, closes or counts the other
 * plug-in windows that are showing, and opens at the position stored in the plug-in's state. The
 * count is taken before the new window exists and excludes the plug-in itself.
 */
#include "mixer/DawUIBehaviour.h"

#include "audio_engine/model/Edit.h"
#include "audio_engine/plugins/ExternalPlugin.h"
#include "mixer/PluginEditorWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const juce::Identifier windowXProperty ("windowX"), windowYProperty ("windowY");

// A loaded hosted plug-in shows its own editor, or JUCE's generic editor when it has none; the
// program's processors, built-in plug-ins and hosted plug-ins that failed to load get the slider panel.
std::unique_ptr<juce::Component> makeContent (audio_engine::Plugin& plugin)
{
    if (auto* external = dynamic_cast<audio_engine::ExternalPlugin*> (&plugin))
        if (auto* instance = external->getAudioPluginInstance())
        {
            // The caller owns the editor it gets from JUCE, so it goes straight into a unique_ptr.
            if (auto* editor = instance->createEditorIfNeeded())
                return std::unique_ptr<juce::Component> (editor);
            return std::make_unique<juce::GenericAudioProcessorEditor> (*instance);
        }

    return std::make_unique<GenericTracktionParamPanel> (plugin);
}
} // namespace

std::unique_ptr<juce::Component> DawUIBehaviour::createPluginWindow (audio_engine::PluginWindowState& windowState)
{
    // A window state that does not belong to a plug-in gets no window.
    auto* ofPlugin = dynamic_cast<audio_engine::Plugin::WindowState*> (&windowState);
    if (ofPlugin == nullptr)
        return {};

    auto& plugin = ofPlugin->plugin;
    // Stays 0 in single-window mode, where the others are closed instead of counted, so the new
    // window is not cascaded.
    int othersShowing = 0;
    for (auto* other : plugin.edit.getAllPlugins())
    {
        if (other == &plugin || other->windowState == nullptr || ! other->windowState->isWindowShowing())
            continue;

        if (allowsMultiplePluginWindows())
            ++othersShowing;
        else
            other->windowState->closeWindowExplicitly();
    }

    // Each coordinate falls back to 120 by itself when its property is absent.
    const juce::Point<int> position (plugin.state.getProperty (windowXProperty, 120), plugin.state.getProperty (windowYProperty, 120));
    return std::make_unique<PluginEditorWindow> (windowState, plugin.getName(), makeContent (plugin), othersShowing, position);
}
