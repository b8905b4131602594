#include "hotspot/powershell_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/base64.h"
#include "common/test_files.h"
#include "hotspot/scripts.h"
#include "hotspot/stand_in_windows.h"

namespace lark {
namespace {

using testing::elevated_answer;
using testing::plain_answer;
using testing::StandInWindows;

// UTF-16 little-endian bytes back to UTF-8, for the encoded form's check.
std::string decode_encoded(const std::string& encoded) {
    const auto bytes = base64_decode_text(encoded);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                       (static_cast<unsigned char>((*bytes)[i + 1]) << 8));
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (c < 0x80) text += static_cast<char>(c);
        else if (c < 0x800) text += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            text += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
        else
            text += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                     static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return text;
}

TEST(PowerShellEncoding, IsBase64OfUtf16LittleEndian) {
    EXPECT_EQ(encode_powershell_command("a"), "YQA=");
    EXPECT_EQ(encode_powershell_command(""), "");
    EXPECT_EQ(encode_powershell_command("ab"), "YQBiAA==");
    EXPECT_EQ(*base64_decode_text(encode_powershell_command("\xC3\xA9")), std::string("\xE9\x00", 2));
    // A character outside the basic plane becomes a surrogate pair.
    EXPECT_EQ(*base64_decode_text(encode_powershell_command("\xF0\x9F\x98\x80")), std::string("\x3D\xD8\x00\xDE", 4));
    const std::string script = "$x='O''Brien \xE2\x80\x99 caf\xC3\xA9 \xF0\x9F\x98\x80'\n";
    EXPECT_EQ(decode_encoded(encode_powershell_command(script)), script);
}

TEST(PowerShellEncoding, BuildsTheElevatedScripts) {
    const std::string inner = elevated_inner_script("/tmp/hot spot/sharing-result.json", "\nDone @{ok=$true}\n",
                                                    {{"pubN", "Wi-Fi"}, {"priN", "Eth'0"}});
    const std::string expected =
        "$ErrorActionPreference='Stop'\n"
        "$out=[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('" +
        base64_encode("/tmp/hot spot/sharing-result.json") +
        "'))\n"
        "$pubN=[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('V2ktRmk='))\n"
        "$priN=[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('" +
        base64_encode("Eth'0") +
        "'))\n"
        "\nfunction D($s){[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String($s))}\n"
        "function Done($o){[IO.File]::WriteAllText($out,($o|ConvertTo-Json -Compress),(New-Object "
        "Text.UTF8Encoding($false)))}\n"
        "\nDone @{ok=$true}\n";
    EXPECT_EQ(inner, expected);

    const std::string outer = elevated_outer_script("/w/O'Neil/powershell.exe", inner);
    EXPECT_EQ(outer,
              "Start-Process -FilePath '/w/O''Neil/powershell.exe' -ArgumentList "
              "'-NoProfile','-NonInteractive','-EncodedCommand','" +
                  encode_powershell_command(inner) + "' -Verb RunAs -WindowStyle Hidden");
}

TEST(PowerShellErrors, TakeTheFirstMeaningfulLineOfStandardError) {
    const std::string long_line = std::string(299, 'x') + "\xC3\xA9" + "yz";  // 301 characters
    struct Case {
        std::string errors;
        std::string text;
    };
    const Case cases[] = {
        {"#< CLIXML\r\n#<Objs>\r\n  The adapter is gone.  \r\nsecond\r\n", "The adapter is gone."},
        {"\n\n   \nfirst\n", "first"},
        {"#< only\n#< markup\n", "PowerShell failed."},
        {"", "PowerShell failed."},
        {long_line, std::string(299, 'x') + "\xC3\xA9"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const Case& c : cases) EXPECT_EQ(powershell_error_text(c.errors), c.text) << c.errors;
}

TEST(PlainRunner, RunsThePrefixedScriptAndTrimsTheOutput) {
    StandInWindows windows;
    windows.answer("adapters", {plain_answer("\r\n  [{\"name\":\"Wi-Fi\"}]  \n")});
    auto output = run_powershell(ADAPTER_LIST_SCRIPT, {}, windows.settings());
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(*output, "[{\"name\":\"Wi-Fi\"}]");
    const auto calls = windows.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["kind"], "adapters");
    EXPECT_EQ(calls[0]["script"], std::string(plain_script_prefix) + std::string(ADAPTER_LIST_SCRIPT));
    EXPECT_EQ(calls[0]["arguments"][0], "-NoProfile");
    EXPECT_EQ(calls[0]["arguments"][1], "-NonInteractive");
    EXPECT_EQ(calls[0]["arguments"][2], "-EncodedCommand");
    EXPECT_EQ(calls[0]["arguments"][3], encode_powershell_command(calls[0]["script"].get<std::string>()));
    // Standard input is empty and nothing of this process but the standard streams is passed on.
    EXPECT_EQ(calls[0]["descriptors"], Json::parse("[0,1,2]"));
}

TEST(PlainRunner, GivesTheVariablesToThatChildOnly) {
    StandInWindows windows;
    testing::ScopedEnvironmentVariable inherited("LARK_SSID", "inherited");
    auto output =
        run_powershell("\nscript\n", {{"LARK_SSID", "first"}, {"LARK_PASS", "p\xC3\xA4ss word"}, {"LARK_SSID", "last"}},
                       windows.settings());
    ASSERT_TRUE(output) << output.error();
    ASSERT_TRUE(run_powershell("\nscript\n", {}, windows.settings()));
    const auto calls = windows.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(testing::variable(calls[0], "LARK_SSID"), "last");
    EXPECT_EQ(testing::variable(calls[0], "LARK_PASS"), "p\xC3\xA4ss word");
    EXPECT_EQ(testing::variable(calls[0], "SystemRoot"), windows.root().string());
    int ssid_entries = 0;
    for (const auto& entry : calls[0]["environment"])
        ssid_entries += entry.get<std::string>().starts_with("LARK_SSID=");
    EXPECT_EQ(ssid_entries, 1);
    EXPECT_FALSE(testing::has_variable(calls[1], "LARK_PASS"));
    EXPECT_EQ(testing::variable(calls[1], "LARK_SSID"), "inherited");
    EXPECT_EQ(::getenv("LARK_PASS"), nullptr);
    for (const auto& argument : calls[0]["arguments"])
        EXPECT_EQ(argument.get<std::string>().find("last"), std::string::npos);
}

TEST(PlainRunner, ReportsFailures) {
    StandInWindows windows;
    windows.answer("shares", {plain_answer("ignored output", 1, "#< CLIXML\nAccess is denied.\n"),
                              plain_answer("", 2, ""), plain_answer("[]", 0, "warnings are ignored")});
    EXPECT_EQ(run_powershell(SHARE_LIST_SCRIPT, {}, windows.settings()).error(), "Access is denied.");
    EXPECT_EQ(run_powershell(SHARE_LIST_SCRIPT, {}, windows.settings()).error(), "PowerShell failed.");
    EXPECT_EQ(run_powershell(SHARE_LIST_SCRIPT, {}, windows.settings()).value(), "[]");
}

TEST(PlainRunner, ReportsAPowerShellThatCannotRun) {
    {
        StandInWindows windows;
        windows.remove_powershell();
        EXPECT_EQ(run_powershell(SHARE_LIST_SCRIPT, {}, windows.settings()).error(),
                  "Could not run PowerShell: No such file or directory (os error 2)");
    }
    // Without SystemRoot and windir the Windows folder is "C:\Windows", a relative path here,
    // which is never started.
    const RunnerSettings no_windows_folder;
    EXPECT_EQ(run_powershell(SHARE_LIST_SCRIPT, {}, no_windows_folder).error(),
              "Could not run PowerShell: No such file or directory (os error 2)");
    const testing::TemporaryFolder results;
    EXPECT_EQ(run_elevated_powershell(HeldFolder::open(results.path()).value(), "sharing-result.json",
                                      SHARING_DISABLE_SCRIPT, {}, no_windows_folder)
                  .error(),
              "No such file or directory (os error 2)");
}

TEST(PlainRunner, KillsAPowerShellThatTakesTooLong) {
    StandInWindows windows;
    windows.answer("status", {Json{{"hang", true}}});
    RunnerSettings settings = windows.settings();
    settings.time_limit = std::chrono::milliseconds(200);
    std::string script(WINRT_PRELUDE);
    script += HOTSPOT_STATUS_SCRIPT;
    EXPECT_EQ(run_powershell(script, {}, settings).error(), "Could not run PowerShell: Timer expired (os error 62)");
}

TEST(PlainRunner, EndsWhenAStopIsRequested) {
    StandInWindows windows;
    windows.answer("stop", {Json{{"hang", true}}});
    std::stop_source stop;
    RunnerSettings settings = windows.settings();
    settings.stop = stop.get_token();
    std::jthread requester([&] {
        while (windows.calls().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    std::string script(WINRT_PRELUDE);
    script += HOTSPOT_STOP_SCRIPT;
    EXPECT_EQ(run_powershell(script, {}, settings).error(),
              "Could not run PowerShell: Operation canceled (os error 125)");
}

class ElevatedRunner : public ::testing::Test {
protected:
    std::filesystem::path result_file() const { return windows.root() / "sharing-result.json"; }
    StandInWindows windows;
    const HeldFolder results = HeldFolder::open(windows.root()).value();
};

TEST_F(ElevatedRunner, PassesValuesAsBase64AndReadsTheResultFile) {
    windows.answer("enable", {elevated_answer("{\"ok\":true}")});
    const std::string public_name = "Ethernet 'Home' caf\xC3\xA9";
    auto result =
        run_elevated_powershell(results, "sharing-result.json", SHARING_ENABLE_SCRIPT,
                                {{"pubN", public_name}, {"priN", "Local Area Connection* 2"}}, windows.settings());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Json::parse("{\"ok\":true}"));
    EXPECT_FALSE(std::filesystem::exists(result_file())) << "removed after a successful read";
    const auto calls = windows.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["kind"], "enable");
    EXPECT_EQ(calls[0]["result_path"], result_file().string());
    EXPECT_EQ(calls[0]["pairs"]["pubN"], public_name);
    EXPECT_EQ(calls[0]["pairs"]["priN"], "Local Area Connection* 2");
    EXPECT_EQ(calls[0]["inner"], elevated_inner_script(result_file(), SHARING_ENABLE_SCRIPT,
                                                       {{"pubN", public_name}, {"priN", "Local Area Connection* 2"}}));
    EXPECT_EQ(calls[0]["script"],
              elevated_outer_script(windows.root() / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe",
                                    calls[0]["inner"].get<std::string>()));
    EXPECT_FALSE(testing::has_variable(calls[0], "pubN"));
}

TEST_F(ElevatedRunner, ReadsAResultWithByteOrderMarksAndWhiteSpace) {
    windows.answer("disable", {elevated_answer("\r\n\xEF\xBB\xBF\xEF\xBB\xBF{\"ok\":false,\"error\":\"x\"} \n")});
    auto result =
        run_elevated_powershell(results, "sharing-result.json", SHARING_DISABLE_SCRIPT, {}, windows.settings());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Json::parse("{\"ok\":false,\"error\":\"x\"}"));
}

TEST_F(ElevatedRunner, ReadsAHalfWrittenResultAgain) {
    windows.answer("disable", {elevated_answer("{\"ok\":tr")});
    RunnerSettings settings = windows.settings();
    std::vector<unsigned> failed_attempts;
    settings.after_failed_read = [&](unsigned attempt) {
        failed_attempts.push_back(attempt);
        if (attempt == 1) testing::write_bytes(result_file(), "{\"ok\":true}");
    };
    auto result = run_elevated_powershell(results, "sharing-result.json", SHARING_DISABLE_SCRIPT, {}, settings);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Json::parse("{\"ok\":true}"));
    EXPECT_EQ(failed_attempts, std::vector<unsigned>{1});
}

