#pragma once
// The page command install_update: downloads the installer the last update check accepted,
// checks it against the published SHA-256 digest, saves it in the user's private download
// folder, starts it and asks the application to exit.
#include <cstdint>
#include <functional>

#include "common/https_client.h"
#include "runtime/app_handle.h"
#include "runtime/command_reply.h"
#include "update/update_requests.h"
#include "update/update_state.h"

namespace lark {

inline constexpr const char* installer_file_name = "Larkspan-setup.exe";

struct InstallSetup {
    const HttpsClient& client;
    PendingUpdateSlot& pending;
    InstallerRuns& runs;
    std::uint64_t size_limit = INSTALLER_SIZE_LIMIT;
    // For tests: runs when a call finds another one under way, before it waits for it; and
    // between the last check of the saved installer and its start.
    std::function<void()> while_waiting = {};
    std::function<void()> before_start = {};
};

CommandReply run_install_update(AppHandle& app, const InstallSetup& setup);

CommandReply install_update(AppHandle& app, UpdateState& state);

}  // namespace lark
