#include "hotspot/hotspot_jobs.h"

#include "hotspot/adapters.h"
#include "hotspot/hotspot_checks.h"
#include "hotspot/script_answers.h"
#include "hotspot/scripts.h"
#include "runtime/background_job.h"
#include "services/windows_paths.h"

namespace lark {
namespace {

constexpr std::string_view adapter_not_found_warning =
    "The hotspot is on, but the app could not tell which adapter it created. Pick it as the Private adapter and "
    "press Share internet.";
constexpr std::string_view sharing_not_set_up_warning = "The hotspot is on, but internet sharing was not set up. ";
constexpr std::string_view sharing_not_off_warning = "Internet sharing could not be turned off. Use Disable Sharing. ";
constexpr std::string_view hidden_passphrase = "********";

// The passphrase never reaches the page, even when Windows repeats it in a message.
std::string without_passphrase(std::string text, std::string_view passphrase) {
    if (passphrase.empty()) return text;
    for (std::size_t at = text.find(passphrase); at != std::string::npos; at = text.find(passphrase, at)) {
        text.replace(at, passphrase.size(), hidden_passphrase);
        at += hidden_passphrase.size();
    }
    return text;
}

std::string tethering_script(std::string_view script) {
    std::string full(WINRT_PRELUDE);
    full += script;
    return full;
}

Status enable_sharing(const HeldFolder& folder, const std::string& public_adapter, const std::string& private_adapter,
                      const RunnerSettings& settings) {
    LARK_TRY(auto result, run_elevated_powershell(folder, result_file_name, SHARING_ENABLE_SCRIPT,
                                                  {{"pubN", public_adapter}, {"priN", private_adapter}}, settings));
    return read_script_result(result);
}

Status disable_sharing(const HeldFolder& folder, const RunnerSettings& settings) {
    LARK_TRY(auto result, run_elevated_powershell(folder, result_file_name, SHARING_DISABLE_SCRIPT, {}, settings));
    return read_script_result(result);
}

// The adapter list, or an empty one when it cannot be read.
std::vector<AdapterRow> adapter_snapshot(const RunnerSettings& settings) {
    auto answer = run_powershell(ADAPTER_LIST_SCRIPT, {}, settings);
    if (!answer) return {};
    auto rows = parse_adapter_rows(*answer);
    return rows ? std::move(*rows) : std::vector<AdapterRow>{};
}

// Shares the public adapter's internet through the hotspot's adapter; the error is the reason
// it was not set up.
Status share_through_hotspot(JobSlot& slot, const StartJob& job, const JobSettings& settings,
                             const FoundAdapter& found) {
    auto shared = list_shared_connections(settings.runners);
    const bool sharing_on = shared && !shared->empty();
    LARK_CHECK(check_sharing_pair(job.saved.public_adapter, found.name, found.list, sharing_on));
    LARK_CHECK(enable_sharing(*job.folder, job.saved.public_adapter, found.name, settings.runners));
    LARK_CHECK(write_pair(*job.folder, Pair{job.saved.public_adapter, found.name, true}));
    set_job_messages(
        slot,
        "Hotspot started and the internet from " + job.saved.public_adapter + " is shared through " + found.name + ".",
        std::nullopt);
    return {};
}

}  // namespace

Status claim_job(JobSlot& slot, std::string_view kind) {
    return claim_job_slot(slot, job_running_text,
                          HotspotJob{std::string(kind), std::nullopt, std::nullopt, std::nullopt, true});
}

void set_job_messages(JobSlot& slot, std::optional<std::string> note, std::optional<std::string> warning) {
    auto job = slot.lock();
    if (!job) return;
    (*job)->note = std::move(note);
    (*job)->warning = std::move(warning);
}

void finish_job(JobSlot& slot, std::string_view kind, std::optional<std::string> error) {
    finish_job_slot(slot, std::move(error), [kind](HotspotJob& job) { job.kind = std::string(kind); });
}

Json job_record_json(JobSlot& slot) {
    HotspotJob copy;
    if (auto job = slot.lock()) copy = **job;
    return job_record(copy.running,
                      {{"kind", copy.kind}, {"error", copy.error}, {"note", copy.note}, {"warning", copy.warning}});
}

Status launch_job(HotspotState& state, std::string_view kind,
                  std::function<Status(JobSlot& slot, std::stop_token stop)> body) {
    std::shared_ptr<JobSlot> slot = state.job;
    std::string kind_text(kind);
    return state.thread.launch(
        JobSteps{
            [slot, kind_text] { return claim_job(*slot, kind_text); },
            [slot, body = std::move(body)](std::stop_token stop) { return body(*slot, std::move(stop)); },
            [slot, kind_text](std::optional<std::string> error) { finish_job(*slot, kind_text, std::move(error)); },
        },
        state.start_thread);
}

Status run_hotspot_start_job(JobSlot& slot, const StartJob& job, const JobSettings& settings) {
    const std::vector<AdapterRow> snapshot = job.share ? adapter_snapshot(settings.runners) : std::vector<AdapterRow>{};
    const auto started = read_tethering_answer(
        run_powershell(tethering_script(HOTSPOT_START_SCRIPT),
                       {{"LARK_SSID", job.saved.ssid}, {"LARK_PASS", job.saved.password}}, settings.runners));
    if (!started) return fail(without_passphrase(started.error(), job.saved.password));
    if (!job.share) return {};

    auto found = find_hotspot_adapter(job.saved.public_adapter, snapshot, settings.adapter_search, settings.runners);
    if (!found) {
        set_job_messages(slot, std::nullopt, std::string(adapter_not_found_warning));
        return {};
    }
    if (auto shared = share_through_hotspot(slot, job, settings, *found); !shared)
        set_job_messages(
            slot, std::nullopt,
            std::string(sharing_not_set_up_warning) + without_passphrase(shared.error(), job.saved.password));
    return {};
}

Status run_hotspot_stop_job(JobSlot& slot, const HeldFolder& folder, const JobSettings& settings) {
    if (auto pair = read_pair(folder); pair && pair->via_hotspot) {
        if (auto disabled = disable_sharing(folder, settings.runners)) (void)folder.remove(pair_file_name);
        else set_job_messages(slot, std::nullopt, std::string(sharing_not_off_warning) + disabled.error());
    }
    return read_tethering_answer(run_powershell(tethering_script(HOTSPOT_STOP_SCRIPT), {}, settings.runners));
}

Status run_sharing_apply_job(const std::string& public_adapter, const std::string& private_adapter,
                             const HeldFolder& folder, const JobSettings& settings) {
    LARK_TRY(auto answer, run_powershell(ADAPTER_LIST_SCRIPT, {}, settings.runners));
    LARK_TRY(auto adapters, parse_adapter_rows(answer));
    LARK_TRY(auto shared, list_shared_connections(settings.runners));
    LARK_CHECK(check_sharing_pair(public_adapter, private_adapter, adapters, !shared.empty()));
    LARK_CHECK(enable_sharing(folder, public_adapter, private_adapter, settings.runners));
    return write_pair(folder, Pair{public_adapter, private_adapter, false});
}

Status run_sharing_reset_job(const HeldFolder& folder, const JobSettings& settings) {
    LARK_CHECK(disable_sharing(folder, settings.runners));
    (void)folder.remove(pair_file_name);
    return {};
}

namespace {

// The job's settings as they are when the command runs, with the job thread's stop token.
JobSettings settings_for(const JobSettings& settings, std::stop_token stop) {
    JobSettings copy = settings;
    copy.runners.stop = std::move(stop);
    return copy;
}

}  // namespace

Result<Json> start_hotspot(const AppHandle& app, HotspotState& state) {
    LARK_TRY(auto folder, hotspot_dir(app));
    const Saved saved = read_saved(*folder);
    if (!check_ssid(saved.ssid) || !check_password(saved.password))
        return fail("Save a hotspot name and password first.");
    StartJob job{saved, saved.auto_share && is_valid_adapter_name(saved.public_adapter), folder};
    const JobSettings settings = state.settings;
    LARK_CHECK(launch_job(state, "hotspot-start", [job, settings](JobSlot& slot, std::stop_token stop) {
        return run_hotspot_start_job(slot, job, settings_for(settings, stop));
    }));
    return Json(nullptr);
}

Result<Json> stop_hotspot(const AppHandle& app, HotspotState& state) {
    LARK_TRY(auto folder, hotspot_dir(app));
    const JobSettings settings = state.settings;
    LARK_CHECK(launch_job(state, "hotspot-stop", [folder, settings](JobSlot& slot, std::stop_token stop) {
        return run_hotspot_stop_job(slot, *folder, settings_for(settings, stop));
    }));
    return Json(nullptr);
}

Result<Json> apply_sharing(const AppHandle& app, HotspotState& state, const std::string& public_adapter,
                           const std::string& private_adapter) {
    if (!public_adapter.empty() && public_adapter == private_adapter)
        return fail("The public and private adapter must be different.");
    if (!is_valid_adapter_name(public_adapter) || !is_valid_adapter_name(private_adapter))
        return fail("Choose both a public and a private adapter.");
    LARK_TRY(auto folder, hotspot_dir(app));
    const JobSettings settings = state.settings;
    LARK_CHECK(launch_job(
        state, "sharing-apply", [public_adapter, private_adapter, folder, settings](JobSlot&, std::stop_token stop) {
            return run_sharing_apply_job(public_adapter, private_adapter, *folder, settings_for(settings, stop));
        }));
    return Json(nullptr);
}

Result<Json> reset_sharing(const AppHandle& app, HotspotState& state) {
    LARK_TRY(auto folder, hotspot_dir(app));
    const JobSettings settings = state.settings;
    LARK_CHECK(launch_job(state, "sharing-reset", [folder, settings](JobSlot&, std::stop_token stop) {
        return run_sharing_reset_job(*folder, settings_for(settings, stop));
    }));
    return Json(nullptr);
}

}  // namespace lark
