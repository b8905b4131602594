#include "capture/packet_rows.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/huge_pages.h"
#include "common/json.h"

namespace lark {
namespace {

// The longest text one row can take, its comma included: the keys (96 bytes), an id of 20
// digits, a time of at most 24 characters, two full IPv6 addresses and 64 hex digits with their
// quotes, two ports, a protocol name and a length. A poll's text is sized for its rows at once
// and each row written straight into it, with no check of room per member.
constexpr std::size_t max_row_text = 96 + 20 + 24 + 2 * (max_ip_text_length + 2) + 2 * 5 + 8 + 10 + 66 + 1;

char* put(char* at, std::string_view text) {
    if (text.empty()) return at;  // an empty view may have no data at all
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

template <class Number>
char* put_number(char* at, Number value) {
    return std::to_chars(at, at + 20, value).ptr;
}

// The JSON library's own number form (shortest round trip, "1.0" for a whole number, its
// exponent style), so that the text is byte for byte what a JSON value of the row writes.
char* put_time(char* at, double time) {
    if (!std::isfinite(time)) return put(at, "null");
    return nlohmann::detail::to_chars(at, at + 64, time);
}

char* put_port(char* at, const std::optional<std::uint16_t>& port) {
    return port ? put_number(at, *port) : put(at, "null");
}

// Every text of a row is an address, a protocol name or hex digits: nothing needs escaping.
char* put_text(char* at, std::string_view text) {
    *at++ = '"';
    at = put(at, text);
    *at++ = '"';
    return at;
}

char* put_row(char* at, const PacketSummary& row) {
    at = put_number(put(at, "{\"id\":"), row.id);
    at = put_time(put(at, ",\"time\":"), row.time);
    at = put_text(put(at, ",\"src\":"), row.src.view());
    at = put_text(put(at, ",\"dst\":"), row.dst.view());
    at = put_port(put(at, ",\"srcPort\":"), row.src_port);
    at = put_port(put(at, ",\"dstPort\":"), row.dst_port);
    at = put_text(put(at, ",\"protocol\":"), row.protocol);
    at = put_number(put(at, ",\"length\":"), row.length);
    at = put_text(put(at, ",\"head\":"), row.head.view());
    *at++ = '}';
    return at;
}

// Appends `write(at)`'s text, which takes at most `most` bytes, to `out` without zeroing the room.
template <class Write>
void append_written(std::string& out, std::size_t most, Write write) {
    const std::size_t old_size = out.size();
    out.resize_and_overwrite(old_size + most, [&](char* text, std::size_t) {
        // A poll's text of 50,000 rows is 8 MB of fresh memory each time it is larger than any
        // before: 4 KiB a fault, writing it took 100 to 300 ms on a loaded machine, most of a late
        // poll's reply; 2 MiB at a time it took a few.
        if (most >= 2 * huge_page_bytes) advise_huge_pages(text + old_size, most);
        return static_cast<std::size_t>(write(text + old_size) - text);
    });
}

}  // namespace

void write_packet_summaries(std::span<const std::span<const PacketSummary>> runs, std::string& out) {
    std::size_t rows = 0;
    for (const auto run : runs) rows += run.size();
    append_written(out, 2 + rows * max_row_text, [&](char* at) {
        *at++ = '[';
        bool first = true;
        for (const auto run : runs) {
            for (const PacketSummary& row : run) {
                if (!first) *at++ = ',';
                first = false;
                at = put_row(at, row);
            }
        }
        *at++ = ']';
        return at;
    });
}

void write_packet_summaries(std::span<const PacketSummary> rows, std::string& out) {
    const std::span<const PacketSummary> one[] = {rows};
    write_packet_summaries(one, out);
}

void write_packet_summary(const PacketSummary& row, std::string& out) {
    append_written(out, max_row_text, [&](char* at) { return put_row(at, row); });
}

std::string write_packet_summaries(std::span<const PacketSummary> rows) {
    std::string out;
    write_packet_summaries(rows, out);
    return out;
}

}  // namespace lark
