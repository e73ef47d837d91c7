#pragma once

#include "app/StartupProjectConfig.h"
#include "app/TolvanApplication.h"
#include "app/WindowCloseRequestProbe.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainComponent;

// The workstation's top-level window around the main component. Closing it asks the application to
// quit, once unsaved changes of the project are saved or knowingly dropped.
class TolvanApplication::MainWindow final : public juce::DocumentWindow
{
public:
    MainWindow (const juce::String& title, const StartupProjectConfig& startup);

    void closeButtonPressed() override;

    MainComponent& getMainComponent() const;

private:
    std::unique_ptr<WindowCloseRequestProbe> closeRequestProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
