#include "capture/saved_packets.h"

#include <algorithm>
#include <bit>

namespace lark {
namespace {

constexpr std::size_t min_slot_bytes = 128;

}  // namespace

void SavedPackets::push(std::span<const std::uint8_t> data, std::uint64_t id, double time, std::uint32_t wire_length,
                        bool truncated) {
    SavedPacket* slot = nullptr;
    if (slots_.size() < max_saved_packets) {
        // The ring's records are made room for once, not moved each time the list grows.
        if (slots_.empty()) slots_.reserve(max_saved_packets);
        slot = &slots_.emplace_back();
    } else {
        slot = &slots_[oldest_];
        oldest_ = (oldest_ + 1) % slots_.size();
    }
    // Room in steps of powers of two: a slot that meets frames of every size stops growing after a
    // few of them, instead of being allocated again for each frame larger than any before it.
    if (slot->data.capacity() < data.size()) slot->data.reserve(std::bit_ceil(std::max(data.size(), min_slot_bytes)));
    slot->data.assign(data.begin(), data.end());
    slot->id = id;
    slot->time = time;
    slot->wire_length = wire_length;
    slot->truncated = truncated;
}

}  // namespace lark
