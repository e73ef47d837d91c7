/*
 * Moves keyboard focus into a text editor, then selects its text.
 */
#include "ui/NameField.h"

namespace acestep_ui
{
void focusNameField (juce::TextEditor& field)
{
    field.grabKeyboardFocus();
    field.selectAll();
}
} // namespace acestep_ui
