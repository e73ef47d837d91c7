/*
 * Makes, shows and deletes a plug-in's window through the UIBehaviour that the state object
 * supplies. The default UIBehaviour makes no window, and showing then only clears the closed mark.
 * A window that exists is reused by later show calls.
 */
#include "PluginWindowState.h"

#include "Plugin.h"
#include "../core/Engine.h"
#include "../core/UIBehaviour.h"
#include "../model/Edit.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace audio_engine
{
std::unique_ptr<juce::Component> UIBehaviour::createPluginWindow (PluginWindowState&)
{
    return {};
}

namespace
{
// Strictly increasing, so the most recently opened window is always told apart.
juce::Time nextOpenTime()
{
    // The clock can repeat or step back: two calls at 1000 ms give 1000 and 1001.
    static juce::int64 lastMillis = 0;
    lastMillis = std::max (lastMillis + 1, juce::Time::currentTimeMillis());
    return juce::Time (lastMillis);
}
} // namespace

PluginWindowState::PluginWindowState() = default;
PluginWindowState::~PluginWindowState() = default;

UIBehaviour* PluginWindowState::getUIBehaviour()
{
    // This base class has no link to a plug-in, so the cast finds one. Other kinds of state get
    // null, and so no window, unless they override this.
    if (auto* ofPlugin = dynamic_cast<Plugin::WindowState*> (this))
        return &ofPlugin->plugin.edit.engine.getUIBehaviour();
    return nullptr;
}

void PluginWindowState::showWindowExplicitly()
{
    wasExplicitlyClosed = false;

    if (pluginWindow == nullptr)
        if (auto* ui = getUIBehaviour())
            pluginWindow = ui->createPluginWindow (*this);

    if (pluginWindow == nullptr)
        return;

    pluginWindow->setVisible (true);
    // False raises the window without taking the keyboard focus.
    pluginWindow->toFront (false);
    windowOpenTime = nextOpenTime();
}

void PluginWindowState::closeWindowExplicitly()
{
    wasExplicitlyClosed = true;
    pluginWindow.reset();
}

bool PluginWindowState::isWindowShowing() const
{
    return pluginWindow != nullptr && pluginWindow->isVisible();
}
} // namespace audio_engine
