#pragma once
// Process start-up on Windows: the console and the UI thread's COM apartment.

#include <windows.h>

namespace plumleaf::win32 {

enum class ConsoleOutcome {
    AttachedToParent, // started from a console: its output goes there
    DebugConsole,     // no parent console, but a debugger: a console of our own
    None,             // started from the desktop: no console at all
};

// Attaches to the parent's console; when there is none and a debugger is present, opens one.
// Standard output and error that are not redirected elsewhere then write to that console.
ConsoleOutcome AttachConsoleForOutput();

// Allocates a console and reopens standard output and error on it. Does nothing when no
// console can be allocated. Returns whether one was.
bool OpenDebugConsole();

// From now on, once main() has returned and what it made is destroyed, the process ends with
// `code` (SetExitCode) without running the DLLs' own exit code: there the C++ runtime's DLL could
// wait forever on a lock of a thread that ExitProcess had already ended (seen under Wine after a
// quick close). Call it first in main(), before anything whose clean-up must still run.
void EndWithoutDllExitCode();
void SetExitCode(int code);

// COM for this thread as a single-threaded apartment, for the life of the object.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

} // namespace plumleaf::win32
