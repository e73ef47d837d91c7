#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Opens a modal dark dialog that owns its content and deletes itself when dismissed. The caller does
// not wait: results come back through callbacks held by the content. Without a component to centre
// around it is centred on the screen. Returns the dialog (it deletes itself when dismissed).
juce::DialogWindow* launchThemedDialog (const juce::String& title, juce::Component* contentToOwn, juce::Component* centreAround,
                                        bool resizable = false, juce::Colour background = juce::Colour (0xff0c0d10));
