#include "capture/capture_commands.h"

namespace lark {
namespace {

// The base64 text of the 32 MB the page reads from a file (44.7 million characters), with room
// for the blank space the import trims. Above it the import's own size refusal answers unread.
constexpr std::size_t capture_file_arguments_limit = 48 * 1024 * 1024;
// The ids of every row the table holds (1,100,000 at most), each up to 20 digits and a comma.
constexpr std::size_t packet_ids_arguments_limit = 32 * 1024 * 1024;

}  // namespace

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
         },
         packet_ids_arguments_limit},
        {"import_pcap",
         task,
         [&state](const CommandArgs& a) -> CommandOutcome {
             LARK_TRY(auto data, a.take_text("data"));
             return import_pcap(state, std::move(data));
         },
         capture_file_arguments_limit,
         "import_pcap",
         [&state]() -> CommandOutcome { return refuse_oversize_import(state); },
         {},
         [&state](std::string bytes) -> CommandOutcome { return import_pcap_bytes(state, std::move(bytes)); },
         max_pcap_file_bytes},
        {"replay_packet", task,
         [&state](const CommandArgs& a) -> CommandReply {
             LARK_TRY(auto id, a.unsigned_number("id"));
             return replay_packet(state, id);
         }},
    };
}

}  // namespace lark
