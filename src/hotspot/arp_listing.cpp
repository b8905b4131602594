#include "hotspot/arp_listing.h"

#include <optional>

#include "common/utf8.h"

namespace lark {

std::vector<ArpRecord> parse_arp_listing(std::string_view output) {
    constexpr std::string_view header = "Interface:";
    std::vector<ArpRecord> records;
    const std::string text = utf8_lossy(output);
    std::optional<std::string> interface_address;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trim_white_space(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.size() >= header.size() && line.starts_with(header)) {
            const auto words = split_words(line.substr(header.size()));
            interface_address = words.empty() ? std::string() : std::string(words.front());
            continue;
        }
        if (!interface_address) continue;
        const auto words = split_words(line);
        if (words.size() < 3) continue;
        records.push_back(
            ArpRecord{*interface_address, std::string(words[0]), std::string(words[1]), std::string(words[2])});
    }
    return records;
}

}  // namespace lark
