#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace juce { class Component; }

namespace audio_engine
{
class UIBehaviour;

// What the engine keeps about a plug-in window. The window itself is made by the program's
// UIBehaviour; its position lives in the plug-in's "windowX"/"windowY". Message thread only.
class PluginWindowState
{
public:
    PluginWindowState();
    virtual ~PluginWindowState();

    // Clears the explicitly-closed mark, has the UI behaviour make the window when there is none,
    // shows it and stamps the open time.
    void showWindowExplicitly();
    // Marks the window as closed by the user and deletes it at once.
    void closeWindowExplicitly();
    bool isWindowShowing() const;

    bool wasExplicitlyClosed = false;
    juce::Time windowOpenTime;
    std::unique_ptr<juce::Component> pluginWindow;

protected:
    // The UI behaviour that makes this state's window (a plug-in's: its engine's); null for none.
    virtual UIBehaviour* getUIBehaviour();
};
} // namespace audio_engine
