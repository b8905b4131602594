#include "core/dispatch.h"

#include <array>
#include <exception>
#include <memory>
#include <utility>

#include "capture/capture_commands.h"
#include "core/command_args.h"
#include "core/settings.h"
#include "core/stores.h"
#include "hotspot/hotspot_commands.h"
#include "scan/scan_commands.h"
#include "update/installer.h"
#include "update/update_check.h"
#include "vpn/vpn_commands.h"

namespace lark {
namespace {

using CommandBody = CommandReply (*)(const CommandArgs& args, const CommandContext& context);

struct CommandEntry {
    std::string_view name;
    Runs runs;
    CommandBody body;
};

constexpr Runs main_thread = Runs::main_thread;
constexpr Runs task = Runs::task;

// Each body reads its declared arguments in order; the first that cannot be read is the reply.
constexpr std::array<CommandEntry, 44> command_table{{
    {"get_settings", main_thread, [](const CommandArgs&, const CommandContext& c) { return get_settings(c.app); }},
    {"set_settings", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto settings, a.settings("settings"));
         return set_settings(c.app, settings);
     }},
    {"data_folder", main_thread, [](const CommandArgs&, const CommandContext& c) { return data_folder(c.app); }},
    {"get_filters", main_thread, [](const CommandArgs&, const CommandContext& c) { return get_filters(c.app); }},
    {"save_filters", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto filters, a.value("filters"));
         return save_filters(c.app, filters);
     }},
    {"get_store", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto name, a.text("name"));
         return get_store(c.app, name);
     }},
    {"save_store", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto name, a.text("name"));
         LARK_TRY(auto value, a.value("value"));
         return save_store(c.app, name, value);
     }},
    {"check_update", task, [](const CommandArgs&, const CommandContext& c) { return check_update(c.app); }},
    {"install_update", task, [](const CommandArgs&, const CommandContext& c) { return install_update(c.app); }},
    {"list_adapters", task, [](const CommandArgs&, const CommandContext&) { return list_adapters(); }},
    {"start_capture", task,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto adapter, a.text("adapter"));
         LARK_TRY(auto filter, a.optional_text("filter"));
         return start_capture(*c.states.capture, adapter, filter);
     }},
    {"poll_capture", main_thread,
     [](const CommandArgs&, const CommandContext& c) { return poll_capture(*c.states.capture); }},
    {"stop_capture", task,
     [](const CommandArgs&, const CommandContext& c) { return stop_capture(*c.states.capture); }},
    {"export_pcap", task,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto ids, a.unsigned_numbers("ids"));
         return export_pcap(*c.states.capture, ids);
     }},
    {"import_pcap", task,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto data, a.text("data"));
         return import_pcap(*c.states.capture, data);
     }},
    {"replay_packet", task,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto id, a.unsigned_number("id"));
         return replay_packet(*c.states.capture, id);
     }},
    {"geo_lookup", task,
     [](const CommandArgs& a, const CommandContext&) -> CommandReply {
         LARK_TRY(auto ips, a.texts("ips"));
         return geo_lookup(ips);
     }},
    {"ip_details", main_thread,
     [](const CommandArgs& a, const CommandContext&) -> CommandReply {
         LARK_TRY(auto ips, a.texts("ips"));
         return ip_details(ips);
     }},
    {"scan_start", task,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto target, a.text("target"));
         return scan_start(*c.states.scan, target);
     }},
    {"scan_poll", main_thread, [](const CommandArgs&, const CommandContext& c) { return scan_poll(*c.states.scan); }},
    {"scan_cancel", main_thread,
     [](const CommandArgs&, const CommandContext& c) { return scan_cancel(*c.states.scan); }},
    {"vpn_status", main_thread, [](const CommandArgs&, const CommandContext& c) { return vpn_status(c.app); }},
    {"vpn_import", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto name, a.text("name"));
         LARK_TRY(auto text, a.text("text"));
         return vpn_import(c.app, name, text);
     }},
    {"vpn_set", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto name, a.text("name"));
         LARK_TRY(auto on, a.flag("on"));
         return vpn_set(c.app, *c.states.vpn, name, on);
     }},
    {"vpn_job", main_thread, [](const CommandArgs&, const CommandContext& c) { return vpn_job(*c.states.vpn); }},
    {"vpn_delete", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto name, a.text("name"));
         return vpn_delete(c.app, name);
     }},
    {"vpn_update", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto name, a.text("name"));
         LARK_TRY(auto text, a.text("text"));
         return vpn_update(c.app, name, text);
     }},
    {"vpn_read", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto name, a.text("name"));
         return vpn_read(c.app, name);
     }},
    {"vpn_log", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto name, a.text("name"));
         return vpn_log(c.app, name);
     }},
    {"vpn_set_option", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto name, a.text("name"));
         LARK_TRY(auto killswitch, a.flag("killswitch"));
         return vpn_set_option(c.app, name, killswitch);
     }},
    {"vpn_sync_list", main_thread,
     [](const CommandArgs&, const CommandContext& c) { return vpn_sync_list(c.app); }},
    {"vpn_sync_read", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto name, a.text("name"));
         return vpn_sync_read(c.app, name);
     }},
    {"vpn_sync_write", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto name, a.text("name"));
         LARK_TRY(auto text, a.text("text"));
         return vpn_sync_write(c.app, name, text);
     }},
    {"hotspot_status", task, [](const CommandArgs&, const CommandContext& c) { return hotspot_status(c.app, *c.states.hotspot); }},
    {"hotspot_save", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto ssid, a.text("ssid"));
         LARK_TRY(auto password, a.optional_text("password"));
         return hotspot_save(c.app, *c.states.hotspot, ssid, password);
     }},
    {"hotspot_prefs", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto public_adapter, a.text("publicAdapter"));
         LARK_TRY(auto auto_share, a.flag("autoShare"));
         return hotspot_prefs(c.app, *c.states.hotspot, public_adapter, auto_share);
     }},
    {"hotspot_start", main_thread,
     [](const CommandArgs&, const CommandContext& c) { return hotspot_start(c.app, *c.states.hotspot); }},
    {"hotspot_stop", main_thread,
     [](const CommandArgs&, const CommandContext& c) { return hotspot_stop(c.app, *c.states.hotspot); }},
    {"hotspot_job", main_thread,
     [](const CommandArgs&, const CommandContext& c) { return hotspot_job(*c.states.hotspot); }},
    {"hotspot_devices", task,
     [](const CommandArgs& a, const CommandContext&) -> CommandReply {
         LARK_TRY(auto interface_ip, a.optional_text("interfaceIp"));
         return hotspot_devices(interface_ip);
     }},
    {"sharing_status", task, [](const CommandArgs&, const CommandContext& c) { return sharing_status(c.app); }},
    {"sharing_adapters", task, [](const CommandArgs&, const CommandContext&) { return sharing_adapters(); }},
    {"sharing_apply", main_thread,
     [](const CommandArgs& a, const CommandContext& c) -> CommandReply {
         LARK_TRY(auto public_adapter, a.text("public"));
         LARK_TRY(auto private_adapter, a.text("private"));
         return sharing_apply(c.app, *c.states.hotspot, public_adapter, private_adapter);
     }},
    {"sharing_reset", main_thread,
     [](const CommandArgs&, const CommandContext& c) { return sharing_reset(c.app, *c.states.hotspot); }},
}};

