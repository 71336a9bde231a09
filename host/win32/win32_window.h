#pragma once
// A top-level Win32 window that scales to the monitor's DPI, hosts one content child and
// follows the user's colour mode in its title bar.

#include <windows.h>

#include <string>

namespace plumleaf::win32 {

// Origin and size in physical pixels for logical ones (96 per inch) at `dpi`, truncated
// toward zero.
struct PhysicalPlacement {
    int x;
    int y;
    int width;
    int height;
};
PhysicalPlacement ScaleForDpi(POINT origin, SIZE size, UINT dpi);

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the native window, hidden, at `origin` with `size` (logical pixels) scaled for the
    // nearest monitor. An earlier native window of this object is destroyed first. Returns
    // whether the window and AfterCreate succeeded.
    bool Open(const std::wstring& title, POINT origin, SIZE size);

    // Makes `child` fill the client area and take the keyboard focus.
    void SetContent(HWND child);
    // Destroying the window then ends the thread's message loop (quit code 0).
    void SetQuitWhenClosed(bool quit);
    void Reveal();
    // Destroys the native window if there is one; unregisters the window class once no
    // Win32Window is left.
    void Teardown();

    HWND GetHandle() const { return nativeWindow_; }
    HWND GetContent() const { return contentWindow_; }

    static const wchar_t* ClassName();
    static bool WindowClassReady();
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) noexcept;

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam,
                                  LPARAM lParam) noexcept;
    virtual bool AfterCreate();
    virtual void BeforeDestroy();

private:
    bool endLoopOnDestroy_ = false;
    HWND nativeWindow_ = nullptr;
    HWND contentWindow_ = nullptr;
};

// Opens `window` as the host's main window and runs the thread's message loop until it is
// closed. Returns the process exit code: 0 after the window was closed, 1 when it could not be
// opened.
int RunMainWindow(Win32Window& window, const std::wstring& title, POINT origin, SIZE size);

} // namespace plumleaf::win32
