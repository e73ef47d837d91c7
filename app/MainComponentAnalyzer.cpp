// The main window's side of the analyzer: the panel in its bottom-pane tab (or window), its rendering
// stopped around every move between the two and restarted where it lands, halted while AI works.
#include "app/MainComponent.h"

void MainComponent::wireAnalyzer()
{
    ModuleHooks hooks;
    // The OpenGL context must let go of the canvas before the panel changes parent (and before the
    // window goes); setDetached lets it attach again once the panel shows.
    hooks.beforeMove = [this] (bool) { analyzerComponent.stopRendering(); };
    hooks.afterMove = [this] (bool floating) { analyzerComponent.setDetached (floating); };
    hooks.setAiBusy = [this] (bool busy) { analyzerComponent.setAiGenerationActive (busy); };
    installModule (Module::analyzer, analyzerComponent, std::move (hooks));

    analyzerComponent.onCloseRequested = [this] { closeModule (Module::analyzer); };
    analyzerComponent.onDetachRequested = [this] (juce::Point<int> p) { detachAnalyzer (p); };
    analyzerComponent.onRedockRequested = [this] { redockAnalyzer(); };
}
