#include "common/utf8.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

TEST(UpdateText, TrimsUnicodeWhiteSpaceFromBothEnds) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r1.0\r\n", "1.0"},
        {"\xC2\x85\xC2\xA0x\xE1\x9A\x80", "x"},                      // NEL, no-break space, ogham
        {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8\xE2\x80\xA9", "x"},  // en quad, hair space, separators
        {"\xE2\x80\xAFx\xE2\x81\x9F\xE3\x80\x80", "x"},              // narrow no-break, math, ideographic
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                          // zero-width space is not white space
        {"\xC3\xA9", "\xC3\xA9"},
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(UpdateText, CutsToCharactersNotBytes) {
    const std::string astral = "\xF0\x9F\x98\x80";  // one character, four bytes
    std::string five_hundred;
    for (int i = 0; i < 500; ++i) five_hundred += astral;
    EXPECT_EQ(first_characters(five_hundred, 500), five_hundred);
    EXPECT_EQ(first_characters(five_hundred + "x", 500), five_hundred);
    EXPECT_EQ(first_characters(std::string(600, 'n'), 500), std::string(500, 'n'));
    EXPECT_EQ(first_characters("a\xC3\xA9z", 2), "a\xC3\xA9");
    EXPECT_EQ(first_characters("", 5), "");
}

}  // namespace
}  // namespace lark
