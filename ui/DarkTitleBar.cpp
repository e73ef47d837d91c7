/*
 * Darkens native window frames through window attributes on Windows and a window manager hint on
 * Linux; other systems are left alone. A focus listener sends each newly focused component's
 * window through the same function, so one window may be treated many times, which just sets the
 * same values again.
 */
#include "ui/DarkTitleBar.h"

#include "platform/WindowThemeHint.h"

#if JUCE_WINDOWS
 #include <windows.h>
#endif

#include <cstdint>

namespace
{
#if JUCE_WINDOWS
using DwmSetWindowAttributeFn = long (__stdcall*) (HWND, DWORD, const void*, DWORD);

// Swaps red and blue, because a Windows COLORREF keeps red in the lowest byte: 0x0c0d10 becomes
// 0x100d0c.
uint32_t toColorRef (uint32_t rgb)
{
    return ((rgb & 0xffu) << 16) | (rgb & 0xff00u) | ((rgb >> 16) & 0xffu);
}

void setAttribute (DwmSetWindowAttributeFn set, HWND window, DWORD attribute, uint32_t value, long* result = nullptr)
{
    const auto r = set (window, attribute, &value, sizeof (value));
    if (result != nullptr)
        *result = r;
}
#endif
} // namespace

void* loadDwmSetWindowAttribute()
{
#if JUCE_WINDOWS
    // The static runs the lookup once and keeps a null result too; the library is not released, so
    // the address stays valid.
    static void* const address = []() -> void*
    {
        auto module = GetModuleHandleW (L"dwmapi.dll");
        if (module == nullptr)
            module = LoadLibraryW (L"dwmapi.dll");
        return module != nullptr ? reinterpret_cast<void*> (GetProcAddress (module, "DwmSetWindowAttribute"))
                                 : nullptr;
    }();
    return address;
#else
    return nullptr;
#endif
}

void applyDarkTitleBar (juce::Component* component)
{
    if (component == nullptr)
        return;

    auto* peer = component->getTopLevelComponent()->getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return;

#if JUCE_WINDOWS
    auto set = reinterpret_cast<DwmSetWindowAttributeFn> (loadDwmSetWindowAttribute());
    if (set == nullptr)
        return;

    auto window = static_cast<HWND> (peer->getNativeHandle());
    long result = 0;
    setAttribute (set, window, 20, 1, &result);
    // A negative result is a failed HRESULT; the same value is then tried under attribute 19.
    if (result < 0)
        setAttribute (set, window, 19, 1);

    // These repeat windowBackground, text and outline from the palette without alpha, so a change
    // there must be made here too. Results are ignored: a system that rejects them keeps its own
    // colours.
    setAttribute (set, window, 35, toColorRef (0x0c0d10));
    setAttribute (set, window, 36, toColorRef (0xf1f5f9));
    setAttribute (set, window, 34, toColorRef (0x262a35));
#elif JUCE_LINUX
    tolvan::platform::requestDarkWindowFrame ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
#endif
}

void darkenWindowsAsTheyTakeFocus()
{
    struct FocusedWindowDarkener final : juce::FocusChangeListener
    {
        void globalFocusChanged (juce::Component* focused) override
        {
            // The focused component is null when focus leaves the program's components.
            if (focused != nullptr)
                applyDarkTitleBar (focused->getTopLevelComponent());
        }
    };
    // Static because the desktop keeps a pointer to it after this function returns.
    static FocusedWindowDarkener darkener;
    // The static initialiser registers the listener once, however often the function is called.
    static const bool installed = [] { juce::Desktop::getInstance().addFocusChangeListener (&darkener); return true; }();
    juce::ignoreUnused (installed);
}
