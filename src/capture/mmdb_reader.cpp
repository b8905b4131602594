#include "capture/mmdb_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lark {
namespace {

constexpr std::string_view metadata_marker{"\xAB\xCD\xEFMaxMind.com", 14};
constexpr std::size_t metadata_search_window = 128 * 1024;
constexpr std::size_t data_section_separator = 16;
// Nesting deeper than this is refused rather than followed (a loop of containers cannot occur
// without pointers, and a pointer is never followed from a pointer).
constexpr unsigned maximum_depth = 512;

constexpr const char* corrupt_text = "The database is damaged.";

// What the decoder found wrong. Decoding stays free of allocations on its way; the error text
// is made only when a caller receives the failure.
struct Damage {
    const char* what;
};
template <class T>
using Decoded = std::expected<T, Damage>;

std::unexpected<Damage> corrupt(const char* what) { return std::unexpected(Damage{what}); }

std::unexpected<Error> damaged(const char* what) { return fail(std::string(corrupt_text) + " " + what); }

template <class T>
Result<T> as_result(Decoded<T> decoded) {
    if (!decoded) return damaged(decoded.error().what);
    return std::move(*decoded);
}

// A field as stored: for a pointer, `payload` is the target and nothing is followed.
struct StoredField {
    MmdbType type{};
    std::uint32_t size = 0;
    std::size_t payload = 0;
    std::size_t next = 0;  // the offset after the control bytes and, for scalars, the payload
};

// Decoding over one section (the data section, or the metadata, whose pointers are relative to
// its own start). Every read is bounded by the section.
class Section {
public:
    explicit Section(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The hot path reports damage as a text (null when there is none) through plain out
    // parameters: look-ups run it a dozen times each, and it stays free of copies of results.

    // The field stored at the offset; nothing is followed.
    const char* decode(std::size_t offset, StoredField& out) const {
        if (offset >= bytes_.size()) return "A value lies outside the data section.";
        const std::uint8_t control = bytes_[offset++];
        unsigned type = control >> 5;
        if (type == static_cast<unsigned>(MmdbType::pointer)) return decode_pointer(control, offset, out);
        if (type == 0) {
            if (offset >= bytes_.size()) return "A value is cut short.";
            const unsigned extended = bytes_[offset++];
            type = 7 + extended;
            if (extended == 0 || type > static_cast<unsigned>(MmdbType::float_value))
                return "A value has an unknown type.";
        }
        std::uint32_t size = control & 0x1f;
        if (size >= 29) {
            const std::size_t extra = size - 28;
            if (bytes_.size() - offset < extra) return "A value is cut short.";
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < extra; ++i) value = (value << 8) | bytes_[offset + i];
            offset += extra;
            size = size == 29 ? 29 + value : size == 30 ? 285 + value : 65821 + value;
        }
        out = StoredField{static_cast<MmdbType>(type), size, offset, offset};
        if (const char* damage = size_damage(out)) return damage;
        if (holds_payload(out.type)) {
            if (bytes_.size() - offset < size) return "A value runs past the data section.";
            out.next = offset + size;
        }
        return nullptr;
    }

    // The field at the offset with one pointer followed, and the offset after what is stored
    // there (for a map or an array: its first member).
    const char* resolve(std::size_t offset, MmdbField& out, std::size_t& next) const {
        StoredField stored;
        if (const char* damage = decode(offset, stored)) return damage;
        next = stored.next;
        if (stored.type == MmdbType::pointer) {
            if (const char* damage = decode(stored.payload, stored)) return damage;
            if (stored.type == MmdbType::pointer) return "A pointer points to a pointer.";
        }
        out = MmdbField{stored.type, stored.size, stored.payload};
        return nullptr;
    }

    // The offset after the whole value stored at `offset` (a pointer counts as its own bytes).
    const char* skip(std::size_t offset, std::size_t& next, unsigned depth = 0) const {
        if (depth > maximum_depth) return "Values are nested too deeply.";
        StoredField stored;
        if (const char* damage = decode(offset, stored)) return damage;
        std::size_t count = 0;
        if (stored.type == MmdbType::map) {
            count = std::size_t{stored.size} * 2;
        } else if (stored.type == MmdbType::array) {
            count = stored.size;
        } else {
            next = stored.next;
            return nullptr;
        }
        next = stored.payload;
        for (std::size_t i = 0; i < count; ++i)
            if (const char* damage = skip(next, next, depth + 1)) return damage;
        return nullptr;
    }

