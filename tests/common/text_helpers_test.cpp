#include <gtest/gtest.h>

#include <thread>

#include "common/base64.h"
#include "common/stoppable_wait.h"
#include "common/unicode_lowercase.h"
#include "common/utf8.h"

namespace lark {
namespace {

TEST(Base64, EncodesAndDecodes) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode_text(text), bytes);
    }
    for (const char* bad : {"Zg", "Zg=a", "Z===", "Zm9v\n", "Zm-v", "=Zg="})
        EXPECT_FALSE(base64_decode_text(bad)) << bad;
}

TEST(UnicodeLowercase, UsesTheFullMapping) {
    EXPECT_EQ(unicode_lowercase("Local Area Connection* 2"), "local area connection* 2");
    EXPECT_EQ(unicode_lowercase("\xC3\x84THER"), "\xC3\xA4ther");
    EXPECT_EQ(unicode_lowercase("\xC4\xB0"), "i\xCC\x87");                 // İ becomes two characters
    EXPECT_EQ(unicode_lowercase("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma
    EXPECT_EQ(unicode_lowercase("A\xFF"), "a\xEF\xBF\xBD");
}

TEST(UnicodeText, SplitsWords) {
    EXPECT_EQ(split_words("  a  bc\xC2\xA0"
                          "d\te\xE3\x80\x80 "),
              (std::vector<std::string_view>{"a", "bc", "d", "e"}));
    EXPECT_TRUE(split_words(" \t ").empty());
    EXPECT_EQ(split_words("one"), std::vector<std::string_view>{"one"});
}

TEST(StoppableWait, EndsEarlyOnAStopRequest) {
    std::stop_source stop;
    EXPECT_TRUE(wait_unless_stopped(stop.get_token(), std::chrono::milliseconds(0)));
    std::jthread requester([&] { stop.request_stop(); });
    EXPECT_FALSE(wait_unless_stopped(stop.get_token(), std::chrono::hours(1)));
}

}  // namespace
}  // namespace lark
