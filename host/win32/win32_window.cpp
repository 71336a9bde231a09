/*
 * Ties one native top-level window to each object and keeps the two in step from creation to
 * destruction. Open passes `this` to CreateWindowExW, WindowProcedure stores it at WM_NCCREATE,
 * and later messages go through it to the virtual HandleMessage. Destruction can start from the
 * object or from Windows, and both ways meet in Teardown. All objects share one window class,
 * tracked by a count and a flag that have no locking, so they belong on one thread.
 */
#include "win32_window.h"

#include "title_bar_theme.h"

#include <shellscalingapi.h>

namespace plumleaf::win32 {

namespace {

constexpr wchar_t kWindowClassName[] = L"PlumleafHostWindow";
constexpr int kAppIconId = 101;

// Counts C++ objects, not native windows: closing a window keeps the class registered while its
// object lives.
int liveWindowCount = 0;
bool windowClassReady = false;

void RegisterWindowClass()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kAppIconId));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.lpszClassName = kWindowClassName;
    // A class left registered by an earlier window is just as good.
    if (RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
        windowClassReady = true;
}

// The point may lie off every monitor, as the nearest one is taken. If its DPI cannot be read the
// result is 96, which means no scaling.
UINT DpiOfMonitorNearest(POINT point)
{
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = USER_DEFAULT_SCREEN_DPI;
    UINT dpiY = USER_DEFAULT_SCREEN_DPI;
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        return USER_DEFAULT_SCREEN_DPI;
    return dpiX;
}

// Lets the title bar and frame follow the DPI on Windows versions that offer it.
void EnableNonClientScaling(HWND window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using Function = BOOL(WINAPI*)(HWND);
    // Looked up at run time, so the program still starts where User32 does not export it.
    auto enable = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

void FillClientArea(HWND parent, HWND child)
{
    RECT client{};
    GetClientRect(parent, &client);
    MoveWindow(child, client.left, client.top, client.right - client.left,
               client.bottom - client.top, TRUE);
}

} // namespace

PhysicalPlacement ScaleForDpi(POINT origin, SIZE size, UINT dpi)
{
    // At 144 DPI the factor is 1.5, so (10, 10) with 1280 x 720 becomes (15, 15) with 1920 x 1080.
    // At 120 DPI an origin of 10 gives 12.5, cut to 12.
    const double factor = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
    return {static_cast<int>(origin.x * factor), static_cast<int>(origin.y * factor),
            static_cast<int>(size.cx * factor), static_cast<int>(size.cy * factor)};
}

Win32Window::Win32Window()
{
    ++liveWindowCount;
}

Win32Window::~Win32Window()
{
    // Lowered before Teardown, so that the last object sees zero there and unregisters the class.
    --liveWindowCount;
    Teardown();
}

// When AfterCreate fails, the result is false but the native window still exists, hidden, until
// the next Teardown, Open or the destructor.
bool Win32Window::Open(const std::wstring& title, POINT origin, SIZE size)
{
    Teardown();
    if (!windowClassReady)
        RegisterWindowClass();

    const PhysicalPlacement placement = ScaleForDpi(origin, size, DpiOfMonitorNearest(origin));
    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  placement.x, placement.y, placement.width, placement.height,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    // Done while the window is hidden, so it first appears in the right colours. A failure here
    // does not fail Open.
    ApplyTitleBarTheme(window);
    return AfterCreate();
}

void Win32Window::SetContent(HWND child)
{
    // The previous content is only forgotten, not destroyed. The new child gets its parent before
    // it is moved, because a child's position is relative to its parent.
    contentWindow_ = child;
    SetParent(child, nativeWindow_);
    FillClientArea(nativeWindow_, child);
    SetFocus(child);
}

void Win32Window::SetQuitWhenClosed(bool quit)
{
    endLoopOnDestroy_ = quit;
}

void Win32Window::Reveal()
{
    ShowWindow(nativeWindow_, SW_SHOWNORMAL);
}

void Win32Window::Teardown()
{
    // Runs on every Teardown, even without a native window and again from WM_DESTROY, so overrides
    // must tolerate repeated calls.
    BeforeDestroy();
    if (nativeWindow_) {
        // The member is cleared before DestroyWindow, which sends WM_DESTROY and so enters
        // Teardown again; the inner call then finds null and does not destroy the window twice.
        HWND window = nativeWindow_;
        nativeWindow_ = nullptr;
        DestroyWindow(window);
    }
    // While a window of the class is still being destroyed (Teardown from its WM_DESTROY) the
    // class cannot go; the outer Teardown unregisters it once DestroyWindow has returned.
    if (liveWindowCount == 0 && windowClassReady
        && UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr)))
        windowClassReady = false;
}

const wchar_t* Win32Window::ClassName()
{
    return kWindowClassName;
}

bool Win32Window::WindowClassReady()
{
    return windowClassReady;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) noexcept
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientScaling(window);
        // Set here instead of from the result of CreateWindowExW, so that messages sent during
        // creation already find the handle.
        self->nativeWindow_ = window;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // Nothing may reach the object through a window that no longer exists.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wParam,
                                   LPARAM lParam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // Windows is already destroying this window, so the handle is dropped first and Teardown
        // only does the remaining clean-up.
        nativeWindow_ = nullptr;
        contentWindow_ = nullptr; // destroyed with its parent
        Teardown();
        if (endLoopOnDestroy_)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Windows suggests a rectangle already scaled for the new DPI. Applying it also brings a
        // WM_SIZE when the size changes, which refits the content.
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (contentWindow_)
            FillClientArea(window, contentWindow_);
        return 0;
    case WM_ACTIVATE:
        // Hands the keyboard on to the content; otherwise the focus would stay on the frame
        // window.
        if (contentWindow_)
            SetFocus(contentWindow_);
        return 0;
    default:
        break;
    }
    // Switching the app colour mode sends WM_SETTINGCHANGE "ImmersiveColorSet"; colorization
    // changes send WM_DWMCOLORIZATIONCOLORCHANGED. Either may change the title bar.
    if (IsColorSchemeChange(message, lParam)) {
        ApplyTitleBarTheme(window);
        return 0;
    }
    // After WM_DESTROY the member is null while late messages still arrive, so the handle passed
    // in takes its place.
    return DefWindowProcW(nativeWindow_ ? nativeWindow_ : window, message, wParam, lParam);
}

bool Win32Window::AfterCreate()
{
    return true;
}

void Win32Window::BeforeDestroy()
{
}

int RunMainWindow(Win32Window& window, const std::wstring& title, POINT origin, SIZE size)
{
    if (!window.Open(title, origin, size))
        return 1;
    // Set after Open: with the flag still off, an earlier window destroyed in there posts no quit
    // message, which would end the loop below at once.
    window.SetQuitWhenClosed(true);
    MSG message{};
    // GetMessageW gives -1 on failure; only a real quit message (0) ends the loop normally.
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return got == 0 ? 0 : 1;
}

} // namespace plumleaf::win32