    // The value of the key in the map; `found` false when the map has no such key.
    const char* member_raw(const MmdbField& map, std::string_view wanted, MmdbField& out, bool& found) const {
        found = false;
        std::size_t position = map.payload;
        for (std::uint32_t i = 0; i < map.size; ++i) {
            MmdbField key;
            std::size_t value_offset = 0;
            if (const char* damage = resolve(position, key, value_offset)) return damage;
            if (key.type != MmdbType::utf8_string) return "A map key is not a text.";
            const std::string_view name(reinterpret_cast<const char*>(bytes_.data() + key.payload), key.size);
            if (name == wanted) {
                found = true;
                std::size_t ignored = 0;
                return resolve(value_offset, out, ignored);
            }
            if (const char* damage = skip(value_offset, position)) return damage;
        }
        return nullptr;
    }

    // Follows the path from the field; `found` false when a key is missing, an index is past
    // the end, or a step meets a value that is neither a map nor an array.
    const char* follow(MmdbField& field, std::span<const MmdbPathStep> path, bool& found) const {
        found = true;
        for (const MmdbPathStep& step : path) {
            if (const auto* key = std::get_if<std::string_view>(&step)) {
                if (field.type != MmdbType::map) {
                    found = false;
                    return nullptr;
                }
                MmdbField value;
                if (const char* damage = member_raw(field, *key, value, found)) return damage;
                if (!found) return nullptr;
                field = value;
            } else {
                const std::size_t index = std::get<std::size_t>(step);
                if (field.type != MmdbType::array || index >= field.size) {
                    found = false;
                    return nullptr;
                }
                std::size_t position = field.payload;
                for (std::size_t i = 0; i < index; ++i)
                    if (const char* damage = skip(position, position)) return damage;
                std::size_t ignored = 0;
                if (const char* damage = resolve(position, field, ignored)) return damage;
            }
        }
        return nullptr;
    }

    Decoded<StoredField> stored_at(std::size_t offset) const {
        StoredField stored;
        if (const char* damage = decode(offset, stored)) return corrupt(damage);
        return stored;
    }

    Decoded<MmdbField> field_at(std::size_t offset) const {
        MmdbField field;
        std::size_t next = 0;
        if (const char* damage = resolve(offset, field, next)) return corrupt(damage);
        return field;
    }

    Decoded<std::size_t> next_after(std::size_t offset) const {
        std::size_t next = 0;
        if (const char* damage = skip(offset, next)) return corrupt(damage);
        return next;
    }

    Decoded<std::optional<MmdbField>> find(MmdbField field, std::span<const MmdbPathStep> path) const {
        bool found = false;
        if (const char* damage = follow(field, path, found)) return corrupt(damage);
        if (!found) return std::optional<MmdbField>();
        return std::optional<MmdbField>(field);
    }

    Decoded<std::optional<MmdbField>> member(const MmdbField& map, std::string_view wanted) const {
        MmdbField value;
        bool found = false;
        if (const char* damage = member_raw(map, wanted, value, found)) return corrupt(damage);
        if (!found) return std::optional<MmdbField>();
        return std::optional<MmdbField>(value);
    }

    Decoded<std::vector<std::pair<std::string_view, MmdbField>>> members(const MmdbField& map) const {
        if (map.type != MmdbType::map) return corrupt("A map was expected.");
        std::vector<std::pair<std::string_view, MmdbField>> result;
        std::size_t position = map.payload;
        for (std::uint32_t i = 0; i < map.size; ++i) {
            MmdbField key;
            std::size_t value_offset = 0;
            if (const char* damage = resolve(position, key, value_offset)) return corrupt(damage);
            if (key.type != MmdbType::utf8_string) return corrupt("A map key is not a text.");
            const std::string_view name(reinterpret_cast<const char*>(bytes_.data() + key.payload), key.size);
            LARK_TRY(MmdbField value, field_at(value_offset));
            result.emplace_back(name, value);
            LARK_TRY(position, next_after(value_offset));
        }
        return result;
    }

