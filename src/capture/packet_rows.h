#pragma once
// Packet rows as JSON: a compact array of objects with the keys id, time, src, dst, srcPort,
// dstPort, protocol, length and head, in that order.
#include <deque>
#include <span>
#include <string>

#include "capture/packet_summary.h"
#include "common/json.h"

namespace lark {

// Appends the array to `out`. `time` is written in the shortest form that reads back as the
// same double; absent ports as null.
void write_packet_summaries(std::span<const PacketSummary> rows, std::string& out);
std::string write_packet_summaries(std::span<const PacketSummary> rows);

// The same rows as a JSON value for a command reply (the same value as the text above).
Json packet_rows_json(std::span<const PacketSummary> rows);
Json packet_rows_json(const std::deque<PacketSummary>& rows);

}  // namespace lark
