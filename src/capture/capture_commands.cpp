#include "capture/capture_commands.h"

namespace lark {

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
    };
}

}  // namespace lark
