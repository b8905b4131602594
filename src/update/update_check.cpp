#include "update/update_check.h"

#include "common/json_build.h"
#include "common/utf8.h"
#include "services/settings.h"
#include "update/pending_update.h"
#include "update/remote.h"
#include "update/update_address.h"
#include "update/update_requests.h"
#include "update/version.h"

namespace lark {
namespace {

constexpr std::size_t notes_limit = 500;

constexpr const char* turned_off_text = "Update check is turned off. No request was made.";
constexpr const char* offline_text = "Could not reach the update server. You may be offline.";
constexpr const char* not_published_text = "No update information has been published yet.";
constexpr const char* unreadable_file_text = "The update file could not be read.";
constexpr const char* wrong_format_text = "The update file is not in the expected format.";
constexpr const char* unreadable_version_text = "The update file has an unreadable version number.";
constexpr const char* latest_text = "You have the latest version.";

UpdateCheckReply outcome(std::string status, std::string message) {
    UpdateCheckReply reply;
    reply.status = std::move(status);
    reply.message = std::move(message);
    return reply;
}

UpdateCheckReply unreachable(std::string message) { return outcome("unreachable", std::move(message)); }

UpdateCheckReply answer_failure(const HttpsError& error) {
    switch (error.kind) {
        case HttpsFailure::http_error:
            if (error.status == 404) return unreachable(not_published_text);
            return unreachable("The update server answered with an error (HTTP " + std::to_string(error.status) +
                               "). Try again later.");
        case HttpsFailure::body_interrupted: return unreachable(unreadable_file_text);
        case HttpsFailure::unreachable:
        case HttpsFailure::sink_stopped: break;
    }
    return unreachable(offline_text);
}

// The published version against the running one, with the details the page shows.
UpdateCheckReply judge(const Remote& remote, const std::string& update_address, PendingUpdateSlot& slot) {
    const auto published = parse_version(remote.version);
    const auto running = parse_version(running_version);
    if (!published || !running) return unreachable(unreadable_version_text);

    std::optional<std::string> installer_url;
    if (remote.url && remote.url->starts_with("https://")) installer_url = remote.url;
    std::optional<std::string> notes;
    if (remote.notes) notes = std::string(first_characters(*remote.notes, notes_limit));
    const std::string latest = clean_version_text(trim_white_space(remote.version));

    if (compare_versions(*published, *running) != std::strong_ordering::greater) {
        UpdateCheckReply reply = outcome("up-to-date", latest_text);
        reply.latest = latest;
        slot.lock()->reset();
        return reply;
    }
    UpdateCheckReply reply = outcome("available", "Version " + latest + " is available.");
    reply.latest = latest;
    reply.url = installer_url;
    reply.notes = std::move(notes);
    const auto digest = parse_sha256_text(remote.sha256);
    reply.canInstall = installer_url && digest && same_update_host(update_address, *installer_url);
    auto pending = slot.lock();
    if (reply.canInstall) *pending = PendingUpdate{*installer_url, *digest};
    else pending->reset();
    return reply;
}

}  // namespace

Json update_check_reply_json(const UpdateCheckReply& reply) {
    Json json = Json::object();
    json["status"] = reply.status;
    json["current"] = reply.current;
    json["latest"] = reply.latest;
    json["url"] = reply.url;
    json["notes"] = reply.notes;
    json["canInstall"] = reply.canInstall;
    json["message"] = reply.message;
    return json;
}

UpdateCheckReply run_update_check(AppHandle& app, const UpdateCheckSetup& setup) {
    if (!load_settings(app).updateCheck) return outcome("disabled", turned_off_text);
    const std::string address = choose_update_address(setup.update_url_variable, setup.built_in_address);
    const auto body = setup.client.get(update_check_request(address, setup.deadline));
    if (!body) return answer_failure(body.error());
    if (!is_valid_utf8(body->bytes)) return unreachable(unreadable_file_text);
    const auto remote = parse_remote(body->bytes);
    if (!remote) return unreachable(wrong_format_text);
    return judge(*remote, address, setup.pending);
}

CommandReply check_update(AppHandle& app, UpdateState& state) {
    const UpdateCheckSetup setup{state.client, std::string(built_in_update_address), state.update_url_variable,
                                 state.pending};
    return update_check_reply_json(run_update_check(app, setup));
}

}  // namespace lark
