#include "capture/packet_rows.h"

#include <array>
#include <charconv>
#include <cmath>

#include "common/json.h"

namespace lark {
namespace {

template <class Number>
void append_number(std::string& out, Number value) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The JSON library's own number form (shortest round trip, "1.0" for a whole number, its
// exponent style), so that the text is byte for byte what a JSON value of the row writes.
void append_time(std::string& out, double time) {
    if (!std::isfinite(time)) {
        out += "null";
        return;
    }
    std::array<char, 64> digits{};
    char* const end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), time);
    out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void append_port(std::string& out, const std::optional<std::uint16_t>& port) {
    if (port) append_number(out, *port);
    else out += "null";
}

// Every text of a row is an address, a protocol name or hex digits: nothing needs escaping.
void append_text(std::string& out, std::string_view text) {
    out += '"';
    out += text;
    out += '"';
}

void append_row(std::string& out, const PacketSummary& row) {
    out += "{\"id\":";
    append_number(out, row.id);
    out += ",\"time\":";
    append_time(out, row.time);
    out += ",\"src\":";
    append_text(out, row.src.view());
    out += ",\"dst\":";
    append_text(out, row.dst.view());
    out += ",\"srcPort\":";
    append_port(out, row.src_port);
    out += ",\"dstPort\":";
    append_port(out, row.dst_port);
    out += ",\"protocol\":";
    append_text(out, row.protocol);
    out += ",\"length\":";
    append_number(out, row.length);
    out += ",\"head\":";
    append_text(out, row.head.view());
    out += '}';
}

// The longest row is about 250 bytes (two full IPv6 addresses and 64 hex digits).
constexpr std::size_t typical_row_size = 200;

template <class Rows>
void write_rows(const Rows& rows, std::string& out) {
    out.reserve(out.size() + 2 + rows.size() * typical_row_size);
    out += '[';
    bool first = true;
    for (const PacketSummary& row : rows) {
        if (!first) out += ',';
        first = false;
        append_row(out, row);
    }
    out += ']';
}

}  // namespace

void write_packet_summaries(std::span<const PacketSummary> rows, std::string& out) { write_rows(rows, out); }
void write_packet_summaries(const std::deque<PacketSummary>& rows, std::string& out) { write_rows(rows, out); }

void write_packet_summary(const PacketSummary& row, std::string& out) { append_row(out, row); }

std::string write_packet_summaries(std::span<const PacketSummary> rows) {
    std::string out;
    write_packet_summaries(rows, out);
    return out;
}

}  // namespace lark
