#pragma once
// The rows a capture has flushed and no poll has taken yet: at most max_pending_rows, the oldest
// dropped past it. The rows live in blocks of a fixed size that are reused, so flushing rows and
// taking them allocates nothing once a capture has filled as many blocks as it holds at a time.
// (A deque allocated a node for every two rows on the capture thread and freed it on the
// command's thread; at 100,000 rows a second that was most of the capture thread's time.)
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "capture/packet_summary.h"

namespace lark {

inline constexpr std::size_t max_pending_rows = 50'000;

class PendingRows {
public:
    static constexpr std::size_t block_rows = 1024;
    using Block = std::array<PacketSummary, block_rows>;

    // Makes spare blocks until the list holds room for `rows` rows. A block is written through
    // when it is made (each row's texts start zeroed), so its memory is in place from then on:
    // made before a capture starts, it costs the capture thread nothing.
    void reserve(std::size_t rows);

    // Appends the rows in order, then drops the oldest until at most max_pending_rows remain.
    void append(std::span<const PacketSummary> rows);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const PacketSummary& front() const;
    const PacketSummary& back() const;

    // The rows in order, as runs of consecutive rows.
    std::vector<std::span<const PacketSummary>> runs() const;

    // Moves every row into `taken` (which must be empty) and leaves this list empty; this list
    // keeps `taken`'s spare blocks and `taken` keeps nothing spare, so handing `taken` back with
    // recycle() after its rows are written returns its blocks for reuse.
    void take_into(PendingRows& taken);
    // Empties `used` and keeps its blocks as spare ones.
    void recycle(PendingRows& used);
    // Empties the list and frees every block, the spare ones too.
    void release();

    // Blocks allocated over this list's life: it stops growing once a capture is in its stride.
    std::size_t blocks_made() const { return blocks_made_; }

private:
    std::vector<std::unique_ptr<Block>> blocks_;  // in use, oldest first
    std::vector<std::unique_ptr<Block>> spare_;   // emptied blocks, for the next rows
    std::size_t first_ = 0;                       // index of the oldest row in blocks_.front()
    std::size_t count_ = 0;
    std::size_t blocks_made_ = 0;

    std::unique_ptr<Block> next_block();
    void drop_oldest(std::size_t rows);
};

}  // namespace lark
