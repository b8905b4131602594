#pragma once
// The captured bytes of the latest packets, kept for export and replay.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lark {

// One kept packet as read from the ring: `data` points into the ring and stays valid until the
// next push.
struct SavedPacket {
    std::span<const std::uint8_t> data;  // the bytes as captured
    std::uint64_t id = 0;                // the id of the packet's row
    double time = 0;                     // seconds since 1970-01-01 UTC
    std::uint32_t wire_length = 0;
    bool truncated = false;  // fewer bytes captured than on the wire, or the IP payload was cut off
};

inline constexpr std::size_t max_saved_packets = 20'000;

// A ring, oldest first: each packet beyond the limit replaces the oldest one. The bytes of the
// packets lie end to end in one buffer of their own, which grows (doubling) only when the latest
// packets' bytes no longer fit, so a capture in its stride allocates nothing per packet. (A buffer
// per packet made every fifth packet of mixed traffic allocate, and the allocator was most of the
// capture thread's time.)
class SavedPackets {
public:
    // Gives an empty ring room for `bytes` of packet bytes and for max_saved_packets packets, and
    // writes that memory through once, so that a capture started after it meets no page that is not
    // yet in place until its packets outgrow the room.
    void reserve(std::size_t bytes);
    void push(std::span<const std::uint8_t> data, std::uint64_t id, double time, std::uint32_t wire_length,
              bool truncated);
    std::size_t size() const { return slots_.size(); }
    // The room for packet bytes; it changes only when the ring grows.
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return slots_.empty(); }
    // Oldest first.
    SavedPacket operator[](std::size_t index) const;

private:
    struct Slot {
        std::size_t offset = 0;  // of the bytes in `bytes_`
        std::uint32_t size = 0;
        std::uint64_t id = 0;
        double time = 0;
        std::uint32_t wire_length = 0;
        bool truncated = false;
    };
    struct FreeBytes {
        void operator()(std::uint8_t* bytes) const;
    };
    using Bytes = std::unique_ptr<std::uint8_t[], FreeBytes>;

    std::vector<Slot> slots_;
    std::size_t oldest_ = 0;
    Bytes bytes_;
    std::size_t capacity_ = 0;
    std::size_t head_ = 0;  // where the next packet's bytes go when they fit there

    // Where `size` bytes can go without touching a kept packet's bytes (the oldest packet's not
    // counted when it is about to be replaced); false when nowhere.
    bool place(std::size_t size, bool drop_oldest, std::size_t& offset) const;
    // A buffer of at least `size` bytes (its size in `size`), not written.
    static Bytes allocate(std::size_t& size);
    // Moves the kept packets' bytes, in order, to the front of a larger buffer with room for `size`
    // more; the oldest packet is left out when `drop_oldest`.
    void grow(std::size_t size, bool drop_oldest);
};

}  // namespace lark
