#include "capture/replay.h"

#include <string>
#include <vector>

#include "capture/adapters.h"
#include "capture/pcap_error.h"
#include "capture/pcap_handle.h"
#include "capture/pcap_library.h"

namespace lark {
namespace {

constexpr const char* not_saved_text = "That packet is no longer saved. Only the most recent 20,000 are kept.";
constexpr const char* truncated_text = "This packet was too large to save in full, so it cannot be replayed.";
constexpr const char* from_file_text =
    "Packets opened from a file cannot be sent again. Replay works on a live capture.";
constexpr const char* unreadable_text = "This packet cannot be read, so it was not sent.";
constexpr const char* outside_text =
    "Replay only works for packets between two devices on your own network. This one involves an address outside it.";

bool is_local_ipv6(std::span<const std::uint8_t> address) {
    bool loopback = address[15] == 1;
    for (std::size_t i = 0; i < 15 && loopback; ++i) loopback = address[i] == 0;
    const bool unique_local = (address[0] & 0xFE) == 0xFC;                      // fc00::/7
    const bool link_local = address[0] == 0xFE && (address[1] & 0xC0) == 0x80;  // fe80::/10
    return loopback || unique_local || link_local;
}

std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

}  // namespace

bool is_local_ipv4(std::span<const std::uint8_t, 4> address) {
    const std::uint8_t a = address[0], b = address[1];
    return a == 10 || a == 127 || (a == 172 && (b & 0xF0) == 16) || (a == 192 && b == 168) || (a == 169 && b == 254);
}

Status check_replay_packet(std::span<const std::uint8_t> frame) {
    if (frame.size() < 14) return fail(unreadable_text);
    std::size_t offset = 14;
    std::uint16_t type = read16(frame, 12);
    for (int tags = 0; tags < 2 && (type == 0x8100 || type == 0x88A8 || type == 0x9100); ++tags) {
        if (frame.size() < offset + 4) return fail(outside_text);
        type = read16(frame, offset + 2);
        offset += 4;
    }
    const std::span<const std::uint8_t> packet = frame.subspan(offset);
    if (type == 0x0800) {
        if (packet.size() < 20 || (packet[0] >> 4) != 4) return fail(outside_text);
        const std::size_t header_size = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
        if (header_size < 20 || header_size > packet.size()) return fail(outside_text);
        if (is_local_ipv4(packet.subspan<12, 4>()) && is_local_ipv4(packet.subspan<16, 4>())) return {};
        return fail(outside_text);
    }
    if (type == 0x86DD) {
        if (packet.size() < 40 || (packet[0] >> 4) != 6) return fail(outside_text);
        if (is_local_ipv6(packet.subspan(8, 16)) && is_local_ipv6(packet.subspan(24, 16))) return {};
    }
    return fail(outside_text);
}

Result<Json> replay_packet(CaptureState& state, std::uint64_t id) {
    LARK_TRY(const CaptureSource source, current_capture_source(state));
    const std::string& adapter = source.adapter;
    std::vector<std::uint8_t> frame;
    bool truncated = false;
    {
        auto saved = source.shared->saved.lock();
        if (!saved) return fail(capture_buffer_locked_text);
        bool found = false;
        for (std::size_t i = 0; i < (*saved)->size() && !found; ++i) {
            const SavedPacket packet = (**saved)[i];
            if (packet.id != id) continue;
            frame.assign(packet.data.begin(), packet.data.end());
            truncated = packet.truncated;
            found = true;
        }
        if (!found) return fail(not_saved_text);
    }
    if (truncated) return fail(truncated_text);
    if (adapter.empty()) return fail(from_file_text);
    LARK_CHECK(check_replay_packet(frame));

    LARK_TRY(const PcapLibrary* library, load_npcap());
    if (adapter.find('\0') != std::string::npos)
        return fail(pcap_error_message({PcapError::Kind::internal_null, {}, 0}));
    LARK_CHECK(check_listed_adapter(*library, adapter));
    char error_buffer[PCAP_ERRBUF_SIZE] = {};
    const PcapHandle handle = hold_pcap_handle(*library, library->create(adapter.c_str(), error_buffer));
    if (!handle) return fail(pcap_error_message(pcap_library_error(error_buffer)));
    if (const int status = library->activate(handle.get()); status != 0)
        return fail(pcap_error_message(pcap_handle_error(*library, handle.get(), status)));
    if (library->sendpacket(handle.get(), frame.data(), static_cast<int>(frame.size())) != 0)
        return fail(pcap_error_message(pcap_handle_error(*library, handle.get())));
    return Json("Sent 1 packet (" + std::to_string(frame.size()) + " bytes).");
}

}  // namespace lark
