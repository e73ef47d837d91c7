#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan::test
{
// Keys typed into a window as the display delivers them: through the window's native peer, which hands
// each key to whatever component holds the keyboard focus (or to the window itself when none does).
// False when the window has no peer.
inline bool typeIntoWindow (juce::Component& window, const juce::String& text)
{
    auto* peer = window.getTopLevelComponent()->getPeer();
    if (peer == nullptr)
        return false;
    for (const auto c : text)
    {
        const auto mods = juce::CharacterFunctions::isUpperCase (c) ? juce::ModifierKeys::shiftModifier : 0;
        peer->handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys (mods), c));
    }
    return true;
}
} // namespace tolvan::test
