// The update record as the update server publishes it, and the version rules applied to it:
// reading never fails hard, and comparing versions is a consistent order.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "update/remote.h"
#include "update/update_address.h"
#include "update/version.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

void check_versions(std::string_view first, std::string_view second) {
    const auto a = lark::parse_version(first);
    const auto b = lark::parse_version(second);
    if (a) require(lark::compare_versions(*a, *a) == std::strong_ordering::equal);
    if (a && b) require(lark::compare_versions(*a, *b) == reversed(lark::compare_versions(*b, *a)));
    require(lark::clean_version_text(first).size() <= 32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto remote = lark::parse_remote(text)) {
        (void)lark::parse_version(remote->version);
        (void)lark::clean_version_text(remote->version);
        if (auto digest = lark::parse_sha256_text(remote->sha256)) require(digest->size() == 64);
        if (remote->url) (void)lark::same_update_host(*remote->url, "https://updates.larkspan.app/update.json");
    }

    // Two texts split at the first line feed: two versions to compare, two addresses to match.
    const std::size_t split = text.find('\n');
    const std::string_view first = text.substr(0, split);
    const std::string_view second = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    check_versions(first, second);
    (void)lark::parse_sha256_text(std::string(first));
    (void)lark::update_url_host(first);
    require(lark::same_update_host(first, second) == lark::same_update_host(second, first));
    const std::string address(first);
    if (address.find('\0') == std::string::npos)
        (void)lark::choose_update_address(address.c_str(), "https://updates.larkspan.app/update.json");

    if (lark::is_valid_utf8(text)) {
        const std::string_view trimmed = lark::trim_white_space(text);
        require(lark::is_valid_utf8(trimmed));
        require(lark::is_valid_utf8(lark::first_characters(text, size % 64)));
    }
    return 0;
}
