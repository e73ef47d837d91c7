// The main window's project commands, exports and small dialogs.
#include "app/MainComponent.h"

#include "app/AboutDialogs.h"
#include "app/PreferencesView.h"
#include "ui/Palette.h"
#include "ui/SwingQuantizeDialog.h"
#include "ui/ThemedDialog.h"

// Connects the project and export handlers with the main window in both directions: the handlers
// get hooks for the steps only the window can do, and projectCommands gets one entry for each
// command. The lambdas look at the window's state when they are called, not when they are set.
void MainComponent::wireProjectDialogs()
{
    projectHandler.hooks.replaceProject = [this] (const std::function<bool()>& replace) { replaceProject (replace); };
    projectHandler.hooks.renewTitle = [this] { updateWindowTitle(); };
    // Asked for at the time of the export, so it reflects the selection of that moment.
    exportCommands.getSelectionRange = [this] { return timeline.getSelectionTimeRange(); };

    projectCommands.showCreateNewProjectDialog = [this] (bool skip) { projectHandler.showCreateNewProjectDialog (skip); };
    projectCommands.doOpenProject = [this] { projectHandler.doOpenProject(); };
    projectCommands.saveProject = [this] { projectHandler.saveProject(); };
    projectCommands.doSaveProjectAs = [this] { projectHandler.doSaveProjectAs(); };
    projectCommands.showSaveNamedTemplateDialog = [this] { projectHandler.showSaveNamedTemplateDialog(); };
    projectCommands.showExportMasterDialog = [this] { exportCommands.showExportMasterDialog(); };
    projectCommands.doExportMidiClip = [this] (audio_engine::MidiClip* clip) { exportCommands.doExportMidiClip (clip); };
    projectCommands.showPreferencesDialog = [this] { showPreferencesDialog(); };
    projectCommands.showAboutDialog = [this] { showAboutDialog(); };
    projectCommands.showLicensesDialog = [this] { showLicensesDialog(); };

    // The one swing and strength dialog, for the timeline's clip menu and the audio editor.
    const auto showSwing = [] (double swing, double strength, juce::Component* parent, std::function<void (double, double)> apply)
    { acestep_ui::showSwingQuantizeSettingsDialog (swing, strength, parent, std::move (apply)); };
    // The lambda captures nothing, so each component can hold its own copy without depending on
    // the main window.
    timeline.onShowSwingQuantizeSettings = showSwing;
    audioEditorComponent.showSwingSettings = showSwing;
}

// Passes the continuation on unchanged; whether and when it runs is up to the project handler.
void MainComponent::closeProjectThen (std::function<void()> proceed)
{
    projectHandler.closeProjectThen (std::move (proceed));
}

void MainComponent::showAboutDialog()
{
    // The content keeps this callback for as long as the dialog is open, so it holds a safe
    // pointer and does nothing once the main component is gone.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    launchThemedDialog ("About Tolvan", new AboutDialogContent ([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->showLicensesDialog();
    }),
                        this);
}

void MainComponent::showLicensesDialog()
{
    launchThemedDialog ("Tolvan - Third-Party Licenses & Notices", new LicensesDialogContent(), this, true);
}

void MainComponent::showPreferencesDialog()
{
    juce::Component::SafePointer<MainComponent> safeThis (this);
    // The view reports changes through this callback, and the main window then reloads the custom
    // nodes.
    auto* view = new CustomNodesPreferencesView (dawEngine, [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->reloadCustomNodes();
    });
    launchThemedDialog ("Tolvan - Preferences", view, nullptr, true, acestep_ui::palette::panel);
}
