/*
 * Runs the project commands (new, open, save, save as, save as template) as chains of asynchronous
 * steps, each passing the next one on as a callback. Creating and opening first go through
 * closeProjectThen, which settles unsaved changes and may lead into saveThen and saveAsThen; a
 * cancelled or failed step drops the callback, so the current project stays. Answers can arrive
 * after the handler is gone, so the callbacks hold a weak reference and test it before use.
 * Questions and choosers are called through function members that the constructor fills with the
 * real dialogs.
 */
#include "app/ProjectCommandHandler.h"

#include "app/NewProjectDialogContent.h"
#include "base/ActivityLog.h"
#include "engine/DawEngine.h"
#include "ui/NameField.h"
#include "ui/ThemedDialog.h"

// The chooser is a reference to a slot owned by the caller, which must outlive this handler. The
// functions below capture this directly, which holds as long as they are called through the
// handler that stores them.
ProjectCommandHandler::ProjectCommandHandler (DawEngine& e, juce::Component& centreOn, std::unique_ptr<juce::FileChooser>& fileChooser)
    : engine (e), around (centreOn), chooser (fileChooser)
{
    askAboutUnsavedChanges = [this] (const juce::String& name, std::function<void (tolvan::prompts::UnsavedChoice)> answer)
    { tolvan::prompts::askAboutUnsavedChanges (&around, name, std::move (answer)); };
    confirmReplace = [this] (const juce::File& file, std::function<void (bool)> answer)
    { tolvan::prompts::confirmReplace (&around, file, std::move (answer)); };
    showProblem = [this] (const juce::String& title, const juce::String& message)
    { tolvan::prompts::showProblem (&around, title, message); };
    offerSaveAs = [this] (const juce::String& message, std::function<void (bool)> answer)
    { tolvan::prompts::offerSaveAs (&around, message, std::move (answer)); };

    // The overwrite question is ours, asked on the final document name (the facade adds ".tolvan").
    chooseSaveTarget = [this] (std::function<void (const juce::File&)> chosen)
    {
        launchChooser ("Save Tolvan Project As", "*.tolvan",
                       juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles, std::move (chosen));
    };
    chooseProjectToOpen = [this] (std::function<void (const juce::File&)> chosen)
    {
        launchChooser ("Open Tolvan Project", "*.tolvan;*.tracktionedit",
                       juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, std::move (chosen));
    };
}

ProjectCommandHandler::~ProjectCommandHandler() = default;

void ProjectCommandHandler::launchChooser (const juce::String& title, const juce::String& patterns, int flags,
                                     std::function<void (const juce::File&)> chosen)
{
    // Replacing the slot's content destroys an earlier chooser, so one chooser exists at a time.
    chooser = std::make_unique<juce::FileChooser> (title, engine.getDefaultProjectsRootDir(), patterns);
    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    chooser->launchAsync (flags, [weakThis, chosen] (const juce::FileChooser& fc)
    {
        // Handled from a posted call: the next step may replace the chooser that is calling back here.
        const auto result = fc.getResult();
        juce::MessageManager::callAsync ([weakThis, chosen, result]
        {
            // A dismissed chooser arrives here as an empty file, so the receiving methods test for
            // an empty path themselves.
            if (weakThis != nullptr)
                chosen (result);
        });
    });
}

//==============================================================================
void ProjectCommandHandler::replaceEdit (const std::function<bool()>& replace, bool syncViewsOnFailure)
{
    if (! hooks.replaceProject)
    {
        replace();
        return;
    }
    // The hook sees true after a failure if syncViewsOnFailure is set, so the returned value can't
    // tell the caller what happened. Callers record the real result in a local variable captured
    // by reference, which requires the hook to run the function before it returns.
    hooks.replaceProject ([&] { return replace() || syncViewsOnFailure; });
}

juce::String ProjectCommandHandler::currentProjectName() const
{
    // An untitled project shows as "Untitled", while Song.tolvan shows as "Song".
    return DawEngine::isUntitledProjectPath (engine.projectFile.getFullPathName()) ? juce::String ("Untitled")
                                                                                   : engine.projectFile.getFileNameWithoutExtension();
}

