#pragma once

#include "app/StartupProjectConfig.h"
#include "app/TolvanApplication.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The fixed-size window "Tolvan - Start Project" around the start-up choice. Its close button, Exit and
// Escape call onClose; a chosen project goes to onProjectChosen.
class TolvanApplication::ProjectStartupWindow final : public juce::DocumentWindow
{
public:
    ProjectStartupWindow (std::function<void (const StartupProjectConfig&)> onProjectChosen, std::function<void()> onClose);
    ~ProjectStartupWindow() override;

    void closeButtonPressed() override;
    // Gaining the keyboard (which the window system may grant only after the window shows) puts it
    // into the name field.
    void activeWindowStatusChanged() override;

private:
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectStartupWindow)
};
