/*
 * Exercises the application's window from opening to exit code, first with window objects inside
 * the test process and then with the built executable. The in-process tests cover placement, the
 * hidden state before the first frame, the lifetime of the shared window class and the results of
 * RunMainWindow, using small subclasses that override AfterCreate to force an outcome. The last
 * tests take Plumleaf.exe from the test's own folder, read its icon and run it as a child process,
 * finding its window by process id and class name.
 */
#include "main_window.h"
#include "process_setup.h"
#include "win32_test_support.h"
#include "win32_window.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using namespace plumleaf::win32;
using namespace plumleaf::win32::testing;

namespace {

RECT WindowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

RECT ClientRect(HWND window)
{
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != FALSE;
}

std::string Describe(const RECT& r)
{
    char text[96];
    std::snprintf(text, sizeof(text), "(%ld,%ld)-(%ld,%ld)", r.left, r.top, r.right, r.bottom);
    return text;
}

UINT DpiNear(POINT point)
{
    // 96 is the unscaled DPI, so coordinates stay unchanged if the query writes nothing.
    UINT x = 96, y = 96;
    GetDpiForMonitor(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), MDT_EFFECTIVE_DPI, &x, &y);
    return x;
}

bool ClassRegistered()
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), Win32Window::ClassName(), &info) != FALSE;
}

// Reports failure from AfterCreate, to drive RunMainWindow down its error path.
class FailingWindow : public Win32Window {
protected:
    bool AfterCreate() override { return false; }
};

// Closes itself through the frame's close message as soon as the message loop runs.
class SelfClosingWindow : public MainWindow {
protected:
    bool AfterCreate() override
    {
        if (!MainWindow::AfterCreate())
            return false;
        // Posted, not sent: the message waits in the queue until the loop runs, so the window is
        // not closed while it is still being opened.
        PostMessageW(GetHandle(), WM_CLOSE, 0, 0);
        return true;
    }
};

} // namespace

TEST(Win32Window, ScalesLogicalPlacementByMonitorDpi)
{
    struct Case {
        UINT dpi;
        PhysicalPlacement placement;
    } cases[] = {
        {96, {10, 10, 1280, 720}},
        {120, {12, 12, 1600, 900}},   // 125 %: 12.5 truncates to 12
        {144, {15, 15, 1920, 1080}},  // 150 %
        {168, {17, 17, 2240, 1260}},  // 175 %
        {192, {20, 20, 2560, 1440}},
    };
    for (const Case& c : cases) {
        const PhysicalPlacement p = ScaleForDpi(POINT{10, 10}, SIZE{1280, 720}, c.dpi);
        EXPECT_EQ(p.x, c.placement.x) << c.dpi;
        EXPECT_EQ(p.y, c.placement.y) << c.dpi;
        EXPECT_EQ(p.width, c.placement.width) << c.dpi;
        EXPECT_EQ(p.height, c.placement.height) << c.dpi;
    }
}

TEST(Win32Window, MainWindowIsShownOnlyWithItsFirstFrameAndFollowsDpiChanges)
{
    ThemeValueGuard theme; // Open reads the theme; keep the account's value as it is
    MainWindow window;
    const POINT origin{10, 10};
    ASSERT_TRUE(window.Open(L"Plumleaf", origin, SIZE{1280, 720}));
    const HWND handle = window.GetHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(IsWindowVisible(handle)) << "visible before its first frame";

    const PhysicalPlacement expected = ScaleForDpi(origin, SIZE{1280, 720}, DpiNear(origin));
    const RECT expectedRect{expected.x, expected.y, expected.x + expected.width,
                            expected.y + expected.height};
    EXPECT_TRUE(SameRect(WindowRect(handle), expectedRect)) << Describe(WindowRect(handle));

    const HWND content = window.GetContent();
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(IsChild(handle, content));
    // Client rectangles start at (0,0), so equal rectangles here mean that the content has the
    // full size of the frame's client area.
    EXPECT_TRUE(SameRect(ClientRect(content), ClientRect(handle)));

    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(handle) != FALSE; }));

    // Moved to a monitor with another DPI: take the suggested rectangle; the content follows.
    RECT suggested{40, 30, 40 + 1200, 30 + 900}; // within the 1600x1000 test screen
    // WM_DPICHANGED carries the new DPI in both words of wParam and the rectangle in lParam.
    // Sending it means the handler has finished when the call returns, so the new rectangles can
    // be checked at once.
    EXPECT_EQ(SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(144, 144),
                           reinterpret_cast<LPARAM>(&suggested)),
              0);
    EXPECT_TRUE(SameRect(WindowRect(handle), suggested)) << Describe(WindowRect(handle));
    EXPECT_TRUE(SameRect(ClientRect(content), ClientRect(handle)))
        << Describe(ClientRect(content)) << " in " << Describe(ClientRect(handle));
}

