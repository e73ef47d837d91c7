#include "mixer/DawUIBehaviour.h"

#include "audio_engine/model/Edit.h"
#include "mixer/PluginWindow.h"

#include <cstdlib>

namespace
{
constexpr int cascadeStep = 28;
const juce::Identifier windowXProperty ("windowX"), windowYProperty ("windowY");

// Without a display (headless runs) windows stay off the desktop; they still count as showing.
bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}
} // namespace

std::unique_ptr<juce::Component> DawUIBehaviour::createPluginWindow (audio_engine::PluginWindowState& windowState)
{
    auto* ofPlugin = dynamic_cast<audio_engine::Plugin::WindowState*> (&windowState);
    if (ofPlugin == nullptr)
        return {};

    auto& plugin = ofPlugin->plugin;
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

    juce::Point<int> position (plugin.state.getProperty (windowXProperty, 120), plugin.state.getProperty (windowYProperty, 120));
    position += juce::Point<int> (cascadeStep, cascadeStep) * othersShowing;

    auto window = std::make_unique<PluginWindow> (plugin, position);
    if (hasDisplay())
        window->addToDesktop();
    return window;
}
