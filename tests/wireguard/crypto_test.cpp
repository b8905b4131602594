#include <gtest/gtest.h>

#include <string>

#include "common/test_files.h"
#include "support/test_app.h"
#include "wireguard/crypto.h"
#include "wireguard/tai64n.h"
#include "wireguard/test_bytes.h"
#include "wireguard/test_programs.h"
#include "wireguard/xchacha.h"

namespace lark::wireguard {
namespace {

using testing::hex_array;
using testing::hex_bytes;
using testing::hex_text;

Key32 key_from_hex(std::string_view hex) {
    const auto bytes = hex_array<32>(hex);
    return Key32(std::span<const std::uint8_t, 32>(bytes));
}

ByteView text_view(const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(WireguardCrypto, X25519MatchesRfc7748) {
    // Section 5.2, first vector: a scalar times a u-coordinate.
    const auto scalar = key_from_hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    const auto u = hex_array<32>("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
    const auto product = x25519(scalar, u);
    ASSERT_TRUE(product);
    EXPECT_EQ(hex_text(product->span()), "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");

    // Section 6.1: the Diffie-Hellman exchange of Alice and Bob.
    const auto alice = key_from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const auto bob = key_from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const auto alice_public = x25519_public_key(alice);
    const auto bob_public = x25519_public_key(bob);
    ASSERT_TRUE(alice_public && bob_public);
    EXPECT_EQ(hex_text(*alice_public), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hex_text(*bob_public), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    EXPECT_EQ(hex_text(x25519(alice, *bob_public)->span()), shared);
    EXPECT_EQ(hex_text(x25519(bob, *alice_public)->span()), shared);
}

TEST(WireguardCrypto, X25519RefusesLowOrderPublicKeys) {
    const auto own = random_private_key();
    EXPECT_FALSE(x25519(own, PublicKey{}));
    PublicKey one{};
    one[0] = 1;
    EXPECT_FALSE(x25519(own, one));
}

TEST(WireguardCrypto, ChaCha20Poly1305MatchesRfc8439) {
    // Section 2.8.2.
    const std::string plaintext =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
        "sunscreen would be it.";
    const auto key = key_from_hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const auto nonce = hex_array<12>("07000000 4041424344454647");
    const auto aad = hex_bytes("50515253c0c1c2c3c4c5c6c7");
    const std::string expected =
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
        "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
        "3ff4def08e4b7a9de576d26586cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691";
    std::vector<std::uint8_t> sealed(plaintext.size() + aead_tag_size);
    ASSERT_TRUE(chacha20_poly1305_seal(key, nonce, text_view(plaintext), aad, sealed));
    EXPECT_EQ(hex_text(sealed), expected);

    std::vector<std::uint8_t> opened(plaintext.size());
    ASSERT_TRUE(chacha20_poly1305_open(key, nonce, sealed, aad, opened));
    EXPECT_EQ(std::string(opened.begin(), opened.end()), plaintext);

    for (std::size_t at : {std::size_t{0}, plaintext.size() / 2, sealed.size() - 1}) {
        auto damaged = sealed;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(chacha20_poly1305_open(key, nonce, damaged, aad, opened)) << at;
    }
    EXPECT_FALSE(chacha20_poly1305_open(key, nonce, sealed, {}, opened));
    EXPECT_FALSE(chacha20_poly1305_open(key, nonce, ByteView(sealed).first(15), aad, opened));
}

TEST(WireguardCrypto, TransportCipherAgreesWithTheCounterNonce) {
    const auto key = random_private_key();
    TransportCipher sealer(key, true);
    TransportCipher opener(key, false);
    const std::string packet(77, 'p');
    for (std::uint64_t counter : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0x0102030405060708}}) {
        std::vector<std::uint8_t> once(packet.size() + aead_tag_size);
        std::vector<std::uint8_t> reused(packet.size() + aead_tag_size);
        ASSERT_TRUE(aead_seal(key, counter, text_view(packet), {}, once));
        ASSERT_TRUE(sealer.seal(counter, text_view(packet), reused));
        EXPECT_EQ(once, reused);
        Nonce12 nonce{};
        for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
        std::vector<std::uint8_t> explicit_nonce(packet.size() + aead_tag_size);
        ASSERT_TRUE(chacha20_poly1305_seal(key, nonce, text_view(packet), {}, explicit_nonce));
        EXPECT_EQ(once, explicit_nonce);
        std::vector<std::uint8_t> opened(packet.size());
        ASSERT_TRUE(opener.open(counter, reused, opened));
        EXPECT_EQ(std::string(opened.begin(), opened.end()), packet);
        EXPECT_FALSE(opener.open(counter + 1, reused, opened));
    }
    std::vector<std::uint8_t> tag_only(aead_tag_size);
    ASSERT_TRUE(sealer.seal(9, {}, tag_only));
    std::uint8_t nothing[1];
    EXPECT_TRUE(opener.open(9, tag_only, std::span<std::uint8_t>(nothing, 0)));
}

TEST(WireguardCrypto, Blake2sMatchesRfc7693) {
    const std::string abc = "abc";
    EXPECT_EQ(hex_text(blake2s_hash({text_view(abc)})),
              "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");
    // Pieces hash as their concatenation.
    const std::string a = "a";
    const std::string bc = "bc";
    EXPECT_EQ(blake2s_hash({text_view(a), text_view(bc)}), blake2s_hash({text_view(abc)}));
}

TEST(WireguardCrypto, KeyedBlake2sAndHmac) {
    const auto key = hex_bytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const std::string message = "hello wireguard";
    // References from Python's hashlib.blake2s(key=..., digest_size=16) and hmac with blake2s.
    EXPECT_EQ(hex_text(blake2s_mac(key, text_view(message))), "d7ced850c9c0917a705fad04539c3a01");
    EXPECT_EQ(hex_text(hmac_blake2s(key, {text_view(message)}).span()),
              "c030854166ba79dbc4432ec45565144a37b3729a58feda7e75a70add8d0fd74a");
}

TEST(WireguardCrypto, KdfChainsHmacs) {
    const auto key = random_private_key();
    const std::string input = "input";
    Key32 first;
    Key32 second;
    Key32 third;
    kdf(key.span(), text_view(input), {&first, &second, &third});
    const Key32 secret = hmac_blake2s(key.span(), {text_view(input)});
    const std::uint8_t one[] = {1};
    const std::uint8_t two[] = {2};
    const std::uint8_t three[] = {3};
    const Key32 expected_first = hmac_blake2s(secret.span(), {ByteView(one)});
    const Key32 expected_second = hmac_blake2s(secret.span(), {expected_first.span(), ByteView(two)});
    const Key32 expected_third = hmac_blake2s(secret.span(), {expected_second.span(), ByteView(three)});
    EXPECT_EQ(hex_text(first.span()), hex_text(expected_first.span()));
    EXPECT_EQ(hex_text(second.span()), hex_text(expected_second.span()));
    EXPECT_EQ(hex_text(third.span()), hex_text(expected_third.span()));
    Key32 only;
    kdf(key.span(), text_view(input), {&only});
    EXPECT_EQ(hex_text(only.span()), hex_text(first.span()));
}

TEST(WireguardCrypto, HChaCha20MatchesTheXChaChaDraft) {
    // draft-irtf-cfrg-xchacha, section 2.2.1.
    const auto key = key_from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const auto nonce = hex_array<16>("000000090000004a0000000031415927");
    EXPECT_EQ(hex_text(hchacha20(key, nonce).span()),
              "82413b4227b27bfed30e42508a877d73a0f9e4d58a74a853c12ec41326d3ecdc");
}

TEST(WireguardCrypto, XChaCha20Poly1305UsesTheSubkey) {
    const auto key = random_private_key();
    XNonce nonce{};
    random_bytes(nonce);
    const std::string secret = "sixteen byte cke";
    const auto aad = hex_bytes("00112233445566778899aabbccddeeff");
    std::vector<std::uint8_t> sealed(secret.size() + aead_tag_size);
    ASSERT_TRUE(xaead_seal(key, nonce, text_view(secret), aad, sealed));

    // The same as ChaCha20-Poly1305 under the HChaCha20 subkey with the last 8 nonce bytes.
    const Key32 subkey = hchacha20(key, std::span<const std::uint8_t, 16>(nonce.data(), 16));
    Nonce12 short_nonce{};
    std::copy(nonce.begin() + 16, nonce.end(), short_nonce.begin() + 4);
    std::vector<std::uint8_t> direct(sealed.size());
    ASSERT_TRUE(chacha20_poly1305_seal(subkey, short_nonce, text_view(secret), aad, direct));
    EXPECT_EQ(sealed, direct);

    std::vector<std::uint8_t> opened(secret.size());
    ASSERT_TRUE(xaead_open(key, nonce, sealed, aad, opened));
    EXPECT_EQ(std::string(opened.begin(), opened.end()), secret);
    nonce[3] ^= 1;
    EXPECT_FALSE(xaead_open(key, nonce, sealed, aad, opened));
}

TEST(WireguardCrypto, Tai64nCountsUpFromTheLabel) {
    using namespace std::chrono;
    const auto time = system_clock::time_point(seconds(1'700'000'000) + nanoseconds(123'456'789));
    EXPECT_EQ(hex_text(tai64n(time)),
              "400000006553f10a"
              "075bcd15");
    EXPECT_TRUE(is_after(tai64n(time + nanoseconds(1000)), tai64n(time)));
    EXPECT_TRUE(is_after(tai64n(time + seconds(1)), tai64n(time + nanoseconds(999'999'000))));
    EXPECT_FALSE(is_after(tai64n(time), tai64n(time)));
    EXPECT_FALSE(is_after(tai64n(time), tai64n(time + seconds(1))));
}

TEST(WireguardCrypto, TheStartCheckNamesWhatOpenSslWithoutItsDefaultProviderLacks) {
    EXPECT_TRUE(check_crypto_available());

    // A process whose OpenSSL loads the base provider alone, which holds none of the algorithms.
    lark::testing::TemporaryFolder folder;
    const auto configuration = folder.path() / "base-only.cnf";
    lark::testing::write_bytes(configuration,
                               "openssl_conf = openssl_init\n[openssl_init]\nproviders = provider_sect\n"
                               "[provider_sect]\nbase = base_sect\n[base_sect]\nactivate = 1\n");
    const lark::testing::ProgramRun run =
        lark::testing::run_captured({LARKSPAN_WIREGUARD_CRYPTO_CHECK}, {"OPENSSL_CONF=" + configuration.string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output,
              "OpenSSL lacks algorithms the tunnel needs (BLAKE2s-256, keyed BLAKE2s, HMAC-BLAKE2s, ChaCha20-Poly1305, "
              "X25519, random number generation). Check that the OpenSSL configuration loads the default provider.");
}

TEST(WireguardCrypto, SecretsAreWipedOnRequest) {
    Key32 key = random_private_key();
    key.wipe();
    for (std::uint8_t byte : key.span()) EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace lark::wireguard
