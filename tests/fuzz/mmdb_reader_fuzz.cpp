// The MaxMind DB reader over arbitrary bytes: opening, searching the tree for a few addresses of
// each kind (one at a time, and all at once, which must find the same), following the paths the
// look-ups read, and decoding whole records.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/mmdb_reader.h"

namespace {

// Pointers let a small file name the same large value many times over, so the walk is bounded by
// the number of values it visits rather than by the file's size.
void decode(const lark::MmdbReader& reader, const lark::MmdbField& field, int depth, int& budget) {
    if (depth > 32 || --budget < 0) return;
    switch (field.type) {
        case lark::MmdbType::map:
            if (auto members = reader.map_members(field))
                for (const auto& member : *members) decode(reader, member.second, depth + 1, budget);
            break;
        case lark::MmdbType::array:
            if (auto elements = reader.array_elements(field))
                for (const auto& element : *elements) decode(reader, element, depth + 1, budget);
            break;
        case lark::MmdbType::utf8_string: (void)reader.text(field); break;
        case lark::MmdbType::bytes: (void)reader.bytes_value(field); break;
        case lark::MmdbType::double_value: (void)reader.double_value(field); break;
        case lark::MmdbType::float_value: (void)reader.float_value(field); break;
        case lark::MmdbType::int32: (void)reader.int32_value(field); break;
        case lark::MmdbType::uint128: (void)reader.uint128_value(field); break;
        default: (void)reader.unsigned_value(field); break;
    }
}

void read_entry(const lark::MmdbReader& reader, std::size_t entry) {
    using Key = std::string_view;
    (void)reader.find(entry, {Key("country"), Key("iso_code")});
    (void)reader.find(entry, {Key("country"), Key("names"), Key("en")});
    (void)reader.find(entry, {Key("autonomous_system_organization")});
    (void)reader.find(entry, {Key("city"), Key("names"), Key("en")});
    (void)reader.find(entry, {Key("subdivisions"), std::size_t{0}, Key("names"), Key("en")});
    int budget = 20000;
    if (auto field = reader.field_at(entry)) decode(reader, *field, 0, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reader = lark::MmdbReader::open(std::span<const std::uint8_t>(data, size));
    if (!reader) return 0;
    const std::array<std::array<std::uint8_t, 4>, 4> v4 = {
        {{8, 8, 8, 8}, {1, 2, 3, 4}, {0, 0, 0, 0}, {255, 255, 255, 255}}};
    std::vector<lark::IpAddress> addresses;
    std::vector<std::optional<std::size_t>> alone;
    for (const auto& address : v4) {
        const auto match = reader->lookup_v4(address);
        if (match && match->entry) read_entry(*reader, *match->entry);
        addresses.push_back(lark::IpAddress::ipv4(address));
        alone.push_back(match ? match->entry : std::nullopt);
    }
    std::array<std::uint8_t, 16> v6{};
    for (std::uint8_t first : {std::uint8_t{0x00}, std::uint8_t{0x20}, std::uint8_t{0xff}}) {
        v6.fill(first);
        const auto match = reader->lookup_v6(v6);
        if (match && match->entry) read_entry(*reader, *match->entry);
        addresses.push_back(lark::IpAddress::ipv6(v6));
        alone.push_back(match ? match->entry : std::nullopt);
    }
    std::vector<std::optional<std::size_t>> together(addresses.size());
    reader->find_entries(addresses, together);
    if (together != alone) __builtin_trap();
    return 0;
}
