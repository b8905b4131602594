#include "hotspot/adapters.h"

#include <algorithm>

#include "common/json_build.h"
#include "common/stoppable_wait.h"
#include "common/unicode_lowercase.h"
#include "hotspot/script_answers.h"
#include "hotspot/scripts.h"

namespace lark {
namespace {

constexpr std::string_view sharing_address = "192.168.137.1";

std::string text_or_empty(const Json& item, const char* key) {
    const auto member = item.find(key);
    return member != item.end() && member->is_string() ? member->get<std::string>() : std::string();
}

bool flag_or_false(const Json& item, const char* key) {
    const auto member = item.find(key);
    return member != item.end() && member->is_boolean() && member->get<bool>();
}

void sort_by_lowercase_name(std::vector<AdapterRow>& rows) {
    std::vector<std::pair<std::string, AdapterRow>> keyed;
    keyed.reserve(rows.size());
    for (auto& row : rows) keyed.emplace_back(unicode_lowercase(row.name), std::move(row));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rows.clear();
    for (auto& [key, row] : keyed) rows.push_back(std::move(row));
}

const AdapterRow* row_named(const std::vector<AdapterRow>& rows, std::string_view name) {
    for (const auto& row : rows)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace

Json adapter_row_json(const AdapterRow& row) {
    Json item = Json::object();
    item["name"] = row.name;
    item["description"] = row.description;
    item["connected"] = row.connected;
    item["isVirtual"] = row.is_virtual;
    item["ipv4"] = row.ipv4;
    return item;
}

Result<std::vector<AdapterRow>> parse_adapter_rows(std::string_view answer) {
    LARK_TRY(auto items, parse_powershell_json(answer));
    std::vector<AdapterRow> rows;
    for (const Json& item : items) {
        if (!item.is_object()) continue;
        const auto name = item.find("name");
        if (name == item.end() || !name->is_string()) continue;
        AdapterRow row;
        row.name = name->get<std::string>();
        row.description = text_or_empty(item, "description");
        row.connected = flag_or_false(item, "connected");
        row.is_virtual = flag_or_false(item, "virtual");
        const auto ipv4 = item.find("ipv4");
        if (ipv4 != item.end() && ipv4->is_string()) row.ipv4 = ipv4->get<std::string>();
        rows.push_back(std::move(row));
    }
    sort_by_lowercase_name(rows);
    return rows;
}

void sort_for_sharing(std::vector<AdapterRow>& rows) {
    std::vector<std::pair<std::string, AdapterRow>> keyed;
    keyed.reserve(rows.size());
    for (auto& row : rows) keyed.emplace_back(unicode_lowercase(row.name), std::move(row));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.connected != b.second.connected) return a.second.connected;
        if (a.second.is_virtual != b.second.is_virtual) return !a.second.is_virtual;
        return a.first < b.first;
    });
    rows.clear();
    for (auto& [key, row] : keyed) rows.push_back(std::move(row));
}

std::optional<ShareRow> parse_share_row(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    const auto name = item.find("name");
    const auto role = item.find("role");
    if (name == item.end() || !name->is_string() || role == item.end() || !role->is_string()) return std::nullopt;
    return ShareRow{name->get<std::string>(), role->get<std::string>()};
}

Result<std::vector<ShareRow>> list_shared_connections(const RunnerSettings& settings) {
    LARK_TRY(auto answer, run_powershell(SHARE_LIST_SCRIPT, {}, settings));
    LARK_TRY(auto items, parse_powershell_json(answer));
    std::vector<ShareRow> rows;
    for (const Json& item : items)
        if (auto row = parse_share_row(item)) rows.push_back(std::move(*row));
    return rows;
}

std::optional<int> hotspot_adapter_score(const AdapterRow& row, std::string_view public_adapter,
                                         const std::vector<AdapterRow>& snapshot) {
    if (!row.connected || row.name == public_adapter) return std::nullopt;
    const AdapterRow* before = row_named(snapshot, row.name);
    const bool is_new = !before || !before->connected || before->ipv4 != row.ipv4;
    const bool wifi_direct = unicode_lowercase(row.description).find("wi-fi direct virtual") != std::string::npos;
    const bool sharing_address_mark = row.ipv4 == sharing_address;
    int score = 0;
    if (is_new) score = wifi_direct ? 4 : 1;
    else if (wifi_direct && sharing_address_mark) score = 4;
    else return std::nullopt;
    if (unicode_lowercase(row.name).starts_with("local area connection*")) score += 2;
    if (sharing_address_mark) score += 2;
    return score;
}

std::optional<std::string> best_hotspot_adapter(const std::vector<AdapterRow>& rows, std::string_view public_adapter,
                                                const std::vector<AdapterRow>& snapshot) {
    const AdapterRow* best = nullptr;
    int best_score = 0;
    for (const auto& row : rows) {
        const auto score = hotspot_adapter_score(row, public_adapter, snapshot);
        if (!score) continue;
        if (!best || *score > best_score || (*score == best_score && row.name < best->name)) {
            best = &row;
            best_score = *score;
        }
    }
    if (!best || best_score < 3) return std::nullopt;
    return best->name;
}

std::optional<FoundAdapter> find_hotspot_adapter(std::string_view public_adapter,
                                                 const std::vector<AdapterRow>& snapshot, const AdapterSearch& search,
                                                 const RunnerSettings& settings) {
    for (unsigned attempt = 0; attempt < search.attempts; ++attempt) {
        if (attempt > 0 && !wait_unless_stopped(settings.stop, search.pause)) return std::nullopt;
        auto answer = run_powershell(ADAPTER_LIST_SCRIPT, {}, settings);
        if (!answer) continue;
        auto rows = parse_adapter_rows(*answer);
        if (!rows) continue;
        if (auto name = best_hotspot_adapter(*rows, public_adapter, snapshot))
            return FoundAdapter{std::move(*name), std::move(*rows)};
    }
    return std::nullopt;
}

Status check_sharing_pair(std::string_view public_adapter, std::string_view private_adapter,
                          const std::vector<AdapterRow>& adapters, bool sharing_on) {
    if (public_adapter.empty() || private_adapter.empty()) return fail("Choose both a public and a private adapter.");
    if (public_adapter == private_adapter) return fail("The public and private adapter must be different.");
    for (std::string_view name : {public_adapter, private_adapter})
        if (!row_named(adapters, name))
            return fail("The adapter \"" + std::string(name) + "\" was not found. Refresh the list.");
    if (sharing_on)
        return fail(
            "Internet sharing is already on. Press Reset (or turn it off in Windows) before changing adapters.");
    return {};
}

}  // namespace lark
