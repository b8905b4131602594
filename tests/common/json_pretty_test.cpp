#include "common/json_pretty.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

struct PrettyCase {
    const char* label;
    const char* input;
    const char* expected;
};

TEST(PrettyJson, WritesTheStoredFormWithKeysInByteOrder) {
    const PrettyCase cases[] = {
        {"members sorted, nested array", R"({"b":1,"a":[true]})", "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}"},
        {"empty containers", R"({"o":{},"l":[]})", "{\n  \"l\": [],\n  \"o\": {}\n}"},
        {"top-level empties", "[]", "[]"},
        {"null", "null", "null"},
        {"scalars", R"([false,-12,18446744073709551615,0.1,"x"])",
         "[\n  false,\n  -12,\n  18446744073709551615,\n  0.1,\n  \"x\"\n]"},
        {"upper case before lower", R"({"b":0,"B":0,"a":0})", "{\n  \"B\": 0,\n  \"a\": 0,\n  \"b\": 0\n}"},
        {"nested objects sorted", R"([{"y":{"d":0,"c":0}}])",
         "[\n  {\n    \"y\": {\n      \"c\": 0,\n      \"d\": 0\n    }\n  }\n]"},
        {"escapes", R"("q\" b\\ s/ \b\t\n\f\r \u0001\u001f \u007f é")",
         "\"q\\\" b\\\\ s/ \\b\\t\\n\\f\\r \\u0001\\u001f \x7f é\""},
        {"escaped key", R"({"a\"b":1})", "{\n  \"a\\\"b\": 1\n}"},
    };
    for (const auto& c : cases) {
        auto value = parse_json_strict(c.input);
        ASSERT_TRUE(value.has_value()) << c.label;
        EXPECT_EQ(write_pretty_json(*value), c.expected) << c.label;
    }
}

TEST(PrettyJson, KeepsTheWrittenOrderWhenAskedAndReadsBackToTheSameValue) {
    auto value = parse_json_strict(R"({"z":[1,{"b":2,"a":1}],"a":null})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(write_pretty_json(*value, KeyOrder::as_written),
              "{\n  \"z\": [\n    1,\n    {\n      \"b\": 2,\n      \"a\": 1\n    }\n  ],\n  \"a\": null\n}");
    const std::string sorted = write_pretty_json(*value);
    auto again = parse_json_strict(sorted);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(write_pretty_json(*again), sorted);
}

TEST(PrettyJson, NumbersThatAreNotIntegersReadBackExactly) {
    for (double number : {0.1, -1.5e-300, 1e100, 123456.789, 1.0, -0.0}) {
        const std::string text = write_pretty_json(Json(number));
        auto back = parse_json_strict(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->get<double>(), number) << text;
    }
}

TEST(PrettyJson, IllFormedUtf8IsReplacedNotThrown) {
    std::string out;
    append_json_string(out,
                       "a\xFF"
                       "b");
    EXPECT_EQ(out,
              "\"a\xEF\xBF\xBD"
              "b\"");
}

TEST(PrettyJson, TheDeepestStorableValueReadsBack) {
    const std::string text = std::string(127, '[') + std::string(127, ']');
    auto value = parse_json_strict(text);
    ASSERT_TRUE(value.has_value());
    auto back = parse_json_strict(write_pretty_json(*value));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, *value);
}

}  // namespace
}  // namespace lark
