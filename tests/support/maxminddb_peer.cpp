#include "support/maxminddb_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace lark::testing {
namespace {

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string number_text(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string uint128_text(std::uint64_t high, std::uint64_t low) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "u128:%016llx%016llx", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return buffer;
}

// Consumes one value (and its members) from the list.
std::string peer_value(MMDB_entry_data_list_s*& item) {
    const MMDB_entry_data_s& data = item->entry_data;
    item = item->next;
    switch (data.type) {
        case MMDB_DATA_TYPE_MAP: {
            std::string out = "{";
            for (std::uint32_t i = 0; i < data.data_size; ++i) {
                const std::string key = peer_value(item);
                const std::string value = peer_value(item);
                out += key + ":" + value + ",";
            }
            return out + "}";
        }
        case MMDB_DATA_TYPE_ARRAY: {
            std::string out = "[";
            for (std::uint32_t i = 0; i < data.data_size; ++i) out += peer_value(item) + ",";
            return out + "]";
        }
        case MMDB_DATA_TYPE_UTF8_STRING: return "s\"" + std::string(data.utf8_string, data.data_size) + "\"";
        case MMDB_DATA_TYPE_BYTES: return "b" + hex(data.bytes, data.data_size);
        case MMDB_DATA_TYPE_DOUBLE: return number_text("d%.17g", data.double_value);
        case MMDB_DATA_TYPE_FLOAT: return number_text("f%.9g", static_cast<double>(data.float_value));
        case MMDB_DATA_TYPE_UINT16: return "u16:" + std::to_string(data.uint16);
        case MMDB_DATA_TYPE_UINT32: return "u32:" + std::to_string(data.uint32);
        case MMDB_DATA_TYPE_INT32: return "i32:" + std::to_string(data.int32);
        case MMDB_DATA_TYPE_UINT64: return "u64:" + std::to_string(data.uint64);
        case MMDB_DATA_TYPE_UINT128: {
#if MMDB_UINT128_IS_BYTE_ARRAY
            return "u128:" + hex(data.uint128, 16);
#else
            const auto value = data.uint128;
            return uint128_text(static_cast<std::uint64_t>(value >> 64), static_cast<std::uint64_t>(value));
#endif
        }
        case MMDB_DATA_TYPE_BOOLEAN: return data.boolean ? "true" : "false";
        default: return "?";
    }
}

std::string our_value(const MmdbReader& reader, const MmdbField& field) {
    switch (field.type) {
        case MmdbType::map: {
            std::string out = "{";
            const auto members = reader.map_members(field).value();
            for (const auto& [key, value] : members)
                out += "s\"" + std::string(key) + "\":" + our_value(reader, value) + ",";
            return out + "}";
        }
        case MmdbType::array: {
            std::string out = "[";
            const auto elements = reader.array_elements(field).value();
            for (const auto& element : elements) out += our_value(reader, element) + ",";
            return out + "]";
        }
        case MmdbType::utf8_string: return "s\"" + std::string(reader.text(field).value()) + "\"";
        case MmdbType::bytes: {
            const auto bytes = reader.bytes_value(field).value();
            return "b" + hex(bytes.data(), bytes.size());
        }
        case MmdbType::double_value: return number_text("d%.17g", reader.double_value(field).value());
        case MmdbType::float_value: return number_text("f%.9g", static_cast<double>(reader.float_value(field).value()));
        case MmdbType::uint16: return "u16:" + std::to_string(reader.unsigned_value(field).value());
        case MmdbType::uint32: return "u32:" + std::to_string(reader.unsigned_value(field).value());
        case MmdbType::int32: return "i32:" + std::to_string(reader.int32_value(field).value());
        case MmdbType::uint64: return "u64:" + std::to_string(reader.unsigned_value(field).value());
        case MmdbType::uint128: {
            const auto value = reader.uint128_value(field).value();
            return uint128_text(value.high, value.low);
        }
        case MmdbType::boolean: return reader.unsigned_value(field).value() ? "true" : "false";
        default: return "?";
    }
}

}  // namespace

MaxmindPeer::MaxmindPeer(const std::filesystem::path& file) {
    opened_ = MMDB_open(file.c_str(), MMDB_MODE_MMAP, &database_) == MMDB_SUCCESS;
}

MaxmindPeer::~MaxmindPeer() {
    if (opened_) MMDB_close(&database_);
}

namespace {

MMDB_lookup_result_s peer_lookup(MMDB_s& database, const IpAddress& address, int& error) {
    if (!address.is_ipv6()) {
        sockaddr_in socket_address{};
        socket_address.sin_family = AF_INET;
        std::memcpy(&socket_address.sin_addr, address.bytes.data(), 4);
        return MMDB_lookup_sockaddr(&database, reinterpret_cast<sockaddr*>(&socket_address), &error);
    }
    sockaddr_in6 socket_address{};
    socket_address.sin6_family = AF_INET6;
    std::memcpy(&socket_address.sin6_addr, address.bytes.data(), 16);
    return MMDB_lookup_sockaddr(&database, reinterpret_cast<sockaddr*>(&socket_address), &error);
}

}  // namespace

bool MaxmindPeer::look_up(const IpAddress& address, PeerMatch& match) {
    int error = 0;
    const auto result = peer_lookup(database_, address, error);
    if (error != MMDB_SUCCESS) return false;
    match = PeerMatch{};
    match.found = result.found_entry;
    match.netmask = result.netmask;
    if (!result.found_entry) return true;
    MMDB_entry_s entry = result.entry;
    MMDB_entry_data_list_s* list = nullptr;
    if (MMDB_get_entry_data_list(&entry, &list) != MMDB_SUCCESS) {
        MMDB_free_entry_data_list(list);
        return false;
    }
    MMDB_entry_data_list_s* item = list;
    match.record = peer_value(item);
    MMDB_free_entry_data_list(list);
    return true;
}

std::optional<std::string> MaxmindPeer::text(const IpAddress& address, const std::vector<std::string>& path) {
    int error = 0;
    auto result = peer_lookup(database_, address, error);
    if (error != MMDB_SUCCESS || !result.found_entry) return std::nullopt;
    std::vector<const char*> steps;
    for (const auto& step : path) steps.push_back(step.c_str());
    steps.push_back(nullptr);
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(&result.entry, &data, steps.data()) != MMDB_SUCCESS) return std::nullopt;
    if (!data.has_data || data.type != MMDB_DATA_TYPE_UTF8_STRING) return std::nullopt;
    return std::string(data.utf8_string, data.data_size);
}

std::string canonical_record(const MmdbReader& reader, std::size_t entry) {
    return our_value(reader, reader.field_at(entry).value());
}

}  // namespace lark::testing
