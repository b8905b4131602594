// Look-ups of our MaxMind DB reader against libmaxminddb, on the same packed databases and the
// same 1,000,000 distinct public addresses (three in four IPv4, the rest IPv6 in 2000::/3, in
// random order, so that almost every look-up walks a cold path of the tree), with the members
// geo_lookup and ip_details read; then the page's geo_lookup command as the page calls it, through
// the dispatcher (the argument text {"ips":[…]} in, the reply text out, 500 addresses per call)
// against libmaxminddb reading the same argument text with the same JSON reader and writing the
// same reply text, on those addresses and on IPv6 addresses from allocated blocks. libmaxminddb is
// used at its best: addresses in binary form (inet_pton for texts), one look-up each, the country
// map found once for both of its texts, the reply written as text with no value built first. Each side makes
// one pass over every address per run; the times are the medians of the runs, taken in turn. Each
// call's reply is kept in a place of its own, which the next run's reply of that call takes over:
// appended into one text of all the replies, the copies of that growing text (and the fresh pages it
// took) cost both sides alike, as much as a third of either side's time, and hid the difference
// between them; nor does the page keep every reply.
#include <arpa/inet.h>
#include <maxminddb.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "capture/geo_lookup.h"
#include "capture/lookup_commands.h"
#include "capture/mmdb_reader.h"
#include "capture/packed_databases.h"
#include "common/json.h"
#include "comparison.h"
#include "runtime/dispatcher.h"
#include "runtime/worker_pool.h"
#include "services/ipdb_folder.h"
#include "shell/command_answer.h"

