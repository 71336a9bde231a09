/*
 * Turns the process's UTF-16 command line into UTF-8 strings, converting each argument on its own.
 * One that fails conversion stays in the list as an empty string, so later arguments keep their
 * positions.
 */
#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace plumleaf::win32 {

std::string ToUtf8(const wchar_t* text)
{
    if (!text)
        return {};
    const int length = static_cast<int>(wcsnlen(text, kMaxConvertedChars));
    if (length == 0)
        return {};
    // This call only measures. With an explicit length no terminating zero is counted, so L"é"
    // needs exactly 2 bytes.
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                           nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(),
                                            needed, nullptr, nullptr);
    if (written != needed)
        return {};
    return utf8;
}

std::vector<std::string> SplitArguments(const wchar_t* commandLine)
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine, &count);
    if (!argv)
        return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(ToUtf8(argv[i]));
    // The array and its strings are one block, so one call frees both.
    LocalFree(argv);
    return arguments;
}

std::vector<std::string> LaunchArguments()
{
    return SplitArguments(GetCommandLineW());
}

} // namespace plumleaf::win32
