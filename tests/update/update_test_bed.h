#pragma once
// What the update tests share: a loopback update server, clients that trust its authority, an
// app whose settings allow the check, no LARK_UPDATE_URL, and an empty PendingUpdate of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/folders.h"
#include "common/https_client.h"
#include "common/test_files.h"
#include "support/https_test_certificates.h"
#include "support/https_test_environment.h"
#include "support/https_test_server.h"
#include "support/test_app.h"
#include "update/pending_update.h"
#include "update/update_check.h"

namespace lark::testing {

inline void write_settings(const TestApp& app, bool update_check) {
    EXPECT_TRUE(create_private_folders(app.data_folder()));
    write_bytes(app.data_folder() / "settings.json",
                std::string("{\"updateCheck\": ") + (update_check ? "true" : "false") + ", \"lastAdapter\": null}");
}

struct UpdateTestBed {
    UpdateTestBed() { write_settings(app, true); }

    std::optional<PendingUpdate> pending_update() { return *pending.lock(); }
    void set_pending_update(std::optional<PendingUpdate> value) { *pending.lock() = std::move(value); }

    // A check whose answer is the server's doing: however slow the machine, it never runs out
    // of time.
    UpdateCheckSetup setup_with(const HttpsClient& with_client, std::string address) {
        return UpdateCheckSetup{with_client, std::move(address), update_url_variable, pending, generous_deadline};
    }
    UpdateCheckReply check(std::string address) {
        return run_update_check(app, setup_with(client, std::move(address)));
    }
    UpdateCheckReply check() { return check(server.url("/update.json")); }
    void publish(std::string record) { server.answer("/update.json", text_answer(std::move(record))); }

    static constexpr std::chrono::minutes generous_deadline{10};
    HttpsTestServer server;
    const HttpsClient client{HttpsClientOptions{https_test_certificates().authority_pem, std::nullopt}};
    // Gives up after a moment instead of the real deadline, for servers that never answer.
    const HttpsClient impatient_client{
        HttpsClientOptions{https_test_certificates().authority_pem, std::chrono::milliseconds(800)}};
    TestApp app;
    PendingUpdateSlot pending;
    std::optional<std::string> update_url_variable;  // LARK_UPDATE_URL as the app would have read it
};

}  // namespace lark::testing
