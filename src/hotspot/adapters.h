#pragma once
// The adapters the user can share between, the connections that share now, the choice of the
// adapter that Windows creates for the hotspot, and the check of a pair before sharing.
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "hotspot/powershell_runner.h"

namespace lark {

struct AdapterRow {
    std::string name;
    std::string description;
    bool connected = false;
    bool is_virtual = false;
    std::optional<std::string> ipv4;
};

struct ShareRow {
    std::string name;
    std::string role;  // "public" or "private"
};

// The reply form: `name`, `description`, `connected`, `isVirtual`, `ipv4` (text or null).
Json adapter_row_json(const AdapterRow& row);

// The adapter list script's answer as rows (items without a text `name` dropped), sorted by a
// stable sort on the lower-cased name.
Result<std::vector<AdapterRow>> parse_adapter_rows(std::string_view answer);

// The order of the sharing_adapters reply: connected first, then physical before virtual, then
// by lower-cased name; a stable sort.
void sort_for_sharing(std::vector<AdapterRow>& rows);

// One item of the sharing list script's answer, or nothing without a text `name` and `role`.
std::optional<ShareRow> parse_share_row(const Json& item);

// The connections that have sharing enabled, in the answer's order.
Result<std::vector<ShareRow>> list_shared_connections(const RunnerSettings& settings);

// How strongly a row of the adapter list looks like the adapter Windows made for the hotspot;
// nothing for a row that does not count.
std::optional<int> hotspot_adapter_score(const AdapterRow& row, std::string_view public_adapter,
                                         const std::vector<AdapterRow>& snapshot);

// The best-scoring row of one list when it scores at least 3 (equal scores: the name that sorts
// first by bytes).
std::optional<std::string> best_hotspot_adapter(const std::vector<AdapterRow>& rows, std::string_view public_adapter,
                                                const std::vector<AdapterRow>& snapshot);

struct FoundAdapter {
    std::string name;
    std::vector<AdapterRow> list;  // the adapter list of the attempt that found it
};

struct AdapterSearch {
    unsigned attempts = 15;
    std::chrono::milliseconds pause{1000};
};

// Reads the adapter list up to `search.attempts` times, `search.pause` apart, until a row is
// taken for the hotspot's adapter. Ends early, with nothing, when a stop is requested.
std::optional<FoundAdapter> find_hotspot_adapter(std::string_view public_adapter,
                                                 const std::vector<AdapterRow>& snapshot, const AdapterSearch& search,
                                                 const RunnerSettings& settings);

// Nothing when the pair may be shared, else the text that says why not.
Status check_sharing_pair(std::string_view public_adapter, std::string_view private_adapter,
                          const std::vector<AdapterRow>& adapters, bool sharing_on);

}  // namespace lark
