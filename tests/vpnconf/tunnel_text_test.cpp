#include "vpnconf/tunnel_text.h"

#include <gtest/gtest.h>

#include "common/ascii.h"
#include "vpnconf/tunnel_lines.h"
#include "vpnconf/tunnel_test_keys.h"

namespace lark {
namespace {

using testing::preshared_key_1;
using testing::private_key_1;
using testing::public_key_2;
using testing::public_key_3;
using testing::tunnel_with;

std::string parse_error(std::string_view text) {
    const auto parsed = parse_tunnel_text(text);
    return parsed ? std::string("(accepted)") : parsed.error().text();
}

struct RefusedCase {
    std::string text;
    std::string message;
};

TEST(TunnelText, RefusesWithTheFirstProblemAndItsLineNumber) {
    const std::string key_with_low_bits = std::string(42, 'A') + "B=";
    const std::string label_64(64, 'a');
    const RefusedCase cases[] = {
        // Sections.
        {"[Interface]\n[Interface]\n", "Line 2: There can be only one [Interface] section."},
        {tunnel_with("[Interface]", ""), "Line 4: There can be only one [Interface] section."},
        {"[Interface] x\n", "Line 1: Unknown section [Interface] x."},
        {"[ Peer ]\n", "Line 1: Unknown section [ Peer ]."},
        {"[Peers]\n", "Line 1: Unknown section [Peers]."},
        {"[Interface]\nPrivateKey\n", "Line 2: Expected name = value."},
        {"name\n[Interface]\n", "Line 1: Expected name = value."},
        {"PrivateKey = " + private_key_1 + "\n", "Line 1: A setting appears before any section."},
        {"# comment\n\n   \t\nwhat\n", "Line 4: Expected name = value."},
        // A byte-order mark is not white space, so the first line does not begin with "[".
        {"\xEF\xBB\xBF" + tunnel_with("", ""), "Line 1: Expected name = value."},
        // Interface settings.
        {tunnel_with("ListenPort = 0", ""), "Line 4: ListenPort must be a number from 1 to 65535."},
        {tunnel_with("ListenPort = 65536", ""), "Line 4: ListenPort must be a number from 1 to 65535."},
        {tunnel_with("ListenPort = -1", ""), "Line 4: ListenPort must be a number from 1 to 65535."},
        {tunnel_with("ListenPort = +", ""), "Line 4: ListenPort must be a number from 1 to 65535."},
        {tunnel_with("MTU = 575", ""), "Line 4: MTU must be a number from 576 to 9000."},
        {tunnel_with("MTU = 9001", ""), "Line 4: MTU must be a number from 576 to 9000."},
        {tunnel_with("MTU = 1420 bytes", ""), "Line 4: MTU must be a number from 576 to 9000."},
        {tunnel_with("MTU =", ""), "Line 4: MTU must be a number from 576 to 9000."},
        {tunnel_with("DNS = example.com.", ""), "Line 4: DNS entry is not valid: example.com."},
        {tunnel_with("DNS = a_b.example", ""), "Line 4: DNS entry is not valid: a_b.example"},
        {tunnel_with("DNS = 1.1.1.1 8.8.8.8", ""), "Line 4: DNS entry is not valid: 1.1.1.1 8.8.8.8"},
        {tunnel_with("DNS = " + label_64 + ".com", ""), "Line 4: DNS entry is not valid: " + label_64 + ".com"},
        {tunnel_with("DNS = caf\xC3\xA9.example", ""), "Line 4: DNS entry is not valid: caf\xC3\xA9.example"},
        {tunnel_with("PreUp = ip link", ""),
         "Line 4: preup runs a command with full system rights, so this app refuses it. Remove that line, or add "
         "the tunnel in the WireGuard app itself."},
        {tunnel_with("POSTUP = x", ""),
         "Line 4: postup runs a command with full system rights, so this app refuses it. Remove that line, or add "
         "the tunnel in the WireGuard app itself."},
        {tunnel_with("PreDown=x", ""),
         "Line 4: predown runs a command with full system rights, so this app refuses it. Remove that line, or add "
         "the tunnel in the WireGuard app itself."},
        {tunnel_with("PostDown = x", ""),
         "Line 4: postdown runs a command with full system rights, so this app refuses it. Remove that line, or add "
         "the tunnel in the WireGuard app itself."},
        {tunnel_with("Table = off", ""), "Line 4: The setting table is not supported in the [interface] section."},
        {tunnel_with("SaveConfig = true", ""),
         "Line 4: The setting saveconfig is not supported in the [interface] section."},
        {tunnel_with("PresharedKey = " + preshared_key_1, ""),
         "Line 4: The setting presharedkey is not supported in the [interface] section."},
        {tunnel_with("= 5", ""), "Line 4: The setting  is not supported in the [interface] section."},
        {tunnel_with("Address = 10.0.0.1/33", ""),
         "Line 4: Address has a prefix length that is not valid: 10.0.0.1/33"},
        {tunnel_with("Address = 10.0.0.1/", ""), "Line 4: Address has a prefix length that is not valid: 10.0.0.1/"},
        {tunnel_with("Address = 10.0.0.1/-1", ""),
         "Line 4: Address has a prefix length that is not valid: 10.0.0.1/-1"},
        {tunnel_with("Address = fd00::1/129", ""),
         "Line 4: Address has a prefix length that is not valid: fd00::1/129"},
        {tunnel_with("Address = 10.0.0.256/24", ""), "Line 4: Address has an address that is not valid: 10.0.0.256/24"},
        {tunnel_with("Address = 010.0.0.1", ""), "Line 4: Address has an address that is not valid: 010.0.0.1"},
        {tunnel_with("Address = [fd00::1]/64", ""), "Line 4: Address has an address that is not valid: [fd00::1]/64"},
        {tunnel_with("Address = fe80::1%eth0/64", ""),
         "Line 4: Address has an address that is not valid: fe80::1%eth0/64"},
        {tunnel_with("Address = 10.0.0.3, host/32", ""), "Line 4: Address has an address that is not valid: host/32"},
        {tunnel_with("PrivateKey = " + key_with_low_bits, ""),
         "Line 4: PrivateKey is not a valid WireGuard key (44 characters ending in =)."},
        {tunnel_with("PrivateKey = " + private_key_1.substr(0, 43), ""),
         "Line 4: PrivateKey is not a valid WireGuard key (44 characters ending in =)."},
        {tunnel_with("PrivateKey = " + std::string(40, 'A') + "AA==", ""),
         "Line 4: PrivateKey is not a valid WireGuard key (44 characters ending in =)."},
        {tunnel_with("PrivateKey = " + private_key_1.substr(0, 42) + "-=", ""),
         "Line 4: PrivateKey is not a valid WireGuard key (44 characters ending in =)."},
        // Peer settings.
        {tunnel_with("", "Endpoint = 1.2.3.4:0"), "Line 8: The endpoint port must be a number from 1 to 65535."},
        {tunnel_with("", "Endpoint = host:65536"), "Line 8: The endpoint port must be a number from 1 to 65535."},
        {tunnel_with("", "Endpoint = host:"), "Line 8: The endpoint port must be a number from 1 to 65535."},
        {tunnel_with("", "Endpoint = [host]:1"),
         "Line 8: Endpoint must look like host:port or [ipv6]:port, not [host]:1."},
        {tunnel_with("", "Endpoint = host"), "Line 8: Endpoint must look like host:port or [ipv6]:port, not host."},
        {tunnel_with("", "Endpoint = [::1]51820"),
         "Line 8: Endpoint must look like host:port or [ipv6]:port, not [::1]51820."},
        {tunnel_with("", "Endpoint = :51820"), "Line 8: Endpoint must look like host:port or [ipv6]:port, not :51820."},
        {tunnel_with("", "Endpoint = bad_host:1"),
         "Line 8: Endpoint must look like host:port or [ipv6]:port, not bad_host:1."},
        {tunnel_with("", "PersistentKeepalive = 65536"),
         "Line 8: PersistentKeepalive must be a number of seconds, or off."},
        {tunnel_with("", "PersistentKeepalive = never"),
         "Line 8: PersistentKeepalive must be a number of seconds, or off."},
        {tunnel_with("", "PreUp = x"), "Line 8: The setting preup is not supported in the [peer] section."},
        {tunnel_with("", "PostUp = x"), "Line 8: The setting postup is not supported in the [peer] section."},
        {tunnel_with("", "PreDown = x"), "Line 8: The setting predown is not supported in the [peer] section."},
        {tunnel_with("", "POSTDOWN = x"), "Line 8: The setting postdown is not supported in the [peer] section."},
        {tunnel_with("", "DNS = 1.1.1.1"), "Line 8: The setting dns is not supported in the [peer] section."},
        {tunnel_with("", "PrivateKey = " + private_key_1),
         "Line 8: The setting privatekey is not supported in the [peer] section."},
        {tunnel_with("", "PresharedKey = <unchanged>"),
         "Line 8: PresharedKey is not a valid WireGuard key (44 characters ending in =)."},
        {tunnel_with("", "PublicKey = " + public_key_2 + "x"),
         "Line 8: PublicKey is not a valid WireGuard key (44 characters ending in =)."},
        {tunnel_with("", "AllowedIPs = 10.0.0.0/8, ::/0, 1.2.3.4/40"),
         "Line 8: AllowedIPs has a prefix length that is not valid: 1.2.3.4/40"},
        // The end checks, in their order.
        {"", "The file needs an [Interface] section with a PrivateKey."},
        {"[Interface]\nAddress = 10.0.0.1/32\n", "The file needs an [Interface] section with a PrivateKey."},
        {"[Peer]\nPublicKey = " + public_key_2 + "\n", "The file needs an [Interface] section with a PrivateKey."},
        {"[Interface]\nPrivateKey = " + private_key_1 + "\n", "The [Interface] section needs an Address."},
        {"[Interface]\nPrivateKey = " + private_key_1 + "\nAddress = ,\n", "The [Interface] section needs an Address."},
        {"[Interface]\nPrivateKey = " + private_key_1 + "\nAddress = 10.0.0.1/32\n",
         "The file needs at least one [Peer] section."},
        {tunnel_with("", "[Peer]\nAllowedIPs = 10.0.0.0/8"), "Every [Peer] needs a PublicKey."},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(parse_error(text), message) << text;
}

TEST(TunnelText, IsReadUpToExactlySixteenKilobytes) {
    std::string text = tunnel_with("", "");
    // Multi-byte characters count in bytes.
    const std::string comment = "# \xC3\xA9\xC3\xA9\xC3\xA9\n";
    while (text.size() + comment.size() <= max_tunnel_text_bytes) text += comment;
    text += std::string(max_tunnel_text_bytes - text.size(), ' ');
    ASSERT_EQ(text.size(), max_tunnel_text_bytes);
    EXPECT_TRUE(parse_tunnel_text(text));
    EXPECT_EQ(parse_error(text + " "), "That file is too large to be a WireGuard tunnel.");
    EXPECT_EQ(parse_error(std::string(max_tunnel_text_bytes + 1, '\n')),
              "That file is too large to be a WireGuard tunnel.");
}

TEST(TunnelText, ReadsLinesCommentsCaseAndBlanksAsTheFormatAllows) {
    const std::string text = "# heading\r\n[interface] # the one\r\nprivatekey=" + private_key_1 +
                             "   # trailing comment\r\n  ADDRESS =10.0.0.2/32 ,, fd00::2/128,\r\nAddress = 10.0.0.3\r\n"
                             "\r\n[PEER]#comment\r\npublickey = " +
                             public_key_2 + "\r\n";
    const auto parsed = parse_tunnel_text(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->private_key, private_key_1);
    EXPECT_EQ(parsed->addresses, (std::vector<std::string>{"10.0.0.2/32", "fd00::2/128", "10.0.0.3"}));
    ASSERT_EQ(parsed->peers.size(), 1u);
    EXPECT_EQ(parsed->peers[0].public_key, public_key_2);
    EXPECT_TRUE(parsed->peers[0].allowed_ips.empty());
    EXPECT_EQ(write_tunnel_text(*parsed),
              "[Interface]\nPrivateKey = " + private_key_1 +
                  "\nAddress = 10.0.0.2/32, fd00::2/128, 10.0.0.3\n\n[Peer]\nPublicKey = " + public_key_2 + "\n");
}

TEST(TunnelText, ReadsAPeerBeforeTheInterfaceAndGivesEveryPeerItsOwnSettings) {
    const std::string text = "[Peer]\nPublicKey = " + public_key_2 +
                             "\nPersistentKeepalive = 25\nPersistentKeepalive = OFF\n" +
                             "[Interface]\nPrivateKey = " + private_key_1 + "\nAddress = 10.0.0.2/32\n" +
                             "[Peer]\nPublicKey = " + public_key_3 + "\nPresharedKey = " + preshared_key_1 +
                             "\nPersistentKeepalive = 0\nAllowedIPs = 10.0.0.0/8\nAllowedIPs = ::/0\n";
    const auto parsed = parse_tunnel_text(text);
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_EQ(parsed->peers.size(), 2u);
    EXPECT_EQ(parsed->peers[0].persistent_keepalive, std::nullopt);
    EXPECT_EQ(parsed->peers[0].preshared_key, std::nullopt);
    EXPECT_EQ(parsed->peers[1].persistent_keepalive, std::optional<std::uint16_t>(0));
    EXPECT_EQ(parsed->peers[1].preshared_key, preshared_key_1);
    EXPECT_EQ(parsed->peers[1].allowed_ips, (std::vector<std::string>{"10.0.0.0/8", "::/0"}));
}

struct AcceptedSetting {
    std::string interface_line;
    std::string peer_line;
    std::string written;  // the line the fixed layout writes for it, "" for none
};

TEST(TunnelText, AcceptsAndNormalisesSettings) {
    const AcceptedSetting cases[] = {
        {"MTU = 576", "", "MTU = 576"},
        {"MTU = 9000", "", "MTU = 9000"},
        {"MTU = +1420", "", "MTU = 1420"},
        {"ListenPort = +051820", "", "ListenPort = 51820"},
        {"ListenPort = 65535", "", "ListenPort = 65535"},
        {"DNS = 1.1.1.1, example.com,, ::1", "", "DNS = 1.1.1.1, example.com, ::1"},
        {"DNS = " + std::string(63, 'a') + ".x-y.-z", "", "DNS = " + std::string(63, 'a') + ".x-y.-z"},
        {"DNS =", "", ""},
        {"Address = 10.0.0.1/+24", "", "Address = 10.0.0.2/32, 10.0.0.1/+24"},
        {"Address = fd00::1/128", "", "Address = 10.0.0.2/32, fd00::1/128"},
        {"Address = ::ffff:10.0.0.1", "", "Address = 10.0.0.2/32, ::ffff:10.0.0.1"},
        {"PrivateKey = " + private_key_1 + " # comment", "", ""},
        {"PrivateKey = " + std::string(40, 'A') + "AAE=", "", "PrivateKey = " + std::string(40, 'A') + "AAE="},
        {"", "Endpoint = [::1]:51820", "Endpoint = [::1]:51820"},
        {"", "Endpoint = host:1", "Endpoint = host:1"},
        {"", "Endpoint = fe80::1:51820", "Endpoint = [fe80::1]:51820"},
        {"", "Endpoint = [10.0.0.1]:+0051820", "Endpoint = 10.0.0.1:51820"},
        {"", "Endpoint = vpn.example.com:00443", "Endpoint = vpn.example.com:443"},
        {"", "Endpoint = 1.2.3.4: 51820", "Endpoint = 1.2.3.4:51820"},
        {"", "PersistentKeepalive = 0", "PersistentKeepalive = 0"},
        {"", "PersistentKeepalive = +25", "PersistentKeepalive = 25"},
        {"", "PersistentKeepalive = Off", ""},
        {"", "PresharedKey = " + preshared_key_1, "PresharedKey = " + preshared_key_1},
    };
    for (const auto& [interface_line, peer_line, written] : cases) {
        const auto parsed = parse_tunnel_text(tunnel_with(interface_line, peer_line));
        ASSERT_TRUE(parsed) << interface_line << peer_line << ": " << parsed.error();
        const std::string text = write_tunnel_text(*parsed);
        if (!written.empty()) {
            EXPECT_NE(text.find("\n" + written + "\n"), std::string::npos) << text;
        }
        EXPECT_EQ(parse_tunnel_text(text), parsed) << text;
    }
}

TEST(TunnelText, WritesTheFixedLayoutThatReadsBackEqual) {
    TunnelConfig config;
    config.private_key = private_key_1;
    config.addresses = {"10.0.0.2/32", "fd00::2/128"};
    config.dns = {"1.1.1.1", "example.com"};
    config.mtu = 1280;
    config.listen_port = 51820;
    PeerConfig first;
    first.public_key = public_key_2;
    first.preshared_key = preshared_key_1;
    first.allowed_ips = {"0.0.0.0/0", "::/0"};
    first.endpoint = "[fd00::1]:51820";
    first.persistent_keepalive = 0;
    PeerConfig second;
    second.public_key = public_key_3;
    config.peers = {first, second};
    const std::string text = write_tunnel_text(config);
    EXPECT_EQ(text,
              "[Interface]\n"
              "PrivateKey = " +
                  private_key_1 +
                  "\n"
                  "Address = 10.0.0.2/32, fd00::2/128\n"
                  "DNS = 1.1.1.1, example.com\n"
                  "MTU = 1280\n"
                  "ListenPort = 51820\n"
                  "\n[Peer]\n"
                  "PublicKey = " +
                  public_key_2 +
                  "\n"
                  "PresharedKey = " +
                  preshared_key_1 +
                  "\n"
                  "AllowedIPs = 0.0.0.0/0, ::/0\n"
                  "Endpoint = [fd00::1]:51820\n"
                  "PersistentKeepalive = 0\n"
                  "\n[Peer]\n"
                  "PublicKey = " +
                  public_key_3 + "\n");
    EXPECT_EQ(parse_tunnel_text(text), config);
}

// Keys are secrets: whatever is wrong with a line, its key never comes back in the message.
TEST(TunnelText, NeverShowsAKeyInAMessage) {
    const std::string texts[] = {
        // A key that fails its check.
        tunnel_with("PrivateKey = " + private_key_1.substr(1) + "A", ""),
        // A key written without its name, or without the "=" after the name.
        tunnel_with(private_key_1, ""),
        tunnel_with("PrivateKey " + private_key_1, ""),
        tunnel_with("PrivateKey: " + private_key_1, ""),
        // A key pasted into a field whose value a message shows.
        tunnel_with("", "Endpoint = " + private_key_1),
        tunnel_with("DNS = " + private_key_1, ""),
        tunnel_with("Address = " + private_key_1, ""),
        tunnel_with("", "AllowedIPs = 10.0.0.0/8, " + private_key_1 + "/8"),
        // Lone carriage returns: the whole text is one line.
        "[Interface]\rPrivateKey = " + private_key_1 + "\rAddress = 10.0.0.2/32\r",
        "[Peer]\rPublicKey = " + public_key_2 + "\r[Interface]\rPrivateKey = " + private_key_1,
        "[Interface]\nAddress = 10.0.0.2/32\rPrivateKey = " + private_key_1 + "\n",
        "[Interface]\nDNS = example.com\x0bPrivateKey = " + private_key_1 + "\n",
    };
    for (const std::string& text : texts) {
        const std::string message = parse_error(text);
        EXPECT_NE(message, "(accepted)") << text;
        EXPECT_EQ(message.find(private_key_1.substr(0, 20)), std::string::npos) << message;
        EXPECT_EQ(lower_ascii(message).find(lower_ascii(private_key_1.substr(0, 20))), std::string::npos) << message;
    }
    EXPECT_EQ(parse_error(texts[1]), "Line 4: Expected name = value.");
    EXPECT_EQ(parse_error(texts[4]), "Line 8: Endpoint must look like host:port or [ipv6]:port, not <key>.");
    EXPECT_EQ(parse_error(texts[8]), "Line 1: Unknown section [Interface].");
}

}  // namespace
}  // namespace lark
