#include "update/version.h"

#include <gtest/gtest.h>

#include <vector>

namespace lark {
namespace {

struct ParseCase {
    const char* text;
    bool readable;
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::optional<std::string> pre = std::nullopt;
};

TEST(VersionParse, ReadsOneToThreeNumbersWithOptionalPreRelease) {
    const ParseCase cases[] = {
        {"0.2.30", true, 0, 2, 30},
        {"vv0.2.31", true, 0, 2, 31},
        {"v1", true, 1, 0, 0},
        {"1.2", true, 1, 2, 0},
        {"007.0.1", true, 7, 0, 1},
        {"0.2.30+build.7", true, 0, 2, 30},
        {"0.2.30-beta", true, 0, 2, 30, "beta"},
        {"1.0.0-rc.1+build-5", true, 1, 0, 0, "rc.1"},
        {"1.0.0-alpha-2.x", true, 1, 0, 0, "alpha-2.x"},
        {" 1.2.3-beta (2) ", true, 1, 2, 3, "beta (2)"},
        {"\t0.3\n", true, 0, 3, 0},
        {"\xE2\x80\x83"
         "2.0\xE3\x80\x80",
         true, 2, 0, 0},  // em space, ideographic space
        {"18446744073709551615", true, UINT64_MAX, 0, 0},
        {"18446744073709551616", false},
        {"1.0.0.0", false},
        {"1..0", false},
        {"1.0.", false},
        {"1.0.0-", false},
        {"V1.0.0", false},
        {" 1.2.3 (beta) ", false},
        {"", false},
        {"   ", false},
        {"v", false},
        {"+build", false},
        {"-beta", false},
        {"1.-2", false},
        {"1.2.x", false},
        {"\xEF\xBC\x91.0", false},  // a full-width digit
    };
    for (const ParseCase& c : cases) {
        const auto version = parse_version(c.text);
        ASSERT_EQ(version.has_value(), c.readable) << "'" << c.text << "'";
        if (!version) continue;
        EXPECT_EQ(version->major, c.major) << c.text;
        EXPECT_EQ(version->minor, c.minor) << c.text;
        EXPECT_EQ(version->patch, c.patch) << c.text;
        EXPECT_EQ(version->pre, c.pre) << c.text;
    }
}

std::strong_ordering order_of(const char* a, const char* b) {
    const auto first = parse_version(a);
    const auto second = parse_version(b);
    EXPECT_TRUE(first && second) << a << " / " << b;
    return first && second ? compare_versions(*first, *second) : std::strong_ordering::equal;
}

const char* name_of(std::strong_ordering order) { return order == 0 ? "equal" : order < 0 ? "less" : "greater"; }

TEST(VersionCompare, OrdersAgainstTheRunningVersion) {
    struct Case {
        const char* published;
        std::strong_ordering expected;
    };
    const Case cases[] = {
        {"vv0.2.31", std::strong_ordering::greater}, {"0.2.30+build.7", std::strong_ordering::equal},
        {"0.2.30-beta", std::strong_ordering::less}, {"0.3", std::strong_ordering::greater},
        {"0.2.30", std::strong_ordering::equal},     {"0.2.29", std::strong_ordering::less},
        {"0.10.0", std::strong_ordering::greater},   {"0.2.030", std::strong_ordering::equal},
        {"1", std::strong_ordering::greater},        {"0.2.31-alpha", std::strong_ordering::greater},
    };
    for (const Case& c : cases) EXPECT_EQ(name_of(order_of(c.published, "0.2.30")), name_of(c.expected)) << c.published;
}

TEST(VersionCompare, OrdersPreReleasesIdentifierByIdentifier) {
    const std::vector<const char*> ascending = {
        "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
    };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t k = 0; k < ascending.size(); ++k) {
            const auto expected = i <=> k;
            EXPECT_EQ(name_of(order_of(ascending[i], ascending[k])), name_of(expected))
                << ascending[i] << " vs " << ascending[k];
        }
    }
    struct Case {
        const char* a;
        const char* b;
        std::strong_ordering expected;
    };
    const Case cases[] = {
        {"1.0.0-01", "1.0.0-1", std::strong_ordering::equal},
        {"1.0.0-a..b", "1.0.0-a.0.b", std::strong_ordering::greater},              // empty text above a number
        {"1.0.0-a..b", "1.0.0-a.A.b", std::strong_ordering::less},                 // empty text below other text
        {"1.0.0-99999999999999999999", "1.0.0-1", std::strong_ordering::greater},  // too big: text
        {"1.0.0-18446744073709551615", "1.0.0-a", std::strong_ordering::less},
        {"1.0.0-B", "1.0.0-a", std::strong_ordering::less},  // byte order
        {"1.0.0-beta", "1.0.0-beta.0", std::strong_ordering::less},
        {"2.0.0-alpha", "1.9.9", std::strong_ordering::greater},
    };
    for (const Case& c : cases) EXPECT_EQ(name_of(order_of(c.a, c.b)), name_of(c.expected)) << c.a << " vs " << c.b;
}

TEST(VersionCleanText, KeepsLettersDigitsAndFourMarksUpToThirtyTwo) {
    struct Case {
        const char* text;
        const char* cleaned;
    };
    const Case cases[] = {
        {"vv0.2.31", "vv0.2.31"},
        {"1.2.3-beta (2)", "1.2.3-beta2"},
        {"0.2.31+build_7", "0.2.31+build_7"},
        {"1.0 <script>", "1.0script"},
        {"1.0.0-b\xC3\xA9ta", "1.0.0-bta"},
        {"1.0.0-abcdefghijklmnopqrstuvwxyz0123456789", "1.0.0-abcdefghijklmnopqrstuvwxyz"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_version_text(c.text), c.cleaned) << c.text;
}

}  // namespace
}  // namespace lark
