#include "capture/saved_packets.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lark {
namespace {

constexpr std::size_t first_capacity = 256 * 1024;
constexpr std::size_t huge_page = 2 * 1024 * 1024;

}  // namespace

void SavedPackets::FreeBytes::operator()(std::uint8_t* bytes) const {
    std::free(bytes);  // it came from aligned_alloc
}

// In whole huge pages, with the advice to back them so (the system's setting "madvise" gives huge
// pages only to memory that asks): the kernel then maps 2 MiB at each first touch instead of
// 4 KiB. On a virtual machine a page fault took about 25 us, which for the 16 MiB of a ring of
// 20,000 packets of mixed traffic was about 100 ms of the capture thread's time, a second of it
// on a busy machine, while the kernel's ring overflowed.
SavedPackets::Bytes SavedPackets::allocate(std::size_t& size) {
    size = (size + huge_page - 1) / huge_page * huge_page;
    void* memory = std::aligned_alloc(huge_page, size);
    if (memory == nullptr) throw std::bad_alloc();
    ::madvise(memory, size, MADV_HUGEPAGE);  // only advice: without it the pages come 4 KiB at a time
    return Bytes(static_cast<std::uint8_t*>(memory));
}

void SavedPackets::reserve(std::size_t bytes) {
    if (!slots_.empty() || capacity_ >= bytes) return;
    std::size_t capacity = bytes;
    bytes_ = allocate(capacity);
    std::memset(bytes_.get(), 0, capacity);
    capacity_ = capacity;
    head_ = 0;
    slots_.resize(max_saved_packets);
    slots_.clear();
}

SavedPacket SavedPackets::operator[](std::size_t index) const {
    const Slot& slot = slots_[(oldest_ + index) % slots_.size()];
    return {{bytes_.get() + slot.offset, slot.size}, slot.id, slot.time, slot.wire_length, slot.truncated};
}

bool SavedPackets::place(std::size_t size, bool drop_oldest, std::size_t& offset) const {
    const std::size_t kept = slots_.size() - (drop_oldest ? 1 : 0);
    if (kept == 0) {
        offset = 0;
        return size <= capacity_;
    }
    // The kept bytes run from the oldest kept packet's offset to head_, wrapping at most once; a
    // packet's own bytes never wrap.
    const std::size_t tail = slots_[(oldest_ + (drop_oldest ? 1 : 0)) % slots_.size()].offset;
    if (tail < head_) {
        if (head_ + size <= capacity_) return offset = head_, true;
        if (size <= tail) return offset = 0, true;
        return false;
    }
    if (head_ + size <= tail) return offset = head_, true;
    return false;
}

void SavedPackets::grow(std::size_t size, bool drop_oldest) {
    const std::size_t first = drop_oldest ? 1 : 0;
    std::size_t kept = 0;
    for (std::size_t i = first; i < slots_.size(); ++i) kept += slots_[(oldest_ + i) % slots_.size()].size;
    std::size_t capacity = std::max(capacity_, first_capacity);
    while (capacity < 2 * (kept + size)) capacity *= 2;
    // Not zeroed: every byte is written before it is read.
    Bytes bytes = allocate(capacity);
    std::vector<Slot> slots;
    slots.reserve(max_saved_packets);
    std::size_t at = 0;
    for (std::size_t i = first; i < slots_.size(); ++i) {
        Slot slot = slots_[(oldest_ + i) % slots_.size()];
        if (slot.size > 0) std::memcpy(bytes.get() + at, bytes_.get() + slot.offset, slot.size);
        slot.offset = at;
        at += slot.size;
        slots.push_back(slot);
    }
    bytes_ = std::move(bytes);
    capacity_ = capacity;
    slots_ = std::move(slots);
    oldest_ = 0;
    head_ = at;
}

void SavedPackets::push(std::span<const std::uint8_t> data, std::uint64_t id, double time, std::uint32_t wire_length,
                        bool truncated) {
    bool full = slots_.size() >= max_saved_packets;
    std::size_t offset = 0;
    if (!place(data.size(), full, offset)) {
        grow(data.size(), full);  // leaves the oldest packet out when the ring was full
        full = false;
        offset = head_;
    }
    if (!data.empty()) std::memcpy(bytes_.get() + offset, data.data(), data.size());
    head_ = offset + data.size();
    const Slot slot{offset, static_cast<std::uint32_t>(data.size()), id, time, wire_length, truncated};
    if (full) {
        slots_[oldest_] = slot;
        oldest_ = (oldest_ + 1) % slots_.size();
        return;
    }
    if (slots_.capacity() < max_saved_packets) slots_.reserve(max_saved_packets);
    slots_.push_back(slot);
}

}  // namespace lark
