#include "update/installer.h"

#include <mutex>
#include <string>
#include <vector>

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

// The installer's bytes in memory, in the pieces the client delivered them.
struct Download {
    std::vector<std::string> pieces;
    std::string digest;  // hex SHA-256 of all of them
};

// Downloads while hashing. Nothing touches the disk here: the bytes are written only once
// their digest has been checked.
Result<Download> download(const HttpsClient& client, const std::string& url, std::uint64_t size_limit) {
    Download result;
    Sha256 hash;
    auto answer = client.get_streaming(installer_request(url, size_limit), [&](std::string_view piece) {
        hash.update(piece);
        result.pieces.emplace_back(piece);
        return true;
    });
    if (!answer) {
        switch (answer.error().kind) {
            case HttpsFailure::unreachable:
            case HttpsFailure::http_error: return fail(download_failed_text);
            case HttpsFailure::body_interrupted:
            case HttpsFailure::sink_stopped: return fail(interrupted_text);
        }
    }
    if (answer->over_limit) return fail(too_large_text);
    result.digest = hex_digest(hash.finish());
    return result;
}

Status save(InstallerSpool& spool, std::vector<std::string>& pieces) {
    LARK_CHECK(spool.open());
    for (auto& piece : pieces) {
        LARK_CHECK(spool.write(piece));
        std::string().swap(piece);  // the memory goes back as soon as the bytes are on disk
    }
    return spool.keep_as(installer_file_name);
}

// Starts the saved file only after reading it back and finding the verified bytes, and starts
// it through the descriptor that was read, not by its name: whoever can rename entries in the
// data folder cannot have another file started in its place.
Status start_verified(const HeldFolder& folder, const InstallerSpool& spool, const std::string& digest,
                      const InstallSetup& setup) {
    const int kept = spool.kept_file();
    LARK_TRY(auto kept_digest, with_prefix(start_failed_prefix, sha256_hex_of_file(kept)));
    if (kept_digest != digest) return fail(mismatch_text);
    if (setup.before_start) setup.before_start();
    return with_prefix(start_failed_prefix, start_detached(kept, folder.path() / installer_file_name));
}

}  // namespace

CommandReply run_install_update(AppHandle& app, const InstallSetup& setup) {
    const std::optional<PendingUpdate> pending = *setup.pending.lock();
    if (!pending) return fail(check_first_text);

    // Two calls at once would write and start the same file: the second waits for the first.
    std::unique_lock<std::mutex> hold(setup.runs.one_at_a_time, std::try_to_lock);
    if (!hold.owns_lock()) {
        if (setup.while_waiting) setup.while_waiting();
        hold.lock();
    }

    // A call that waited behind a successful start of the same installer (a second press while
    // the program is closing) does not start a second installer.
    std::optional<PendingUpdate>& started = setup.runs.started;
    if (started && started->installer_url == pending->installer_url &&
        started->installer_sha256 == pending->installer_sha256) {
        app.request_exit(0);
        return Json(started_text);
    }

    // The steps in this order decide which failure the user is told about, and a failure
    // leaves nothing behind but what the steps before it wrote.
    LARK_TRY(auto downloaded, download(setup.client, pending->installer_url, setup.size_limit));
    if (downloaded.digest != pending->installer_sha256) return fail(mismatch_text);
    LARK_TRY(const auto folder, with_prefix(folder_failed_prefix, open_download_folder(app)));
    InstallerSpool spool(folder->fd());
    LARK_CHECK(with_prefix(save_failed_prefix, save(spool, downloaded.pieces)));
    LARK_CHECK(start_verified(*folder, spool, downloaded.digest, setup));
    started = pending;
    app.request_exit(0);
    return Json(started_text);
}

CommandReply install_update(AppHandle& app, UpdateState& state) {
    return run_install_update(app,
                              InstallSetup{.client = state.client, .pending = state.pending, .runs = state.installs});
}

}  // namespace lark
