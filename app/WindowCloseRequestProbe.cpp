// Finds a close request for one window in the X queue and turns it into a later call of
// closeButtonPressed. The define has to stand before the first JUCE include, because it makes the
// module header bring in the X11 types used here. poll records the request in a shared state, and
// the posted callback clears it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/WindowCloseRequestProbe.h"

#include "platform/Platform.h"

namespace
{
struct CloseRequestMatch
{
    ::Window window;
    Atom protocols, deleteWindow;
};

extern "C" Bool isCloseRequest (::Display*, XEvent* event, XPointer argument)
{
    // The type is checked first, because xclient is a valid view of the event union only for a
    // ClientMessage; format 32 means the data is to be read as longs.
    const auto& match = *reinterpret_cast<const CloseRequestMatch*> (argument);
    return event->type == ClientMessage && event->xclient.window == match.window
        && event->xclient.message_type == match.protocols && event->xclient.format == 32
        && (Atom) event->xclient.data.l[0] == match.deleteWindow;
}
} // namespace

WindowCloseRequestProbe::WindowCloseRequestProbe (juce::DocumentWindow& windowToWatch) : window (&windowToWatch)
{
    tolvan::platform::setQuitRequestProbe ([this] { return poll(); });
}

WindowCloseRequestProbe::~WindowCloseRequestProbe()
{
    // The registered lambda holds this, so it must be gone before the probe is.
    tolvan::platform::setQuitRequestProbe ({});
}

bool WindowCloseRequestProbe::poll()
{
    // While a request is pending the queue is not searched again, so one callback at most is
    // waiting.
    if (state->pending || ! takeCloseRequestFromQueue())
        return state->pending;

    state->pending = true;
    juce::MessageManager::callAsync ([weakState = std::weak_ptr<State> (state), target = window]
    {
        const auto alive = weakState.lock();
        if (alive == nullptr)
            return;
        // Cleared before the window reacts, so that work started by closeButtonPressed does not
        // poll the same request again. The weak state and the safe pointer cover a probe or window
        // deleted in the meantime.
        alive->pending = false;
        if (target != nullptr)
            target->closeButtonPressed();
    });
    return true;
}

bool WindowCloseRequestProbe::takeCloseRequestFromQueue() const
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    const auto& atoms = windowSystem->getAtoms();
    CloseRequestMatch match { (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), atoms.protocols,
                              atoms.protocolList[juce::XWindowSystemUtilities::Atoms::DELETE_WINDOW] };
    if (match.protocols == None || match.deleteWindow == None)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XEvent event;
    return XCheckIfEvent (windowSystem->getDisplay(), &event, isCloseRequest, reinterpret_cast<XPointer> (&match)) != False;
}
