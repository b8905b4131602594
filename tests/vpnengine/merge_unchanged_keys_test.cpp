#include "vpnengine/merge_unchanged_keys.h"

#include <gtest/gtest.h>

#include "vpnconf/tunnel_test_keys.h"
#include "vpnconf/tunnel_text.h"

namespace lark {
namespace {

using namespace lark::testing;

TunnelConfig stored_tunnel() {
    const auto parsed = parse_tunnel_text(
        "[Interface]\nPrivateKey = " + private_key_1 +
        "\nAddress = 10.0.0.2/32\n\n[Peer]\nPublicKey = " + public_key_2 + "\nPresharedKey = " + preshared_key_1 +
        "\nAllowedIPs = 0.0.0.0/0\n\n[Peer]\nPublicKey = " + public_key_3 + "\nAllowedIPs = 10.9.0.0/16\n");
    EXPECT_TRUE(parsed);
    return *parsed;
}

struct MergeCase {
    std::string edited;
    std::string merged;
};

TEST(MergeUnchangedKeys, PutsTheStoredKeysBackLineByLine) {
    const TunnelConfig stored = stored_tunnel();
    const MergeCase cases[] = {
        // The private key, with the name as written and any blanks before "=".
        {"[Interface]\r\n  privateKEY   =   <unchanged>  \r\nAddress = 10.0.0.2/32\n",
         "[Interface]\n  privateKEY   = " + private_key_1 + "\nAddress = 10.0.0.2/32"},
        // A preshared key follows the section's PublicKey, wherever it stands in the section.
        {"[Peer]\nPresharedKey=<unchanged>\nPublicKey = " + public_key_2 + " # server\n",
         "[Peer]\nPresharedKey= " + preshared_key_1 + "\nPublicKey = " + public_key_2 + " # server"},
        // The first PublicKey line of a section decides.
        {"[peer]\nPublicKey = " + public_key_2 + "\nPublicKey = " + public_key_3 + "\nPresharedKey = <unchanged>",
         "[peer]\nPublicKey = " + public_key_2 + "\nPublicKey = " + public_key_3 +
             "\nPresharedKey = " + preshared_key_1},
        // A stored peer without a preshared key, an unknown public key, no public key at all.
        {"[Peer]\nPublicKey = " + public_key_3 + "\nPresharedKey = <unchanged>",
         "[Peer]\nPublicKey = " + public_key_3 + "\nPresharedKey = <unchanged>"},
        {"[Peer]\nPublicKey = " + public_key_1 + "\nPresharedKey = <unchanged>",
         "[Peer]\nPublicKey = " + public_key_1 + "\nPresharedKey = <unchanged>"},
        {"[Peer]\nPresharedKey = <unchanged>", "[Peer]\nPresharedKey = <unchanged>"},
        // A header with a comment behind it does not start a peer section here.
        {"[Peer] # main\nPublicKey = " + public_key_2 + "\nPresharedKey = <unchanged>",
         "[Peer] # main\nPublicKey = " + public_key_2 + "\nPresharedKey = <unchanged>"},
        // Outside a peer section a preshared key has nothing to follow.
        {"PresharedKey = <unchanged>\n[Interface]\nPresharedKey = <unchanged>",
         "PresharedKey = <unchanged>\n[Interface]\nPresharedKey = <unchanged>"},
        // The placeholder is exact and case-sensitive; other lines are copied as they are.
        {"[Interface]\nPrivateKey = <Unchanged>\nPrivateKey = <unchanged> # x\nDNS = <unchanged>\nno equals sign\r\n\n",
         "[Interface]\nPrivateKey = <Unchanged>\nPrivateKey = <unchanged> # x\nDNS = <unchanged>\nno equals sign\n"},
        // A private key line in a peer section is replaced too (the reader then refuses it there).
        {"[Peer]\nPrivateKey = <unchanged>", "[Peer]\nPrivateKey = " + private_key_1},
        {"", ""},
    };
    for (const auto& [edited, merged] : cases) EXPECT_EQ(merge_unchanged_keys(edited, stored), merged) << edited;
}

TEST(MergeUnchangedKeys, AChangedPublicKeyLeavesThePlaceholderForTheReaderToRefuse) {
    const TunnelConfig stored = stored_tunnel();
    const std::string edited =
        "[Interface]\nPrivateKey = <unchanged>\nAddress = 10.0.0.2/32\n\n[Peer]\nPublicKey = " + public_key_1 +
        "\nPresharedKey = <unchanged>\nAllowedIPs = 0.0.0.0/0\n";
    const auto parsed = parse_tunnel_text(merge_unchanged_keys(edited, stored));
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "Line 7: PresharedKey is not a valid WireGuard key (44 characters ending in =).");
}

}  // namespace
}  // namespace lark
