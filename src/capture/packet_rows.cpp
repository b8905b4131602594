#include "capture/packet_rows.h"

#include <charconv>
#include <cmath>

namespace lark {
namespace {

template <class Number>
void append_number(std::string& out, Number value) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void append_time(std::string& out, double time) {
    if (!std::isfinite(time)) {
        out += "null";
        return;
    }
    append_number(out, time);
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

}  // namespace

void write_packet_summaries(std::span<const PacketSummary> rows, std::string& out) {
    out.reserve(out.size() + 2 + rows.size() * 200);
    out += '[';
    bool first = true;
    for (const PacketSummary& row : rows) {
        if (!first) out += ',';
        first = false;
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
    out += ']';
}

std::string write_packet_summaries(std::span<const PacketSummary> rows) {
    std::string out;
    write_packet_summaries(rows, out);
    return out;
}

namespace {

// Built member by member with the room reserved up front: a poll may carry 50,000 rows.
template <class Rows>
Json rows_json(const Rows& rows) {
    Json array(Json::value_t::array);
    auto& elements = array.get_ref<Json::array_t&>();
    elements.reserve(rows.size());
    for (const PacketSummary& row : rows) {
        Json object(Json::value_t::object);
        auto& members = object.get_ref<Json::object_t&>();
        members.reserve(9);
        members.append_new_key("id", row.id);
        members.append_new_key("time", std::isfinite(row.time) ? Json(row.time) : Json(nullptr));
        members.append_new_key("src", row.src.view());
        members.append_new_key("dst", row.dst.view());
        members.append_new_key("srcPort", row.src_port ? Json(*row.src_port) : Json(nullptr));
        members.append_new_key("dstPort", row.dst_port ? Json(*row.dst_port) : Json(nullptr));
        members.append_new_key("protocol", row.protocol);
        members.append_new_key("length", row.length);
        members.append_new_key("head", row.head.view());
        elements.push_back(std::move(object));
    }
    return array;
}

}  // namespace

Json packet_rows_json(std::span<const PacketSummary> rows) { return rows_json(rows); }
Json packet_rows_json(const std::deque<PacketSummary>& rows) { return rows_json(rows); }

}  // namespace lark
