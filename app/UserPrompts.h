#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The main window's small questions and notices, each an asynchronous alert. Whoever holds one of these
// as a std::function can replace it (tests answer them directly).
namespace tolvan::prompts
{
enum class UnsavedChoice
{
    cancel,
    save,
    dontSave
};

// Save / Don't Save / Cancel before unsaved changes of the named project would be dropped.
using AskAboutUnsavedChanges = std::function<void (const juce::String& projectName, std::function<void (UnsavedChoice)>)>;
void askAboutUnsavedChanges (juce::Component* around, const juce::String& projectName, std::function<void (UnsavedChoice)> answer);

// Replace / Cancel before an existing file is overwritten; answer(true) only for Replace.
using ConfirmReplace = std::function<void (const juce::File&, std::function<void (bool replace)>)>;
void confirmReplace (juce::Component* around, const juce::File& file, std::function<void (bool replace)> answer);

// Runs write at once when target does not exist, else after the user agreed to replace it.
void writeUnlessRefused (const ConfirmReplace&, const juce::File& target, std::function<void()> write);

// A failure the user must see, with its reason.
using ShowProblem = std::function<void (const juce::String& title, const juce::String& message)>;
void showProblem (juce::Component* around, const juce::String& title, const juce::String& message);

// A failed save with its reason, offering to save under another name; answer(true) for "Save As...".
using OfferSaveAs = std::function<void (const juce::String& message, std::function<void (bool saveAs)>)>;
void offerSaveAs (juce::Component* around, const juce::String& message, std::function<void (bool saveAs)> answer);
// The warnings and errors logged since the log's count was `mark` (ActivityLog::getTotalLogged), one per
// line: the reason of a failure the facade reported in the log.
juce::String problemsLoggedSince (uint64_t mark);
} // namespace tolvan::prompts
