#pragma once
// UTF-16 to UTF-8 for the host's command line.

#include <string>
#include <vector>

namespace plumleaf::win32 {

// The longest text converted: the longest command line Windows accepts.
inline constexpr std::size_t kMaxConvertedChars = 32767;

// UTF-8 of `text` (read up to its terminating zero, at most kMaxConvertedChars characters).
// No text, an empty text or one that is not valid UTF-16 (an unpaired surrogate) gives "".
std::string ToUtf8(const wchar_t* text);

// The arguments of `commandLine` after the first (the program's own name), each through ToUtf8.
// A command line that cannot be split gives an empty list.
std::vector<std::string> SplitArguments(const wchar_t* commandLine);

// SplitArguments of this process's command line.
std::vector<std::string> LaunchArguments();

} // namespace plumleaf::win32