namespace {

constexpr std::size_t address_count = 1'000'000;

struct Address {
    bool v6 = false;
    std::array<std::uint8_t, 4> v4{};
    std::array<std::uint8_t, 16> bytes{};
    sockaddr_storage socket{};
};

// Whether an IPv4 address is routed on the public internet (not private, shared, loopback,
// link-local, documentation, multicast or reserved).
bool public_ipv4(std::uint32_t a) {
    const auto in = [a](std::uint32_t network, unsigned length) {
        return (a >> (32 - length)) == (network >> (32 - length));
    };
    return !(in(0x00000000, 8) || in(0x0a000000, 8) || in(0x64400000, 10) || in(0x7f000000, 8) || in(0xa9fe0000, 16) ||
             in(0xac100000, 12) || in(0xc0000000, 24) || in(0xc0000200, 24) || in(0xc0a80000, 16) ||
             in(0xc6120000, 15) || in(0xc6336400, 24) || in(0xcb007100, 24) || in(0xe0000000, 3));
}

std::vector<Address> distinct_addresses() {
    std::mt19937_64 random(42);
    std::vector<Address> out;
    out.reserve(address_count);
    std::unordered_set<std::uint32_t> seen_v4;
    std::unordered_set<std::string> seen_v6;
    while (out.size() < address_count) {
        Address a;
        a.v6 = out.size() % 4 == 3;
        if (a.v6) {
            for (auto& b : a.bytes) b = static_cast<std::uint8_t>(random());
            a.bytes[0] = static_cast<std::uint8_t>(0x20 | (a.bytes[0] & 0x1f));  // 2000::/3
            if (!seen_v6.emplace(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size()).second) continue;
            auto* s = reinterpret_cast<sockaddr_in6*>(&a.socket);
            s->sin6_family = AF_INET6;
            std::memcpy(&s->sin6_addr, a.bytes.data(), 16);
        } else {
            const auto value = static_cast<std::uint32_t>(random());
            if (!public_ipv4(value) || !seen_v4.insert(value).second) continue;
            for (std::size_t i = 0; i < 4; ++i) a.v4[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
            auto* s = reinterpret_cast<sockaddr_in*>(&a.socket);
            s->sin_family = AF_INET;
            std::memcpy(&s->sin_addr, a.v4.data(), 4);
        }
        out.push_back(a);
    }
    return out;
}

struct Database {
    const char* name;
    std::span<const std::uint8_t> bytes;
    const char* file;
};

// As geo_lookup and ip_details read: the country map once, then its two texts; the operator's
// name. Returns a sum of the texts' lengths so that nothing is optimised away.
std::size_t our_pass(const lark::MmdbReader& reader, bool country, const std::vector<Address>& addresses) {
    using Key = std::string_view;
    std::size_t found = 0;
    for (const Address& a : addresses) {
        const auto match = a.v6 ? reader.lookup_v6(a.bytes) : reader.lookup_v4(a.v4);
        if (!match || !match->entry) continue;
        if (country) {
            const auto map = reader.value_at(*match->entry, {Key("country")});
            if (!map) continue;
            found += reader.text_at(*map, {Key("iso_code")}).value_or("").size();
            found += reader.text_at(*map, {Key("names"), Key("en")}).value_or("").size();
        } else {
            found += reader.text_at(*match->entry, {Key("autonomous_system_organization")}).value_or("").size();
        }
    }
    return found;
}

// libmaxminddb at its best: the address already in binary form, one look-up, and for the country
// database the country map found once and both texts read from it.
std::size_t peer_pass(MMDB_s& mmdb, bool country, const std::vector<Address>& addresses) {
    static const char* const country_path[] = {"country", nullptr};
    static const char* const code_path[] = {"iso_code", nullptr};
    static const char* const name_path[] = {"names", "en", nullptr};
    static const char* const operator_path[] = {"autonomous_system_organization", nullptr};
    std::size_t found = 0;
    for (const Address& a : addresses) {
        int error = 0;
        auto result = MMDB_lookup_sockaddr(&mmdb, reinterpret_cast<const sockaddr*>(&a.socket), &error);
        if (error != MMDB_SUCCESS || !result.found_entry) continue;
        MMDB_entry_data_s data{};
        if (!country) {
            if (MMDB_aget_value(&result.entry, &data, operator_path) == MMDB_SUCCESS && data.has_data)
                found += data.data_size;
            continue;
        }
        if (MMDB_aget_value(&result.entry, &data, country_path) != MMDB_SUCCESS || !data.has_data) continue;
        MMDB_entry_s map{result.entry.mmdb, data.offset};
        for (const char* const* path : {code_path, name_path}) {
            MMDB_entry_data_s text{};
            if (MMDB_aget_value(&map, &text, path) == MMDB_SUCCESS && text.has_data) found += text.data_size;
        }
    }
    return found;
}

// The argument texts as the page sends them, {"ips":[…]}, in calls of geo_lookup_address_limit.
std::vector<std::string> argument_texts(const std::vector<Address>& addresses) {
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i % lark::geo_lookup_address_limit == 0) {
            if (!calls.empty()) calls.back() += "]}";
            calls.emplace_back("{\"ips\":[");
        } else {
            calls.back() += ',';
        }
        const Address& a = addresses[i];
        std::array<char, INET6_ADDRSTRLEN> text{};
        if (a.v6) {
            ::inet_ntop(AF_INET6, a.bytes.data(), text.data(), text.size());
        } else {
            ::inet_ntop(AF_INET, a.v4.data(), text.data(), text.size());
        }
        calls.back() += '"';
        calls.back() += text.data();
        calls.back() += '"';
    }
    if (!calls.empty()) calls.back() += "]}";
    return calls;
}

// The page's side of the command: the dispatcher with the look-up commands on a worker pool.
struct LookupCommands {
    lark::LookupState state;
    lark::IpdbFolder ipdb;
    lark::WorkerPool pool{4};
    std::unique_ptr<lark::Dispatcher> dispatcher;

    LookupCommands() {
        auto created = lark::Dispatcher::create(lark::lookup_command_rows(state, ipdb), pool);
        if (created) dispatcher = std::move(*created);
    }
    std::string call(const std::string& arguments) {
        auto answered = std::make_shared<std::promise<lark::CommandOutcome>>();
        auto answer = answered->get_future();
        dispatcher->dispatch("geo_lookup", arguments,
                             [answered](lark::CommandOutcome outcome) { answered->set_value(std::move(outcome)); });
        return lark::command_answer(answer.get(), {}).body;
    }
};

