#include "capture/capture_files.h"

#include <malloc.h>

#include <algorithm>

#include "capture/packet_decoder.h"
#include "capture/packet_rows.h"
#include "common/base64.h"
#include "common/utf8.h"

namespace lark {
namespace {

constexpr const char* none_saved_text = "None of those packets are still saved. Only the most recent 20,000 are kept.";
constexpr const char* stop_first_text = "Stop the capture before opening a file.";
constexpr const char* too_large_text = "That file is too large to open. The limit is 32 MB.";
constexpr const char* unreadable_text = "The file could not be read.";
constexpr const char* too_short_text = "That file is too short to be a capture file.";
constexpr const char* no_ip_packets_text = "No IPv4 or IPv6 packets were found in that file.";

// For the reply's first reservation: a record's header and the shortest frame, and a usual row.
constexpr std::size_t smallest_record_bytes = 16 + 34;
constexpr std::size_t typical_row_bytes = 200;

}  // namespace

std::vector<PcapRecord> collect_saved_packets(const SavedPackets& saved, const std::set<std::uint64_t>& ids) {
    std::vector<PcapRecord> records;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const SavedPacket packet = saved[i];
        if (ids.contains(packet.id))
            records.push_back({{packet.data.begin(), packet.data.end()}, packet.time, packet.wire_length});
    }
    return records;
}

Result<Json> export_pcap(CaptureState& state, const std::vector<std::uint64_t>& ids) {
    LARK_TRY(const CaptureSource source, current_capture_source(state));
    auto saved = source.shared->saved.lock();
    if (!saved) return fail(capture_buffer_locked_text);
    const std::vector<PcapRecord> records =
        collect_saved_packets(**saved, std::set<std::uint64_t>(ids.begin(), ids.end()));
    if (records.empty()) return fail(none_saved_text);
    return Json(base64_encode(write_pcap_file(records)));
}

namespace {

// The import's steps after the checks of the run and the text: read, decode the frames, take
// over the source. `data` holds the file's bytes.
Result<JsonText> read_import(CaptureState& state, const std::string& data) {
    if (data.size() > max_pcap_file_bytes) return fail(too_large_text);
    if (data.size() < pcap_global_header_size) return fail(too_short_text);
    const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());

    // The rows are written as they are decoded: the reply's text is the only copy of them.
    JsonText reply;
    reply.text.reserve(64 + typical_row_bytes * std::min(max_pcap_records_read, file.size() / smallest_record_bytes));
    reply.text = "{\"rows\":[";
    auto shared = std::make_shared<CaptureShared>();
    std::size_t read_records = 0;
    std::uint64_t rows = 0;
    Result<std::size_t> total_records = fail(capture_buffer_locked_text);
    {
        auto saved = shared->saved.lock();
        if (!saved) return fail(capture_buffer_locked_text);
        total_records = read_pcap_records(file, [&](const PcapRecordView& record) {
            ++read_records;
            const auto captured = static_cast<std::uint32_t>(record.data.size());
            auto decoded = decode_packet_summary(record.data, captured, record.wire_length, record.time);
            if (!decoded) return;
            decoded->summary.id = ++rows;
            const bool truncated = record.wire_length > captured || decoded->incomplete;
            (*saved)->push(record.data, decoded->summary.id, record.time, record.wire_length, truncated);
            if (rows > 1) reply.text += ',';
            write_packet_summary(decoded->summary, reply.text);
        });
    }
    if (!total_records) return fail(std::move(total_records).error());
    if (rows == 0) return fail(no_ip_packets_text);
    {
        auto source = state.source.lock();
        if (!source) return fail(capture_state_locked_text);
        **source = CaptureSource{std::string(), std::move(shared)};
    }
    reply.text.append("],\"totalRecords\":").append(std::to_string(*total_records));
    reply.text.append(",\"readRecords\":").append(std::to_string(read_records)).append("}");
    return reply;
}

// The base64 text's checks, then the file's: `data` becomes the file's bytes.
Result<JsonText> decode_import(CaptureState& state, std::string& data) {
    // The text arrived in a JSON string, so it is valid UTF-8.
    const std::string_view text = trim_white_space(data);
    if (text.size() > max_pcap_base64_characters) return fail(too_large_text);
    if (text.size() != data.size()) data = std::string(text);
    if (!base64_decode_canonical_in_place(data)) return fail(unreadable_text);
    return read_import(state, data);
}

// The file's buffers are freed by the caller; hand the pages back to the system rather than keep
// them in the allocator's free lists for the life of the window.
Result<JsonText> after_freeing(std::string& data, Result<JsonText> reply) {
    data = std::string();
    ::malloc_trim(0);
    return reply;
}

}  // namespace

namespace {

// An import's first check: no file replaces a capture that runs.
Status check_no_capture_runs(CaptureState& state) {
    auto run = state.run.lock();
    if (!run) return fail(capture_state_locked_text);
    if ((*run)->has_value()) return fail(stop_first_text);
    return {};
}

}  // namespace

Result<JsonText> import_pcap(CaptureState& state, std::string data) {
    LARK_CHECK(check_no_capture_runs(state));
    // The dispatcher runs one import at a time (its command row says so).
    Result<JsonText> reply = decode_import(state, data);
    return after_freeing(data, std::move(reply));
}

Result<JsonText> import_pcap_bytes(CaptureState& state, std::string bytes) {
    LARK_CHECK(check_no_capture_runs(state));
    Result<JsonText> reply = read_import(state, bytes);
    return after_freeing(bytes, std::move(reply));
}

Result<JsonText> refuse_oversize_import(CaptureState& state) {
    LARK_CHECK(check_no_capture_runs(state));
    return fail(too_large_text);
}

}  // namespace lark
