#include "server/account_rules.h"

#include <algorithm>
#include <cctype>

namespace lark::server {

bool is_valid_username(std::string_view name) {
    if (name.size() < 3 || name.size() > 24) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

std::string name_key(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_valid_email(std::string_view address) {
    if (address.size() > 254) return false;
    const auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

std::optional<std::string_view> password_problem(std::string_view password) {
    std::size_t characters = 0;
    for (const char c : password)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++characters;
    if (characters < 8) return short_password_text;
    if (characters > 1024) return long_password_text;
    return std::nullopt;
}

std::int64_t wrong_password_hold_ms(int failures, int limit, std::int64_t first_hold_ms) {
    const int beyond = failures - limit / 2;
    if (beyond <= 0) return 0;
    return first_hold_ms << std::min(beyond - 1, 4);
}

}  // namespace lark::server
