#pragma once
// The page command check_update: asks the update server whether a newer version is published
// and, when its installer may be installed, leaves the installer's address and digest in
// PendingUpdate for install_update. Every outcome is an ordinary reply.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/https_client.h"
#include "common/json.h"
#include "runtime/app_handle.h"
#include "runtime/command_reply.h"
#include "update/update_requests.h"
#include "update/update_state.h"

namespace lark {

inline constexpr std::string_view running_version = "0.2.30";

struct UpdateCheckReply {
    std::string status;  // "disabled", "unreachable", "up-to-date" or "available"
    std::string current{running_version};
    std::optional<std::string> latest;
    std::optional<std::string> url;
    std::optional<std::string> notes;
    bool canInstall = false;
    std::string message;
};

Json update_check_reply_json(const UpdateCheckReply& reply);

// What a check talks to: the client, the address used when `LARK_UPDATE_URL` (as read at
// start-up) gives none, and the slot it leaves an accepted installer in.
struct UpdateCheckSetup {
    const HttpsClient& client;
    std::string built_in_address;
    std::optional<std::string> update_url_variable;
    PendingUpdateSlot& pending;
    // update_check_deadline; tests that are not about the deadline give a generous one, so
    // that a slow machine never turns their answer into "unreachable".
    std::chrono::milliseconds deadline = update_check_deadline;
};

UpdateCheckReply run_update_check(AppHandle& app, const UpdateCheckSetup& setup);

CommandReply check_update(AppHandle& app, UpdateState& state);

}  // namespace lark
