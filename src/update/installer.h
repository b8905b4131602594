#pragma once
// The page command install_update: downloads the installer the last update check accepted,
// checks it against the published SHA-256 digest, saves it in the user's private download
// folder, starts it and asks the application to exit.
#include "common/https_client.h"
#include "runtime/app_handle.h"
#include "runtime/command_reply.h"
#include "update/update_state.h"

namespace lark {

inline constexpr const char* installer_file_name = "Larkspan-setup.exe";

struct InstallSetup {
    const HttpsClient& client;
    PendingUpdateSlot& pending;
    InstallerRuns& runs;
};

CommandReply run_install_update(AppHandle& app, const InstallSetup& setup);

CommandReply install_update(AppHandle& app, UpdateState& state);

}  // namespace lark
