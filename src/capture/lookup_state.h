#pragma once
// What the address look-ups keep for the life of the process: the two packed databases (opened
// on first use), the slot of the opened city database, and the city database's refresh thread.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>

#include "capture/city_database.h"
#include "capture/packed_databases.h"

namespace lark {

struct LookupDatabases {
    std::span<const std::uint8_t> country = packed_country_database();
    std::span<const std::uint8_t> operators = packed_operator_database();
};

// The geo_lookup member text of each country record met so far, by the record's offset (none for
// a record without a country code): most addresses share a few hundred records.
struct CountryTexts {
    std::mutex mutex;
    std::unordered_map<std::size_t, std::optional<std::string>> by_entry;
};

struct LookupState {
    explicit LookupState(LookupDatabases databases = {}) : country(databases.country), operators(databases.operators) {}
    LookupState(const LookupState&) = delete;
    LookupState& operator=(const LookupState&) = delete;
    ~LookupState() { stop(); }

    // Ends the refresh thread: a download in progress stops and leaves no "city.part".
    void stop();

    OpenedOnce country;
    OpenedOnce operators;
    CountryTexts country_texts;
    CityReaderSlot city;
    std::jthread refresh;
};

}  // namespace lark
