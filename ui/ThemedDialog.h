#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Opens a modal dark dialog that owns its content and deletes itself when dismissed. The caller does
// not wait: results come back through callbacks held by the content.
void launchThemedDialog (const juce::String& title, juce::Component* contentToOwn, juce::Component* centreAround);
