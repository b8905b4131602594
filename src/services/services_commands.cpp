#include "services/services_commands.h"

#include <string_view>

#include "services/settings.h"
#include "services/stores.h"

namespace lark {
namespace {

// Stores and filter lists have no size limit of their own; this is the largest the page sends.
constexpr std::size_t stored_value_arguments_limit = 256 * 1024 * 1024;

// The filter file and the stores are read and written off the main thread (a large one takes
// seconds, and the window must keep answering meanwhile), one call at a time in the order the page
// sent them: a later save never lands under an earlier one, and a read sees every save sent
// before it. Which file a call names is known only once its arguments are read, so all of them
// share one queue.
constexpr std::string_view stored_files = "stored files";

}  // namespace

CommandRows services_command_rows(AppHandle& app) {
    const auto main_thread = Runs::main_thread;
    const auto task = Runs::task;
    return {
        {"get_settings", main_thread, [&app](const CommandArgs&) { return get_settings(app); }},
        {"set_settings", main_thread,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto settings, a.converted("settings", settings_from_argument));
             return set_settings(app, settings);
         }},
        {"data_folder", main_thread, [&app](const CommandArgs&) { return data_folder(app); }},
        {"get_filters", task, [&app](const CommandArgs&) { return get_filters(app); }, small_arguments_limit,
         stored_files},
        {"save_filters", task,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto filters, a.take_value("filters"));
             return save_filters(app, filters);
         },
         stored_value_arguments_limit, stored_files},
        {"get_store", task,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             return get_store(app, name);
         },
         small_arguments_limit, stored_files},
        {"save_store", task,
         [&app](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto name, a.text("name"));
             LARK_TRY(auto value, a.take_value("value"));
             return save_store(app, name, value);
         },
         stored_value_arguments_limit, stored_files},
    };
}

}  // namespace lark
