#include "mmdb_writer.h"

#include <bit>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace lark::mmdb_writer {
namespace {

enum Type : unsigned {
    pointer_type = 1,
    text_type = 2,
    double_type = 3,
    bytes_type = 4,
    uint16_type = 5,
    uint32_type = 6,
    map_type = 7,
    int32_type = 8,
    uint64_type = 9,
    uint128_type = 10,
    array_type = 11,
    boolean_type = 14,
    float_type = 15,
};

Value make(Value::Kind kind) {
    Value value;
    value.kind = kind;
    return value;
}

std::string big_endian(std::uint64_t value, std::size_t width) {
    std::string out(width, '\0');
    for (std::size_t i = 0; i < width; ++i) out[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// The shortest big-endian form: no leading zero bytes, nothing at all for zero.
std::string minimal_big_endian(std::uint64_t value) {
    std::string out = big_endian(value, 8);
    const std::size_t first = out.find_first_not_of('\0');
    return first == std::string::npos ? std::string() : out.substr(first);
}

class Encoder {
public:
    explicit Encoder(std::string& out) : out_(out) {}

    void control(unsigned type, std::size_t size) {
        std::string head;
        unsigned size_bits = 0;
        std::string size_bytes;
        if (size < 29) {
            size_bits = static_cast<unsigned>(size);
        } else if (size < 285) {
            size_bits = 29;
            size_bytes = big_endian(size - 29, 1);
        } else if (size < 65821) {
            size_bits = 30;
            size_bytes = big_endian(size - 285, 2);
        } else {
            if (size - 65821 > 0xffffff) throw std::length_error("value too large for the format");
            size_bits = 31;
            size_bytes = big_endian(size - 65821, 3);
        }
        if (type < 8) {
            out_.push_back(static_cast<char>((type << 5) | size_bits));
        } else {
            out_.push_back(static_cast<char>(size_bits));
            out_.push_back(static_cast<char>(type - 7));
        }
        out_ += size_bytes;
    }

    void pointer(std::uint32_t target) {
        if (target < 2048) {
            out_.push_back(static_cast<char>(0x20 | (target >> 8)));
            out_ += big_endian(target, 1);
        } else if (target < 526336) {
            const std::uint32_t t = target - 2048;
            out_.push_back(static_cast<char>(0x20 | (1 << 3) | (t >> 16)));
            out_ += big_endian(t, 2);
        } else if (target - 526336 < (1u << 27)) {
            const std::uint32_t t = target - 526336;
            out_.push_back(static_cast<char>(0x20 | (2 << 3) | (t >> 24)));
            out_ += big_endian(t, 3);
        } else {
            out_.push_back(static_cast<char>(0x20 | (3 << 3)));
            out_ += big_endian(target, 4);
        }
    }

    // Writes a scalar, or the head of a map or an array (the caller writes the members).
    void head_or_scalar(const Value& value) {
        switch (value.kind) {
            case Value::Kind::text:
                control(text_type, value.text.size());
                out_ += value.text;
                break;
            case Value::Kind::bytes:
                control(bytes_type, value.text.size());
                out_ += value.text;
                break;
            case Value::Kind::double_value:
                control(double_type, 8);
                out_ += big_endian(std::bit_cast<std::uint64_t>(value.real), 8);
                break;
            case Value::Kind::float_value:
                control(float_type, 4);
                out_ += big_endian(std::bit_cast<std::uint32_t>(value.single), 4);
                break;
            case Value::Kind::uint16:
            case Value::Kind::uint32:
            case Value::Kind::uint64: {
                const std::string payload = minimal_big_endian(value.number);
                const unsigned type = value.kind == Value::Kind::uint16   ? uint16_type
                                      : value.kind == Value::Kind::uint32 ? uint32_type
                                                                          : uint64_type;
                control(type, payload.size());
                out_ += payload;
                break;
            }
            case Value::Kind::uint128: {
                std::string payload = value.high ? minimal_big_endian(value.high) + big_endian(value.number, 8)
                                                 : minimal_big_endian(value.number);
                control(uint128_type, payload.size());
                out_ += payload;
                break;
            }
            case Value::Kind::int32: {
                const auto raw = static_cast<std::uint32_t>(value.signed_number);
                const std::string payload = value.signed_number < 0 ? big_endian(raw, 4) : minimal_big_endian(raw);
                control(int32_type, payload.size());
                out_ += payload;
                break;
            }
            case Value::Kind::boolean: control(boolean_type, value.number ? 1 : 0); break;
            case Value::Kind::map: control(map_type, value.members.size()); break;
            case Value::Kind::array: control(array_type, value.elements.size()); break;
        }
    }

private:
    std::string& out_;
};

void encode_plain(const Value& value, std::string& out) {
    Encoder(out).head_or_scalar(value);
    if (value.kind == Value::Kind::map) {
        for (const auto& [key, member] : value.members) {
            encode_plain(text(key), out);
            encode_plain(member, out);
        }
    } else if (value.kind == Value::Kind::array) {
        for (const Value& element : value.elements) encode_plain(element, out);
    }
}

}  // namespace

Value text(std::string_view value) {
    Value v = make(Value::Kind::text);
    v.text = std::string(value);
    return v;
}
Value bytes(std::string_view value) {
    Value v = make(Value::Kind::bytes);
    v.text = std::string(value);
    return v;
}
Value uint16(std::uint16_t value) {
    Value v = make(Value::Kind::uint16);
    v.number = value;
    return v;
}
Value uint32(std::uint32_t value) {
    Value v = make(Value::Kind::uint32);
    v.number = value;
    return v;
}
Value uint64(std::uint64_t value) {
    Value v = make(Value::Kind::uint64);
    v.number = value;
    return v;
}
Value uint128(std::uint64_t high, std::uint64_t low) {
    Value v = make(Value::Kind::uint128);
    v.high = high;
    v.number = low;
    return v;
}
Value int32(std::int32_t value) {
    Value v = make(Value::Kind::int32);
    v.signed_number = value;
    return v;
}
Value real(double value) {
    Value v = make(Value::Kind::double_value);
    v.real = value;
    return v;
}
Value single(float value) {
    Value v = make(Value::Kind::float_value);
    v.single = value;
    return v;
}
Value boolean(bool value) {
    Value v = make(Value::Kind::boolean);
    v.number = value ? 1 : 0;
    return v;
}
Value map(std::vector<Member> members) {
    Value v = make(Value::Kind::map);
    v.members = std::move(members);
    return v;
}
Value array(std::vector<Value> elements) {
    Value v = make(Value::Kind::array);
    v.elements = std::move(elements);
    return v;
}

std::string encode_value(const Value& value) {
    std::string out;
    encode_plain(value, out);
    return out;
}

std::uint32_t DataWriter::add(const Value& value) {
    if (use_pointers_) {
        const auto found = written_.find(encode_value(value));
        if (found != written_.end()) return found->second;
    }
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    write(value);
    return offset;
}

void DataWriter::write(const Value& value) {
    if (use_pointers_) {
        std::string key = encode_value(value);
        const auto found = written_.find(key);
        if (found != written_.end()) {
            Encoder(bytes_).pointer(found->second);
            return;
        }
        written_.emplace(std::move(key), static_cast<std::uint32_t>(bytes_.size()));
    }
    Encoder(bytes_).head_or_scalar(value);
    if (value.kind == Value::Kind::map) {
        for (const auto& [key, member] : value.members) {
            write(text(key));
            write(member);
        }
    } else if (value.kind == Value::Kind::array) {
        for (const Value& element : value.elements) write(element);
    }
}

TreeBuilder::TreeBuilder(unsigned ip_version) : ip_version_(ip_version) { nodes_.emplace_back(); }

void alias_ipv4_mapped(std::vector<Node>& nodes) {
    constexpr unsigned ipv4_depth = 96;
    constexpr unsigned ones_from = 80;  // ::ffff:0:0/96 has bits 80 to 95 set
    auto child = [&nodes](std::uint32_t node, bool bit) -> Record& {
        return bit ? nodes.at(node).second : nodes.at(node).first;
    };
    std::uint32_t ipv4_root = 0;
    for (unsigned depth = 0; depth < ipv4_depth; ++depth) {
        const Record next = child(ipv4_root, false);
        if (next.kind != Record::Kind::node) throw std::invalid_argument("the tree has no IPv4 subtree under ::/96");
        ipv4_root = next.value;
    }
    std::uint32_t node = 0;
    for (unsigned depth = 0; depth + 1 < ipv4_depth; ++depth) {
        const bool bit = depth >= ones_from;
        const Record next = child(node, bit);
        if (next.kind != Record::Kind::node || depth >= ones_from) {
            // A fresh node: a copy of the subtree's top, or one whose both halves keep the answer.
            const auto fresh = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back(next.kind == Record::Kind::node ? nodes.at(next.value) : Node{next, next});
            child(node, bit) = Record{Record::Kind::node, fresh};
        }
        node = child(node, bit).value;
    }
    child(node, true) = Record{Record::Kind::node, ipv4_root};
}

std::vector<std::uint8_t> ipv4_in_ipv6(const std::vector<std::uint8_t>& ipv4) {
    std::vector<std::uint8_t> address(16, 0);
    std::memcpy(address.data() + 12, ipv4.data(), 4);
    return address;
}

Record& TreeBuilder::record_at(const std::vector<std::uint8_t>& address, unsigned depth, bool create) {
    if (depth == 0 || depth > address.size() * 8) throw std::invalid_argument("bad prefix length");
    std::uint32_t node = 0;
    for (unsigned i = 0;; ++i) {
        const unsigned bit = (address[i >> 3] >> (7 - (i & 7))) & 1;
        if (i + 1 == depth) return bit ? nodes_[node].second : nodes_[node].first;
        Record current = bit ? nodes_[node].second : nodes_[node].first;
        if (current.kind != Record::Kind::node) {
            if (!create) throw std::invalid_argument("no node on that path");
            const auto fresh = static_cast<std::uint32_t>(nodes_.size());
            // A broader prefix already there keeps covering both halves.
            nodes_.emplace_back(current, current);
            Record& slot = bit ? nodes_[node].second : nodes_[node].first;
            slot = Record{Record::Kind::node, fresh};
            current = slot;
        }
        node = current.value;
    }
}

void TreeBuilder::insert(const std::vector<std::uint8_t>& address, unsigned prefix_length, std::uint32_t data_offset) {
    if (ip_version_ == 6 && address.size() == 4) {
        insert(ipv4_in_ipv6(address), prefix_length + 96, data_offset);
        return;
    }
    if ((ip_version_ == 4) != (address.size() == 4)) throw std::invalid_argument("address does not fit the tree");
    record_at(address, prefix_length, true) = Record{Record::Kind::data, data_offset};
}

std::vector<Node> TreeBuilder::nodes() const {
    std::vector<std::int64_t> renumbered(nodes_.size(), -1);
    std::vector<Node> out;
    std::deque<std::uint32_t> queue{0};
    renumbered[0] = 0;
    std::vector<std::uint32_t> order{0};
    while (!queue.empty()) {
        const std::uint32_t old = queue.front();
        queue.pop_front();
        for (const Record* record : {&nodes_[old].first, &nodes_[old].second}) {
            if (record->kind == Record::Kind::node && renumbered[record->value] < 0) {
                renumbered[record->value] = static_cast<std::int64_t>(order.size());
                order.push_back(record->value);
                queue.push_back(record->value);
            }
        }
    }
    auto translate = [&](Record record) {
        if (record.kind == Record::Kind::node) record.value = static_cast<std::uint32_t>(renumbered[record.value]);
        return record;
    };
    for (const std::uint32_t old : order) out.emplace_back(translate(nodes_[old].first), translate(nodes_[old].second));
    return out;
}

std::string write_database(const std::vector<Node>& nodes, const std::string& data_section, const Metadata& metadata) {
    const auto node_count = static_cast<std::uint64_t>(nodes.size());
    const std::uint64_t limit = metadata.record_size == 32 ? 0xffffffffull : (1ull << metadata.record_size) - 1;
    auto value_of = [&](const Record& record) -> std::uint64_t {
        std::uint64_t value = 0;
        switch (record.kind) {
            case Record::Kind::empty: value = node_count; break;
            case Record::Kind::node: value = record.value; break;
            case Record::Kind::data: value = node_count + 16 + record.value; break;
        }
        if (value > limit) throw std::length_error("record value does not fit the record size");
        return value;
    };
    std::string out;
    out.reserve(nodes.size() * metadata.record_size / 4 + data_section.size() + 512);
    for (const Node& node : nodes) {
        const std::uint64_t left = value_of(node.first);
        const std::uint64_t right = value_of(node.second);
        switch (metadata.record_size) {
            case 24: out += big_endian(left, 3) + big_endian(right, 3); break;
            case 28:
                out += big_endian(left & 0xffffff, 3);
                out.push_back(static_cast<char>(((left >> 24) << 4) | (right >> 24)));
                out += big_endian(right & 0xffffff, 3);
                break;
            case 32: out += big_endian(left, 4) + big_endian(right, 4); break;
            default: throw std::invalid_argument("record size must be 24, 28 or 32");
        }
    }
    out += std::string(16, '\0');
    out += data_section;
    out += std::string("\xAB\xCD\xEFMaxMind.com", 14);
    std::vector<Value> languages;
    for (const auto& language : metadata.languages) languages.push_back(text(language));
    out += encode_value(map({
        {"binary_format_major_version", uint16(2)},
        {"binary_format_minor_version", uint16(0)},
        {"build_epoch", uint64(metadata.build_epoch)},
        {"database_type", text(metadata.database_type)},
        {"description", map({{"en", text(metadata.description)}})},
        {"ip_version", uint16(static_cast<std::uint16_t>(metadata.ip_version))},
        {"languages", array(std::move(languages))},
        {"node_count", uint32(static_cast<std::uint32_t>(node_count))},
        {"record_size", uint16(static_cast<std::uint16_t>(metadata.record_size))},
    }));
    return out;
}

}  // namespace lark::mmdb_writer
