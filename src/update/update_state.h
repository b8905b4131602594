#pragma once
// What the update commands keep while the app runs: the client they share, the installer the
// last check accepted, and the installer runs, one at a time.
#include <mutex>
#include <optional>
#include <string>

#include "common/https_client.h"
#include "update/pending_update.h"

namespace lark {

struct InstallerRuns {
    std::mutex one_at_a_time;
    std::optional<PendingUpdate> started;  // the installer a call has started, under one_at_a_time
};

struct UpdateState {
    // `LARK_UPDATE_URL` as read at start-up.
    explicit UpdateState(std::optional<std::string> address_variable)
        : update_url_variable(std::move(address_variable)) {}

    const std::optional<std::string> update_url_variable;
    const HttpsClient client;  // the system's root authorities, nothing added
    PendingUpdateSlot pending;
    InstallerRuns installs;

    // The update commands start no thread of their own.
    void stop() {}
};

}  // namespace lark
