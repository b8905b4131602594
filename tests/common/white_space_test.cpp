#include "common/white_space.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceButNotAByteOrderMarkOrBrokenBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"  a b \t\r\n", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
        {"\xE2\x80\xA8x\xC2\x85", "x"},      // line separator, next line
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // a byte-order mark stays
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero width space is not white space
        {"\xC2 x \xA0", "\xC2 x \xA0"},      // broken sequences are not white space
        {"\xE0\x82\x85x", "\xE0\x82\x85x"},  // an overlong form of U+0085 is not either
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_unicode_white_space(text), trimmed) << text;
}

}  // namespace
}  // namespace lark
