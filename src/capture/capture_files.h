#pragma once
// The capture-file commands: export saved packets as a pcap file, open a pcap file as the
// capture source. Files travel as base64 text, or, into an import, as their bytes.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "capture/pcap_file.h"
#include "common/json.h"
#include "common/result.h"
#include "runtime/command_reply.h"

namespace lark {

inline constexpr std::size_t max_pcap_file_bytes = 33'554'432;
inline constexpr std::size_t max_pcap_base64_characters = 45'000'000;

// The saved packets whose id is in the set, oldest first.
std::vector<PcapRecord> collect_saved_packets(const SavedPackets& saved, const std::set<std::uint64_t>& ids);

// The file as padded base64 text.
Result<Json> export_pcap(CaptureState& state, const std::vector<std::uint64_t>& ids);
// {rows, totalRecords, readRecords}, written as text. The base64 text is decoded in its own
// storage: the import's memory beyond it is the saved packets and the rows' text.
Result<JsonText> import_pcap(CaptureState& state, std::string data);
// import_pcap for a file sent as its bytes rather than as base64 text (the window sends it so):
// the same checks and answers from the decoded file's size on.
Result<JsonText> import_pcap_bytes(CaptureState& state, std::string bytes);
// import_pcap's answer to a file far above its limit, sent as more than its command row reads:
// the same checks in the same order, without the data.
Result<JsonText> refuse_oversize_import(CaptureState& state);

}  // namespace lark