// The reply text of every call, each kept in its own place as received: both sides must write the
// same. The places are kept from run to run, so that a reply takes the memory the reply before it in
// that place gave back, as the page's replies do when they have been read.
void command_pass(LookupCommands& commands, const std::vector<std::string>& calls, std::vector<std::string>& replies) {
    replies.resize(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) replies[i] = commands.call(calls[i]);
}

// A text as the JSON writer writes it (the database's texts are UTF-8).
void append_json_text(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// The same replies with libmaxminddb at its best: the same argument text read by the same JSON
// reader, each address text parsed with inet_pton, one look-up of the binary address, the country
// map found once and both texts read from it, the reply written as text.
void peer_command_pass(MMDB_s& mmdb, const std::vector<std::string>& calls, std::vector<std::string>& replies) {
    static const char* const country_path[] = {"country", nullptr};
    static const char* const code_path[] = {"iso_code", nullptr};
    static const char* const name_path[] = {"names", "en", nullptr};
    replies.resize(calls.size());
    for (std::size_t call = 0; call < calls.size(); ++call) {
        replies[call].clear();
        const auto parsed = lark::parse_json_strict(calls[call]);
        if (!parsed) continue;
        std::string reply = "{";
        for (const auto& ip : parsed->at("ips")) {
            const std::string& text = ip.get_ref<const std::string&>();
            sockaddr_storage socket{};
            auto* v4 = reinterpret_cast<sockaddr_in*>(&socket);
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&socket);
            if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
                v4->sin_family = AF_INET;
            } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
                v6->sin6_family = AF_INET6;
            } else {
                continue;
            }
            int error = 0;
            auto result = MMDB_lookup_sockaddr(&mmdb, reinterpret_cast<const sockaddr*>(&socket), &error);
            if (error != MMDB_SUCCESS || !result.found_entry) continue;
            MMDB_entry_data_s country{};
            if (MMDB_aget_value(&result.entry, &country, country_path) != MMDB_SUCCESS || !country.has_data) continue;
            MMDB_entry_s map{result.entry.mmdb, country.offset};
            MMDB_entry_data_s code{};
            if (MMDB_aget_value(&map, &code, code_path) != MMDB_SUCCESS || !code.has_data) continue;
            MMDB_entry_data_s name{};
            const bool named = MMDB_aget_value(&map, &name, name_path) == MMDB_SUCCESS && name.has_data;
            if (reply.size() > 1) reply += ',';
            append_json_text(reply, text);
            reply += ":{\"code\":";
            const std::string_view code_text(code.utf8_string, code.data_size);
            append_json_text(reply, code_text);
            reply += ",\"name\":";
            append_json_text(reply, named ? std::string_view(name.utf8_string, name.data_size) : code_text);
            reply += '}';
        }
        reply += '}';
        replies[call] = std::move(reply);
    }
}

// IPv6 addresses from allocated blocks: random ones in 2000::/3 that the country database places
// somewhere, so that each look-up walks a full path of the tree rather than ending in an
// unallocated block near the root.
std::vector<Address> allocated_ipv6_addresses(const lark::MmdbReader& reader, std::size_t count) {
    std::mt19937_64 random(7);
    std::vector<Address> out;
    out.reserve(count);
    std::unordered_set<std::string> seen;
    while (out.size() < count) {
        Address a;
        a.v6 = true;
        for (auto& b : a.bytes) b = static_cast<std::uint8_t>(random());
        a.bytes[0] = static_cast<std::uint8_t>(0x20 | (a.bytes[0] & 0x1f));
        const auto match = reader.lookup_v6(a.bytes);
        if (!match || !match->entry) continue;
        if (!seen.emplace(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size()).second) continue;
        auto* s = reinterpret_cast<sockaddr_in6*>(&a.socket);
        s->sin6_family = AF_INET6;
        std::memcpy(&s->sin6_addr, a.bytes.data(), 16);
        out.push_back(a);
    }
    return out;
}

