#include "vpnconf/tunnel_keys.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "support/peer_programs.h"
#include "support/run_program.h"
#include "vpnconf/tunnel_test_keys.h"

namespace lark {
namespace {

std::string trimmed_output(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

TEST(TunnelKeys, DecodeToThirtyTwoBytesOrSayWhyNot) {
    const auto key = decode_key("  " + testing::private_key_1 + "\n");
    ASSERT_TRUE(key);
    EXPECT_EQ(base64_encode({key->data(), KeyBytes::size()}), testing::private_key_1);

    const std::pair<std::string, std::string> refused[] = {
        {"AAAA", "A key in the tunnel file is not 32 bytes."},
        {"", "A key in the tunnel file is not 32 bytes."},
        {std::string(40, 'A') + "AA==", "A key in the tunnel file is not 32 bytes."},
        {std::string(42, 'A') + "B=", "A key in the tunnel file is not valid."},
        {testing::private_key_1.substr(0, 43), "A key in the tunnel file is not valid."},
        {"<unchanged>", "A key in the tunnel file is not valid."},
        {testing::private_key_1.substr(0, 20) + " " + testing::private_key_1.substr(21),
         "A key in the tunnel file is not valid."},
    };
    for (const auto& [text, message] : refused) {
        const auto decoded = decode_key(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error(), message) << text;
    }
}

TEST(TunnelKeys, PublicKeyOfKnownPairs) {
    EXPECT_EQ(public_key_from_private(testing::private_key_1), testing::public_key_1);
    EXPECT_EQ(public_key_from_private(testing::private_key_2), testing::public_key_2);
    EXPECT_EQ(public_key_from_private(testing::private_key_3), testing::public_key_3);
    EXPECT_EQ(public_key_from_private("not a key"), std::nullopt);
    EXPECT_EQ(public_key_from_private("AAAA"), std::nullopt);
}

// The real tool is the reference: keys it generates give the public key it computes.
TEST(TunnelKeys, PublicKeyEqualsWhatWgComputes) {
    const std::filesystem::path wg = testing::programs::wg;
    if (!std::filesystem::exists(wg)) GTEST_SKIP() << "wireguard-tools is not installed";
    for (int i = 0; i < 8; ++i) {
        const auto generated = testing::run_program(wg, {"genkey"});
        ASSERT_EQ(generated.exit_code, 0);
        const std::string private_key = trimmed_output(generated.output);
        const auto expected = testing::run_program(wg, {"pubkey"}, {.input = private_key + "\n"});
        ASSERT_EQ(expected.exit_code, 0);
        EXPECT_EQ(public_key_from_private(private_key), trimmed_output(expected.output));
    }
}

}  // namespace
}  // namespace lark
