#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Gives the native window that holds the component a dark caption where the system allows it: on X11
// the dark-theme hint that window managers read for the frame. Safe with a null component or one
// whose window is not on screen yet (then nothing happens).
void applyDarkTitleBar (juce::Component* component);

// From now on every window that takes the keyboard focus gets the dark caption as well, including
// those JUCE opens by itself (message boxes, file choosers). Called once by each program at start-up.
void darkenWindowsAsTheyTakeFocus();

// The address of DwmSetWindowAttribute, looked up once per process; null where it does not exist.
void* loadDwmSetWindowAttribute();