TEST(Win32Window, WindowClassLivesAsLongAsAnyWindowObject)
{
    ThemeValueGuard theme;
    // Held by pointer so that each object can be destroyed at a chosen moment, the first while the
    // second still needs the class.
    auto first = std::make_unique<Win32Window>();
    auto second = std::make_unique<Win32Window>();
    ASSERT_TRUE(first->Open(L"first", POINT{10, 10}, SIZE{200, 100}));
    ASSERT_TRUE(second->Open(L"second", POINT{30, 30}, SIZE{200, 100}));
    const HWND firstHandle = first->GetHandle();

    // Re-opening replaces the object's earlier window.
    ASSERT_TRUE(first->Open(L"first again", POINT{10, 10}, SIZE{200, 100}));
    EXPECT_FALSE(IsWindow(firstHandle));

    first.reset();
    EXPECT_TRUE(ClassRegistered());
    EXPECT_TRUE(Win32Window::WindowClassReady());

    // Copied first, because the object can no longer be asked after reset.
    const HWND secondHandle = second->GetHandle();
    second.reset();
    EXPECT_FALSE(IsWindow(secondHandle));
    EXPECT_FALSE(ClassRegistered());
    EXPECT_FALSE(Win32Window::WindowClassReady());

    // A new object must be able to register the class again after it was removed.
    Win32Window again;
    EXPECT_TRUE(again.Open(L"again", POINT{10, 10}, SIZE{200, 100}));
    EXPECT_TRUE(ClassRegistered());
}

TEST(Win32Window, MessageLoopExitCodes)
{
    ThemeValueGuard theme;
    {
        // Each case has its own scope, so its window object is gone before the next one starts.
        SelfClosingWindow window;
        EXPECT_EQ(RunMainWindow(window, L"Plumleaf", POINT{10, 10}, SIZE{640, 360}), 0);
        EXPECT_EQ(window.GetHandle(), nullptr) << "closing destroys the native window";
    }
    {
        FailingWindow window;
        EXPECT_EQ(RunMainWindow(window, L"Plumleaf", POINT{10, 10}, SIZE{640, 360}), 1);
        ASSERT_NE(window.GetHandle(), nullptr) << "kept hidden until the object goes";
        EXPECT_FALSE(IsWindowVisible(window.GetHandle()));
    }
}

TEST(Win32Process, ComApartmentIsSingleThreaded)
{
    HRESULT ours = E_FAIL;
    HRESULT multiThreaded = E_FAIL;
    // An apartment belongs to a thread, so a new thread starts without one and the test runner's
    // own thread is left alone.
    std::thread([&] {
        ComApartment apartment;
        ours = apartment.result();
        // A successful call, unlike a refused one, must be balanced by CoUninitialize.
        multiThreaded = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(multiThreaded))
            CoUninitialize();
    }).join();
    EXPECT_TRUE(SUCCEEDED(ours));
    EXPECT_EQ(multiThreaded, RPC_E_CHANGED_MODE);
}

namespace {

// Travels through EnumWindows as its LPARAM: processId goes in, and window stays null until a
// match is found.
struct FoundWindow {
    DWORD processId;
    HWND window;
};

// Called for one top-level window at a time; TRUE continues the search and FALSE stops it at the
// first match. A window that is still hidden is passed over and can be found in a later round.
BOOL CALLBACK FindHostWindow(HWND window, LPARAM param)
{
    auto* found = reinterpret_cast<FoundWindow*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (owner == found->processId && std::wstring(className) == Win32Window::ClassName()
        && IsWindowVisible(window)) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

std::wstring ExecutableBesideThisOne(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + name;
}

} // namespace

// Icon 101 as the system's loader reads it from the executable, at its full size.
TEST(Win32Process, PlumleafExeCarriesIcon101)
{
    const std::wstring exe = ExecutableBesideThisOne(L"Plumleaf.exe");
    // Mapped for its resources only, so none of the executable's code runs.
    HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    // Zero width and height without LR_DEFAULTSIZE ask for the resource's own size, not the
    // system's icon size.
    HICON icon = static_cast<HICON>(LoadImageW(image, MAKEINTRESOURCEW(101), IMAGE_ICON, 0, 0,
                                               LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << "icon 101 missing";
    ICONINFO info{};
    // GetIconInfo creates both bitmaps for the caller, so they are deleted separately from the
    // icon.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof(colour), &colour);
    EXPECT_EQ(colour.bmWidth, 256);
    EXPECT_EQ(colour.bmHeight, 256);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    FreeLibrary(image);
}

// The real executable: opens its window, shows it, and ends with 0 when the window is closed.
TEST(Win32Process, PlumleafExeOpensItsWindowAndExitsWithZeroWhenClosed)
{
    const std::wstring exe = ExecutableBesideThisOne(L"Plumleaf.exe");
    // CreateProcessW may write into its command line, so it gets a modifiable string. The quotes
    // keep a path with spaces together as the program name.
    std::wstring commandLine;
    commandLine.append(L"\"").append(exe).append(L"\" \u00e9t\u00e9");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << GetLastError();
    CloseHandle(process.hThread);

    FoundWindow found{process.dwProcessId, nullptr};
    const ULONGLONG end = GetTickCount64() + 20000;
    // The 50 ms wait is both the pause between searches and the check that the process is alive,
    // which WAIT_TIMEOUT means. The loop ends on a match, at the 20 second limit or when the
    // process exits.
    while (!found.window && GetTickCount64() < end
           && WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT)
        EnumWindows(&FindHostWindow, reinterpret_cast<LPARAM>(&found));

    DWORD exitCode = STILL_ACTIVE;
    if (found.window) {
        wchar_t title[32] = {};
        GetWindowTextW(found.window, title, 32);
        EXPECT_STREQ(title, L"Plumleaf");
        PostMessageW(found.window, WM_CLOSE, 0, 0);
    }
    // A process that does not end in time is stopped with 99, which differs from the expected 0
    // and so fails the check below.
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);

    // Checked only after the clean-up: a failed ASSERT leaves the test at once and would skip
    // ending the process and closing its handle.
    ASSERT_NE(found.window, nullptr) << "no visible Plumleaf window";
    EXPECT_EQ(exitCode, 0u);
}
