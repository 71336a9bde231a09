/*
 * Reads the user's light or dark setting from the registry and passes it to the window manager as
 * the title bar's dark-mode flag. For a message that reports a change, the registry is read
 * afresh, since the message itself does not carry the new mode.
 */
#include "title_bar_theme.h"

#include <dwmapi.h>

#include <cwchar>

namespace plumleaf::win32 {

namespace {
SetWindowAttributeFunction setWindowAttribute = &DwmSetWindowAttribute;
}

std::optional<DWORD> ReadAppsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The type flag makes a value that is not a DWORD fail instead of filling `value` with
    // something else.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightThemeValue,
                                        RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

BOOL ImmersiveDarkModeFor(DWORD appsUseLightTheme)
{
    return appsUseLightTheme == 0 ? TRUE : FALSE;
}

bool ApplyTitleBarTheme(HWND window)
{
    const std::optional<DWORD> light = ReadAppsUseLightTheme();
    if (!light)
        return false;
    const BOOL dark = ImmersiveDarkModeFor(*light);
    return SUCCEEDED(setWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark)));
}

bool IsColorSchemeChange(UINT message, LPARAM lParam)
{
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    // WM_SETTINGCHANGE may come without a name, so null is ruled out before the comparison.
    if (message != WM_SETTINGCHANGE || lParam == 0)
        return false;
    return std::wcscmp(reinterpret_cast<const wchar_t*>(lParam), L"ImmersiveColorSet") == 0;
}

bool FollowColourMode(HWND window, UINT message, LPARAM lParam)
{
    return IsColorSchemeChange(message, lParam) && ApplyTitleBarTheme(window);
}

SetWindowAttributeFunction ReplaceSetWindowAttribute(SetWindowAttributeFunction function)
{
    SetWindowAttributeFunction previous = setWindowAttribute;
    // Null puts the real call back, so the pointer can always be called.
    setWindowAttribute = function ? function : &DwmSetWindowAttribute;
    return previous;
}

} // namespace plumleaf::win32
