#pragma once
// A small MaxMind DB writer: typed values encoded into a data section (repeated values written
// once and pointed to), a prefix tree over IPv4 or IPv6 addresses, and the file with its
// metadata in record sizes of 24, 28 or 32 bits. Used by the address-database converter and by
// the tests, which write databases of every shape the reader must accept or refuse.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lark::mmdb_writer {

struct Member;

struct Value {
    enum class Kind {
        text,
        double_value,
        bytes,
        uint16,
        uint32,
        map,
        int32,
        uint64,
        uint128,
        array,
        boolean,
        float_value
    };
    Kind kind = Kind::text;
    std::string text;          // text and bytes
    std::uint64_t number = 0;  // unsigned kinds, boolean; the low half of uint128
    std::uint64_t high = 0;    // the high half of uint128
    std::int32_t signed_number = 0;
    double real = 0;
    float single = 0;
    std::vector<Member> members;  // map, in the order given
    std::vector<Value> elements;  // array
};

// One member of a map. (A pair would need Value complete where Value is being declared.)
struct Member {
    std::string first;
    Value second;
};

Value text(std::string_view value);
Value bytes(std::string_view value);
Value uint16(std::uint16_t value);
Value uint32(std::uint32_t value);
Value uint64(std::uint64_t value);
Value uint128(std::uint64_t high, std::uint64_t low);
Value int32(std::int32_t value);
Value real(double value);
Value single(float value);
Value boolean(bool value);
Value map(std::vector<Member> members);
Value array(std::vector<Value> elements);

// Encodes values into a data section. With pointers on, a value (or map key) already written is
// written again as a pointer to its first copy.
class DataWriter {
public:
    explicit DataWriter(bool use_pointers = true) : use_pointers_(use_pointers) {}
    // The offset of the value in the section.
    std::uint32_t add(const Value& value);
    const std::string& bytes() const { return bytes_; }

private:
    void write(const Value& value);
    void write_control(unsigned type, std::size_t size);
    void write_pointer(std::uint32_t target);
    bool use_pointers_;
    std::string bytes_;
    std::unordered_map<std::string, std::uint32_t> written_;  // encoded value -> offset
};

// Encodes one value on its own, without pointers (the metadata, tests of single values).
std::string encode_value(const Value& value);

struct Record {
    enum class Kind { empty, node, data };
    Kind kind = Kind::empty;
    std::uint32_t value = 0;  // node index, or data-section offset
};

using Node = std::pair<Record, Record>;

// A prefix tree built by inserting prefixes. An IPv6 tree takes IPv4 prefixes under ::/96.
class TreeBuilder {
public:
    explicit TreeBuilder(unsigned ip_version);
    // `address` holds 4 or 16 bytes; later inserts override earlier ones where they overlap.
    void insert(const std::vector<std::uint8_t>& address, unsigned prefix_length, std::uint32_t data_offset);
    // The nodes, numbered from the root in breadth-first order, each shared node once.
    std::vector<Node> nodes() const;

private:
    Record& record_at(const std::vector<std::uint8_t>& address, unsigned depth, bool create);
    unsigned ip_version_;
    std::vector<Node> nodes_;
};

// Points ::ffff:0:0/96 of an IPv6 tree (nodes numbered from the root, 0) at its IPv4 subtree
// ::/96, so that IPv4-mapped addresses find the IPv4 answers. Nodes the new path passes through
// below ::/80 are copied first, since a subtree may be shared.
void alias_ipv4_mapped(std::vector<Node>& nodes);

// The IPv6 form of an IPv4 address in an IPv6 tree: ::a.b.c.d.
std::vector<std::uint8_t> ipv4_in_ipv6(const std::vector<std::uint8_t>& ipv4);

struct Metadata {
    std::string database_type = "Test";
    std::vector<std::string> languages = {"en"};
    std::string description = "Test database";
    unsigned ip_version = 6;
    unsigned record_size = 24;
    std::uint64_t build_epoch = 0;
};

// The whole file: tree, 16 zero bytes, data section, metadata marker and metadata.
std::string write_database(const std::vector<Node>& nodes, const std::string& data_section, const Metadata& metadata);

}  // namespace lark::mmdb_writer
