#include "common/json.h"

#include <gtest/gtest.h>

#include <utility>

namespace lark {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, ReadsExactlyOneValueWithOnlyJsonWhitespaceAround) {
    const std::pair<std::string, bool> cases[] = {
        {"{}", true},
        {" \t\r\n[1, 2]\n ", true},
        {"null", true},
        {"\"x\"", true},
        {"", false},
        {"   ", false},
        {"\xEF\xBB\xBF{}", false},
        {"{} {}", false},
        {"{} x", false},
        {std::string("{}\0", 3), false},
        {"\f{}", false},
        {"\"\xFF\"", false},
        {"1e400", false},
        {nested(127), true},
        {nested(128), false},
        {nested(200000), false},
    };
    for (const auto& [text, accepted] : cases) {
        EXPECT_EQ(parse_json_strict(text).has_value(), accepted) << text.substr(0, 40);
    }
}

TEST(StrictJson, KeepsNumbersAsTheyAreAndTheLastOfARepeatedKey) {
    auto value = parse_json_strict(R"({"a":1,"a":2,"big":18446744073709551615,"low":-9223372036854775808,"f":0.1})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)["a"], 2);
    EXPECT_EQ((*value)["big"].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ((*value)["low"].get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE((*value)["f"].is_number_float());
}

TEST(StrictJson, RefusesARepeatedWatchedKeyOfTheOutermostObjectOnly) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"k":1,"k":2})", false},
        {R"({"k":1,"other":2,"other":3})", true},
        {R"({"inner":{"k":1,"k":2},"k":0})", true},
        {R"([{"k":1,"k":2}])", true},
        {R"({"K":1,"k":2})", true},
        {R"({"k":1} x)", false},
    };
    for (const auto& [text, accepted] : cases) {
        EXPECT_EQ(parse_json_strict_unique_keys(text, {"k", "j"}).has_value(), accepted) << text;
    }
}

TEST(StrictJson, SortsObjectMembersByKeyBytesAtEveryLevel) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"b":{"z":1,"y":[{"d":1,"c":2}]},"a":1,"\u00e9":0,"B":2})",
         R"({"B":2,"a":1,"b":{"y":[{"c":2,"d":1}],"z":1},"é":0})"},
        // Members already in order, with members inside them that are not.
        {R"({"a":{"z":1,"y":2},"b":[{"d":1,"c":2}],"c":{"k":{"n":1,"m":2}}})",
         R"({"a":{"y":2,"z":1},"b":[{"c":2,"d":1}],"c":{"k":{"m":2,"n":1}}})"},
    };
    for (const auto& [text, sorted] : cases) {
        auto value = parse_json_strict(text);
        ASSERT_TRUE(value.has_value()) << text;
        sort_object_keys(*value);
        EXPECT_EQ(value->dump(), sorted) << text;
    }
    // An object of many members already in order is found by key as before.
    auto many = parse_json_strict(R"({"a":0,"b":1,"c":2,"d":3,"e":4,"f":5,"g":6,"h":7,"i":8,"j":9})");
    ASSERT_TRUE(many.has_value());
    sort_object_keys(*many);
    EXPECT_EQ(many->at("i"), 8);
    (*many)["k"] = 10;
    EXPECT_EQ(many->size(), 11u);
}

}  // namespace
}  // namespace lark
