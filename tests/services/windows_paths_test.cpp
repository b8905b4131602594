#include "services/windows_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lark {
namespace {

namespace fs = std::filesystem;

struct ToolPathCase {
    const char* label;
    WindowsFolderVariables variables;
    const char* arp;
    const char* powershell;
};

TEST(WindowsPaths, TheWindowsFolderComesFromSystemRootThenWindirThenTheDefault) {
    const ToolPathCase cases[] = {
        {"SystemRoot decides",
         {"/opt/win", "/ignored"},
         "/opt/win/System32/arp.exe",
         "/opt/win/System32/WindowsPowerShell/v1.0/powershell.exe"},
        {"windir without SystemRoot",
         {std::nullopt, "/srv/windir"},
         "/srv/windir/System32/arp.exe",
         "/srv/windir/System32/WindowsPowerShell/v1.0/powershell.exe"},
        {"neither",
         {std::nullopt, std::nullopt},
         "C:\\Windows/System32/arp.exe",
         "C:\\Windows/System32/WindowsPowerShell/v1.0/powershell.exe"},
        {"empty SystemRoot counts as defined",
         {"", "/srv/windir"},
         "System32/arp.exe",
         "System32/WindowsPowerShell/v1.0/powershell.exe"},
        {"value used untrimmed",
         {" /w ", std::nullopt},
         " /w /System32/arp.exe",
         " /w /System32/WindowsPowerShell/v1.0/powershell.exe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(system_tool_path("arp.exe", c.variables), fs::path(c.arp)) << c.label;
        EXPECT_EQ(powershell_path(c.variables), fs::path(c.powershell)) << c.label;
    }
}

TEST(WindowsPaths, TheEnvironmentFormsReadThisProcesssVariables) {
    const auto variables = windows_folder_variables_from_environment();
    auto value = [](const char* name) -> std::optional<std::string> {
        const char* text = std::getenv(name);
        return text ? std::optional<std::string>(text) : std::nullopt;
    };
    EXPECT_EQ(variables.system_root, value("SystemRoot"));
    EXPECT_EQ(variables.windir, value("windir"));
    EXPECT_EQ(system_tool_path("netsh.exe"), system_tool_path("netsh.exe", variables));
    EXPECT_EQ(powershell_path(), powershell_path(variables));
}

TEST(WindowsPaths, OnlyAnAbsoluteToolPathMayBeStarted) {
    const std::pair<WindowsFolderVariables, bool> cases[] = {
        {{"/opt/win", std::nullopt}, true},
        {{std::nullopt, std::nullopt}, false},  // "C:\Windows" is relative here
        {{"", std::nullopt}, false},
        {{"relative/win", std::nullopt}, false},
    };
    for (const auto& [variables, startable] : cases) {
        const fs::path path = powershell_path(variables);
        auto checked = startable_tool_path(path);
        EXPECT_EQ(checked.has_value(), startable) << path;
        if (checked) EXPECT_EQ(*checked, path);
        else EXPECT_EQ(checked.error(), "No such file or directory (os error 2)");
    }
}

TEST(WindowsPaths, QuotingDoublesEveryCharacterThatEndsASingleQuotedLiteral) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"C:\\Users\\Ann\\vpn", "C:\\Users\\Ann\\vpn"},
        {"'", "''"},
        {"''", "''''"},
        {"O'Brien", "O''Brien"},
        {"O\xE2\x80\x99"
         "Brien",
         "O\xE2\x80\x99\xE2\x80\x99"
         "Brien"},
        {"\xE2\x80\x98"
         "a\xE2\x80\x9A"
         "b\xE2\x80\x9B",
         "\xE2\x80\x98\xE2\x80\x98"
         "a\xE2\x80\x9A\xE2\x80\x9A"
         "b\xE2\x80\x9B\xE2\x80\x9B"},
        {"\"double\" \xE2\x80\x9C"
         "curly\xE2\x80\x9D",
         "\"double\" \xE2\x80\x9C"
         "curly\xE2\x80\x9D"},
        {"$env:x `n", "$env:x `n"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(quote_powershell_literal(text), quoted) << text;
}

}  // namespace
}  // namespace lark
