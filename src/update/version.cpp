#include "update/version.h"

#include <vector>

#include "common/utf8.h"

namespace lark {
namespace {

constexpr std::size_t version_text_limit = 32;

// One or more ASCII digits whose value fits in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const auto number_a = parse_number(a);
    const auto number_b = parse_number(b);
    if (number_a && number_b) return *number_a <=> *number_b;
    if (number_a) return std::strong_ordering::less;
    if (number_b) return std::strong_ordering::greater;
    return a <=> b;  // byte order; a prefix is less than the longer text
}

std::strong_ordering compare_pre_releases(std::string_view a, std::string_view b) {
    const auto parts_a = split(a, '.');
    const auto parts_b = split(b, '.');
    for (std::size_t i = 0; i < parts_a.size() && i < parts_b.size(); ++i) {
        const auto order = compare_identifiers(parts_a[i], parts_b[i]);
        if (order != 0) return order;
    }
    return parts_a.size() <=> parts_b.size();
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    // White space is trimmed in the Unicode sense only for text that is UTF-8; other bytes can
    // never form a readable version anyway.
    if (is_valid_utf8(text)) text = trim_white_space(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    text = text.substr(0, text.find('+'));
    Version version;
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        if (dash + 1 == text.size()) return std::nullopt;
        version.pre = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
    }
    const auto parts = split(text, '.');
    if (parts.size() > 3) return std::nullopt;
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto number = parse_number(parts[i]);
        if (!number) return std::nullopt;
        *fields[i] = *number;
    }
    return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    if (!a.pre && !b.pre) return std::strong_ordering::equal;
    if (!a.pre) return std::strong_ordering::greater;
    if (!b.pre) return std::strong_ordering::less;
    return compare_pre_releases(*a.pre, *b.pre);
}

std::string clean_version_text(std::string_view text) {
    std::string cleaned;
    for (char c : text) {
        if (cleaned.size() == version_text_limit) break;
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '+' || c == '_';
        if (kept) cleaned.push_back(c);
    }
    return cleaned;
}

}  // namespace lark
