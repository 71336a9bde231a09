// Entry point of the host's own Win32 build (no UI toolkit): the main window with its canvas.
// The Qt build of Plumleaf has its own main() and does not compile this file.

#include "main_window.h"
#include "process_setup.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using namespace plumleaf::win32;
    AttachConsoleForOutput();
    ComApartment com;
    MainWindow window;
    return RunMainWindow(window, L"Plumleaf", POINT{10, 10}, SIZE{1280, 720});
}