void ProjectCommandHandler::closeProjectThen (std::function<void()> proceed)
{
    // With nothing to save, proceed runs at once, inside this call. Otherwise it runs later from
    // an answer, so callers must not rely on either timing.
    if (! engine.hasUnsavedChanges())
    {
        proceed();
        return;
    }

    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    askAboutUnsavedChanges (currentProjectName(), [weakThis, proceed] (tolvan::prompts::UnsavedChoice choice)
    {
        // Cancel ends the chain here: proceed is never called, and the project stays open with its
        // changes.
        if (weakThis == nullptr || choice == tolvan::prompts::UnsavedChoice::cancel)
            return;
        if (choice == tolvan::prompts::UnsavedChoice::dontSave)
            proceed();
        else
            weakThis->saveThen (proceed);
    });
}

void ProjectCommandHandler::saveThen (std::function<void()> proceed)
{
    // An untitled project has no name of its own yet, so the user must choose a target first.
    if (DawEngine::isUntitledProjectPath (engine.projectFile.getFullPathName()))
    {
        saveAsThen (std::move (proceed));
        return;
    }

    if (engine.saveProject())
    {
        proceed();
        return;
    }

    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    offerSaveAs ("Could not save " + engine.projectFile.getFullPathName() + ":\n" + engine.lastProjectProblem,
                 [weakThis, proceed] (bool saveAs)
                 {
                     // Declining the offer drops proceed as well, so a failed save can't lead on
                     // to closing the project and losing the changes.
                     if (weakThis != nullptr && saveAs)
                         weakThis->saveAsThen (proceed);
                 });
}

void ProjectCommandHandler::saveAsThen (std::function<void()> afterSaved)
{
    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    chooseSaveTarget ([weakThis, afterSaved] (const juce::File& target)
    {
        if (weakThis != nullptr)
            weakThis->saveAsChosen (target, afterSaved);
    });
}

//==============================================================================
void ProjectCommandHandler::showCreateNewProjectDialog (bool skipDefaultTemplate)
{
    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    // The callback carries skipDefaultTemplate along, since the dialog reports just the name and
    // the parent folder. The null cancel callback means that cancelling simply closes the dialog.
    auto* content = new tolvan_project_ui::NewProjectDialogContent (
        engine.getDefaultProjectsRootDir(),
        [weakThis, skipDefaultTemplate] (const juce::String& name, const juce::File& parent)
        {
            if (weakThis != nullptr)
                weakThis->createProjectChosen (name, parent, skipDefaultTemplate);
        },
        nullptr);
    launchThemedDialog ("Create New Tolvan Project", content, &around);
    // Comes after the launch, when the editor already sits in its dialog.
    acestep_ui::focusNameField (content->nameEditor);
}

void ProjectCommandHandler::createProjectChosen (const juce::String& name, const juce::File& parentFolder, bool skipDefaultTemplate)
{
    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    // The dialog has already left its modal state when this runs, so a question about unsaved
    // changes doesn't compete with it.
    closeProjectThen ([weakThis, name, parentFolder, skipDefaultTemplate]
    {
        if (weakThis == nullptr)
            return;
        auto& self = *weakThis;
        // The mark is taken after unsaved changes are settled and right before creation, so the
        // message leaves out entries logged by a preceding save.
        const auto mark = ActivityLog::getInstance().getTotalLogged();
        bool created = false;
        // The final true makes the hook see success even if creation fails; created keeps the real
        // result for the message below.
        self.replaceEdit ([&] { return created = self.engine.createNewProjectInFolder (name, parentFolder, skipDefaultTemplate); }, true);
        if (! created)
            self.showProblem ("Could Not Create Project", tolvan::prompts::problemsLoggedSince (mark));
    });
}

void ProjectCommandHandler::doOpenProject()
{
    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    chooseProjectToOpen ([weakThis] (const juce::File& file)
    {
        if (weakThis != nullptr)
            weakThis->openProjectChosen (file);
    });
}

void ProjectCommandHandler::openProjectChosen (const juce::File& file)
{
    // Tested before closeProjectThen, so a dismissed chooser or a vanished file doesn't raise the
    // question about unsaved changes.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    closeProjectThen ([weakThis, file]
    {
        if (weakThis == nullptr)
            return;
        auto& self = *weakThis;
        bool opened = false;
        // Here a failure is reported to the hook as false, unlike in createProjectChosen.
        self.replaceEdit ([&] { return opened = self.engine.openProject (file); }, false);
        if (! opened)
            self.showProblem ("Could Not Open Project", file.getFullPathName() + "\n" + self.engine.lastProjectProblem);
    });
}

