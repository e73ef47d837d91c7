#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Gives the native window that holds the component a dark caption where the system allows it.
// Safe with a null component or one whose window is not on screen yet (then nothing happens).
// Elsewhere than on Windows the caption belongs to the window manager: the look-and-feel alone sets the look.
void applyDarkTitleBar (juce::Component* component);

// The address of DwmSetWindowAttribute, looked up once per process; null where it does not exist.
void* loadDwmSetWindowAttribute();
