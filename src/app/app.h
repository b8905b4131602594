#pragma once
// The running app: its states, the worker pool and the command table that serves them.
#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "app/app_states.h"
#include "common/result.h"
#include "runtime/app_handle.h"
#include "runtime/dispatcher.h"
#include "runtime/worker_pool.h"

namespace lark {

// The commands the page may call, each exactly once in the joined table.
inline constexpr std::array<std::string_view, 44> page_command_names{
    "get_settings",  "set_settings",  "data_folder",    "get_filters",     "save_filters",   "get_store",
    "save_store",    "check_update",  "install_update", "list_adapters",   "start_capture",  "poll_capture",
    "stop_capture",  "export_pcap",   "import_pcap",    "replay_packet",   "geo_lookup",     "ip_details",
    "scan_start",    "scan_poll",     "scan_cancel",    "vpn_status",      "vpn_import",     "vpn_set",
    "vpn_job",       "vpn_delete",    "vpn_update",     "vpn_read",        "vpn_log",        "vpn_set_option",
    "vpn_sync_list", "vpn_sync_read", "vpn_sync_write", "hotspot_status",  "hotspot_save",   "hotspot_prefs",
    "hotspot_start", "hotspot_stop",  "hotspot_job",    "hotspot_devices", "sharing_status", "sharing_adapters",
    "sharing_apply", "sharing_reset",
};

class App {
public:
    // The states, the pool and the dispatcher over the rows of every tool. Fails when the joined
    // table names a command twice or misses one of the page's commands.
    static Result<std::unique_ptr<App>> start(AppHandle& handle, AppEnvironment environment,
                                              std::size_t worker_threads);

    AppStates& states() { return states_; }
    const Dispatcher& dispatcher() const { return *dispatcher_; }

    // Waits for the queued calls (the saves of the stored files land before the process ends),
    // then ends the tools' threads in their fixed order. Other tasks still running on the pool
    // are left to end with the process.
    void stop() {
        dispatcher_->finish_queued_calls();
        states_.stop();
    }

private:
    App(AppEnvironment environment, std::size_t worker_threads)
        : states_(std::move(environment)), pool_(worker_threads) {}

    AppStates states_;
    std::unique_ptr<Dispatcher> dispatcher_;  // set once the pool exists
    // Last: destroyed first, so no task outlives the states or the command rows it uses.
    WorkerPool pool_;
};

// The rows of every tool, joined in the order of the page's command list.
CommandRows app_command_rows(AppHandle& handle, AppStates& states);

// Fails unless the rows name each of the page's commands exactly once and nothing else.
Status check_command_rows(const CommandRows& rows);

}  // namespace lark
