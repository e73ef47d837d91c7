#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Lets the window's close button reach long work on the message thread (an export started from the
// console or a script). While such work runs nothing is dispatched, so the close request would wait
// until the work ends on its own. The long work polls the platform's termination request, which asks
// this probe: it takes only this window's WM_DELETE_WINDOW messages out of the X queue, leaving every
// other event in place, reports the request until it is handled, and hands the close to the window
// as soon as the message loop runs again.
class WindowCloseRequestProbe
{
public:
    explicit WindowCloseRequestProbe (juce::DocumentWindow& window);
    ~WindowCloseRequestProbe();

    // True once a close request has arrived and until the window has handled it.
    bool poll();

private:
    struct State
    {
        bool pending = false;
    };

    juce::Component::SafePointer<juce::DocumentWindow> window;
    std::shared_ptr<State> state = std::make_shared<State>();

    bool takeCloseRequestFromQueue() const;

    JUCE_DECLARE_NON_COPYABLE (WindowCloseRequestProbe)
};
