#include "update/installer.h"

#include <mutex>

#include "common/sha256.h"
#include "update/download_folder.h"
#include "update/installer_spool.h"
#include "update/installer_start.h"
#include "update/pending_update.h"
#include "update/update_requests.h"

namespace lark {
namespace {

constexpr const char* check_first_text = "Check for updates first.";
constexpr const char* download_failed_text = "Could not download the update. Check your connection and try again.";
constexpr const char* interrupted_text = "The download was interrupted.";
constexpr const char* too_large_text = "The update file is larger than expected, so it was not used.";
constexpr const char* mismatch_text = "The downloaded file does not match the published checksum, so it was not run.";
constexpr const char* folder_failed_prefix = "Could not prepare a download folder: ";
constexpr const char* save_failed_prefix = "Could not save the update: ";
constexpr const char* start_failed_prefix = "Could not start the installer: ";
constexpr const char* started_text = "Installer started.";

template <class T>
Result<T> with_prefix(const char* prefix, Result<T> result) {
    if (!result) return fail(prefix + result.error());
    return result;
}

Result<DownloadFolder> prepare_download_folder(AppHandle& app) {
    LARK_TRY(auto data_folder, app.app_data_folder());
    return open_download_folder(data_folder / download_folder_name);
}

// Downloads into the spool while hashing; the digest text of every byte delivered.
Result<std::string> download(const HttpsClient& client, const std::string& url, InstallerSpool& spool) {
    Sha256 hash;
    std::string save_error;
    auto answer = client.get_streaming(installer_request(url), [&](std::string_view piece) {
        hash.update(piece);
        auto written = spool.write(piece);
        if (!written) save_error = written.error();
        return written.has_value();
    });
    if (!answer) {
        switch (answer.error().kind) {
            case HttpsFailure::unreachable:
            case HttpsFailure::http_error: return fail(download_failed_text);
            case HttpsFailure::body_interrupted: return fail(interrupted_text);
            case HttpsFailure::sink_stopped: return fail(save_failed_prefix + save_error);
        }
    }
    if (answer->over_limit) return fail(too_large_text);
    return hex_digest(hash.finish());
}

// Starts the saved file only after reading it back and finding the verified bytes.
Status start_verified(const DownloadFolder& folder, const InstallerSpool& spool, const std::string& digest) {
    LARK_TRY(auto kept, with_prefix(start_failed_prefix, spool.open_kept(installer_file_name)));
    LARK_TRY(auto kept_digest, with_prefix(start_failed_prefix, sha256_hex_of_file(kept.get())));
    if (kept_digest != digest) return fail(mismatch_text);
    return with_prefix(start_failed_prefix, start_detached(folder.path / installer_file_name));
}

}  // namespace

CommandReply run_install_update(AppHandle& app, const InstallSetup& setup) {
    const std::optional<PendingUpdate> pending = *setup.pending.lock();
    if (!pending) return fail(check_first_text);

    // Two calls at once would write and start the same file: the second waits for the first.
    std::lock_guard<std::mutex> hold(setup.runs.one_at_a_time);

    // A call that waited behind a successful start of the same installer (a second press while
    // the program is closing) does not start a second installer.
    std::optional<PendingUpdate>& started = setup.runs.started;
    if (started && started->installer_url == pending->installer_url &&
        started->installer_sha256 == pending->installer_sha256) {
        app.request_exit(0);
        return Json(started_text);
    }

    LARK_TRY(auto folder, with_prefix(folder_failed_prefix, prepare_download_folder(app)));
    InstallerSpool spool(folder.fd.get());
    LARK_CHECK(with_prefix(save_failed_prefix, spool.open()));
    LARK_TRY(auto digest, download(setup.client, pending->installer_url, spool));
    if (digest != pending->installer_sha256) return fail(mismatch_text);
    LARK_CHECK(with_prefix(save_failed_prefix, spool.keep_as(installer_file_name)));
    LARK_CHECK(start_verified(folder, spool, digest));
    started = pending;
    app.request_exit(0);
    return Json(started_text);
}

CommandReply install_update(AppHandle& app, UpdateState& state) {
    return run_install_update(app, InstallSetup{state.client, state.pending, state.installs});
}

}  // namespace lark
