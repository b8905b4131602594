#pragma once
// Keeps "city.mmdb" current: once per process, when the file is missing or 40 days old or older,
// the provider's monthly city database is downloaded, decompressed as it arrives into
// "city.part", and renamed over "city.mmdb". Nothing is reported; the old file stays until the
// rename. The age check, the part and the rename all go through the held `ipdb` folder, so a
// folder swapped for a link meanwhile is never written through.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "capture/city_database.h"
#include "capture/lookup_state.h"
#include "common/held_folder.h"
#include "common/https_client.h"

namespace lark {

// 40 days: a younger "city.mmdb" is kept.
inline constexpr std::chrono::seconds city_max_age{3'456'000};
inline constexpr std::string_view city_download_path = "/free/dbip-city-lite-";
inline constexpr std::chrono::seconds city_download_deadline{900};
// The city database is about 130 MB; a body that inflates past this is refused.
inline constexpr std::uint64_t city_size_limit = std::uint64_t{2} << 30;

inline constexpr const char* city_part_name = "city.part";

struct CityRefreshSetup {
    std::shared_ptr<const HeldFolder> ipdb_folder;  // the held `ipdb` folder: null ends the refresh at once
    std::string origin;                             // the download address without its path
    HttpsClientOptions client_options;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    std::uint64_t size_limit = city_size_limit;
};

enum class CityRefreshOutcome {
    no_folder,
    fresh,            // "city.mmdb" is younger than 40 days
    downloaded,       // renamed into place
    requests_failed,  // neither month could be fetched
    part_not_created,
    transfer_broken,  // "city.part" deleted, the old file untouched
    rename_failed,    // "city.part" left beside the old file
    stopped,
};

// The origin named by LARK_CITY_DB_URL's value when it is UTF-8 and, trimmed, begins with
// "https://" in any letter case (a trailing "/" dropped); otherwise the built-in origin.
std::string city_download_origin(const std::optional<std::string>& environment_value, std::string_view built_in_origin);

// The address of the month `months_back` before the current UTC month.
std::string city_download_url(std::string_view origin, std::chrono::system_clock::time_point now, int months_back);

CityRefreshOutcome refresh_city_db(CityReaderSlot& slot, const CityRefreshSetup& setup, std::stop_token stop);

// The program's own setup: the held `ipdb` folder (null when none), the built-in origin or the
// one that LARK_CITY_DB_URL (read at start-up) names.
CityRefreshSetup city_refresh_setup(std::shared_ptr<const HeldFolder> ipdb_folder,
                                    const std::optional<std::string>& origin_variable);

// Starts the refresh thread of the state (once; a second call does nothing).
void start_city_refresh(LookupState& state, CityRefreshSetup setup);

}  // namespace lark
