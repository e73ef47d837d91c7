// Xlib only: JUCE's headers clash with Xlib's macros, so nothing of JUCE is included here.
#include "platform/WindowThemeHint.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tolvan::platform
{
namespace
{
// One connection of our own for the program's life; any client may set a property on any window.
Display* hintConnection()
{
    static Display* const display = XOpenDisplay (nullptr);
    return display;
}
} // namespace

void requestDarkWindowFrame (unsigned long x11WindowId)
{
    auto* display = hintConnection();
    if (display == nullptr || x11WindowId == 0)
        return;

    static const Atom variant = XInternAtom (display, "_GTK_THEME_VARIANT", False);
    static const Atom utf8 = XInternAtom (display, "UTF8_STRING", False);
    static const unsigned char dark[] = "dark";
    XChangeProperty (display, (Window) x11WindowId, variant, utf8, 8, PropModeReplace, dark, 4);
    XFlush (display);
}
} // namespace tolvan::platform