    Decoded<std::vector<MmdbField>> elements(const MmdbField& array) const {
        if (array.type != MmdbType::array) return corrupt("An array was expected.");
        std::vector<MmdbField> result;
        std::size_t position = array.payload;
        for (std::uint32_t i = 0; i < array.size; ++i) {
            LARK_TRY(MmdbField element, field_at(position));
            result.push_back(element);
            LARK_TRY(position, next_after(position));
        }
        return result;
    }

    Decoded<std::string_view> text(const MmdbField& field) const {
        if (field.type != MmdbType::utf8_string) return corrupt("A text was expected.");
        return std::string_view(reinterpret_cast<const char*>(bytes_.data() + field.payload), field.size);
    }

    Decoded<std::uint64_t> unsigned_value(const MmdbField& field) const {
        switch (field.type) {
            case MmdbType::boolean: return std::uint64_t{field.size};
            case MmdbType::uint16:
            case MmdbType::uint32:
            case MmdbType::uint64: return big_endian(field.payload, field.size);
            default: return corrupt("A number was expected.");
        }
    }

    Decoded<std::int32_t> int32_value(const MmdbField& field) const {
        if (field.type != MmdbType::int32) return corrupt("A signed number was expected.");
        // Fewer than 4 bytes are the low bytes of the number, as the format writes them.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(big_endian(field.payload, field.size)));
    }

    Decoded<MmdbUint128> uint128_value(const MmdbField& field) const {
        if (field.type != MmdbType::uint128) return corrupt("A 128-bit number was expected.");
        MmdbUint128 value;
        for (std::uint32_t i = 0; i < field.size; ++i) {
            value.high = (value.high << 8) | (value.low >> 56);
            value.low = (value.low << 8) | bytes_[field.payload + i];
        }
        return value;
    }

    Decoded<double> double_value(const MmdbField& field) const {
        if (field.type != MmdbType::double_value) return corrupt("A double was expected.");
        return std::bit_cast<double>(big_endian(field.payload, 8));
    }

    Decoded<float> float_value(const MmdbField& field) const {
        if (field.type != MmdbType::float_value) return corrupt("A float was expected.");
        return std::bit_cast<float>(static_cast<std::uint32_t>(big_endian(field.payload, 4)));
    }

    Decoded<std::span<const std::uint8_t>> bytes_value(const MmdbField& field) const {
        if (field.type != MmdbType::bytes) return corrupt("Bytes were expected.");
        return bytes_.subspan(field.payload, field.size);
    }

private:
    static bool holds_payload(MmdbType type) {
        return type != MmdbType::map && type != MmdbType::array && type != MmdbType::boolean;
    }

    static const char* size_damage(const StoredField& field) {
        std::uint32_t most = 0;
        switch (field.type) {
            case MmdbType::utf8_string:
            case MmdbType::bytes:
            case MmdbType::map:
            case MmdbType::array: return nullptr;
            case MmdbType::double_value:
                if (field.size != 8) return "A double does not have 8 bytes.";
                return nullptr;
            case MmdbType::float_value:
                if (field.size != 4) return "A float does not have 4 bytes.";
                return nullptr;
            case MmdbType::uint16: most = 2; break;
            case MmdbType::uint32:
            case MmdbType::int32: most = 4; break;
            case MmdbType::uint64: most = 8; break;
            case MmdbType::uint128: most = 16; break;
            case MmdbType::boolean: most = 1; break;
            default: return "A value has a type that cannot be read.";
        }
        if (field.size > most) return "A number has too many bytes.";
        return nullptr;
    }

    const char* decode_pointer(std::uint8_t control, std::size_t offset, StoredField& out) const {
        const unsigned size_bits = (control >> 3) & 0x3;
        const std::size_t extra = size_bits + 1;
        if (bytes_.size() - offset < extra) return "A pointer is cut short.";
        std::uint64_t target = size_bits == 3 ? 0 : (control & 0x7);
        for (std::size_t i = 0; i < extra; ++i) target = (target << 8) | bytes_[offset + i];
        static constexpr std::uint64_t bias[] = {0, 2048, 526336, 0};
        target += bias[size_bits];
        if (target >= bytes_.size()) return "A pointer points outside the data section.";
        out = StoredField{MmdbType::pointer, 0, static_cast<std::size_t>(target), offset + extra};
        return nullptr;
    }

    std::uint64_t big_endian(std::size_t offset, std::size_t size) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value = (value << 8) | bytes_[offset + i];
        return value;
    }

    std::span<const std::uint8_t> bytes_;
};

