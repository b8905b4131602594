#include "common/utf8_error.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

TEST(Utf8Error, NamesWhereAndHowTheTextBreaks) {
    const std::pair<std::string, std::string> cases[] = {
        {"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xc3(", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"x\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"\xf0\x9f\x98(", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
        {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
        {"caf\xc3", "incomplete utf-8 byte sequence from index 3"},
        {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
    };
    for (const auto& [text, description] : cases) {
        const auto error = find_utf8_error(text);
        ASSERT_TRUE(error) << description;
        EXPECT_EQ(utf8_error_text(*error), description);
    }
    EXPECT_FALSE(find_utf8_error("caf\xc3\xa9 \xf0\x9f\x98\x80"));
}

}  // namespace
}  // namespace lark
