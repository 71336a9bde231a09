#include "process_setup.h"

#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace plumleaf::win32 {

namespace {

void ReopenOnConsole(FILE* stream)
{
    FILE* ignored = nullptr;
    if (freopen_s(&ignored, "CONOUT$", "w", stream) == 0)
        setvbuf(stream, nullptr, _IONBF, 0);
}

// A GUI process starts with its C streams unconnected (_fileno < 0) unless the parent handed it
// a pipe or file; those keep their target.
void ConnectUnconnectedStreams()
{
    if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0)
        ReopenOnConsole(stdout);
    if (_fileno(stderr) < 0 || _get_osfhandle(_fileno(stderr)) < 0)
        ReopenOnConsole(stderr);
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
}

} // namespace

ConsoleOutcome AttachConsoleForOutput()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        ConnectUnconnectedStreams();
        return ConsoleOutcome::AttachedToParent;
    }
    if (IsDebuggerPresent() && OpenDebugConsole())
        return ConsoleOutcome::DebugConsole;
    return ConsoleOutcome::None;
}

bool OpenDebugConsole()
{
    if (!AllocConsole())
        return false;
    ReopenOnConsole(stdout);
    ReopenOnConsole(stderr);
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    return true;
}

namespace {
int g_exitCode = 0;
}

void EndWithoutDllExitCode()
{
    // atexit handlers run last-registered first: this one after everything registered later.
    std::atexit([] {
        std::fflush(nullptr);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(g_exitCode));
    });
}

void SetExitCode(int code)
{
    g_exitCode = code;
}

ComApartment::ComApartment()
    : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))
{
}

ComApartment::~ComApartment()
{
    if (SUCCEEDED(result_))
        CoUninitialize();
}

} // namespace plumleaf::win32
