#include "capture/packet_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "capture/decoder_cases.h"
#include "capture/test_frames.h"

namespace lark {
namespace {

using namespace lark::testing;

using Case = DecoderCase;

TEST(CapturePacketDecoder, ReadsEachKindOfFrame) {
    for (const Case& c : decoder_cases()) {
        SCOPED_TRACE(c.name);
        const auto decoded = decode_packet_summary(c.frame, static_cast<std::uint32_t>(c.frame.size()), 1500, 12.5);
        ASSERT_EQ(decoded.has_value(), c.protocol.has_value());
        if (!decoded) continue;
        const PacketSummary& row = decoded->summary;
        EXPECT_EQ(row.protocol, *c.protocol);
        EXPECT_EQ(row.src_port, c.src_port);
        EXPECT_EQ(row.dst_port, c.dst_port);
        EXPECT_EQ(row.head.view(), c.head);
        EXPECT_EQ(decoded->incomplete, c.incomplete);
        if (!c.src.empty()) {
            EXPECT_EQ(row.src.view(), c.src);
        }
        if (!c.dst.empty()) {
            EXPECT_EQ(row.dst.view(), c.dst);
        }
        EXPECT_EQ(row.id, 0u);
        EXPECT_EQ(row.length, 1500u);
        EXPECT_EQ(row.time, 12.5);
    }
}

TEST(CapturePacketDecoder, HeadHoldsAtMost32PayloadBytes) {
    const Bytes frame = udp4_frame(1, 2, filled(100));
    const auto decoded = decode_packet_summary(frame, static_cast<std::uint32_t>(frame.size()), 142, 0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->summary.head.view().size(), 64u);
    EXPECT_EQ(decoded->summary.head.view(), hex_text(filled(32)));
}

TEST(CapturePacketDecoder, ReadsOnlyTheCapturedBytes) {
    // A 3,000-byte packet of which 2,048 bytes were captured: its length stays the wire length.
    const Bytes frame = udp4_frame(1, 2, filled(2958));
    const auto decoded = decode_packet_summary(frame, 2048, 3000, 0);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->incomplete);
    EXPECT_EQ(decoded->summary.length, 3000u);
    EXPECT_EQ(decoded->summary.protocol, "UDP");
}

TEST(CapturePacketDecoder, EveryCutOfEveryFrameIsReadSafely) {
    for (const Case& c : decoder_cases()) {
        for (std::size_t size = 0; size <= c.frame.size(); ++size) {
            const Bytes cut(c.frame.begin(), c.frame.begin() + static_cast<std::ptrdiff_t>(size));
            const auto decoded = decode_packet_summary(cut, static_cast<std::uint32_t>(cut.size()), 0, 0);
            if (size < 14) {
                EXPECT_FALSE(decoded) << c.name << " cut at " << size;
            }
        }
    }
}

}  // namespace
}  // namespace lark
