#include "hotspot/hotspot_status.h"

#include <cstdint>
#include <limits>

#include "common/json_build.h"
#include "common/utf8.h"
#include "hotspot/adapters.h"
#include "hotspot/hotspot_checks.h"
#include "hotspot/saved_files.h"
#include "hotspot/script_answers.h"
#include "hotspot/scripts.h"

namespace lark {
namespace {

const Json* member(const Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

std::string text_member(const Json& value, const char* key) {
    const Json* found = member(value, key);
    return found && found->is_string() ? found->get<std::string>() : std::string();
}

std::uint32_t client_count(const Json& answer) {
    const Json* clients = member(answer, "clients");
    if (!clients || !clients->is_number_unsigned()) return 0;
    const auto count = clients->get<std::uint64_t>();
    return count > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(count);
}

// Takes Windows' name and passphrase when both pass the checks and the saved record (read again
// under the lock, so a save in the meantime is not lost) still lacks one of them.
Saved adopt_windows_settings(HotspotState& state, const HeldFolder& folder, Saved saved, const Json& answer) {
    const std::string ssid = text_member(answer, "ssid");
    const std::string password = text_member(answer, "pass");
    if (!check_ssid(ssid) || !check_password(password)) return saved;
    std::lock_guard<std::mutex> hold(state.saved_file_lock);
    saved = read_saved(folder);
    if (!saved.ssid.empty() && !saved.password.empty()) return saved;
    saved.ssid = ssid;
    saved.password = password;
    (void)write_saved(folder, saved);  // the reply shows the adopted name all the same
    return saved;
}

}  // namespace

Result<Json> read_hotspot_status(const AppHandle& app, HotspotState& state, const RunnerSettings& settings) {
    LARK_TRY(const auto folder, hotspot_dir(app));
    Saved saved = read_saved(*folder);
    std::string script(WINRT_PRELUDE);
    script += HOTSPOT_STATUS_SCRIPT;
    LARK_TRY(auto output, run_powershell(script, {}, settings));
    auto answer = parse_json_strict(trim_white_space(utf8_lossy(output)));
    if (!answer) return fail(std::string(unreadable_answer_text));
    if (saved.ssid.empty() || saved.password.empty()) saved = adopt_windows_settings(state, *folder, saved, *answer);

    const Json* state_text = member(*answer, "state");
    const Json* wifi = member(*answer, "wifi");
    const bool wifi_available = wifi && wifi->is_boolean() && wifi->get<bool>();
    const std::string note = text_member(*answer, "note");
    Json reply = Json::object();
    reply["state"] = state_text && state_text->is_string() ? state_text->get<std::string>() : std::string("off");
    reply["clients"] = client_count(*answer);
    reply["wifiAvailable"] = wifi_available;
    reply["ssid"] = saved.ssid;
    reply["hasPassword"] = !saved.password.empty();
    if (!wifi_available) reply["message"] = no_wifi_text;
    else reply["message"] = note.empty() ? Json(nullptr) : Json(note);
    reply["autoShare"] = saved.auto_share;
    reply["publicAdapter"] = saved.public_adapter;
    return reply;
}

Result<Json> save_hotspot_settings(const AppHandle& app, HotspotState& state, const std::string& ssid,
                                   const std::optional<std::string>& password) {
    LARK_TRY(auto folder, hotspot_dir(app));
    LARK_CHECK(check_ssid(ssid));
    std::lock_guard<std::mutex> hold(state.saved_file_lock);
    Saved saved = read_saved(*folder);
    if (password && !password->empty()) {
        LARK_CHECK(check_password(*password));
        saved.password = *password;
    } else if (saved.password.empty()) {
        return fail("Enter a password of 8 to 63 characters.");
    }
    saved.ssid = ssid;
    LARK_CHECK(write_saved(*folder, saved));
    return Json(nullptr);
}

Result<Json> save_hotspot_prefs(const AppHandle& app, HotspotState& state, const std::string& public_adapter,
                                bool auto_share) {
    if (!public_adapter.empty() && !is_valid_adapter_name(public_adapter))
        return fail("That adapter name is not valid.");
    LARK_TRY(auto folder, hotspot_dir(app));
    std::lock_guard<std::mutex> hold(state.saved_file_lock);
    Saved saved = read_saved(*folder);
    saved.public_adapter = public_adapter;
    saved.auto_share = auto_share;
    LARK_CHECK(write_saved(*folder, saved));
    return Json(nullptr);
}

Result<Json> read_sharing_status(const AppHandle& app, const RunnerSettings& settings) {
    auto rows = list_shared_connections(settings);
    if (!rows) return fail("Could not read the sharing state from Windows. " + rows.error());
    std::optional<std::string> public_name;
    std::optional<std::string> private_name;
    for (const auto& row : *rows) {
        if (!public_name && row.role == "public") public_name = row.name;
        if (!private_name && row.role == "private") private_name = row.name;
    }
    std::optional<Pair> pair;
    if (auto folder = hotspot_dir(app)) pair = read_pair(**folder);
    const bool by_app =
        public_name && private_name && pair && pair->public_name == *public_name && pair->private_name == *private_name;
    Json reply = Json::object();
    reply["on"] = !rows->empty();
    reply["public"] = public_name;
    reply["private"] = private_name;
    reply["byApp"] = by_app;
    return reply;
}

Result<Json> list_sharing_adapters(const RunnerSettings& settings) {
    LARK_TRY(auto answer, run_powershell(ADAPTER_LIST_SCRIPT, {}, settings));
    LARK_TRY(auto rows, parse_adapter_rows(answer));
    sort_for_sharing(rows);
    return json_array_of(rows, adapter_row_json);
}

}  // namespace lark
