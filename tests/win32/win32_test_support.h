#pragma once
// Shared pieces of the Windows host tests: a message pump, a guard for the user's
// AppsUseLightTheme value, and a recorder standing in for DwmSetWindowAttribute.

#include "title_bar_theme.h"

#include <windows.h>

#include <optional>
#include <vector>

namespace plumleaf::win32::testing {

// Dispatches this thread's messages until `done()` or the timeout; returns done().
template <typename Done>
bool PumpUntil(Done done, ULONGLONG timeoutMs = 5000)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!done()) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done() || GetTickCount64() > end)
            break;
        Sleep(5);
    }
    return done();
}

// Keeps the current AppsUseLightTheme (any type) and puts it back on destruction, so the tests
// may write whatever they need even on a real Windows account.
class ThemeValueGuard {
public:
    ThemeValueGuard()
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &key_, nullptr);
        DWORD size = 0;
        if (RegQueryValueExW(key_, kAppsUseLightThemeValue, nullptr, &type_, nullptr, &size)
            == ERROR_SUCCESS) {
            saved_.emplace(size);
            RegQueryValueExW(key_, kAppsUseLightThemeValue, nullptr, &type_, saved_->data(), &size);
        }
    }
    ~ThemeValueGuard()
    {
        if (saved_)
            RegSetValueExW(key_, kAppsUseLightThemeValue, 0, type_, saved_->data(),
                           static_cast<DWORD>(saved_->size()));
        else
            RegDeleteValueW(key_, kAppsUseLightThemeValue);
        RegCloseKey(key_);
    }

    void Write(DWORD type, const void* data, DWORD size)
    {
        RegSetValueExW(key_, kAppsUseLightThemeValue, 0, type, static_cast<const BYTE*>(data), size);
    }
    void WriteDword(DWORD value) { Write(REG_DWORD, &value, sizeof(value)); }
    void Remove() { RegDeleteValueW(key_, kAppsUseLightThemeValue); }

private:
    HKEY key_ = nullptr;
    DWORD type_ = 0;
    std::optional<std::vector<BYTE>> saved_;
};

struct AttributeCall {
    HWND window;
    DWORD attribute;
    BOOL value;
    DWORD size;
};

// Records every window attribute ApplyTitleBarTheme sets while alive.
class AttributeRecorder {
public:
    AttributeRecorder() { previous_ = ReplaceSetWindowAttribute(&Record); }
    ~AttributeRecorder()
    {
        ReplaceSetWindowAttribute(previous_);
        Calls().clear();
    }
    static std::vector<AttributeCall>& Calls()
    {
        static std::vector<AttributeCall> calls;
        return calls;
    }

private:
    static HRESULT WINAPI Record(HWND window, DWORD attribute, LPCVOID value, DWORD size)
    {
        BOOL flag = -1;
        if (size == sizeof(BOOL))
            flag = *static_cast<const BOOL*>(value);
        Calls().push_back({window, attribute, flag, size});
        return S_OK;
    }
    SetWindowAttributeFunction previous_ = nullptr;
};

} // namespace plumleaf::win32::testing
