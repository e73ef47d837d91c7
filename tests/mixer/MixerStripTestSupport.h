/*
 * Drives real components with hand-made mouse events, flattens pop-up menus into lists that can be
 * searched, and supplies a fixture for strips on a dummy audio device. The press and drag helpers
 * call the component's handlers directly, so no hit test or native window takes part. The menu
 * helpers return copies, which stay usable after the menu is gone. The fixture builds its strips
 * on the engine held in daw.
 */
#pragma once

#include "mixer/MixerStripComponent.h"
#include "tests/engine/DawEngineTestSupport.h"

#include <cstdlib>

namespace tolvan::test
{
// Synthetic mouse events on real components.
inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<int> position, juce::Point<int> downPosition,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    // The final argument marks the event as moved when the two points differ, so a press in place
    // stays a click.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                             downPosition.toFloat(), now, clicks, position != downPosition);
}

// Only the button press is sent. A test that needs the release has to send mouseUp itself.
inline void press (juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    c.mouseDown (mouseAt (c, at, at, mods));
}

inline void drag (juce::Component& c, juce::Point<int> from, juce::Point<int> to)
{
    c.mouseDown (mouseAt (c, from, from));
    c.mouseDrag (mouseAt (c, to, from));
    c.mouseUp (mouseAt (c, to, from));
}

struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled, ticked;
};

// The items of a menu and its sub-menus, in order (separators and sub-menu headers left out).
inline std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator && item.subMenu == nullptr)
            entries.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return entries;
}

// The first match wins, and an empty result means the menu has no such entry.
inline std::optional<MenuEntry> entryWithId (const juce::PopupMenu& menu, int id)
{
    for (const auto& e : entriesOf (menu))
        if (e.id == id)
            return e;
    return std::nullopt;
}

inline std::optional<MenuEntry> entryWithText (const juce::PopupMenu& menu, const juce::String& text)
{
    for (const auto& e : entriesOf (menu))
        if (e.text == text)
            return e;
    return std::nullopt;
}

// A facade with the Dummy audio device, for strips built on its tracks.
class MixerStripTest : public DawEngineTest
{
protected:
    // Set during static initialisation, ahead of the tests, so the variable is in place before a
    // fixture starts the engine.
    static inline const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

    std::unique_ptr<MixerStripComponent> stripFor (Track* track, int width = 132, int height = 560)
    {
        auto strip = std::make_unique<MixerStripComponent> (*daw, track);
        // A JUCE component lays out its children when its size changes, so the strip has to be
        // sized before a test can look at its rows.
        strip->setSize (width, height);
        return strip;
    }

    bool loggedWarning (const juce::String& fragment) const
    {
        for (const auto& entry : ActivityLog::getInstance().getEntries())
            if (entry.level == ActivityLog::Warn && entry.message.contains (fragment))
                return true;
        return false;
    }
};
} // namespace tolvan::test
