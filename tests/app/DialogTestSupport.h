#pragma once

#include "tests/support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan::test
{
// JUCE installs its tolerant X error handlers only in a standalone app; without them a window with a
// native title bar on a display without a window manager (CI's Xvfb) dies on an X error. Binaries that
// open dialogs declare themselves an app before any window is made.
inline const bool declaredStandaloneForDialogs = []
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();

// Paints the component into an image (what a person would see) and, when TOLVAN_SNAPSHOT_DIR is set,
// writes it there as <name>.png for a look.
inline juce::Image snapshotOf (juce::Component& component, const juce::String& name)
{
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVAN_SNAPSHOT_DIR", {});
    if (folder.isNotEmpty())
    {
        juce::File (folder).createDirectory();
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        juce::File (folder).getChildFile (name + ".png").replaceWithData (png.getData(), png.getDataSize());
    }
    return image;
}

// The first visible dialog window on the desktop whose title is given; null when there is none.
inline juce::DialogWindow* findDialog (const juce::String& title)
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (dialog->getName() == title)
                return dialog;
    return nullptr;
}

inline int countDialogs()
{
    int count = 0;
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
            ++count;
    return count;
}

// Closes every open dialog (each deletes itself once dismissed).
inline void closeAllDialogs()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            dialog->exitModalState (0);
    pumpMessageLoop (20);
}
} // namespace tolvan::test