constexpr std::size_t shortest_name = 7;
constexpr std::size_t longest_name = 16;

// Command indexes grouped by name length, so a lookup compares only names of the same length.
struct NameIndex {
    std::array<std::vector<std::size_t>, longest_name + 1> by_length;
    NameIndex() {
        for (std::size_t i = 0; i < command_table.size(); ++i)
            by_length[command_table[i].name.size()].push_back(i);
    }
};

const CommandEntry* find_command(std::string_view name) {
    if (name.size() < shortest_name || name.size() > longest_name) return nullptr;
    static const NameIndex* index = new NameIndex();  // never destroyed: tasks may outlive main
    for (std::size_t i : index->by_length[name.size()])
        if (command_table[i].name == name) return &command_table[i];
    return nullptr;
}

std::string unexpected_failure_text(const char* what) {
    std::string text = "An unexpected error stopped this action";
    if (what && *what) text.append(": ").append(what);
    return text + ".";
}

// Reads the arguments and runs the body; whatever happens inside, the result is one reply.
CommandReply run_command(const CommandEntry& entry, const std::string& arguments_text,
                         const CommandContext& context) {
    try {
        Json arguments = arguments_text.empty() ? Json::object() : Json::parse(arguments_text, nullptr, false);
        if (arguments.is_discarded())
            return fail("invalid args for command `" + std::string(entry.name) +
                        "`: the arguments are not one JSON object");
        CommandArgs args(entry.name, arguments);
        return entry.body(args, context);
    } catch (const std::exception& error) {
        return fail(unexpected_failure_text(error.what()));
    } catch (...) {
        return fail(unexpected_failure_text(nullptr));
    }
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
    std::string text = "Command ";
    text.append(name).append(" not found");
    return text;
}

const Runs* command_runs(std::string_view name) {
    const CommandEntry* entry = find_command(name);
    return entry ? &entry->runs : nullptr;
}

const std::vector<std::string_view>& command_names() {
    static const auto* names = [] {
        auto* list = new std::vector<std::string_view>();
        for (const auto& entry : command_table) list->push_back(entry.name);
        return list;
    }();
    return *names;
}

bool dispatch_command(std::string_view name, std::string arguments_text, ReplyChannel reply,
                      const CommandContext& context) {
    const CommandEntry* entry = find_command(name);
    if (!entry) return false;
    if (entry->runs == Runs::main_thread) {
        reply(run_command(*entry, arguments_text, context));
        return true;
    }
    context.pool.run([entry, arguments_text = std::move(arguments_text), reply = std::move(reply), context] {
        reply(run_command(*entry, arguments_text, context));
    });
    return true;
}

}  // namespace lark
