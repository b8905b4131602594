#include "update/remote.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

struct RemoteCase {
    const char* text;
    bool accepted;
    const char* version = "";
    std::optional<std::string> url = std::nullopt;
    std::optional<std::string> notes = std::nullopt;
    std::optional<std::string> sha256 = std::nullopt;
};

TEST(UpdateRemote, AcceptsAnObjectOrAnArrayOfFour) {
    const RemoteCase cases[] = {
        {R"({"version":"0.2.31"})", true, "0.2.31"},
        {R"({"sha256":"ab","notes":"n","url":"https://h/x","version":"1"})", true, "1", "https://h/x", "n", "ab"},
        {R"({"version":"1","url":null,"notes":null,"sha256":null})", true, "1"},
        {R"({"version":"1","extra":{"version":2},"extra":[1]})", true, "1"},
        {R"( ["1", null, null, null] )", true, "1"},
        {R"(["1","https://h/x","n","ab"])", true, "1", "https://h/x", "n", "ab"},
        {"\t\r\n{\"version\":\"1\"}\n ", true, "1"},
        {"", false},
        {"   ", false},
        {"null", false},
        {R"("0.2.31")", false},
        {"31", false},
        {R"({})", false},
        {R"({"version":1})", false},
        {R"({"version":null})", false},
        {R"({"version":"1","url":5})", false},
        {R"({"version":"1","notes":true})", false},
        {R"({"version":"1","sha256":["ab"]})", false},
        {R"({"version":"1","version":"2"})", false},
        {R"({"version":"1","url":null,"url":null})", false},
        {R"(["1"])", false},
        {R"(["1",null,null])", false},
        {R"(["1",null,null,null,null])", false},
        {R"([1,null,null,null])", false},
        {R"(["1",null,null,7])", false},
        {R"({"version":"1"} x)", false},
        {R"({"version":"1"}{})", false},
        {"\xEF\xBB\xBF{\"version\":\"1\"}", false},
        {R"({"version":"1")", false},
    };
    for (const RemoteCase& c : cases) {
        const auto remote = parse_remote(c.text);
        ASSERT_EQ(remote.has_value(), c.accepted) << c.text;
        if (!remote) continue;
        EXPECT_EQ(remote->version, c.version) << c.text;
        EXPECT_EQ(remote->url, c.url) << c.text;
        EXPECT_EQ(remote->notes, c.notes) << c.text;
        EXPECT_EQ(remote->sha256, c.sha256) << c.text;
    }
}

TEST(UpdateRemote, ReadsTheDigestAsSixtyFourLowerCaseHexDigits) {
    const std::string lower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> digest;
    };
    const Case cases[] = {
        {lower, lower},
        {"  " + upper + "\t\n", lower},
        {"\xC2\xA0" + lower + "\xE3\x80\x80", lower},  // Unicode white space around it
        {std::nullopt, std::nullopt},
        {lower.substr(1), std::nullopt},
        {lower + "0", std::nullopt},
        {"g" + lower.substr(1), std::nullopt},
        {lower.substr(0, 32) + " " + lower.substr(33), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_sha256_text(c.text), c.digest) << c.text.value_or("(none)");
}

}  // namespace
}  // namespace lark
