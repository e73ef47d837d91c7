/*
 * Reports a redundant start and shuts the application down with a failure code. With a display the
 * quit waits in the alert's callback, so the function returns first and the message loop must keep
 * running until the alert is dismissed.
 */
#include "ui/AlreadyRunningNotice.h"

#include <iostream>

void leaveAsSecondInstance (const juce::String& programName)
{
    std::cerr << programName << " is already running; this start leaves at once and its arguments were not passed on."
              << std::endl;

    auto* application = juce::JUCEApplicationBase::getInstance();
    if (application == nullptr)
        return;
    // Set ahead of both quit paths, so either one ends with code 1.
    application->setApplicationReturnValue (1);

    // Without a display nobody could dismiss the alert, and the process would never end.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        juce::JUCEApplicationBase::quit();
        return;
    }

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::InfoIcon)
                                      .withTitle (programName + " Is Already Running")
                                      .withMessage (programName + " is already running for this user. Switch to its window;"
                                                    " this start ends without opening anything.")
                                      .withButton ("OK"),
                                  [] (int) { juce::JUCEApplicationBase::quit(); });
}
