#pragma once
// Small MaxMind DB files written at test time with the project's writer, and the records the
// look-ups read.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "mmdb_writer.h"

namespace lark::testing {

struct TestPrefix {
    std::string address;  // IPv4 or IPv6 text
    unsigned length = 0;
    mmdb_writer::Value record;
};

struct TestDatabaseShape {
    unsigned ip_version = 6;
    unsigned record_size = 24;
    bool pointers = true;
    std::string database_type = "Test";
};

std::string make_database(const std::vector<TestPrefix>& prefixes, const TestDatabaseShape& shape = {});

// {country: {iso_code, names: {en, de}}}; no "en" when `english` is empty.
mmdb_writer::Value country_record(const std::string& code, const std::string& english);
// {autonomous_system_number, autonomous_system_organization}
mmdb_writer::Value operator_record(const std::string& organisation, std::uint32_t number = 64500);
// {city: {names: {en}}, subdivisions: [{names: {en}}]}; an empty text leaves that part out.
mmdb_writer::Value city_record(const std::string& city, const std::string& region);

std::span<const std::uint8_t> bytes_of(const std::string& database);
void write_binary_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_binary_file(const std::filesystem::path& path);

}  // namespace lark::testing
