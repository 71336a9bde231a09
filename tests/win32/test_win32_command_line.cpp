/*
 * Checks the conversion of UTF-16 text to UTF-8 and the splitting of a Windows command line into
 * arguments. Tables pair each input with the exact UTF-8 bytes expected, and text that is not
 * valid UTF-16 must come out as an empty string, not in part. The last test reads the real command
 * line of the test process, so its result depends on how that process was started.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using plumleaf::win32::LaunchArguments;
using plumleaf::win32::SplitArguments;
using plumleaf::win32::ToUtf8;

TEST(Win32ToUtf8, ConvertsValidUtf16AndEmptiesInvalid)
{
    // Spelled out unit by unit: 0xD83C is a high surrogate, valid only with a low one right after
    // it, and here 'b' or the terminator follows.
    const wchar_t loneHigh[] = {L'a', 0xD83C, L'b', 0};
    const wchar_t loneLow[] = {0xDF3F, 0};
    const wchar_t highAtEnd[] = {L'a', 0xD83C, 0};
    struct Case {
        const wchar_t* text;
        std::string utf8;
    } cases[] = {
        {nullptr, ""},
        {L"", ""},
        {L"plum", "plum"},
        {L"Pr\u00e9face", "Pr\xc3\xa9"
                          "face"},
        {L"\u6843\u306e\u8449", "\xe6\xa1\x83\xe3\x81\xae\xe8\x91\x89"},
        {L"leaf \U0001F33F", "leaf \xf0\x9f\x8c\xbf"}, // a surrogate pair is one code point
        {loneHigh, ""},
        {loneLow, ""},
        {highAtEnd, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(c.text), c.utf8) << ::testing::PrintToString(c.utf8);
}

TEST(Win32ToUtf8, ReadsAtMostTheLongestCommandLine)
{
    // 40000 units exceed the 32767 limit; the excess must be cut off without emptying the result.
    const std::wstring longText(40000, L'p');
    EXPECT_EQ(ToUtf8(longText.c_str()), std::string(32767, 'p'));
}

TEST(Win32Arguments, DropsTheProgramNameAndKeepsOrder)
{
    struct Case {
        const wchar_t* commandLine;
        std::vector<std::string> arguments;
    } cases[] = {
        {L"Plumleaf.exe", {}},
        {LR"("C:\Program Files\Plumleaf\Plumleaf.exe" first second)", {"first", "second"}},
        {L"Plumleaf.exe \"two words\" \u00e9t\u00e9 \U0001F33F",
         {"two words", "\xc3\xa9t\xc3\xa9", "\xf0\x9f\x8c\xbf"}},
        {LR"(Plumleaf.exe "" C:\books\ "say \"hi\"")", {"", "C:\\books\\", "say \"hi\""}},
        // An argument that is not valid UTF-16 arrives empty, in its place.
        {L"Plumleaf.exe a\xD800z last", {"", "last"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitArguments(c.commandLine), c.arguments);
}

TEST(Win32Arguments, LaunchArgumentsAreThisProcessArgumentsWithoutItsName)
{
    // ctest starts every test with its --gtest_filter; the program's path must not be there.
    const std::vector<std::string> arguments = LaunchArguments();
    ASSERT_FALSE(arguments.empty());
    bool filterSeen = false;
    for (const std::string& argument : arguments) {
        EXPECT_EQ(argument.find(".exe"), std::string::npos) << argument;
        // rfind limited to position 0 matches only at the start, which makes this a prefix test.
        filterSeen = filterSeen || argument.rfind("--gtest_filter=", 0) == 0;
    }
    EXPECT_TRUE(filterSeen);
}
