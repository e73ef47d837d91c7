// Tearing modules out of the main window into windows of their own and putting them back. A floating
// module is the same component object as the docked one; only its parent changes.
#include "app/MainComponent.h"

namespace
{
struct WindowSpec
{
    const char* title;
    int width, height;
};

// The sizes are the ones a window is first opened with. The return after the switch covers a value
// outside the enum.
WindowSpec specFor (MainComponent::Module m)
{
    switch (m)
    {
        case MainComponent::Module::mixer: return { "Tolvan - Mixer", 1120, 520 };
        case MainComponent::Module::console: return { "Tolvan - Command Console", 860, 280 };
        case MainComponent::Module::pianoRoll: return { "Tolvan - Piano Roll", 980, 520 };
        case MainComponent::Module::audioEditor: return { "Tolvan - Audio Editor", 980, 420 };
        case MainComponent::Module::nodeGraph: return { "Tolvan - AI Node Graph", 1140, 620 };
        case MainComponent::Module::analyzer: return { "Tolvan - Analyzer", 1020, 560 };
    }
    return { "Tolvan", 800, 400 };
}
} // namespace

// Returns the owning pointer by reference, so callers can fill or reset it as well as test it. A
// null pointer means that the module is docked.
std::unique_ptr<MainComponent::DetachableModuleWindow>& MainComponent::windowFor (Module m)
{
    switch (m)
    {
        case Module::mixer: return mixerWindow;
        case Module::console: return consoleWindow;
        case Module::pianoRoll: return pianoRollWindow;
        case Module::audioEditor: return audioEditorWindow;
        case Module::nodeGraph: return nodeGraphWindow;
        case Module::analyzer: return analyzerWindow;
    }
    jassertfalse;
    return mixerWindow;
}

const std::unique_ptr<MainComponent::DetachableModuleWindow>& MainComponent::windowFor (Module m) const
{
    // The cast lets one switch serve both versions; the result is handed out as const again.
    return const_cast<MainComponent*> (this)->windowFor (m);
}

void MainComponent::postRedock (Module m)
{
    // The window cannot be deleted inside its own close-button handler: the re-dock runs on the next
    // message, and only while this component still exists.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    juce::MessageManager::callAsync ([safeThis, m]
    {
        if (safeThis != nullptr)
            safeThis->redockModule (m);
    });
}

// Does nothing for a module that already floats, except that the analyzer's window is brought to
// the front.
void MainComponent::detachModule (Module m, juce::Point<int> screenPosition)
{
    auto& window = windowFor (m);
    if (window != nullptr)
    {
        if (m == Module::analyzer)
            window->toFront (true);
        return;
    }

    auto& slot = modules[(size_t) m];
    // This hook runs while the module still has its old parent, and afterMove runs once the window
    // holds it.
    if (slot.hooks.beforeMove)
        slot.hooks.beforeMove (true);

    auto* module = slot.component;
    if (module->getParentComponent() == this)
        removeChildComponent (module);
    // A docked module can be hidden behind another pane, so it is made visible before it becomes
    // the window's content.
    module->setVisible (true);

    const auto spec = specFor (m);
    window = std::make_unique<DetachableModuleWindow> (spec.title, module, screenPosition, spec.width, spec.height,
                                                       [this, m] { postRedock (m); });
    if (m == Module::analyzer)
        window->setResizeLimits (680, 320, 10000, 10000);
    if (slot.hooks.afterMove)
        slot.hooks.afterMove (true);

    // Tidies what stays behind in the main window. The console only needs a new layout, and the
    // mixer collapses the bottom pane. Another module collapses it only if it was the one shown
    // there, and the pane is set to the mixer.
    switch (m)
    {
        case Module::console:
            resized();
            break;
        case Module::mixer:
            bottomCollapsed = true;
            bottomMaximized = false;
            setSplitterHighlight();
            setBottomPane (bottomPane);
            break;
        default:
            if (bottomPane == (int) m)
            {
                bottomCollapsed = true;
                bottomMaximized = false;
                setSplitterHighlight();
            }
            setBottomPane (mixer);
            break;
    }
}

// Undoes detachModule and returns at once if the module has no window. It deletes the window, so
// the window's close button must go through postRedock.
void MainComponent::redockModule (Module m)
{
    auto& window = windowFor (m);
    if (window == nullptr)
        return;

    auto& slot = modules[(size_t) m];
    if (m == Module::analyzer && slot.hooks.beforeMove)
        slot.hooks.beforeMove (false);

    auto* module = slot.component;
    // The content is taken out before the window is deleted, because the component outlives the
    // window and is docked again below.
    window->clearContentComponent();
    window.reset();

    // addChildComponent leaves the visible flag as it is, so the console is shown explicitly.
    if (m == Module::console)
        module->setVisible (true);
    addChildComponent (module);

    switch (m)
    {
        case Module::console:
            consoleVisible = true;
            resized();
            break;
        case Module::mixer:
            setBottomPane (mixer);
            break;
        default:
            openBottomPaneOn ((int) m);
            break;
    }

    // Runs last, so the hook finds the module docked and its pane already chosen.
    if (slot.hooks.afterMove)
        slot.hooks.afterMove (false);
}

void MainComponent::redockAllFloatingWindows()
{
    redockMixer();
    redockConsole();
    redockPianoRoll();
    redockAudioEditor();
    redockNodeGraph();
    redockAnalyzer();
}

// A floating module is docked first, which opens its pane, and the collapse then hides it again;
// the order matters. The console and the mixer do not collapse the pane, so for them closing just
// means going back to the main window.
void MainComponent::closeModule (Module m)
{
    if (windowFor (m) != nullptr)
        redockModule (m);
    if (m != Module::console && m != Module::mixer)
        collapseBottomPane();
}
