#include "hotspot/scripts.h"

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "hotspot/powershell_runner.h"

namespace lark {
namespace {

// The scripts are texts the design fixes byte for byte (what Windows is asked, and the answers and
// messages the jobs read back), not code of ours to reword or reformat. So each is pinned by its
// size and SHA-256 sum: any edit, of white space too, fails here, and changing one is a decision to
// take on purpose, updating the sum. The next test names lines a careless edit would lose.
TEST(HotspotScripts, AreTheExactTexts) {
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t size;
        const char* sha256;
    };
    const Case cases[] = {
        {"adapter list", ADAPTER_LIST_SCRIPT, 593, "4c7e2f65b645c4779c13c3de78f2588c91672ba9bcfd72f038a8926ebba05e7d"},
        {"sharing list", SHARE_LIST_SCRIPT, 382, "25953a59c1491cd84741f455da03338f901411342ce567adfcefd84e30279f1c"},
        {"prelude", WINRT_PRELUDE, 1476, "be65cd488f19fb042e97f3c0cbab3785ec043625212fb828f0a99215d643e3c0"},
        {"status", HOTSPOT_STATUS_SCRIPT, 475, "46e92f06484961129be9444cf27abf503753e5cbc1303c2b6dabebdba1fa1293"},
        {"start", HOTSPOT_START_SCRIPT, 648, "01791dbdafa490eee6288833af2f288c41d05c31c8d5a99a1c9d4464d8615d4c"},
        {"stop", HOTSPOT_STOP_SCRIPT, 392, "84ed09964ee4f2b23842eade678ffdbee69aa247313c708ad6c562fbc775827a"},
        {"enable", SHARING_ENABLE_SCRIPT, 1350, "caf6609b2d47d8b7c94e0deeb5910583a8db14d83479f548a301b595a525858d"},
        {"disable", SHARING_DISABLE_SCRIPT, 366, "20fd8324338d7c5d8d46dc2358303822139cdd62c4790716bad38e3d91ea7198"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text.size(), c.size) << c.name;
        EXPECT_EQ(sha256_hex(c.text), c.sha256) << c.name;
        EXPECT_TRUE(c.text.starts_with('\n') && c.text.ends_with('\n') && !c.text.ends_with("\n\n")) << c.name;
        EXPECT_EQ(c.text.find('\r'), std::string_view::npos) << c.name;
        EXPECT_EQ(c.text.find('\t'), std::string_view::npos) << c.name;
        for (char ch : c.text) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << c.name;
    }
}

TEST(HotspotScripts, KeepTheirDistinctiveLines) {
    EXPECT_NE(
        WINRT_PRELUDE.find("\n  if(-not $p){throw 'This PC is not connected to the internet, so there is nothing to "
                           "share.'}\n"),
        std::string_view::npos);
    EXPECT_NE(HOTSPOT_START_SCRIPT.find("  $cfg.Ssid=$env:LARK_SSID\n  $cfg.Passphrase=$env:LARK_PASS\n"),
              std::string_view::npos);
    EXPECT_NE(SHARING_ENABLE_SCRIPT.find("  # EnableSharing fires a Windows notification event as a side effect."),
              std::string_view::npos);
    EXPECT_NE(ADAPTER_LIST_SCRIPT.find("'Virtual|VMware|VirtualBox|Hyper-V|TAP-|Wintun|WireGuard|Loopback|Tunnel|"
                                       "vEthernet|Bluetooth'"),
              std::string_view::npos);
    EXPECT_NE(WINRT_PRELUDE.find("'802\\.11'"), std::string_view::npos);
    EXPECT_NE(WINRT_PRELUDE.find("'IAsyncOperation`1'"), std::string_view::npos);
}

TEST(HotspotScripts, RunnerTextsHaveTheirSizes) {
    EXPECT_EQ(plain_script_prefix.size(), 69u);
    EXPECT_EQ(elevated_functions_block.size(), 200u);
}

}  // namespace
}  // namespace lark
