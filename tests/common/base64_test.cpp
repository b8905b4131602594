#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace lark {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\xfd", 3), "//79"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
        EXPECT_EQ(base64_encoded_length(plain.size()), encoded.size());
        const auto decoded = base64_decode_canonical(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(*decoded, bytes_of(plain));
        std::string in_place = encoded;
        ASSERT_TRUE(base64_decode_canonical_in_place(in_place)) << encoded;
        EXPECT_EQ(in_place, plain);
    }
}

TEST(Base64, RefusesAnythingButCanonicalText) {
    const char* refused[] = {
        "Zg",          // padding missing
        "Zg=",         // length not a multiple of four
        "Zh==",        // stray bits in the last symbol
        "Zm9=",        // stray bits with one padding character
        "Zm 9v",       // a space inside
        "Zm9v\nYmFy",  // a line break inside
        "Zm-_",        // the URL alphabet
        "=Zg=",        // padding at the start
        "Zg==Zg==",    // padding in the middle
        "Z===",        // too much padding
        "====",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(base64_decode_canonical(text)) << text;
        std::string in_place = text;
        EXPECT_FALSE(base64_decode_canonical_in_place(in_place)) << text;
    }
}

TEST(Base64, DecodesALargeTextInItsOwnStorage) {
    std::vector<std::uint8_t> bytes(1'000'003);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    std::string text = base64_encode(bytes);
    const char* const storage = text.data();
    ASSERT_TRUE(base64_decode_canonical_in_place(text));
    EXPECT_EQ(text.data(), storage);
    EXPECT_EQ(text, std::string(bytes.begin(), bytes.end()));
}

}  // namespace
}  // namespace lark
