#pragma once

#include "app/UserPrompts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class DawEngine;

// The main window's project commands: New, Open, Save, Save As and named templates, and the one
// question asked before unsaved changes would be dropped (also by the window's close button and the
// template load). Every replacement of the edit goes through the window's one sequence (the hooks below). Choosers and
// questions are std::functions so tests can answer them; each chooser's completion is a method that
// takes the chosen path. Message thread only.
class ProjectCommandHandler
{
public:
    using ChooseFile = std::function<void (std::function<void (const juce::File&)> chosen)>;

    // around: the component dialogs centre on; chooser: the window's one file-chooser slot.
    ProjectCommandHandler (DawEngine&, juce::Component& around, std::unique_ptr<juce::FileChooser>& chooser);
    ~ProjectCommandHandler();

    // The window's one way to replace the edit: it takes its views down, runs the replacement (which
    // says whether the views should follow the new edit) and rebuilds them; and the title alone
    // (after Save As). Filled by the window; without them only the facade is called.
    struct EditChangeHooks
    {
        std::function<void (const std::function<bool()>& replace)> replaceProject;
        std::function<void()> renewTitle;
    };
    EditChangeHooks hooks;

    //==============================================================================
    // The commands (menu items and keys call these).
    void showCreateNewProjectDialog (bool skipDefaultTemplate);
    void doOpenProject();
    void saveProject();
    void doSaveProjectAs();
    void showSaveNamedTemplateDialog();
    // Opens the project the start-up path named; a failure is shown like any failed open.
    bool openStartupProject (const juce::File&);

    // Runs proceed once the current project may be closed or replaced: at once without unsaved
    // changes, else after Save (which may ask where) or Don't Save. Cancel, or a save that fails or is
    // abandoned, runs nothing.
    void closeProjectThen (std::function<void()> proceed);

    //==============================================================================
    // Completions, callable with what the chooser or dialog returned.
    void createProjectChosen (const juce::String& name, const juce::File& parentFolder, bool skipDefaultTemplate);
    void openProjectChosen (const juce::File&);
    // Saves under the chosen name (asking before replacing another file); afterSaved runs on success.
    void saveAsChosen (const juce::File&, std::function<void()> afterSaved = {});
    void namedTemplateChosen (const juce::String& name);

    // The final document name the facade writes for a chosen Save As path.
    static juce::File projectDocumentFor (const juce::File& chosen);

    //==============================================================================
    // The questions and choosers, replaceable.
    tolvan::prompts::AskAboutUnsavedChanges askAboutUnsavedChanges;
    tolvan::prompts::ConfirmReplace confirmReplace;
    tolvan::prompts::ShowProblem showProblem;
    tolvan::prompts::OfferSaveAs offerSaveAs;
    ChooseFile chooseSaveTarget;
    ChooseFile chooseProjectToOpen;

private:
    void replaceEdit (const std::function<bool()>& replace, bool syncViewsOnFailure);
    void saveThen (std::function<void()> proceed);
    void saveAsThen (std::function<void()> afterSaved);
    juce::String currentProjectName() const;
    void launchChooser (const juce::String& title, const juce::String& patterns, int flags, std::function<void (const juce::File&)> chosen);

    DawEngine& engine;
    juce::Component& around;
    std::unique_ptr<juce::FileChooser>& chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProjectCommandHandler)
    JUCE_DECLARE_NON_COPYABLE (ProjectCommandHandler)
};