TEST_F(ElevatedRunner, GivesUpAfterTwoHundredAttempts) {
    // A result left by an earlier run is removed first, so it is not taken for this run's answer.
    testing::write_bytes(result_file(), "{\"ok\":true}");
    windows.answer("disable", {Json{{"exit", 0}}});
    RunnerSettings settings = windows.settings();
    unsigned attempts = 0;
    settings.after_failed_read = [&](unsigned) { ++attempts; };
    EXPECT_EQ(run_elevated_powershell(results, "sharing-result.json", SHARING_DISABLE_SCRIPT, {}, settings).error(),
              "Windows did not answer in time. Check the adapters in Windows network settings and try again.");
    EXPECT_EQ(attempts, 200u);
}

TEST_F(ElevatedRunner, ReportsARefusedPrompt) {
    windows.answer("disable", {elevated_answer("{\"ok\":true}", 1)});
    EXPECT_EQ(
        run_elevated_powershell(results, "sharing-result.json", SHARING_DISABLE_SCRIPT, {}, windows.settings()).error(),
        "Windows did not give permission. Press Yes on the Windows prompt and try again.");
}

TEST_F(ElevatedRunner, ReportsAPowerShellThatCannotStart) {
    windows.remove_powershell();
    EXPECT_EQ(
        run_elevated_powershell(results, "sharing-result.json", SHARING_DISABLE_SCRIPT, {}, windows.settings()).error(),
        "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lark