bool ProjectCommandHandler::openStartupProject (const juce::File& file)
{
    // Goes straight to the engine, without the unsaved-changes question or the replaceProject
    // hook. The return value tells the caller at once whether the project opened, while the
    // message follows later.
    if (engine.openProject (file))
        return true;

    // Shown once the window is on screen.
    const auto message = file.getFullPathName() + "\n" + engine.lastProjectProblem;
    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, message]
    {
        if (weakThis != nullptr)
            weakThis->showProblem ("Could Not Open Project", message);
    });
    return false;
}

void ProjectCommandHandler::saveProject()
{
    if (DawEngine::isUntitledProjectPath (engine.projectFile.getFullPathName()))
    {
        doSaveProjectAs();
        return;
    }

    // A success needs no further step, as this command has no continuation. A failure offers
    // another target, and declining it leaves the project unsaved.
    if (engine.saveProjectAs (engine.projectFile))
        return;

    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    offerSaveAs ("Could not save " + engine.projectFile.getFullPathName() + ":\n" + engine.lastProjectProblem, [weakThis] (bool saveAs)
    {
        if (weakThis != nullptr && saveAs)
            weakThis->doSaveProjectAs();
    });
}

void ProjectCommandHandler::doSaveProjectAs()
{
    // The empty function means that nothing follows the save; saveAsChosen tests for it.
    saveAsThen ({});
}

juce::File ProjectCommandHandler::projectDocumentFor (const juce::File& chosen)
{
    // "Song" and "Song.tracktionedit" both become "Song.tolvan"; a name that already ends in
    // .tolvan is kept.
    return chosen.hasFileExtension (".tolvan") ? chosen : chosen.withFileExtension (".tolvan");
}

void ProjectCommandHandler::saveAsChosen (const juce::File& chosen, std::function<void()> afterSaved)
{
    if (chosen.getFullPathName().isEmpty())
        return;

    const auto document = projectDocumentFor (chosen);
    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    // Captures copies because the replace question may be answered after this method has returned.
    // The engine gets the name as chosen, while document serves for the comparison and the
    // question.
    const auto write = [weakThis, chosen, afterSaved]
    {
        if (weakThis == nullptr)
            return;
        auto& self = *weakThis;
        const auto saved = self.engine.saveProjectAs (chosen);
        // The title is renewed after a failed save too, before the problem is shown.
        if (self.hooks.renewTitle)
            self.hooks.renewTitle();
        if (! saved)
            self.showProblem ("Save Failed", "Could not save " + projectDocumentFor (chosen).getFullPathName() + ":\n"
                                                 + self.engine.lastProjectProblem);
        else if (afterSaved)
            afterSaved();
    };

    // Saving the open project under its own name is a plain save, not a replacement.
    if (document == engine.projectFile)
        write();
    else
        tolvan::prompts::writeUnlessRefused (confirmReplace, document, write);
}

//==============================================================================
void ProjectCommandHandler::showSaveNamedTemplateDialog()
{
    auto* window = new juce::AlertWindow ("Save Named Template", "Enter a name for this Tolvan project template:",
                                          juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", "My Template", "Template Name:");
    window->addButton ("Save Template", 1);
    window->addButton ("Cancel", 0);

    juce::WeakReference<ProjectCommandHandler> weakThis (this);
    // The last argument lets the window delete itself when dismissed. That happens after this
    // callback, so the text editor can still be read inside it.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([weakThis, window] (int result)
    {
        // 1 is the Save Template button's result; any other way out saves nothing.
        if (result != 1 || weakThis == nullptr)
            return;
        auto* editor = window->getTextEditor ("name");
        weakThis->namedTemplateChosen (editor != nullptr ? editor->getText() : juce::String());
    }), true);
    acestep_ui::focusNameField (*window->getTextEditor ("name"));
}

void ProjectCommandHandler::namedTemplateChosen (const juce::String& name)
{
    // A blank name is ignored without a message, and surrounding spaces are cut from the others.
    if (name.trim().isNotEmpty())
        engine.saveAsTemplate (name.trim());
}
