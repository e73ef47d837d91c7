/*
 * Reads a window's pixels or a text property over a fresh X connection that each call opens and
 * closes itself. Failures are told by an empty result: both functions fill it only once the server
 * has delivered the data.
 */
#include "tests/support/X11WindowGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tolvan::test
{
WindowPixels grabX11Window (unsigned long windowId)
{
    WindowPixels result;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return result;

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, windowId, &attributes) != 0 && attributes.width > 0 && attributes.height > 0)
    {
        if (XImage* image = XGetImage (display, windowId, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap))
        {
            result.width = attributes.width;
            result.height = attributes.height;
            result.rgb.resize ((size_t) result.width * (size_t) result.height);
            // The mask drops the bits above the low 24: 0xff112233 is stored as 0x112233.
            for (int y = 0; y < result.height; ++y)
                for (int x = 0; x < result.width; ++x)
                    result.rgb[(size_t) y * (size_t) result.width + (size_t) x] = (uint32_t) XGetPixel (image, x, y) & 0xffffffu;
            XDestroyImage (image);
        }
    }
    XCloseDisplay (display);
    return result;
}

std::string readX11TextProperty (unsigned long windowId, const char* propertyName)
{
    std::string result;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return result;

    const Atom property = XInternAtom (display, propertyName, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes; the False after it leaves
    // the property in place.
    if (XGetWindowProperty (display, windowId, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &remaining, &data) == Success
        && data != nullptr)
    {
        // An unset property has format 0 and leaves the result empty.
        if (format == 8)
            result.assign (reinterpret_cast<const char*> (data), count);
        XFree (data);
    }
    XCloseDisplay (display);
    return result;
}
} // namespace tolvan::test
