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

}  // namespace lark
