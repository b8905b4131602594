// Converts the provider's free address data into the two databases packed into the program:
//   convert_ipdb country <dbip-country.mmdb> <iso_3166-1.json> <out.mmdb>
//   convert_ipdb asn <asn-ipv4-num.csv> <asn-ipv6-num.csv> <build epoch> <out.mmdb>
// The country database keeps the source's search tree node for node and gives each record the
// members the look-ups read: country.iso_code and country.names.en (English names from Debian's
// iso-codes). The operator database is built from the address ranges of the CSV files, each
// record holding autonomous_system_number and autonomous_system_organization.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/mmdb_reader.h"
#include "mmdb_writer.h"

namespace {

namespace w = lark::mmdb_writer;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + temporary);
}

template <class T>
T value_or_throw(lark::Result<T> result) {
    if (!result) throw std::runtime_error(result.error());
    return std::move(*result);
}

std::map<std::string, std::string> english_country_names(const std::string& iso_json) {
    const auto document = nlohmann::json::parse(read_file(iso_json));
    std::map<std::string, std::string> names;
    for (const auto& country : document.at("3166-1")) {
        const auto& name = country.contains("common_name") ? country.at("common_name") : country.at("name");
        names[country.at("alpha_2").get<std::string>()] = name.get<std::string>();
    }
    return names;
}

int convert_country(const std::string& source_path, const std::string& iso_json, const std::string& out_path) {
    const std::string source_bytes = read_file(source_path);
    const auto source = value_or_throw(lark::MmdbReader::open(
        std::span(reinterpret_cast<const std::uint8_t*>(source_bytes.data()), source_bytes.size())));
    const auto names = english_country_names(iso_json);

    w::DataWriter data;
    std::map<std::size_t, std::uint32_t> converted;  // source entry -> new entry
    auto convert_record = [&](std::uint32_t record) -> w::Record {
        const auto entry = value_or_throw(source.record_entry(record));
        if (!entry) return w::Record{};
        if (auto found = converted.find(*entry); found != converted.end())
            return w::Record{w::Record::Kind::data, found->second};
        const auto code_field = value_or_throw(source.find(*entry, {std::string_view("country_code")}));
        if (!code_field) throw std::runtime_error("a source record has no country_code");
        const std::string code(value_or_throw(source.text(*code_field)));
        std::vector<w::Member> country{{"iso_code", w::text(code)}};
        if (auto name = names.find(code); name != names.end())
            country.emplace_back("names", w::map({{"en", w::text(name->second)}}));
        const std::uint32_t offset = data.add(w::map({{"country", w::map(std::move(country))}}));
        converted.emplace(*entry, offset);
        return w::Record{w::Record::Kind::data, offset};
    };

    const std::uint32_t node_count = source.metadata().node_count;
    std::vector<w::Node> nodes;
    nodes.reserve(node_count);
    for (std::uint32_t node = 0; node < node_count; ++node) {
        const auto [left, right] = value_or_throw(source.node_records(node));
        auto keep = [&](std::uint32_t record) {
            return record < node_count ? w::Record{w::Record::Kind::node, record} : convert_record(record);
        };
        nodes.emplace_back(keep(left), keep(right));
    }
    if (source.metadata().ip_version == 6) w::alias_ipv4_mapped(nodes);
    w::Metadata metadata;
    metadata.database_type = "DBIP-Country-Lite";
    metadata.description = "IP to Country Lite by DB-IP (db-ip.com), CC BY 4.0; English names from iso-codes";
    metadata.ip_version = source.metadata().ip_version;
    metadata.record_size = 24;
    metadata.build_epoch = source.metadata().build_epoch;
    write_file(out_path, w::write_database(nodes, data.bytes(), metadata));
    std::cout << "country: " << nodes.size() << " nodes, " << converted.size() << " records\n";
    return 0;
}

// One CSV line split into fields; quoted fields may hold commas and doubled quotes.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back().push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back().push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back().push_back(c);
        }
    }
    return fields;
}

__extension__ typedef unsigned __int128 Address;

Address parse_number(const std::string& text) {
    if (text.empty()) throw std::runtime_error("empty address number");
    Address value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw std::runtime_error("bad address number " + text);
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

std::vector<std::uint8_t> address_bytes(Address value, unsigned bits) {
    std::vector<std::uint8_t> out(bits / 8);
    for (std::size_t i = 0; i < out.size(); ++i) out[out.size() - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

// Splits the inclusive range into the fewest aligned prefixes and inserts each.
void insert_range(w::TreeBuilder& tree, Address start, Address end, unsigned bits, std::uint32_t offset) {
    for (;;) {
        unsigned host_bits = 0;
        while (host_bits + 1 < bits) {
            const Address block = Address{1} << (host_bits + 1);
            if ((start & (block - 1)) != 0 || end - start < block - 1) break;
            ++host_bits;
        }
        tree.insert(address_bytes(start, bits), bits - host_bits, offset);
        const Address last = start + ((Address{1} << host_bits) - 1);
        if (last >= end) return;
        start = last + 1;
    }
}

std::size_t read_asn_csv(const std::string& path, unsigned bits, w::TreeBuilder& tree, w::DataWriter& data) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string line;
    std::size_t rows = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto fields = csv_fields(line);
        if (fields.size() < 4) throw std::runtime_error("short line in " + path + ": " + line);
        const Address start = parse_number(fields[0]);
        const Address end = parse_number(fields[1]);
        if (bits == 128 && (start >> 32) == 0) continue;  // ::/96 is where the IPv4 part lives
        std::vector<w::Member> members;
        if (!fields[2].empty())
            members.emplace_back("autonomous_system_number",
                                 w::uint32(static_cast<std::uint32_t>(parse_number(fields[2]))));
        if (!fields[3].empty()) members.emplace_back("autonomous_system_organization", w::text(fields[3]));
        insert_range(tree, start, end, bits, data.add(w::map(std::move(members))));
        ++rows;
    }
    return rows;
}

int convert_asn(const std::string& ipv4_csv, const std::string& ipv6_csv, const std::string& epoch,
                const std::string& out_path) {
    w::TreeBuilder tree(6);
    w::DataWriter data;
    const std::size_t rows = read_asn_csv(ipv4_csv, 32, tree, data) + read_asn_csv(ipv6_csv, 128, tree, data);
    w::Metadata metadata;
    metadata.database_type = "DBIP-ASN-Lite (compat=GeoLite2-ASN)";
    metadata.description = "IP to ASN Lite by DB-IP (db-ip.com) with RouteViews and NRO data, CC BY 4.0";
    metadata.record_size = 24;
    metadata.build_epoch = std::stoull(epoch);
    auto nodes = tree.nodes();
    w::alias_ipv4_mapped(nodes);
    write_file(out_path, w::write_database(nodes, data.bytes(), metadata));
    std::cout << "asn: " << nodes.size() << " nodes from " << rows << " ranges\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 4 && args[0] == "country") return convert_country(args[1], args[2], args[3]);
        if (args.size() == 5 && args[0] == "asn") return convert_asn(args[1], args[2], args[3], args[4]);
        std::cerr << "usage: convert_ipdb country <source.mmdb> <iso_3166-1.json> <out.mmdb>\n"
                     "       convert_ipdb asn <ipv4-num.csv> <ipv6-num.csv> <build epoch> <out.mmdb>\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "convert_ipdb: " << error.what() << "\n";
        return 1;
    }
}
