#include "scan/arp_line.h"

#include <vector>

#include "common/ascii.h"

namespace lark {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool is_mac_text(std::string_view mac) {
    const char separator = mac.find('-') != std::string_view::npos ? '-' : ':';
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = mac.find(separator, start);
        const std::string_view part =
            mac.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.size() != 2 || !is_hex_digit(part[0]) || !is_hex_digit(part[1])) return false;
        ++parts;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts == 6;
}

}  // namespace

std::string keep_hex_digits(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (is_hex_digit(c)) digits.push_back(c);
    return digits;
}

std::optional<ArpEntry> parse_arp_line(std::string_view line) {
    const auto words = words_of(line);
    if (words.size() < 2) return std::nullopt;
    const auto address = parse_ipv4(words[0]);
    if (!address || !is_mac_text(words[1])) return std::nullopt;
    for (std::size_t i = 2; i < words.size(); ++i)
        if (lower_ascii(words[i]) == "invalid") return std::nullopt;
    const std::string digits = lower_ascii(keep_hex_digits(words[1]));
    if (digits == "000000000000" || digits == "ffffffffffff") return std::nullopt;
    return ArpEntry{*address, std::string(words[1])};
}

}  // namespace lark
