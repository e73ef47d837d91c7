#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A second start of a program that runs once per user: says so on standard error and, when there is a
// display, in a small alert, then quits the application with exit code 1 (once the alert is dismissed),
// so a script that started it learns that nothing was done.
void leaveAsSecondInstance (const juce::String& programName);
