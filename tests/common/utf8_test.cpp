#include "common/utf8.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

struct LossyCase {
    const char* label;
    std::string input;
    std::string expected;
};

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, LossyConversionReplacesEachMaximalIllFormedPartOnce) {
    const LossyCase cases[] = {
        {"ascii", "plain /path", "plain /path"},
        {"valid multi-byte", "caf\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x98\x80"},
        {"lone continuation",
         "a\x80"
         "b",
         "a" + fffd + "b"},
        {"overlong two-byte lead", "\xC0\xAF", fffd + fffd},
        {"truncated three-byte",
         "\xE2\x80"
         "x",
         fffd + "x"},
        {"truncated at end", "x\xF0\x9F\x98", "x" + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"invalid byte FF", "\xFF", fffd},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.label;
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.label;
    }
}

}  // namespace
}  // namespace lark
