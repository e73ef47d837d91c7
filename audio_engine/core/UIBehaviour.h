#pragma once

#include <memory>

namespace juce { class Component; }

namespace audio_engine
{
class PluginWindowState;

// The engine's only way to reach a user interface; the program derives from it. The default does
// nothing, so the engine runs headless. Window and progress hooks join it with plug-in hosting and
// the renderer, which are the only callers.
class UIBehaviour
{
public:
    virtual ~UIBehaviour() = default;

    // The window for a plug-in (message thread), not yet visible; null when the program shows none.
    // Defined with the window state, the only caller.
    virtual std::unique_ptr<juce::Component> createPluginWindow (PluginWindowState&);
};
} // namespace audio_engine
