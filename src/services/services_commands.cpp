#include "services/services_commands.h"

#include "services/settings.h"
#include "services/stores.h"

namespace lark {
namespace {

// Stores and filter lists have no size limit of their own; this is the largest the page sends.
constexpr std::size_t stored_value_arguments_limit = 256 * 1024 * 1024;

}  // namespace

CommandRows services_command_rows(AppHandle& app) {
    const auto main_thread = Runs::main_thread;
    return {
        {"get_settings", main_thread, [&app](const CommandArgs&) { return get_settings(app); }},
        {"set_settings", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto settings, a.converted("settings", settings_from_argument));
             return set_settings(app, settings);
         }},
        {"data_folder", main_thread, [&app](const CommandArgs&) { return data_folder(app); }},
        {"get_filters", main_thread, [&app](const CommandArgs&) { return get_filters(app); }},
        {"save_filters", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto filters, a.value("filters"));
             return save_filters(app, filters);
         },
         stored_value_arguments_limit},
        {"get_store", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             return get_store(app, name);
         }},
        {"save_store", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             LARK_TRY(auto value, a.value("value"));
             return save_store(app, name, value);
         },
         stored_value_arguments_limit},
    };
}

}  // namespace lark
