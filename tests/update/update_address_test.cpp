#include "update/update_address.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

constexpr const char* built_in = "https://updates.example.test/updates/update.json";

TEST(UpdateAddress, TakesLarkUpdateUrlOnlyWhenItIsHttps) {
    struct Case {
        const char* value;  // null: not set
        const char* chosen;
    };
    const Case cases[] = {
        {nullptr, built_in},
        {"https://127.0.0.1:8443/u.json", "https://127.0.0.1:8443/u.json"},
        {"  HTTPS://Example.Test/U.json \n", "HTTPS://Example.Test/U.json"},
        {"Https://example.test/u.json", "Https://example.test/u.json"},
        {"\xE3\x80\x80https://example.test/\xC2\xA0", "https://example.test/"},
        {"http://example.test/u.json", built_in},
        {"", built_in},
        {"   ", built_in},
        {"https:/example.test", built_in},
        {"ftp://example.test", built_in},
        {"https://example.test/\xFF", built_in},  // not UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_update_address(c.value ? std::optional<std::string>(c.value) : std::nullopt, built_in),
                  c.chosen)
            << (c.value ? c.value : "(unset)");
}

TEST(UpdateAddress, FindsTheHostOfAnHttpsAddress) {
    struct Case {
        const char* url;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"https://Updates.Example.Test:8443/update.json", "updates.example.test"},
        {"HTTPS://updates.example.test", "updates.example.test"},
        {" https://h.test?x=1", "h.test"},
        {"https://h.test#frag", "h.test"},
        {"https://[::1]:8443/x", "[::1]"},
        {"Https://h.test/", std::nullopt},
        {"http://h.test/", std::nullopt},
        {"https://user@h.test/", std::nullopt},
        {"https://user:pw@h.test/", std::nullopt},
        {"https://:443/", std::nullopt},
        {"https:///x", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(update_url_host(c.url), c.host) << c.url;
}

TEST(UpdateAddress, TrustsAnInstallerOnlyFromTheSameHostAndPort) {
    struct Case {
        const char* update;
        const char* installer;
        bool same;
    };
    const Case cases[] = {
        {"https://updates.example.test/u.json", "https://UPDATES.example.test/setup.exe", true},
        {"https://updates.example.test/u.json", "https://updates.example.test:443/setup.exe", true},
        {"https://updates.example.test:8443/u.json", "https://updates.example.test:8443/setup", true},
        {"https://updates.example.test:8443/u.json", "https://Updates.example.test/setup.exe", false},
        {"https://updates.example.test:8443/u.json", "https://updates.example.test:9443/setup", false},
        {"https://updates.example.test/u.json", "https://other.example.test/setup.exe", false},
        {"https://updates.example.test/u.json", "https://x@updates.example.test/setup.exe", false},
        {"Https://updates.example.test/u.json", "https://updates.example.test/setup.exe", false},
        {"https://updates.example.test/u.json", "https://updates.example.test:http/setup.exe", false},
        {"https://updates.example.test/u.json", "https://updates.example.test:99999/setup.exe", false},
        {"https://[::1]:8443/u.json", "https://[::1]:8443/setup", true},
        {"https://[::1]:8443/u.json", "https://[::2]:8443/setup", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(same_update_host(c.update, c.installer), c.same) << c.update << " " << c.installer;
}

}  // namespace
}  // namespace lark
