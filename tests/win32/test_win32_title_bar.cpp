/*
 * Checks that the title bar's dark attribute follows the AppsUseLightTheme registry value. Each
 * test writes the value through ThemeValueGuard, which puts the earlier one back at the end, and
 * reads the attribute calls from AttributeRecorder's shared list. The first test calls the theme
 * functions directly for several value types; the second sends setting messages to a real window
 * whose handler passes them to FollowColourMode.
 */
#include "title_bar_theme.h"
#include "win32_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace plumleaf::win32;
using namespace plumleaf::win32::testing;

namespace {

// One registry state and the result expected from reading it; read is empty when the value is
// missing or not a DWORD, even if its bytes are zero.
struct StoredValue {
    const char* name;
    DWORD type; // 0: no value at all
    std::vector<BYTE> data;
    std::optional<DWORD> read;
};

std::vector<BYTE> Bytes(const void* data, std::size_t size)
{
    const BYTE* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
}

} // namespace

// The registry value as the user's account holds it, and what ends up on the title bar. Wine
// draws no title bars, so the attribute call itself is recorded.
TEST(Win32TitleBarTheme, DarkExactlyWhenAppsUseLightThemeIsDwordZero)
{
    const DWORD zero = 0, one = 1, two = 2;
    const std::uint64_t qwordZero = 0;
    const wchar_t textZero[] = L"0";
    const StoredValue values[] = {
        {"dword 0", REG_DWORD, Bytes(&zero, 4), 0},
        {"dword 1", REG_DWORD, Bytes(&one, 4), 1},
        {"dword 2", REG_DWORD, Bytes(&two, 4), 2},
        {"missing", 0, {}, std::nullopt},
        {"text 0", REG_SZ, Bytes(textZero, sizeof(textZero)), std::nullopt},
        {"qword 0", REG_QWORD, Bytes(&qwordZero, 8), std::nullopt},
        {"binary 0", REG_BINARY, Bytes(&zero, 4), std::nullopt},
    };

    ThemeValueGuard guard;
    AttributeRecorder recorder;
    // The handle is made up, which works because the recorder takes the attribute call and only
    // stores the handle.
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
    for (const StoredValue& value : values) {
        SCOPED_TRACE(value.name);
        if (value.type == 0)
            guard.Remove();
        else
            guard.Write(value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
        // The list is static and still holds the calls of earlier rows, so it is emptied before
        // exactly one call is expected.
        AttributeRecorder::Calls().clear();

        EXPECT_EQ(ReadAppsUseLightTheme(), value.read);
        EXPECT_EQ(ApplyTitleBarTheme(window), value.read.has_value());
        if (!value.read) {
            EXPECT_TRUE(AttributeRecorder::Calls().empty()) << "the title bar must keep its default";
            continue;
        }
        ASSERT_EQ(AttributeRecorder::Calls().size(), 1u);
        const AttributeCall& call = AttributeRecorder::Calls()[0];
        EXPECT_EQ(call.window, window);
        EXPECT_EQ(call.attribute, 20u);
        EXPECT_EQ(call.size, 4u);
        // The attribute is the reverse of the setting: 0 gives TRUE, while 1 and 2 give FALSE.
        EXPECT_EQ(call.value, *value.read == 0 ? TRUE : FALSE);
    }
}

TEST(Win32TitleBarTheme, WindowFollowsColourModeChanges)
{
    ThemeValueGuard guard;
    AttributeRecorder recorder;
    TestWindow window(L"Plumleaf theme", [](HWND handle, UINT message, WPARAM, LPARAM lParam) {
        FollowColourMode(handle, message, lParam);
    });
    const HWND handle = window.handle();
    ASSERT_NE(handle, nullptr);
    // Creating the window already sent messages through the handler, so calls they may have caused
    // are dropped before counting starts.
    AttributeRecorder::Calls().clear();

    // The user switches apps to light mode: Windows broadcasts "ImmersiveColorSet".
    guard.WriteDword(1);
    SendMessageW(handle, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    ASSERT_EQ(AttributeRecorder::Calls().size(), 1u);
    EXPECT_EQ(AttributeRecorder::Calls().back().window, handle);
    EXPECT_EQ(AttributeRecorder::Calls().back().value, FALSE);

    guard.WriteDword(0);
    SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    ASSERT_EQ(AttributeRecorder::Calls().size(), 2u);
    EXPECT_EQ(AttributeRecorder::Calls().back().value, TRUE);

    // Other setting changes leave the title bar alone.
    SendMessageW(handle, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
    // This change has a null lParam, so there is no setting name to compare.
    SendMessageW(handle, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    EXPECT_EQ(AttributeRecorder::Calls().size(), 2u);

    // A colour-mode change while the value cannot be read keeps the title bar as it is.
    guard.Remove();
    SendMessageW(handle, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_EQ(AttributeRecorder::Calls().size(), 2u);
}