std::size_t find_metadata(std::span<const std::uint8_t> bytes) {
    const std::string_view whole(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t window_start = whole.size() > metadata_search_window ? whole.size() - metadata_search_window : 0;
    const std::size_t found = whole.substr(window_start).rfind(metadata_marker);
    if (found == std::string_view::npos) return std::string_view::npos;
    return window_start + found;
}

Result<std::uint64_t> metadata_number(const Section& section, const MmdbField& map, std::string_view key,
                                      bool required) {
    LARK_TRY(auto field, as_result(section.member(map, key)));
    if (!field) {
        if (required) return fail("The database's metadata has no " + std::string(key) + ".");
        return std::uint64_t{0};
    }
    return as_result(section.unsigned_value(*field));
}

Result<MmdbMetadata> read_metadata(std::span<const std::uint8_t> bytes) {
    const Section section(bytes);
    LARK_TRY(MmdbField map, as_result(section.field_at(0)));
    if (map.type != MmdbType::map) return fail("The database's metadata is not a map.");
    MmdbMetadata metadata;
    LARK_TRY(const auto node_count, metadata_number(section, map, "node_count", true));
    LARK_TRY(const auto record_size, metadata_number(section, map, "record_size", true));
    LARK_TRY(const auto ip_version, metadata_number(section, map, "ip_version", true));
    LARK_TRY(const auto major, metadata_number(section, map, "binary_format_major_version", true));
    LARK_TRY(const auto minor, metadata_number(section, map, "binary_format_minor_version", false));
    LARK_TRY(const auto epoch, metadata_number(section, map, "build_epoch", false));
    if (node_count > 0xffffffffu) return fail("The database's node count is too large.");
    if (record_size != 24 && record_size != 28 && record_size != 32)
        return fail("The database's record size is not 24, 28 or 32.");
    if (ip_version != 4 && ip_version != 6) return fail("The database's IP version is not 4 or 6.");
    if (major != 2) return fail("The database is not in version 2 of the format.");
    metadata.node_count = static_cast<std::uint32_t>(node_count);
    metadata.record_size = static_cast<std::uint16_t>(record_size);
    metadata.ip_version = static_cast<std::uint16_t>(ip_version);
    metadata.major_version = static_cast<std::uint16_t>(major);
    metadata.minor_version = static_cast<std::uint16_t>(minor);
    metadata.build_epoch = epoch;
    LARK_TRY(auto type, as_result(section.member(map, "database_type")));
    if (type) {
        LARK_TRY(auto text, as_result(section.text(*type)));
        metadata.database_type = std::string(text);
    }
    LARK_TRY(auto languages, as_result(section.member(map, "languages")));
    if (languages) {
        LARK_TRY(auto elements, as_result(section.elements(*languages)));
        for (const MmdbField& element : elements) {
            LARK_TRY(auto text, as_result(section.text(element)));
            metadata.languages.emplace_back(text);
        }
    }
    return metadata;
}

template <unsigned RecordSize>
inline std::uint32_t read_record(const std::uint8_t* node, unsigned bit) {
    if constexpr (RecordSize == 24) {
        // One 4-byte load: the byte after a node is always inside the file (the next node, or
        // the 16 zero bytes after the tree).
        std::uint32_t word;
        std::memcpy(&word, node + bit * 3, 4);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
        return word >> 8;
    } else if constexpr (RecordSize == 28) {
        if (bit == 0)
            return ((std::uint32_t{node[3]} & 0xf0) << 20) | (std::uint32_t{node[0]} << 16) |
                   (std::uint32_t{node[1]} << 8) | node[2];
        return ((std::uint32_t{node[3]} & 0x0f) << 24) | (std::uint32_t{node[4]} << 16) |
               (std::uint32_t{node[5]} << 8) | node[6];
    } else {
        const std::uint8_t* p = node + bit * 4;
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
}

constexpr unsigned jump_bits = 16;

template <unsigned RecordSize>
std::pair<std::uint32_t, unsigned> walk(const std::uint8_t* tree, std::uint32_t node_count, std::uint32_t node,
                                        const std::uint8_t* address, unsigned bits, unsigned depth = 0) {
    constexpr unsigned node_bytes = RecordSize / 4;
    for (; depth < bits && node < node_count; ++depth) {
        const unsigned bit = (address[depth >> 3] >> (7 - (depth & 7))) & 1;
        node = read_record<RecordSize>(tree + std::size_t{node} * node_bytes, bit);
    }
    return {node, depth};
}

}  // namespace

Result<MmdbReader> MmdbReader::open(std::span<const std::uint8_t> bytes) {
    const std::size_t marker = find_metadata(bytes);
    if (marker == std::string_view::npos) return fail("This is not a MaxMind DB file: it has no metadata.");
    MmdbReader reader;
    LARK_TRY(reader.metadata_, read_metadata(bytes.subspan(marker + metadata_marker.size())));
    const std::uint64_t tree_size = std::uint64_t{reader.metadata_.node_count} * (reader.metadata_.record_size / 4u);
    if (tree_size + data_section_separator > marker) return fail("The database's search tree is larger than the file.");
    reader.tree_ = bytes.first(static_cast<std::size_t>(tree_size));
    reader.data_ = bytes.subspan(static_cast<std::size_t>(tree_size) + data_section_separator,
                                 marker - static_cast<std::size_t>(tree_size) - data_section_separator);
    if (reader.metadata_.node_count == 0) return fail("The database's search tree is empty.");

    // IPv4 addresses of an IPv6 tree live under ::/96; the walk may end early in a record.
    if (reader.metadata_.ip_version == 6) {
        std::uint32_t node = 0;
        unsigned depth = 0;
        for (; depth < 96 && node < reader.metadata_.node_count; ++depth) {
            LARK_TRY(auto records, reader.node_records(node));
            node = records.first;
        }
        reader.ipv4_start_ = node;
        reader.ipv4_start_depth_ = depth;
    }
    // A tree with fewer nodes than the table has entries gains nothing from it.
    if (reader.metadata_.node_count > (1U << jump_bits)) {
        if (reader.metadata_.ip_version == 4 || reader.ipv4_start_depth_ == 96)
            reader.ipv4_jumps_ = reader.jump_table(reader.ipv4_start_);
        if (reader.metadata_.ip_version == 6) reader.ipv6_jumps_ = reader.jump_table(0);
    }
    return reader;
}

Result<std::pair<std::uint32_t, std::uint32_t>> MmdbReader::node_records(std::uint32_t node) const {
    if (node >= metadata_.node_count) return fail("No such node in the search tree.");
    const std::uint8_t* base = tree_.data() + std::size_t{node} * (metadata_.record_size / 4u);
    switch (metadata_.record_size) {
        case 24: return std::pair{read_record<24>(base, 0), read_record<24>(base, 1)};
        case 28: return std::pair{read_record<28>(base, 0), read_record<28>(base, 1)};
        default: return std::pair{read_record<32>(base, 0), read_record<32>(base, 1)};
    }
}

Result<std::optional<std::size_t>> MmdbReader::record_entry(std::uint32_t record) const {
    const std::uint32_t node_count = metadata_.node_count;
    if (record == node_count) return std::optional<std::size_t>();
    if (record < node_count) return damaged("The search tree is deeper than an address.");
    const std::uint64_t offset = std::uint64_t{record} - node_count;
    if (offset < data_section_separator || offset - data_section_separator >= data_.size())
        return damaged("The search tree points outside the data section.");
    return std::optional<std::size_t>(static_cast<std::size_t>(offset - data_section_separator));
}

std::vector<std::uint64_t> MmdbReader::jump_table(std::uint32_t start) const {
    std::vector<std::uint64_t> jumps(std::size_t{1} << jump_bits);
    for (std::size_t prefix = 0; prefix < jumps.size(); ++prefix) {
        const std::uint8_t address[2] = {static_cast<std::uint8_t>(prefix >> 8), static_cast<std::uint8_t>(prefix)};
        std::pair<std::uint32_t, unsigned> end;
        switch (metadata_.record_size) {
            case 24: end = walk<24>(tree_.data(), metadata_.node_count, start, address, jump_bits); break;
            case 28: end = walk<28>(tree_.data(), metadata_.node_count, start, address, jump_bits); break;
            default: end = walk<32>(tree_.data(), metadata_.node_count, start, address, jump_bits); break;
        }
        jumps[prefix] = std::uint64_t{end.second} << 32 | end.first;
    }
    return jumps;
}

Result<MmdbMatch> MmdbReader::search(std::uint32_t start, unsigned start_depth, const std::uint8_t* address,
                                     unsigned bits, const std::vector<std::uint64_t>& jumps) const {
    unsigned depth = 0;
    if (!jumps.empty()) {
        const std::uint64_t jump = jumps[std::size_t{address[0]} << 8 | address[1]];
        start = static_cast<std::uint32_t>(jump);
        depth = static_cast<unsigned>(jump >> 32);
    }
    std::pair<std::uint32_t, unsigned> end;
    switch (metadata_.record_size) {
        case 24: end = walk<24>(tree_.data(), metadata_.node_count, start, address, bits, depth); break;
        case 28: end = walk<28>(tree_.data(), metadata_.node_count, start, address, bits, depth); break;
        default: end = walk<32>(tree_.data(), metadata_.node_count, start, address, bits, depth); break;
    }
    LARK_TRY(auto entry, record_entry(end.first));
    return MmdbMatch{entry, start_depth + end.second};
}

Result<MmdbMatch> MmdbReader::lookup_v4(const std::array<std::uint8_t, 4>& address) const {
    if (metadata_.ip_version == 4) return search(0, 0, address.data(), 32, ipv4_jumps_);
    if (ipv4_start_depth_ < 96) {
        // The ::/96 walk already ended in a record: every IPv4 address shares it.
        LARK_TRY(auto entry, record_entry(ipv4_start_));
        return MmdbMatch{entry, 0};
    }
    return search(ipv4_start_, 0, address.data(), 32, ipv4_jumps_);
}

Result<MmdbMatch> MmdbReader::lookup_v6(const std::array<std::uint8_t, 16>& address) const {
    if (metadata_.ip_version == 4) return fail("An IPv6 address cannot be looked up in an IPv4 database.");
    return search(0, 0, address.data(), 128, ipv6_jumps_);
}

// How many walks take turns. A walk reads one node of the tree per bit, each read depending on the
// one before; with this many under way, a read that misses the cache waits beside the others.
constexpr std::size_t walks_in_turn = 8;

template <unsigned RecordSize>
void MmdbReader::find_entries_in_turns(std::span<const IpAddress> addresses,
                                       std::span<std::optional<std::size_t>> entries) const {
    constexpr unsigned node_bytes = RecordSize / 4;
    const std::uint8_t* const tree = tree_.data();
    const std::uint32_t node_count = metadata_.node_count;
    const auto entry_of = [this](std::uint32_t record) -> std::optional<std::size_t> {
        auto entry = record_entry(record);
        return entry ? *entry : std::nullopt;
    };
    struct Walk {
        std::uint32_t node = 0;
        unsigned depth = 0;
        unsigned bits = 0;
        std::size_t index = 0;  // of the address
    };
    std::array<Walk, walks_in_turn> walks;
    std::size_t under_way = 0;
    std::size_t next = 0;
    // Starts the next address's walk in `walk`, or answers the addresses that need none; false
    // when no address is left.
    const auto start = [&](Walk& walk) {
        for (; next < addresses.size(); ++next) {
            const IpAddress& address = addresses[next];
            const std::vector<std::uint64_t>* jumps = nullptr;
            if (address.is_ipv6()) {
                if (metadata_.ip_version == 4) {
                    entries[next] = std::nullopt;
                    continue;
                }
                walk = Walk{0, 0, 128, next};
                jumps = &ipv6_jumps_;
            } else {
                if (metadata_.ip_version == 6 && ipv4_start_depth_ < 96) {
                    entries[next] = entry_of(ipv4_start_);
                    continue;
                }
                walk = Walk{metadata_.ip_version == 4 ? 0 : ipv4_start_, 0, 32, next};
                jumps = &ipv4_jumps_;
            }
            if (!jumps->empty()) {
                const std::uint64_t jump = (*jumps)[std::size_t{address.bytes[0]} << 8 | address.bytes[1]];
                walk.node = static_cast<std::uint32_t>(jump);
                walk.depth = static_cast<unsigned>(jump >> 32);
            }
            if (walk.node < node_count) __builtin_prefetch(tree + std::size_t{walk.node} * node_bytes);
            ++next;
            return true;
        }
        return false;
    };
    while (under_way < walks.size() && start(walks[under_way])) ++under_way;
    while (under_way > 0) {
        for (std::size_t slot = 0; slot < under_way;) {
            Walk& walk = walks[slot];
            if (walk.depth < walk.bits && walk.node < node_count) {
                const std::uint8_t* const address = addresses[walk.index].bytes.data();
                const unsigned bit = (address[walk.depth >> 3] >> (7 - (walk.depth & 7))) & 1;
                walk.node = read_record<RecordSize>(tree + std::size_t{walk.node} * node_bytes, bit);
                ++walk.depth;
                if (walk.node < node_count) __builtin_prefetch(tree + std::size_t{walk.node} * node_bytes);
                ++slot;
                continue;
            }
            entries[walk.index] = entry_of(walk.node);
            if (!start(walk)) walk = walks[--under_way];
            else ++slot;
        }
    }
}

void MmdbReader::find_entries(std::span<const IpAddress> addresses,
                              std::span<std::optional<std::size_t>> entries) const {
    switch (metadata_.record_size) {
        case 24: find_entries_in_turns<24>(addresses, entries); break;
        case 28: find_entries_in_turns<28>(addresses, entries); break;
        default: find_entries_in_turns<32>(addresses, entries); break;
    }
}

Result<MmdbField> MmdbReader::field_at(std::size_t offset) const { return as_result(Section(data_).field_at(offset)); }

Result<std::optional<MmdbField>> MmdbReader::find(std::size_t entry, std::span<const MmdbPathStep> path) const {
    const Section section(data_);
    const auto field = section.field_at(entry);
    if (!field) return damaged(field.error().what);
    return as_result(section.find(*field, path));
}

Result<std::optional<MmdbField>> MmdbReader::find(std::size_t entry, std::initializer_list<MmdbPathStep> path) const {
    return find(entry, std::span<const MmdbPathStep>(path.begin(), path.size()));
}

Result<std::optional<MmdbField>> MmdbReader::find_from(const MmdbField& field,
                                                       std::initializer_list<MmdbPathStep> path) const {
    return as_result(Section(data_).find(field, std::span<const MmdbPathStep>(path.begin(), path.size())));
}

std::optional<MmdbField> MmdbReader::value_at(std::size_t entry, std::initializer_list<MmdbPathStep> path) const {
    const Section section(data_);
    MmdbField field;
    std::size_t next = 0;
    bool found = false;
    if (section.resolve(entry, field, next) || section.follow(field, {path.begin(), path.size()}, found) || !found)
        return std::nullopt;
    return field;
}

std::optional<std::string_view> MmdbReader::text_at(const MmdbField& from,
                                                    std::initializer_list<MmdbPathStep> path) const {
    MmdbField field = from;
    bool found = false;
    if (Section(data_).follow(field, {path.begin(), path.size()}, found) || !found) return std::nullopt;
    if (field.type != MmdbType::utf8_string) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(data_.data() + field.payload), field.size);
}

