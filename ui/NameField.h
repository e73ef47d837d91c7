#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace acestep_ui
{
// A window whose job is a typed name opens ready for typing: the field holds the keyboard focus and its
// whole text is selected, so the first key typed replaces it. Call once the field's window is showing.
void focusNameField (juce::TextEditor& field);
} // namespace acestep_ui
