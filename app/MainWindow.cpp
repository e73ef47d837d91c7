#include "app/MainWindow.h"

MainWindow::MainWindow (const juce::String& title)
    : DocumentWindow (title, juce::Colour (0xff0c0d10), DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setContentOwned (new juce::Component(), false);
    centreWithSize (1280, 800);
    setVisible (true);
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
