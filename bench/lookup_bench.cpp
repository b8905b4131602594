// Look-ups per second of our MaxMind DB reader against libmaxminddb, on the same packed
// database and the same addresses, with the members geo_lookup and ip_details read. Prints both
// rates and their ratio for each database. On a busy machine, run with
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true: the medians are compared.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <maxminddb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "capture/mmdb_reader.h"
#include "capture/packed_databases.h"

namespace {

struct Address {
    bool v6 = false;
    std::array<std::uint8_t, 4> v4{};
    std::array<std::uint8_t, 16> bytes{};
    sockaddr_storage socket{};
};

const std::vector<Address>& addresses() {
    static const std::vector<Address> list = [] {
        std::mt19937 random(42);
        std::vector<Address> out(4096);
        for (std::size_t i = 0; i < out.size(); ++i) {
            Address& a = out[i];
            a.v6 = i % 4 == 3;  // mostly IPv4, as captures see them
            if (a.v6) {
                for (auto& b : a.bytes) b = static_cast<std::uint8_t>(random());
                a.bytes[0] = static_cast<std::uint8_t>(0x20 | (a.bytes[0] & 0x0f));
                auto* s = reinterpret_cast<sockaddr_in6*>(&a.socket);
                s->sin6_family = AF_INET6;
                std::memcpy(&s->sin6_addr, a.bytes.data(), 16);
            } else {
                for (auto& b : a.v4) b = static_cast<std::uint8_t>(1 + random() % 223);
                auto* s = reinterpret_cast<sockaddr_in*>(&a.socket);
                s->sin_family = AF_INET;
                std::memcpy(&s->sin_addr, a.v4.data(), 4);
            }
        }
        return out;
    }();
    return list;
}

struct Database {
    const char* name;
    std::span<const std::uint8_t> bytes;
    const char* file;
    std::vector<std::vector<std::string_view>> paths;
};

const std::vector<Database>& databases() {
    static const std::vector<Database> list = {
        {"country",
         lark::packed_country_database(),
         LARKSPAN_COUNTRY_MMDB,
         {{"country", "iso_code"}, {"country", "names", "en"}}},
        {"operator", lark::packed_operator_database(), LARKSPAN_ASN_MMDB, {{"autonomous_system_organization"}}},
    };
    return list;
}

// As geo_lookup and ip_details read: the country map once, then its two texts; the operator's
// name.
void ours(benchmark::State& state, const Database& database) {
    const auto reader = lark::MmdbReader::open(database.bytes).value();
    const bool country = std::string_view(database.name) == "country";
    using Key = std::string_view;
    const auto& list = addresses();
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const Address& a = list[i++ & (list.size() - 1)];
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
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void peer(benchmark::State& state, const Database& database) {
    MMDB_s mmdb{};
    if (MMDB_open(database.file, MMDB_MODE_MMAP, &mmdb) != MMDB_SUCCESS) {
        state.SkipWithError("libmaxminddb cannot open the database");
        return;
    }
    const auto& list = addresses();
    std::vector<std::vector<std::string>> paths;
    for (const auto& path : database.paths) paths.emplace_back(path.begin(), path.end());
    std::vector<std::vector<const char*>> c_paths;
    for (const auto& path : paths) {
        c_paths.emplace_back();
        for (const auto& step : path) c_paths.back().push_back(step.c_str());
        c_paths.back().push_back(nullptr);
    }
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const Address& a = list[i++ & (list.size() - 1)];
        int error = 0;
        auto result = MMDB_lookup_sockaddr(&mmdb, reinterpret_cast<const sockaddr*>(&a.socket), &error);
        if (error != MMDB_SUCCESS || !result.found_entry) continue;
        for (auto& path : c_paths) {
            MMDB_entry_data_s data{};
            if (MMDB_aget_value(&result.entry, &data, path.data()) == MMDB_SUCCESS && data.has_data)
                found += data.data_size;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    MMDB_close(&mmdb);
}

// Keeps each benchmark's rate beside printing it as usual: the median when repetitions are
// asked for (--benchmark_repetitions), else the one run.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto found = run.counters.find("items_per_second");
            if (found == run.counters.end()) continue;
            const std::string name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median) medians.insert(name);
            if (median || (run.run_type == Run::RT_Iteration && !medians.contains(name)))
                rates[name] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Database& database : databases()) {
        benchmark::RegisterBenchmark((std::string("ours/") + database.name).c_str(), ours, database);
        benchmark::RegisterBenchmark((std::string("libmaxminddb/") + database.name).c_str(), peer, database);
    }
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nLook-ups per second (same database, same addresses)\n");
    for (const Database& database : databases()) {
        const double mine = reporter.rates[std::string("ours/") + database.name];
        const double theirs = reporter.rates[std::string("libmaxminddb/") + database.name];
        std::printf("%-8s ours %12.0f  libmaxminddb %12.0f  ratio %.2f\n", database.name, mine, theirs,
                    theirs > 0 ? mine / theirs : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
