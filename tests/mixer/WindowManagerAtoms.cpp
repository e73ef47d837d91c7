// Xvfb without a window manager knows none of the window-manager atoms until some client makes them,
// and JUCE looks them up once, when it opens the display, without making them; its first desktop
// window then sets a property named by atom 0 and the X error ends the process. The plug-in window
// tests put real windows on the desktop, so this makes the atoms before JUCE opens the display.
#include <dlfcn.h>

#include <initializer_list>

namespace
{
using OpenDisplay = void* (*) (const char*);
using InternAtom = unsigned long (*) (void*, const char*, int);

const bool windowManagerAtomsMade = []
{
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;

    auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    void* display = open != nullptr ? open (nullptr) : nullptr;
    if (display == nullptr || intern == nullptr)
        return false;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE" })
        intern (display, name, 0);
    // The connection stays open: an X server without clients resets and forgets its atoms.
    return true;
}();
} // namespace
