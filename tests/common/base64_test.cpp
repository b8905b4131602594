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
    for (const char* text : refused) EXPECT_FALSE(base64_decode_canonical(text)) << text;
}

}  // namespace
}  // namespace lark