std::optional<std::string_view> MmdbReader::text_at(std::size_t entry, std::initializer_list<MmdbPathStep> path) const {
    MmdbField field;
    std::size_t next = 0;
    if (Section(data_).resolve(entry, field, next)) return std::nullopt;
    return text_at(field, path);
}

Result<std::string_view> MmdbReader::text(const MmdbField& field) const {
    return as_result(Section(data_).text(field));
}
Result<std::uint64_t> MmdbReader::unsigned_value(const MmdbField& field) const {
    return as_result(Section(data_).unsigned_value(field));
}
Result<std::int32_t> MmdbReader::int32_value(const MmdbField& field) const {
    return as_result(Section(data_).int32_value(field));
}
Result<MmdbUint128> MmdbReader::uint128_value(const MmdbField& field) const {
    return as_result(Section(data_).uint128_value(field));
}
Result<double> MmdbReader::double_value(const MmdbField& field) const {
    return as_result(Section(data_).double_value(field));
}
Result<float> MmdbReader::float_value(const MmdbField& field) const {
    return as_result(Section(data_).float_value(field));
}
Result<std::span<const std::uint8_t>> MmdbReader::bytes_value(const MmdbField& field) const {
    return as_result(Section(data_).bytes_value(field));
}
Result<std::vector<std::pair<std::string_view, MmdbField>>> MmdbReader::map_members(const MmdbField& map) const {
    return as_result(Section(data_).members(map));
}
Result<std::vector<MmdbField>> MmdbReader::array_elements(const MmdbField& array) const {
    return as_result(Section(data_).elements(array));
}

}  // namespace lark
