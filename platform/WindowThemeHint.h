#pragma once

namespace tolvan::platform
{
// Asks the window manager for the dark variant of a window's frame: the X11 property
// _GTK_THEME_VARIANT = "dark" (UTF8_STRING), which GNOME's, Xfce's and other window managers honour.
// `x11WindowId` is the window's X id. Does nothing without an X display. Message thread only.
void requestDarkWindowFrame (unsigned long x11WindowId);
} // namespace tolvan::platform
