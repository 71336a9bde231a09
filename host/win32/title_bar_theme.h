#pragma once
// Dark or light title bar, following the user's app colour mode.

#include <windows.h>

#include <optional>

namespace plumleaf::win32 {

inline constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr wchar_t kAppsUseLightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
inline constexpr DWORD kImmersiveDarkModeAttribute = 20;

// AppsUseLightTheme of the current user, when it exists and is a DWORD.
std::optional<DWORD> ReadAppsUseLightTheme();

// The dark-mode attribute for a stored AppsUseLightTheme: TRUE only for 0.
BOOL ImmersiveDarkModeFor(DWORD appsUseLightTheme);

// Sets the window's dark-mode attribute from the registry; changes nothing when the value
// cannot be read. Returns whether the attribute was set.
bool ApplyTitleBarTheme(HWND window);

// True for the messages Windows sends when the colour mode or colorization changes:
// WM_SETTINGCHANGE for "ImmersiveColorSet" and WM_DWMCOLORIZATIONCOLORCHANGED.
bool IsColorSchemeChange(UINT message, LPARAM lParam);

// For one message of `window`: applies the title-bar theme again when the message reports a
// colour-mode change. Returns whether it did.
bool FollowColourMode(HWND window, UINT message, LPARAM lParam);

// The call that sets a window attribute (DwmSetWindowAttribute unless replaced). Wine does not
// draw title bars, so tests replace it to see what would be set. Returns the previous one.
using SetWindowAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
SetWindowAttributeFunction ReplaceSetWindowAttribute(SetWindowAttributeFunction function);

} // namespace plumleaf::win32
