#include "capture/mmdb_reader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "capture/database_texts.h"
#include "capture/packed_databases.h"
#include "mmdb_writer.h"
#include "support/maxminddb_peer.h"
#include "support/test_app.h"
#include "support/test_databases.h"

namespace lark {
namespace {

namespace w = mmdb_writer;
using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;
using testing::MaxmindPeer;
using testing::PeerMatch;

// The paths the look-ups read, as the peer names them and as our reader follows them.
struct ReadPath {
    std::vector<std::string> peer;
    std::vector<MmdbPathStep> ours;
};
const std::vector<ReadPath>& read_paths() {
    static const std::vector<ReadPath> paths = {
        {{"country", "iso_code"}, {std::string_view("country"), std::string_view("iso_code")}},
        {{"country", "names", "en"}, {std::string_view("country"), std::string_view("names"), std::string_view("en")}},
        {{"autonomous_system_organization"}, {std::string_view("autonomous_system_organization")}},
        {{"city", "names", "en"}, {std::string_view("city"), std::string_view("names"), std::string_view("en")}},
        {{"subdivisions", "0", "names", "en"},
         {std::string_view("subdivisions"), std::size_t{0}, std::string_view("names"), std::string_view("en")}},
    };
    return paths;
}

std::optional<std::string> our_text(const MmdbReader& reader, std::size_t entry, const ReadPath& path) {
    const auto field = reader.find(entry, std::span<const MmdbPathStep>(path.ours));
    if (!field || !*field || (*field)->type != MmdbType::utf8_string) return std::nullopt;
    return std::string(reader.text(**field).value());
}

Result<MmdbMatch> our_lookup(const MmdbReader& reader, const IpAddress& address) { return look_up(reader, address); }

std::string address_text(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(address.is_ipv6() ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

// Our reader and libmaxminddb agree on one address: found or not, prefix, whole record, and
// every text the look-ups read.
void expect_agreement(const MmdbReader& reader, MaxmindPeer& peer, const IpAddress& address) {
    SCOPED_TRACE(address_text(address));
    PeerMatch theirs;
    const bool peer_ok = peer.look_up(address, theirs);
    const auto ours = our_lookup(reader, address);
    ASSERT_EQ(ours.has_value(), peer_ok) << (ours ? "" : ours.error());
    if (!peer_ok) return;
    ASSERT_EQ(ours->entry.has_value(), theirs.found);
    const bool ipv4_in_ipv6 = !address.is_ipv6() && reader.metadata().ip_version == 6;
    if (!ipv4_in_ipv6) {
        EXPECT_EQ(ours->prefix_length, theirs.netmask);
    } else if (reader.ipv4_start_depth() == 96) {
        EXPECT_EQ(ours->prefix_length + 96, theirs.netmask);
    }
    if (!theirs.found) return;
    EXPECT_EQ(testing::canonical_record(reader, *ours->entry), theirs.record);
    for (const ReadPath& path : read_paths())
        EXPECT_EQ(our_text(reader, *ours->entry, path), peer.text(address, path.peer));
}

// A random value of any type, nested a little, with keys from a small pool so that pointers
// to repeated keys and values occur.
w::Value random_value(std::mt19937& random, int depth) {
    static const std::vector<std::string> keys = {"a", "names", "en", "value", "a-key-longer-than-twenty-nine-bytes"};
    const int kind = static_cast<int>(random() % (depth > 2 ? 10 : 12));
    switch (kind) {
        case 0: return w::text(std::string(random() % 40, static_cast<char>('a' + random() % 26)));
        case 1: return w::real(static_cast<double>(random()) / 7.0);
        case 2: return w::bytes(std::string(random() % 5, '\x7f'));
        case 3: return w::uint16(static_cast<std::uint16_t>(random()));
        case 4: return w::uint32(static_cast<std::uint32_t>(random() >> (random() % 32)));
        case 5: return w::int32(static_cast<std::int32_t>(random() >> 1) - (1 << 30));
        case 6: return w::uint64((std::uint64_t{random()} << 32 | random()) >> (random() % 64));
        case 7:
            return w::uint128(random() % 3 == 0 ? 0 : std::uint64_t{random()} << 20,
                              std::uint64_t{random()} << 32 | random());
        case 8: return w::boolean(random() % 2);
        case 9: return w::single(static_cast<float>(random() % 1000) / 8.0f);
        case 10: {
            std::vector<w::Value> elements;
            for (unsigned i = random() % 4; i > 0; --i) elements.push_back(random_value(random, depth + 1));
            return w::array(std::move(elements));
        }
        default: {
            std::vector<w::Member> members;
            for (unsigned i = random() % 4; i > 0; --i)
                members.emplace_back(keys[random() % keys.size()], random_value(random, depth + 1));
            return w::map(std::move(members));
        }
    }
}

w::Value random_record(std::mt19937& random, int index) {
    std::vector<w::Member> members;
    if (random() % 4)
        members.emplace_back("country", testing::country_record("C" + std::string(1, 'A' + index % 26),
                                                                index % 3 ? "Country " + std::to_string(index) : "")
                                            .members[0]
                                            .second);
    if (random() % 3)
        members.emplace_back("autonomous_system_organization", w::text("Operator " + std::to_string(index % 7)));
    if (random() % 3) {
        auto city = testing::city_record(index % 5 ? "City " + std::to_string(index) : "",
                                         "Region " + std::to_string(index % 4));
        for (auto& member : city.members) members.push_back(std::move(member));
    }
    members.emplace_back("extra", random_value(random, 0));
    if (index % 17 == 0) members.emplace_back("long", w::text(std::string(300, 'x')));
    if (index % 41 == 0) members.emplace_back("longer", w::text(std::string(70000, 'y')));
    return w::map(std::move(members));
}

std::vector<std::uint8_t> random_bytes(std::mt19937& random, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

IpAddress random_address(std::mt19937& random, bool ipv6, const std::vector<std::vector<std::uint8_t>>& near) {
    std::vector<std::uint8_t> bytes = random_bytes(random, ipv6 ? 16 : 4);
    if (!near.empty() && random() % 2) {
        const auto& base = near[random() % near.size()];
        if (base.size() == bytes.size()) {
            // Keep a random number of leading bytes of a stored prefix, so most addresses are found.
            const std::size_t keep = random() % bytes.size();
            std::copy(base.begin(), base.begin() + static_cast<long>(keep), bytes.begin());
        }
    }
    if (ipv6 && random() % 5 == 0) std::fill(bytes.begin(), bytes.begin() + 12, 0);  // ::a.b.c.d
    if (!ipv6) return IpAddress::ipv4(Ipv4Bytes{bytes[0], bytes[1], bytes[2], bytes[3]});
    Ipv6Bytes v6{};
    std::copy(bytes.begin(), bytes.end(), v6.begin());
    return IpAddress::ipv6(v6);
}

struct Shape {
    unsigned ip_version;
    unsigned record_size;
    bool pointers;
};

TEST(LookupMmdbReader, AgreesWithLibmaxminddbOnWrittenDatabasesOfEveryShape) {
    const Shape shapes[] = {{6, 24, true}, {6, 28, true},  {6, 32, true}, {6, 24, false},
                            {4, 24, true}, {4, 28, false}, {4, 32, true}};
    testing::TemporaryFolder folder;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE("IPv" + std::to_string(shape.ip_version) + " tree, " + std::to_string(shape.record_size) +
                     "-bit records" + (shape.pointers ? ", pointers" : ""));
        std::mt19937 random(shape.ip_version * 100 + shape.record_size + shape.pointers);
        std::vector<w::Value> records;
        for (int i = 0; i < 60; ++i) records.push_back(random_record(random, i));
        std::vector<testing::TestPrefix> prefixes;
        std::vector<std::vector<std::uint8_t>> stored;
        auto add = [&](bool ipv6) {
            const auto bytes = random_bytes(random, ipv6 ? 16 : 4);
            char text[INET6_ADDRSTRLEN] = {};
            ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
            const unsigned length = 1 + static_cast<unsigned>(random() % (ipv6 ? 64 : 32));
            prefixes.push_back({text, length, records[random() % records.size()]});
            stored.push_back(bytes);
        };
        if (shape.ip_version == 6)
            for (int i = 0; i < 150; ++i) add(true);
        for (int i = 0; i < 250; ++i) add(false);
        const std::string database =
            testing::make_database(prefixes, {shape.ip_version, shape.record_size, shape.pointers, "Test"});
        const auto file = folder.path() / "test.mmdb";
        testing::write_binary_file(file, database);

        MaxmindPeer peer(file);
        ASSERT_TRUE(peer.opened());
        const auto reader = MmdbReader::open(testing::bytes_of(database));
        ASSERT_TRUE(reader) << reader.error();
        EXPECT_EQ(reader->metadata().record_size, shape.record_size);
        EXPECT_EQ(reader->metadata().ip_version, shape.ip_version);
        EXPECT_EQ(reader->metadata().database_type, "Test");
        for (int i = 0; i < 2000; ++i) {
            expect_agreement(*reader, peer, random_address(random, false, stored));
            if (shape.ip_version == 6) expect_agreement(*reader, peer, random_address(random, true, stored));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The walks taken in turns find for each address what a look-up of that address alone finds.
void expect_entries_as_one_by_one(const MmdbReader& reader, const std::vector<IpAddress>& addresses) {
    constexpr std::size_t unwritten = SIZE_MAX;
    std::vector<std::optional<std::size_t>> together(addresses.size(), unwritten);
    reader.find_entries(addresses, together);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto alone = look_up(reader, addresses[i]);
        const std::optional<std::size_t> expected = alone ? alone->entry : std::nullopt;
        ASSERT_EQ(together[i], expected) << address_text(addresses[i]) << (alone ? "" : ": " + alone.error());
    }
}

IpAddress address_of(const char* text) { return parse_ip_address(text).value(); }

TEST(LookupMmdbReader, FindsTheEntriesOfManyAddressesAsOneLookUpEachFindsThem) {
    testing::TemporaryFolder folder;
    for (const unsigned ip_version : {6U, 4U}) {
        for (const unsigned record_size : {24U, 28U, 32U}) {
            // Few prefixes make a tree too small for the table of where the first 16 bits lead; many
            // long ones a tree that has one.
            for (const bool large : {false, true}) {
                SCOPED_TRACE("IPv" + std::to_string(ip_version) + " tree, " + std::to_string(record_size) +
                             "-bit records" + (large ? ", large" : ""));
                std::mt19937 random(ip_version * 1000 + record_size + large);
                std::vector<w::Value> records;
                for (int i = 0; i < 30; ++i) records.push_back(random_record(random, i));
                std::vector<testing::TestPrefix> prefixes;
                std::vector<std::vector<std::uint8_t>> stored;
                // Walks that end within the first 16 bits, in both parts of the tree.
                prefixes.push_back({"11.0.0.0", 8, records[0]});
                prefixes.push_back({"96.0.0.0", 3, records[1]});
                if (ip_version == 6) prefixes.push_back({"2c00::", 12, records[2]});
                const int count = large ? 4000 : 300;
                for (int i = 0; i < count; ++i) {
                    const bool ipv6 = ip_version == 6 && i % 2 == 0;
                    const auto bytes = random_bytes(random, ipv6 ? 16 : 4);
                    char text[INET6_ADDRSTRLEN] = {};
                    ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
                    const unsigned length = large ? (ipv6 ? 48 + static_cast<unsigned>(random() % 17) : 32)
                                                  : 1 + static_cast<unsigned>(random() % (ipv6 ? 64 : 32));
                    prefixes.push_back({text, length, records[random() % records.size()]});
                    stored.push_back(bytes);
                }
                const std::string database = testing::make_database(prefixes, {ip_version, record_size, true, "Test"});
                const auto reader = MmdbReader::open(testing::bytes_of(database));
                ASSERT_TRUE(reader) << reader.error();
                if (large) EXPECT_GT(reader->metadata().node_count, 1U << 16);
                else EXPECT_LT(reader->metadata().node_count, 1U << 16);

                std::vector<IpAddress> addresses;
                for (const char* text :
                     {"0.0.0.0", "255.255.255.255", "11.0.0.0", "11.255.255.255", "12.0.0.0", "96.1.2.3",
                      "127.255.255.255", "::", "::1", "::ffff:11.1.2.3", "::11.1.2.3",
                      "2c00::", "2c0f:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"})
                    addresses.push_back(address_of(text));
                for (int i = 0; i < 3000; ++i) {
                    IpAddress address = random_address(random, ip_version == 6 && i % 2 == 1, stored);
                    // The same address IPv4-mapped, searched from the root of the tree.
                    if (i % 7 == 0 && !address.is_ipv6()) {
                        Ipv6Bytes mapped{};
                        mapped[10] = 0xff, mapped[11] = 0xff;
                        std::copy(address.bytes.begin(), address.bytes.begin() + 4, mapped.begin() + 12);
                        addresses.push_back(IpAddress::ipv6(mapped));
                    }
                    addresses.push_back(address);
                }
                expect_entries_as_one_by_one(*reader, addresses);
                // Fewer addresses than walks take turns, and none.
                expect_entries_as_one_by_one(*reader, {addresses.begin(), addresses.begin() + 3});
                expect_entries_as_one_by_one(*reader, {});
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(LookupMmdbReader, FindsOneEntryForEveryIpv4AddressWhenTheIpv4PartEndsEarly) {
    // ::/64 holds a record, so the walk to ::/96 ends in it: every IPv4 address shares it.
    const std::string database = testing::make_database(
        {{"::", 64, testing::operator_record("Low")}, {"2001:db8::", 32, testing::operator_record("Doc")}});
    const auto reader = MmdbReader::open(testing::bytes_of(database));
    ASSERT_TRUE(reader);
    ASSERT_LT(reader->ipv4_start_depth(), 96U);
    const std::vector<IpAddress> addresses = {address_of("1.2.3.4"), address_of("2001:db8::1"), address_of("255.0.0.1"),
                                              address_of("::1.2.3.4"), address_of("3000::")};
    expect_entries_as_one_by_one(*reader, addresses);
    std::vector<std::optional<std::size_t>> entries(addresses.size());
    reader->find_entries(addresses, entries);
    EXPECT_TRUE(entries[0] && entries[0] == entries[2] && entries[0] == entries[3]);
    EXPECT_FALSE(entries[4]);
}

TEST(LookupMmdbReader, AnIpv4TreeHoldsNoIpv6Address) {
    const std::string database = testing::make_database({{"1.2.3.0", 24, testing::operator_record("Four")}}, {4, 24});
    const auto reader = MmdbReader::open(testing::bytes_of(database));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->lookup_v6(Ipv6Bytes{}));
    const auto match = reader->lookup_v4({1, 2, 3, 4});
    ASSERT_TRUE(match && match->entry);
    EXPECT_EQ(match->prefix_length, 24u);
    std::vector<std::optional<std::size_t>> entries(2);
    reader->find_entries(std::vector{address_of("1.2.3.4"), address_of("::1.2.3.4")}, entries);
    EXPECT_EQ(entries[0], match->entry);
    EXPECT_FALSE(entries[1]);
}

std::vector<IpAddress> random_public_addresses(std::mt19937& random, std::size_t count) {
    std::vector<IpAddress> addresses;
    while (addresses.size() < count) {
        const auto bytes = random_bytes(random, 4);
        addresses.push_back(IpAddress::ipv4(Ipv4Bytes{bytes[0], bytes[1], bytes[2], bytes[3]}));
        auto v6 = random_bytes(random, 16);
        v6[0] = static_cast<std::uint8_t>(0x20 | (v6[0] & 0x0f));  // 2000::/4, where most data is
        Ipv6Bytes six{};
        std::copy(v6.begin(), v6.end(), six.begin());
        addresses.push_back(IpAddress::ipv6(six));
    }
    return addresses;
}

TEST(LookupMmdbReader, AgreesWithLibmaxminddbOnThePackedDatabases) {
    struct Case {
        const char* name;
        std::span<const std::uint8_t> packed;
        const char* file;
        const char* type;
    };
    const Case cases[] = {
        {"country", packed_country_database(), LARKSPAN_COUNTRY_MMDB, "DBIP-Country-Lite"},
        {"operator", packed_operator_database(), LARKSPAN_ASN_MMDB, "DBIP-ASN-Lite (compat=GeoLite2-ASN)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The packed bytes are the converted file, byte for byte.
        const std::string file_bytes = testing::read_binary_file(c.file);
        ASSERT_EQ(c.packed.size(), file_bytes.size());
        EXPECT_TRUE(std::equal(c.packed.begin(), c.packed.end(), file_bytes.begin(),
                               [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
        const auto reader = MmdbReader::open(c.packed);
        ASSERT_TRUE(reader) << reader.error();
        EXPECT_EQ(reader->metadata().database_type, c.type);
        EXPECT_EQ(reader->metadata().record_size, 24);
        EXPECT_EQ(reader->metadata().ip_version, 6);
        MaxmindPeer peer(c.file);
        ASSERT_TRUE(peer.opened());
        std::mt19937 random(7);
        std::size_t found = 0;
        const std::vector<IpAddress> addresses = random_public_addresses(random, 5000);
        for (const IpAddress& address : addresses) {
            expect_agreement(*reader, peer, address);
            const auto match = look_up(*reader, address);
            if (match && match->entry) ++found;
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(found, 1000u);  // the comparison covered real records, not only misses
        expect_entries_as_one_by_one(*reader, addresses);
    }
}

TEST(LookupMmdbReader, ReadsThePackedDatabaseInPlace) {
    const auto packed = packed_country_database();
    const auto reader = MmdbReader::open(packed);
    ASSERT_TRUE(reader);
    const auto match = reader->lookup_v4({8, 8, 8, 8});
    ASSERT_TRUE(match && match->entry);
    const auto code = reader->find(*match->entry, {std::string_view("country"), std::string_view("iso_code")});
    ASSERT_TRUE(code && *code);
    const auto text = reader->text(**code);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "US");
    const auto* at = reinterpret_cast<const std::uint8_t*>(text->data());
    EXPECT_TRUE(at >= packed.data() && at < packed.data() + packed.size()) << "the text was copied";
}

// A file built from a tree, a hand-made data section and a hand-made metadata map.
std::string hand_made(const std::vector<w::Node>& nodes, const std::string& data, const w::Value& metadata,
                      unsigned record_size = 24) {
    w::Metadata plain;
    plain.record_size = record_size;
    std::string file = w::write_database(nodes, data, plain);
    file.resize(file.rfind(std::string("\xAB\xCD\xEFMaxMind.com", 14)) + 14);
    return file + w::encode_value(metadata);
}

w::Value metadata_map(std::uint64_t node_count, std::uint64_t record_size = 24, std::uint64_t ip_version = 6,
                      std::uint64_t major = 2) {
    return w::map({{"node_count", w::uint32(static_cast<std::uint32_t>(node_count))},
                   {"record_size", w::uint16(static_cast<std::uint16_t>(record_size))},
                   {"ip_version", w::uint16(static_cast<std::uint16_t>(ip_version))},
                   {"binary_format_major_version", w::uint16(static_cast<std::uint16_t>(major))},
                   {"database_type", w::text("Broken")}});
}

// One node whose both records lead to the entry at data offset 0.
std::vector<w::Node> one_entry_tree() {
    const w::Record data{w::Record::Kind::data, 0};
    return {{data, data}};
}

TEST(LookupMmdbReader, RefusesFilesThatCannotBeOpened) {
    const std::string good = testing::make_database({{"8.8.8.0", 24, testing::operator_record("Good")}});
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"no metadata", std::string(4096, '\0')},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"metadata not a map", hand_made(one_entry_tree(), "\x41x", w::text("map?"))},
        {"record size 23", hand_made(one_entry_tree(), "\x41x", metadata_map(1, 23))},
        {"IP version 5", hand_made(one_entry_tree(), "\x41x", metadata_map(1, 24, 5))},
        {"format version 3", hand_made(one_entry_tree(), "\x41x", metadata_map(1, 24, 6, 3))},
        {"tree larger than the file", hand_made(one_entry_tree(), "\x41x", metadata_map(5'000'000))},
        {"no nodes", hand_made(one_entry_tree(), "\x41x", metadata_map(0))},
        {"no node count", hand_made(one_entry_tree(), "\x41x",
                                    w::map({{"record_size", w::uint16(24)},
                                            {"ip_version", w::uint16(6)},
                                            {"binary_format_major_version", w::uint16(2)}}))},
        {"metadata cut short", good.substr(0, good.size() - 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(MmdbReader::open(testing::bytes_of(c.bytes)));
    }
}

TEST(LookupMmdbReader, RefusesDamagedRecordsWithoutReadingOutsideTheFile) {
    struct Case {
        const char* name;
        std::string data;  // the data section; the tree points every address at offset 0
        std::vector<MmdbPathStep> path;
    };
    std::string deep;
    for (int i = 0; i < 600; ++i) deep += std::string("\x01\x04", 2);  // arrays of one element, 600 deep
    deep += "\x41x";
    const std::vector<Case> cases = {
        {"pointer to a pointer", std::string("\x20\x02\x20\x04\x41x", 6), {}},
        {"pointer past the end", std::string("\x27\xff", 2), {}},
        {"text longer than the section",
         std::string("\x45"
                     "a",
                     2),
         {}},
        {"size bytes cut short", std::string("\x5e\x01", 2), {}},
        {"map with more members than bytes",
         std::string("\xe5\x41"
                     "a\x41"
                     "b",
                     5),
         {std::string_view("z")}},
        {"key that is not a text", std::string("\xe1\xa1\x01\x41x", 5), {std::string_view("x")}},
        {"nesting too deep",
         std::string("\xe2\x41"
                     "a",
                     3) +
             deep +
             "\x41"
             "b\x41y",
         {std::string_view("b")}},
        {"unknown extended type", std::string("\x00\x09", 2), {}},
        {"extended type zero", std::string("\x00\x00", 2), {}},
        {"uint32 of five bytes", std::string("\xc5\x01\x02\x03\x04\x05", 6), {}},
        {"double of seven bytes", std::string("\x67\x01\x02\x03\x04\x05\x06\x07", 8), {}},
        {"boolean of two", std::string("\x02\x07", 2), {}},
        {"data cache container", std::string("\x00\x05", 2), {}},
        {"end marker", std::string("\x00\x06", 2), {}},
        {"array index past its bytes", std::string("\x03\x04\x41x", 4), {std::size_t{2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = hand_made(one_entry_tree(), c.data, metadata_map(1));
        const auto reader = MmdbReader::open(testing::bytes_of(file));
        ASSERT_TRUE(reader) << reader.error();
        const auto match = reader->lookup_v6(Ipv6Bytes{0x20});
        ASSERT_TRUE(match && match->entry);
        const auto found = reader->find(*match->entry, std::span<const MmdbPathStep>(c.path));
        const bool refused = !found || (*found && ![&] {
            const MmdbField& field = **found;
            switch (field.type) {
                case MmdbType::utf8_string: return reader->text(field).has_value();
                case MmdbType::map: return reader->map_members(field).has_value();
                case MmdbType::array: return reader->array_elements(field).has_value();
                default: return reader->unsigned_value(field).has_value();
            }
        }());
        EXPECT_TRUE(refused);
    }
}

TEST(LookupMmdbReader, RefusesTreeRecordsThatLeadNowhere) {
    struct Case {
        const char* name;
        std::vector<w::Node> nodes;
        std::string data;
    };
    const w::Record node0{w::Record::Kind::node, 0};
    const std::vector<Case> cases = {
        {"a loop deeper than any address", {{node0, node0}}, "\x41x"},
        {"data past the section",
         {{w::Record{w::Record::Kind::data, 50}, w::Record{w::Record::Kind::data, 50}}},
         "\x41x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = hand_made(c.nodes, c.data, metadata_map(c.nodes.size()));
        const auto reader = MmdbReader::open(testing::bytes_of(file));
        if (!reader) continue;  // refused at open: as good
        EXPECT_FALSE(reader->lookup_v6(Ipv6Bytes{0x20}));
        EXPECT_FALSE(reader->lookup_v4({1, 2, 3, 4}));
        std::vector<std::optional<std::size_t>> entries(2, std::size_t{0});
        reader->find_entries(std::vector{address_of("2000::"), address_of("1.2.3.4")}, entries);
        EXPECT_FALSE(entries[0] || entries[1]);
    }
    // A record that points into the 16 separator bytes.
    std::string file = hand_made(one_entry_tree(), "\x41x", metadata_map(1));
    file[0] = 0, file[1] = 0, file[2] = 5;  // left record: node count 1 + 4
    const auto reader = MmdbReader::open(testing::bytes_of(file));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->lookup_v6(Ipv6Bytes{}));
}

TEST(LookupMmdbReader, SurvivesRandomDamage) {
    std::string good;
    {
        std::mt19937 random(3);
        std::vector<testing::TestPrefix> prefixes;
        for (int i = 0; i < 40; ++i)
            prefixes.push_back({std::to_string(1 + i) + ".0.0.0", 8, random_record(random, i)});
        good = testing::make_database(prefixes, {6, 28, true, "Test"});
    }
    std::mt19937 random(11);
    int opened = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = good;
        for (int flips = 1 + static_cast<int>(random() % 8); flips > 0; --flips)
            damaged[random() % damaged.size()] = static_cast<char>(random());
        if (round % 10 == 0) damaged.resize(random() % damaged.size());
        const auto reader = MmdbReader::open(testing::bytes_of(damaged));
        if (!reader) continue;
        ++opened;
        for (int i = 0; i < 20; ++i) {
            const auto match = reader->lookup_v4({static_cast<std::uint8_t>(random()), 1, 2, 3});
            if (!match || !match->entry) continue;
            for (const ReadPath& path : read_paths()) (void)our_text(*reader, *match->entry, path);
        }
    }
    EXPECT_GT(opened, 100);
}

}  // namespace
}  // namespace lark
