#include <gtest/gtest.h>

#include "capture/capture_clock.h"
#include "capture/capture_thread.h"
#include "capture/packet_rows.h"

namespace lark {
namespace {

using std::chrono::milliseconds;

TEST(CaptureSavedPackets, TheNewestPacketReplacesTheOldest) {
    SavedPackets saved;
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    for (std::uint64_t id = 1; id <= max_saved_packets; ++id) saved.push(bytes, id, 0, 3, false);
    EXPECT_EQ(saved.size(), max_saved_packets);
    EXPECT_EQ(saved[0].id, 1u);
    const std::vector<std::uint8_t> nine = {9};
    saved.push(nine, max_saved_packets + 1, 7.5, 60, true);
    EXPECT_EQ(saved.size(), max_saved_packets);
    EXPECT_EQ(saved[0].id, 2u);
    const SavedPacket newest = saved[max_saved_packets - 1];
    EXPECT_EQ(newest.id, max_saved_packets + 1);
    EXPECT_EQ(std::vector<std::uint8_t>(newest.data.begin(), newest.data.end()), std::vector<std::uint8_t>{9});
    EXPECT_EQ(newest.time, 7.5);
    EXPECT_EQ(newest.wire_length, 60u);
    EXPECT_TRUE(newest.truncated);
}

std::vector<std::uint8_t> frame_of(std::uint64_t id) {
    // Sizes from none to past the snapshot length, so the kept bytes wrap and grow at odd places.
    std::vector<std::uint8_t> frame((id * 7919) % 2300);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(id * 31 + i);
    return frame;
}

// Packets of every size through the ring three times over, checked midway and at the end: each
// kept packet has its own bytes, whatever was written around them since.
TEST(CaptureSavedPackets, EveryKeptPacketKeepsItsOwnBytesAsTheRingWrapsAndGrows) {
    SavedPackets saved;
    const auto check = [&saved](std::uint64_t newest) {
        ASSERT_EQ(saved.size(), std::min<std::size_t>(newest, max_saved_packets));
        const std::uint64_t oldest = newest - saved.size() + 1;
        for (std::size_t i = 0; i < saved.size(); ++i) {
            const SavedPacket packet = saved[i];
            ASSERT_EQ(packet.id, oldest + i);
            ASSERT_EQ(std::vector<std::uint8_t>(packet.data.begin(), packet.data.end()), frame_of(packet.id))
                << packet.id;
            ASSERT_EQ(packet.wire_length, packet.id % 5000);
        }
    };
    for (std::uint64_t id = 1; id <= 3 * max_saved_packets; ++id) {
        saved.push(frame_of(id), id, 0, static_cast<std::uint32_t>(id % 5000), false);
        if (id == 7 || id == max_saved_packets + 4321) check(id);
    }
    check(3 * max_saved_packets);
}

std::vector<PacketSummary> batch_of(std::uint64_t first, std::size_t count) {
    std::vector<PacketSummary> batch(count);
    for (std::size_t i = 0; i < count; ++i) batch[i].id = first + i;
    return batch;
}

TEST(CapturePending, KeepsTheNewest50000Rows) {
    CaptureShared shared;
    auto batch = batch_of(1, max_pending_rows);
    flush_pending_summaries(shared, batch);
    EXPECT_TRUE(batch.empty());
    batch = batch_of(max_pending_rows + 1, 1);
    flush_pending_summaries(shared, batch);
    auto pending = shared.pending.lock();
    ASSERT_TRUE(pending);
    ASSERT_EQ((*pending)->size(), max_pending_rows);
    EXPECT_EQ((*pending)->front().id, 2u);
    EXPECT_EQ((*pending)->back().id, max_pending_rows + 1);
}

TEST(CapturePending, AnUnusableLockDiscardsTheBatch) {
    CaptureShared shared;
    shared.pending.mark_poisoned();
    auto batch = batch_of(1, 3);
    flush_pending_summaries(shared, batch);
    EXPECT_TRUE(batch.empty());
}

std::vector<std::uint64_t> ids_of(const PendingRows& rows) {
    std::vector<std::uint64_t> ids;
    for (const auto run : rows.runs())
        for (const PacketSummary& row : run) ids.push_back(row.id);
    return ids;
}

std::vector<std::uint64_t> id_range(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

// Rows flushed in batches that straddle the blocks, dropped past the cap in the middle of a
// block, taken by a poll while the thread goes on, and flushed again into the returned blocks:
// every row comes out once, in order, and only the newest 50,000 are kept.
TEST(CapturePending, RowsComeOutOnceInOrderAcrossBlocksPollsAndTheCap) {
    PendingRows pending;
    std::uint64_t next = 1;
    const auto flush = [&](std::size_t count) {
        const auto batch = batch_of(next, count);
        pending.append(batch);
        next += count;
    };
    for (int i = 0; i < 7; ++i) flush(333);
    PendingRows taken;
    pending.take_into(taken);
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(ids_of(taken), id_range(1, 7 * 333));
    flush(5);
    pending.recycle(taken);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(ids_of(pending), id_range(7 * 333 + 1, 7 * 333 + 5));

    while (next <= 3 * max_pending_rows) flush(199);
    ASSERT_EQ(pending.size(), max_pending_rows);
    EXPECT_EQ(pending.back().id, next - 1);
    EXPECT_EQ(pending.front().id, next - max_pending_rows);
    EXPECT_EQ(ids_of(pending), id_range(next - max_pending_rows, next - 1));
    std::string text;
    write_packet_summaries(pending.runs(), text);
    EXPECT_EQ(text,
              write_packet_summaries(std::vector<PacketSummary>(batch_of(next - max_pending_rows, max_pending_rows))));
}

// The list's blocks are reused: a capture that is polled, or that runs at the cap with no poll,
// allocates no block once it is in its stride, however many rows pass through.
TEST(CapturePending, AllocatesNothingPerRowOnceInItsStride) {
    PendingRows pending;
    std::uint64_t next = 1;
    const auto flush_rows = [&](std::size_t rows) {
        for (std::size_t done = 0; done < rows; done += flush_batch_rows) {
            const auto batch = batch_of(next, flush_batch_rows);
            pending.append(batch);
            next += flush_batch_rows;
        }
    };
    const auto poll = [&] {
        PendingRows taken;
        pending.take_into(taken);
        pending.recycle(taken);
    };
    flush_rows(30'000);
    poll();
    const std::size_t polled_stride = pending.blocks_made();
    for (int i = 0; i < 20; ++i) {
        flush_rows(30'000);
        poll();
    }
    EXPECT_EQ(pending.blocks_made(), polled_stride);

    flush_rows(2 * max_pending_rows);
    const std::size_t capped_stride = pending.blocks_made();
    flush_rows(4 * max_pending_rows);
    EXPECT_EQ(pending.blocks_made(), capped_stride);
    // The cap, a batch flushed before the oldest rows are dropped, and a part block at each end.
    EXPECT_LE(capped_stride, (max_pending_rows + flush_batch_rows) / PendingRows::block_rows + 2);
}

TEST(CaptureFlush, At200RowsOrAfter100Milliseconds) {
    EXPECT_FALSE(flush_due(0, milliseconds(5000)));
    EXPECT_FALSE(flush_due(199, milliseconds(99)));
    EXPECT_TRUE(flush_due(199, milliseconds(100)));
    EXPECT_TRUE(flush_due(200, milliseconds(0)));
    EXPECT_TRUE(flush_due(1, milliseconds(100)));
}

TEST(CaptureClock, ConvertsTheSystemTime) {
    EXPECT_EQ(capture_time({-1, 0}), 0.0);
    EXPECT_EQ(capture_time({0, 0}), 0.0);
    EXPECT_EQ(capture_time({1700000000, 123456789}), 1700000000.1234567);
    EXPECT_EQ(capture_time({5, 999999999}), 5.9999999);
}

}  // namespace
}  // namespace lark
