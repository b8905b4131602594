#include <gtest/gtest.h>

#include "capture/capture_clock.h"
#include "capture/capture_thread.h"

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
    const SavedPacket& newest = saved[max_saved_packets - 1];
    EXPECT_EQ(newest.id, max_saved_packets + 1);
    EXPECT_EQ(newest.data, std::vector<std::uint8_t>{9});
    EXPECT_EQ(newest.time, 7.5);
    EXPECT_EQ(newest.wire_length, 60u);
    EXPECT_TRUE(newest.truncated);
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
