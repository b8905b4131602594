#include "common/json_bounded.h"

#include <gtest/gtest.h>

#include <string>

namespace lark {
namespace {

// Strings read in bulk must give exactly what the character-by-character reader gives, for
// values and for every kind of refusal, whether the text is lent or handed over (then the longest
// string takes over its storage); and what the library's own reader gives.
TEST(BoundedJson, StringsReadInBulkReadAsTheLibraryReadsThem) {
    const std::string long_text(5000, 'A');
    const std::string cases[] = {
        R"({"data":")" + long_text + R"("})",
        R"({")" + long_text + R"(":1,"b":[")" + long_text + R"(","x\"y",")" + long_text + R"("]})",
        R"({"a":"\\","b":"\"","c":"plain","d":"é ü 漢"})",
        R"(["caf\u00e9","\ud83d\ude00","tab\tinside"])",
        R"(["unterminated)",
        R"(["escape at the end\)",
        "[\"control\x01inside\"]",
        "[\"bad utf-8 \xff\xfe\"]",
        "[\"surrogate \xed\xa0\x80\"]",
        R"(["lone \ud800"])",
        R"({"a":"x" "b":"y"})",
        R"(tr"ue")",
        R"({"key":"value"})" + std::string(" trailing"),
        R"({"a":[[[[[1]]]]]})",
        R"({"outer":{"inner":[[[[["deep"]]]]]}})",
        "\xEF\xBB\xBF{\"bom\":\"first\"}",
        R"({"a":"1","a":"2"})",
        R"({"a":"short","b":")" + long_text + R"(","b":")" + long_text + "B" + R"(","c":[{"d":")" + long_text +
            R"("}]})",
        "",
        R"("")",
    };
    for (const std::string& text : cases) {
        for (const std::size_t depth : {std::size_t{3}, std::size_t{128}}) {
            const auto by_character = parse_json_bounded(text, depth, SIZE_MAX);
            if (depth == 128 && Json::accept(text)) {
                ASSERT_TRUE(by_character) << text.substr(0, 60);
                EXPECT_EQ(by_character->dump(), Json::parse(text).dump());
            }
            for (const std::size_t bulk_from : {std::size_t{0}, std::size_t{1}, std::size_t{5}, bulk_string_bytes}) {
                SCOPED_TRACE(text.substr(0, 60) + " depth " + std::to_string(depth) + " bulk from " +
                             std::to_string(bulk_from));
                for (const bool handed_over : {false, true}) {
                    const auto in_bulk = handed_over ? parse_json_bounded(std::string(text), depth, bulk_from)
                                                     : parse_json_bounded(text, depth, bulk_from);
                    ASSERT_EQ(in_bulk.has_value(), by_character.has_value()) << handed_over;
                    if (by_character) {
                        EXPECT_EQ(*in_bulk, *by_character);
                        EXPECT_EQ(in_bulk->dump(), by_character->dump());
                    } else {
                        ASSERT_EQ(in_bulk.error().too_deep.has_value(), by_character.error().too_deep.has_value());
                        if (by_character.error().too_deep) {
                            EXPECT_EQ(in_bulk.error().too_deep->outer_key, by_character.error().too_deep->outer_key);
                        }
                    }
                }
            }
        }
    }
}

TEST(BoundedJson, AFileSentAsBase64IsReadWhole) {
    std::string base64;
    for (std::size_t i = 0; i < 5'000'000; ++i)
        base64 += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i * 7 % 64];
    const auto value = parse_json_bounded(R"({"data":")" + base64 + R"("})", 128);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["data"], base64);
}

}  // namespace
}  // namespace lark
