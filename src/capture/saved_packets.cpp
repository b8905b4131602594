#include "capture/saved_packets.h"

namespace lark {

void SavedPackets::push(std::span<const std::uint8_t> data, std::uint64_t id, double time, std::uint32_t wire_length,
                        bool truncated) {
    SavedPacket* slot = nullptr;
    if (slots_.size() < max_saved_packets) {
        slot = &slots_.emplace_back();
    } else {
        slot = &slots_[oldest_];
        oldest_ = (oldest_ + 1) % slots_.size();
    }
    slot->data.assign(data.begin(), data.end());
    slot->id = id;
    slot->time = time;
    slot->wire_length = wire_length;
    slot->truncated = truncated;
}

}  // namespace lark
