#pragma once
// Shared pieces of the Windows host tests: a plain top-level window, a guard for the user's
// AppsUseLightTheme value, and a recorder standing in for DwmSetWindowAttribute.

#include "title_bar_theme.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

namespace plumleaf::win32::testing {

// A hidden overlapped top-level window of the test's own class; `onMessage` sees every message
// before DefWindowProcW.
class TestWindow {
public:
    using Handler = std::function<void(HWND, UINT, WPARAM, LPARAM)>;

    explicit TestWindow(const wchar_t* title, Handler onMessage = {})
        : onMessage_(std::move(onMessage))
    {
        WNDCLASSEXW info{};
        info.cbSize = sizeof(info);
        info.lpfnWndProc = &Procedure;
        info.hInstance = GetModuleHandleW(nullptr);
        info.lpszClassName = kClassName;
        RegisterClassExW(&info); // fails harmlessly when an earlier window registered it
        handle_ = CreateWindowExW(0, kClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    }
    ~TestWindow()
    {
        if (handle_)
            DestroyWindow(handle_);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND handle() const { return handle_; }

private:
    static constexpr wchar_t kClassName[] = L"PlumleafTestWindow";

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && self->onMessage_)
            self->onMessage_(window, message, wParam, lParam);
        return DefWindowProcW(window, message, wParam, lParam);
    }

    Handler onMessage_;
    HWND handle_ = nullptr;
};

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
