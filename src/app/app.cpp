#include "app/app.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include "capture/capture_commands.h"
#include "capture/lookup_commands.h"
#include "hotspot/hotspot_commands.h"
#include "scan/scan_commands.h"
#include "services/services_commands.h"
#include "update/update_commands.h"
#include "vpn/vpn_commands.h"

namespace lark {
namespace {

void append(CommandRows& rows, CommandRows more) {
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

CommandRows app_command_rows(AppHandle& handle, AppStates& states) {
    CommandRows rows = services_command_rows(handle);
    append(rows, update_command_rows(states.update, handle));
    append(rows, capture_command_rows(states.capture));
    append(rows, lookup_command_rows(states.lookups, states.ipdb));
    append(rows, scan_command_rows(states.scan, system_scan_network()));
    append(rows, vpn_command_rows(states.vpn, handle));
    append(rows, hotspot_command_rows(states.hotspot, handle));
    return rows;
}

Status check_command_rows(const CommandRows& rows) {
    std::set<std::string_view> seen;
    for (const auto& row : rows) {
        if (std::ranges::find(page_command_names, row.name) == page_command_names.end())
            return fail("the command table names an unknown command " + std::string(row.name));
        if (!seen.insert(row.name).second) return fail("the command table names " + std::string(row.name) + " twice");
    }
    for (auto name : page_command_names)
        if (!seen.contains(name)) return fail("the command table misses " + std::string(name));
    return {};
}

Result<std::unique_ptr<App>> App::start(AppHandle& handle, AppEnvironment environment, std::size_t worker_threads) {
    std::unique_ptr<App> app(new App(std::move(environment), worker_threads));
    CommandRows rows = app_command_rows(handle, app->states_);
    LARK_CHECK(check_command_rows(rows));
    LARK_TRY(app->dispatcher_, Dispatcher::create(std::move(rows), app->pool_));
    return app;
}

}  // namespace lark
