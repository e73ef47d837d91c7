/*
 * Builds the alerts from one shared set of options and turns their numeric button results into the
 * answers callers work with. The alerts are asynchronous: each function returns before the user
 * has chosen, and the answer callback runs later. The callbacks are therefore captured by value,
 * and whatever they refer to must still exist when the button is pressed. writeUnlessRefused shows
 * nothing itself but leaves the question to the ConfirmReplace it is given.
 */
#include "app/UserPrompts.h"

#include "base/ActivityLog.h"

namespace tolvan::prompts
{
namespace
{
// Button results of a message box: the first is 1, the second 2, the last (the one Escape triggers) 0.
juce::MessageBoxOptions baseOptions (juce::Component* around, juce::MessageBoxIconType icon, const juce::String& title,
                                     const juce::String& message)
{
    return juce::MessageBoxOptions()
        .withIconType (icon)
        .withTitle (title)
        .withMessage (message)
        .withAssociatedComponent (around);
}
} // namespace

void askAboutUnsavedChanges (juce::Component* around, const juce::String& projectName, std::function<void (UnsavedChoice)> answer)
{
    const auto options = baseOptions (around, juce::MessageBoxIconType::QuestionIcon, "Unsaved Changes",
                                      "Save the changes to '" + projectName + "' before closing it?")
                             .withButton ("Save")
                             .withButton ("Don't Save")
                             .withButton ("Cancel");

    juce::AlertWindow::showAsync (options, [answer] (int result)
    {
        // Anything but 1 or 2 counts as cancel, so closing the box with Escape (0) neither saves
        // nor drops the changes.
        answer (result == 1 ? UnsavedChoice::save : result == 2 ? UnsavedChoice::dontSave : UnsavedChoice::cancel);
    });
}

void confirmReplace (juce::Component* around, const juce::File& file, std::function<void (bool)> answer)
{
    const auto options = baseOptions (around, juce::MessageBoxIconType::WarningIcon, "Replace File?",
                                      "'" + file.getFileName() + "' already exists in " + file.getParentDirectory().getFullPathName()
                                          + ".\nReplacing it overwrites its contents.")
                             .withButton ("Replace")
                             .withButton ("Cancel");
    juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
}

// An empty confirm means nobody can be asked, and the write goes ahead even over an existing
// target. Otherwise write runs only if confirm answers true, possibly after this function has
// returned; a refusal is not reported to the caller.
void writeUnlessRefused (const ConfirmReplace& confirm, const juce::File& target, std::function<void()> write)
{
    if (! target.exists() || ! confirm)
    {
        write();
        return;
    }
    confirm (target, [write] (bool replace)
    {
        if (replace)
            write();
    });
}

void showProblem (juce::Component* around, const juce::String& title, const juce::String& message)
{
    // No callback is passed, because with a single button there is no choice to report.
    juce::AlertWindow::showAsync (baseOptions (around, juce::MessageBoxIconType::WarningIcon, title, message).withButton ("OK"), nullptr);
}

void offerSaveAs (juce::Component* around, const juce::String& message, std::function<void (bool)> answer)
{
    const auto options = baseOptions (around, juce::MessageBoxIconType::WarningIcon, "Save Failed", message)
                             .withButton ("Save As...")
                             .withButton ("Cancel");
    juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
}

// Take the mark before starting the operation, or its first messages are missed. The result is
// empty when nothing above Info was logged, so a caller cannot count on having a reason to show.
juce::String problemsLoggedSince (uint64_t mark)
{
    juce::StringArray lines;
    for (const auto& entry : ActivityLog::getInstance().getEntriesSince (mark))
        if (entry.level != ActivityLog::Info)
            lines.add (entry.message);
    return lines.joinIntoString ("\n");
}
} // namespace tolvan::prompts