// The page's command against the same replies written with libmaxminddb, over `addresses` in calls
// of 500; false when the two wrote different replies.
bool command_comparison(const std::string& what, const std::vector<Address>& addresses, int runs) {
    const auto calls = argument_texts(addresses);
    LookupCommands commands;
    MMDB_s mmdb{};
    const bool peer_open = MMDB_open(LARKSPAN_COUNTRY_MMDB, MMDB_MODE_MMAP, &mmdb) == MMDB_SUCCESS;
    std::vector<std::optional<double>> ours;
    std::vector<std::optional<double>> peer;
    std::vector<std::string> our_replies;
    std::vector<std::string> peer_replies;
    lark::bench::LoadRange load;
    for (int run = 0; run < runs && peer_open && commands.dispatcher; ++run) {
        load.sample();
        ours.push_back(lark::bench::seconds_of([&] { command_pass(commands, calls, our_replies); }));
        peer.push_back(lark::bench::seconds_of([&] { peer_command_pass(mmdb, calls, peer_replies); }));
    }
    load.sample();
    if (peer_open) MMDB_close(&mmdb);
    lark::bench::print_comparison(what, lark::bench::median(ours), peer_open ? lark::bench::median(peer) : std::nullopt,
                                  0, load);
    if (our_replies == peer_replies) return true;
    std::size_t first = 0;
    while (first < our_replies.size() && first < peer_replies.size() && our_replies[first] == peer_replies[first])
        ++first;
    std::fprintf(stderr, "%s: the replies differ from call %zu on (ours %zu replies, libmaxminddb %zu)\n", what.c_str(),
                 first, our_replies.size(), peer_replies.size());
    return false;
}

}  // namespace

int main() {
    const int runs = lark::bench::runs();
    std::vector<Database> databases = {
        {"country", lark::packed_country_database(), LARKSPAN_COUNTRY_MMDB},
        {"operator", lark::packed_operator_database(), LARKSPAN_ASN_MMDB},
    };
    const std::vector<Address> addresses = distinct_addresses();
    int status = 0;
    for (Database& database : databases) {
        const auto reader = lark::MmdbReader::open(database.bytes);
        MMDB_s mmdb{};
        const bool peer_open = MMDB_open(database.file, MMDB_MODE_MMAP, &mmdb) == MMDB_SUCCESS;
        const bool country = std::string_view(database.name) == "country";
        std::vector<std::optional<double>> ours;
        std::vector<std::optional<double>> peer;
        std::size_t our_found = 0;
        std::size_t peer_found = 0;
        lark::bench::LoadRange load;
        for (int run = 0; run < runs && reader && peer_open; ++run) {
            load.sample();
            ours.push_back(lark::bench::seconds_of([&] { our_found = our_pass(*reader, country, addresses); }));
            peer.push_back(lark::bench::seconds_of([&] { peer_found = peer_pass(mmdb, country, addresses); }));
        }
        load.sample();
        if (peer_open) MMDB_close(&mmdb);
        // Both sides read the same texts: a difference means one of them looked up something else.
        if (our_found != peer_found) {
            std::fprintf(stderr, "%s: ours read %zu bytes of text, libmaxminddb %zu\n", database.name, our_found,
                         peer_found);
            status = 1;
        }
        lark::bench::print_comparison(
            std::string("look-up of 1,000,000 distinct addresses, ") + database.name + " database vs libmaxminddb",
            reader ? lark::bench::median(ours) : std::nullopt, peer_open ? lark::bench::median(peer) : std::nullopt, 0,
            load);
    }
    // The page's command against the same reply built with libmaxminddb: on the addresses above,
    // then on IPv6 addresses from allocated blocks.
    if (!command_comparison("geo_lookup command through the dispatcher, 1,000,000 distinct address texts in calls of "
                            "500, vs libmaxminddb (inet_pton, MMDB_lookup_sockaddr) writing the same reply text "
                            "(target: at least 1.5x)",
                            addresses, runs))
        status = 1;
    if (const auto reader = lark::MmdbReader::open(lark::packed_country_database())) {
        const auto allocated = allocated_ipv6_addresses(*reader, 250'000);
        if (!command_comparison(
                "geo_lookup command through the dispatcher, 250,000 IPv6 texts from allocated blocks in "
                "calls of 500, vs libmaxminddb (inet_pton, MMDB_lookup_sockaddr) writing the same "
                "reply text (target: at least 1.5x)",
                allocated, runs))
            status = 1;
    }
    return status;
}
