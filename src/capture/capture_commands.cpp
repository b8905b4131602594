#include "capture/capture_commands.h"

namespace lark {

CommandReply list_adapters() { return not_built_yet(); }
CommandReply start_capture(CaptureState&, const std::string&, const std::optional<std::string>&) {
    return not_built_yet();
}
CommandReply poll_capture(CaptureState&) { return not_built_yet(); }
CommandReply stop_capture(CaptureState&) { return not_built_yet(); }
CommandReply export_pcap(CaptureState&, const std::vector<std::uint64_t>&) { return not_built_yet(); }
CommandReply import_pcap(CaptureState&, const std::string&) { return not_built_yet(); }
CommandReply replay_packet(CaptureState&, std::uint64_t) { return not_built_yet(); }
CommandReply geo_lookup(const std::vector<std::string>&) { return not_built_yet(); }
CommandReply ip_details(const std::vector<std::string>&) { return not_built_yet(); }


CommandRows capture_command_rows(CaptureState& state) {
    const auto main_thread = Runs::main_thread;
    const auto task = Runs::task;
    return {
        {"list_adapters", task, [](const CommandArgs&) { return list_adapters(); }},
        {"start_capture", task,
         [&state](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto adapter, a.text("adapter"));
             LARK_TRY(auto filter, a.optional_text("filter"));
             return start_capture(state, adapter, filter);
         }},
        {"poll_capture", main_thread, [&state](const CommandArgs&) { return poll_capture(state); }},
        {"stop_capture", task, [&state](const CommandArgs&) { return stop_capture(state); }},
        {"export_pcap", task,
         [&state](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto ids, a.unsigned_numbers("ids"));
             return export_pcap(state, ids);
         }},
        {"import_pcap", task,
         [&state](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto data, a.text("data"));
             return import_pcap(state, data);
         }},
        {"replay_packet", task,
         [&state](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto id, a.unsigned_number("id"));
             return replay_packet(state, id);
         }},
        {"geo_lookup", task,
         [](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto ips, a.texts("ips"));
             return geo_lookup(ips);
         }},
        {"ip_details", main_thread,
         [](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto ips, a.texts("ips"));
             return ip_details(ips);
         }},
    };
}

}  // namespace lark
