#pragma once
// A reader of MaxMind DB files over bytes it does not own: the search tree (24-, 28- or 32-bit
// records, an IPv4 tree or an IPv6 tree with IPv4 under ::/96) and the typed data section.
// Every offset and size read from the file is checked against the bytes before it is used, so
// a damaged or hostile file gives an error, never a read outside the buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/ip_address.h"
#include "common/result.h"

namespace lark {

enum class MmdbType : std::uint8_t {
    pointer = 1,
    utf8_string = 2,
    double_value = 3,
    bytes = 4,
    uint16 = 5,
    uint32 = 6,
    map = 7,
    int32 = 8,
    uint64 = 9,
    uint128 = 10,
    array = 11,
    data_cache = 12,
    end_marker = 13,
    boolean = 14,
    float_value = 15,
};

// One stored value as found in the data section, pointers already followed. `payload` is the
// offset of the value's bytes (of its first member for a map or an array) in the section;
// `size` is the byte length for texts, bytes and numbers, the member count for maps and
// arrays, and the value itself for a boolean.
struct MmdbField {
    MmdbType type{};
    std::uint32_t size = 0;
    std::size_t payload = 0;
};

// A decoded scalar, for callers that want a whole value (tests, tools).
struct MmdbUint128 {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const MmdbUint128&) const = default;
};

struct MmdbMetadata {
    std::uint32_t node_count = 0;
    std::uint16_t record_size = 0;  // 24, 28 or 32
    std::uint16_t ip_version = 0;   // 4 or 6
    std::uint16_t major_version = 0;
    std::uint16_t minor_version = 0;
    std::uint64_t build_epoch = 0;
    std::string database_type;
    std::vector<std::string> languages;
};

// Where an address led in the tree: its data (or none) and the length of the matched prefix.
struct MmdbMatch {
    std::optional<std::size_t> entry;  // offset of the record in the data section
    unsigned prefix_length = 0;        // in bits, counted in the tree that was searched
};

// One step of a path into a record: a map key or an array index.
using MmdbPathStep = std::variant<std::string_view, std::size_t>;

class MmdbReader {
public:
    // Reads the metadata and checks the layout; the bytes must outlive the reader.
    static Result<MmdbReader> open(std::span<const std::uint8_t> bytes);

    const MmdbMetadata& metadata() const { return metadata_; }

    // An IPv4 address searched in the IPv4 part of the tree (the whole tree of an IPv4 database,
    // the subtree under ::/96 of an IPv6 one).
    Result<MmdbMatch> lookup_v4(const std::array<std::uint8_t, 4>& address) const;
    // An IPv6 address searched from the root; an IPv4 database holds none.
    Result<MmdbMatch> lookup_v6(const std::array<std::uint8_t, 16>& address) const;

    // The records of many addresses, each as lookup_v4 or lookup_v6 finds it: none when the
    // address has no record, the tree is damaged on its path, or an IPv6 address is asked of an
    // IPv4 database. The walks take turns, so that the reads of several wait on memory together
    // rather than one after another; `entries` holds one place per address.
    void find_entries(std::span<const IpAddress> addresses, std::span<std::optional<std::size_t>> entries) const;

    // The field at `offset` in the data section, following one pointer.
    Result<MmdbField> field_at(std::size_t offset) const;
    // The value found by following the path from the field at `entry`; none when a key is
    // missing, an index is past the end, or a step meets a value that is not a map or array.
    Result<std::optional<MmdbField>> find(std::size_t entry, std::initializer_list<MmdbPathStep> path) const;
    Result<std::optional<MmdbField>> find(std::size_t entry, std::span<const MmdbPathStep> path) const;
    // The same from a field already found (a map or an array).
    Result<std::optional<MmdbField>> find_from(const MmdbField& field, std::initializer_list<MmdbPathStep> path) const;

    // The fast forms the look-ups use: the value or text at the path below an entry or a field,
    // none when it is missing, of another kind, or damaged.
    std::optional<MmdbField> value_at(std::size_t entry, std::initializer_list<MmdbPathStep> path) const;
    std::optional<std::string_view> text_at(std::size_t entry, std::initializer_list<MmdbPathStep> path) const;
    std::optional<std::string_view> text_at(const MmdbField& from, std::initializer_list<MmdbPathStep> path) const;

    // The stored bytes of a text (not checked as UTF-8: the caller repairs it).
    Result<std::string_view> text(const MmdbField& field) const;
    // An unsigned or signed integer, a boolean, as 64 bits; the 128-bit type in two halves.
    Result<std::uint64_t> unsigned_value(const MmdbField& field) const;
    Result<std::int32_t> int32_value(const MmdbField& field) const;
    Result<MmdbUint128> uint128_value(const MmdbField& field) const;
    Result<double> double_value(const MmdbField& field) const;
    Result<float> float_value(const MmdbField& field) const;
    Result<std::span<const std::uint8_t>> bytes_value(const MmdbField& field) const;

    // The members of a map as (key text, value field), in stored order.
    Result<std::vector<std::pair<std::string_view, MmdbField>>> map_members(const MmdbField& map) const;
    // The elements of an array, in order.
    Result<std::vector<MmdbField>> array_elements(const MmdbField& array) const;

    // The two records of a node (tools and tests walk the tree with them).
    Result<std::pair<std::uint32_t, std::uint32_t>> node_records(std::uint32_t node) const;
    // The data-section offset a record value points to, checked; none for "not found".
    Result<std::optional<std::size_t>> record_entry(std::uint32_t record) const;
    std::uint32_t ipv4_start_node() const { return ipv4_start_; }
    unsigned ipv4_start_depth() const { return ipv4_start_depth_; }

private:
    MmdbReader() = default;
    Result<MmdbMatch> search(std::uint32_t start, unsigned start_depth, const std::uint8_t* address, unsigned bits,
                             const std::vector<std::uint64_t>& jumps) const;
    std::vector<std::uint64_t> jump_table(std::uint32_t start) const;
    template <unsigned RecordSize>
    void find_entries_in_turns(std::span<const IpAddress> addresses,
                               std::span<std::optional<std::size_t>> entries) const;

    std::span<const std::uint8_t> tree_;
    std::span<const std::uint8_t> data_;
    MmdbMetadata metadata_;
    std::uint32_t ipv4_start_ = 0;
    unsigned ipv4_start_depth_ = 0;
    // Where the first 16 bits of an address lead from the IPv4 start and from the root: the
    // node or record (low 32 bits) and the depth reached (high bits), so that a look-up skips
    // the top of the tree, 16 dependent reads. Empty when the tree is too small to gain.
    std::vector<std::uint64_t> ipv4_jumps_;
    std::vector<std::uint64_t> ipv6_jumps_;
};

}  // namespace lark
