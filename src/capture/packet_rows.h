#pragma once
// Packet rows as JSON text: a compact array of objects with the keys id, time, src, dst,
// srcPort, dstPort, protocol, length and head, in that order. The text is the one the page
// receives: the same bytes a JSON value of those rows would be written as, made without one.
#include <span>
#include <string>

#include "capture/packet_summary.h"

namespace lark {

// Appends the array to `out`. `time` is written in the shortest form that reads back as the
// same double (a whole number keeps its ".0"), a time that is not finite as null; absent ports
// as null.
void write_packet_summaries(std::span<const PacketSummary> rows, std::string& out);
// The same for rows held in several runs of consecutive rows, written as one array in order.
void write_packet_summaries(std::span<const std::span<const PacketSummary>> runs, std::string& out);
std::string write_packet_summaries(std::span<const PacketSummary> rows);
// One row's object, for a writer that makes the array as the rows come.
void write_packet_summary(const PacketSummary& row, std::string& out);

}  // namespace lark
