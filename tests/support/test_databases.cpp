#include "support/test_databases.h"

#include <arpa/inet.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lark::testing {

namespace w = mmdb_writer;

std::string make_database(const std::vector<TestPrefix>& prefixes, const TestDatabaseShape& shape) {
    w::DataWriter data(shape.pointers);
    w::TreeBuilder tree(shape.ip_version);
    for (const TestPrefix& prefix : prefixes) {
        std::vector<std::uint8_t> address(16);
        if (::inet_pton(AF_INET, prefix.address.c_str(), address.data()) == 1) {
            address.resize(4);
        } else if (::inet_pton(AF_INET6, prefix.address.c_str(), address.data()) != 1) {
            throw std::invalid_argument("not an address: " + prefix.address);
        }
        tree.insert(address, prefix.length, data.add(prefix.record));
    }
    w::Metadata metadata;
    metadata.ip_version = shape.ip_version;
    metadata.record_size = shape.record_size;
    metadata.database_type = shape.database_type;
    metadata.build_epoch = 1'700'000'000;
    return w::write_database(tree.nodes(), data.bytes(), metadata);
}

w::Value country_record(const std::string& code, const std::string& english) {
    std::vector<w::Member> names;
    names.emplace_back("de", w::text("Land " + code));
    if (!english.empty()) names.emplace_back("en", w::text(english));
    return w::map({{"country", w::map({{"iso_code", w::text(code)}, {"names", w::map(std::move(names))}})}});
}

w::Value operator_record(const std::string& organisation, std::uint32_t number) {
    return w::map(
        {{"autonomous_system_number", w::uint32(number)}, {"autonomous_system_organization", w::text(organisation)}});
}

w::Value city_record(const std::string& city, const std::string& region) {
    std::vector<w::Member> members;
    if (!city.empty()) members.emplace_back("city", w::map({{"names", w::map({{"en", w::text(city)}})}}));
    members.emplace_back("location", w::map({{"latitude", w::real(52.5)}, {"longitude", w::real(13.4)}}));
    if (!region.empty())
        members.emplace_back("subdivisions", w::array({w::map({{"names", w::map({{"en", w::text(region)}})}})}));
    return w::map(std::move(members));
}

std::span<const std::uint8_t> bytes_of(const std::string& database) {
    return {reinterpret_cast<const std::uint8_t*>(database.data()), database.size()};
}

void write_binary_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_binary_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace lark::testing
