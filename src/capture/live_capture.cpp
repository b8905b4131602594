#include "capture/live_capture.h"

#include <sys/eventfd.h>

#include <system_error>
#include <utility>

#include "capture/adapters.h"
#include "capture/capture_filter.h"
#include "capture/capture_thread.h"
#include "capture/packet_rows.h"
#include "capture/pcap_error.h"
#include "common/os_error.h"

namespace lark {
namespace {

constexpr const char* capture_running_text = "A capture is already running.";
constexpr const char* filter_refused_text =
    "That capture filter was refused by the network driver. Check the address and port.";
// Not a case the page knows: the system could not give the capture its thread or wake-up descriptor.
constexpr const char* capture_not_started_text = "Could not start the capture. ";

Status install_capture_filter(const PcapLibrary& library, pcap_t* handle, const std::string& filter) {
    bpf_program program{};
    if (library.compile(handle, &program, filter.c_str(), 1, 0) != 0) return fail(filter_refused_text);
    const int installed = library.setfilter(handle, &program);
    library.freecode(&program);
    if (installed != 0) return fail(filter_refused_text);
    return {};
}

// The rows go into the text as they are written; only the error, a text of the library's, goes
// through the JSON writer (it escapes and repairs it).
JsonText poll_reply(const PendingRows& rows, bool running, const std::optional<std::string>& error) {
    JsonText reply;
    reply.text = "{\"rows\":";
    write_packet_summaries(rows.runs(), reply.text);
    reply.text += running ? ",\"running\":true" : ",\"running\":false";
    reply.text += ",\"error\":";
    reply.text += error ? Json(*error).dump(-1, ' ', false, Json::error_handler_t::replace) : "null";
    reply.text += '}';
    return reply;
}

// The memory the capture thread fills, made and written through here, before it starts. Its
// first touch of a fresh page costs a page fault (about 25 us on a virtual machine): the 11 MB of
// a full pending list and the saved packets' bytes took it some 200 ms of faults, which on a busy
// machine, where it gets a few percent of a core, was seconds of not draining the kernel's ring.
void prepare_capture_memory(CaptureShared& shared) {
    if (auto pending = shared.pending.lock())
        // The cap, a batch flushed before the oldest rows are dropped, a part block at each end, and
        // room for the rows that come while a poll writes the blocks it took (80 ms at 100,000/s).
        (*pending)->reserve(max_pending_rows + flush_batch_rows + 10 * PendingRows::block_rows);
    if (auto saved = shared.saved.lock()) (*saved)->reserve(saved_packets_reserved_bytes);
}

}  // namespace

Status launch_capture(CaptureState& state, std::optional<CaptureRun>& run, const PcapLibrary& library,
                      PcapHandle handle, const std::string& adapter) {
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return fail(capture_not_started_text + last_os_error_text());
    auto shared = std::make_shared<CaptureShared>();
    prepare_capture_memory(*shared);
    std::jthread thread;
    try {
        thread = std::jthread(capture_loop, &library, std::move(handle), std::move(wake), shared);
    } catch (const std::system_error& error) {
        return fail(capture_not_started_text + os_error_text(error.code().value()));
    }
    // The source changes only once the thread runs, so a capture that cannot start loses nothing.
    if (auto source = state.source.lock()) **source = CaptureSource{adapter, shared};
    run = CaptureRun{std::move(shared), std::move(thread)};
    return {};
}

Result<PcapHandle> open_capture_adapter(const PcapLibrary& library, const std::string& adapter) {
    if (adapter.find('\0') != std::string::npos)
        return fail(pcap_error_message({PcapError::Kind::internal_null, {}, 0}));
    LARK_CHECK(check_listed_adapter(library, adapter));
    char error_buffer[PCAP_ERRBUF_SIZE] = {};
    PcapHandle handle = hold_pcap_handle(library, library.create(adapter.c_str(), error_buffer));
    if (!handle) return fail(pcap_error_message(pcap_library_error(error_buffer)));
    library.set_promisc(handle.get(), 1);
    library.set_snaplen(handle.get(), static_cast<int>(capture_snapshot_length));
    // Not immediate mode: there libpcap gives every frame a slot sized for the largest frame, so
    // a ring holds few frames, and the thread wakes for each one. Without it the kernel packs
    // frames end to end in blocks and hands over a block when it is full or after the read
    // time-out, so a quiet adapter's packet waits at most that long.
    library.set_buffer_size(handle.get(), capture_buffer_bytes);
    library.set_timeout(handle.get(), static_cast<int>(std::chrono::milliseconds(200).count()));
    // Warnings count as failures too.
    if (const int status = library.activate(handle.get()); status != 0)
        return fail(pcap_error_message(pcap_handle_error(library, handle.get(), status)));
    // A blocking read may never time out on a quiet adapter; the capture thread waits with poll().
    if (library.setnonblock(handle.get(), 1, error_buffer) != 0)
        return fail(pcap_error_message(pcap_library_error(error_buffer)));
    return handle;
}

Result<Json> start_capture(CaptureState& state, const std::string& adapter, const std::optional<std::string>& filter) {
    auto run = state.run.lock();
    if (!run) return fail(capture_state_locked_text);
    if ((*run)->has_value()) return fail(capture_running_text);
    LARK_TRY(const PcapLibrary* library, load_npcap());
    LARK_TRY(PcapHandle handle, open_capture_adapter(*library, adapter));
    LARK_TRY(const std::optional<std::string> compiled, capture_filter_to_compile(filter));
    if (compiled) LARK_CHECK(install_capture_filter(*library, handle.get(), *compiled));

    LARK_CHECK(launch_capture(state, **run, *library, std::move(handle), adapter));
    return nullptr;
}

Result<JsonText> poll_capture(CaptureState& state) {
    auto run = state.run.lock();
    if (!run) return fail(capture_state_locked_text);
    if (!(*run)->has_value()) return poll_reply({}, false, std::nullopt);

    CaptureShared& shared = *(**run)->shared;
    // Read before the rows are taken: a poll that sees the end also gets the final flush.
    const bool finished = shared.finished.load(std::memory_order_acquire);
    // The rows are written with the lock free, so the capture thread never waits for the text;
    // their blocks go back to the list afterwards for the next rows.
    PendingRows rows;
    {
        auto pending = shared.pending.lock();
        if (!pending) return fail(capture_buffer_locked_text);
        (*pending)->take_into(rows);
    }
    if (!finished) {
        JsonText reply = poll_reply(rows, true, std::nullopt);
        if (auto pending = shared.pending.lock()) (*pending)->recycle(rows);
        return reply;
    }

    // The capture has ended: its blocks are freed with `rows`, and the spare ones here.
    if (auto pending = shared.pending.lock()) (*pending)->release();
    std::optional<std::string> error;
    if (auto last_error = shared.last_error.lock()) error = std::exchange(**last_error, std::nullopt);
    CaptureRun ended = std::move(***run);
    (*run)->reset();
    // The thread has only its return left.
    if (ended.thread.joinable()) ended.thread.join();
    return poll_reply(rows, false, error);
}

Result<JsonText> stop_capture(CaptureState& state) {
    std::optional<CaptureRun> taken;
    {
        auto run = state.run.lock();
        if (!run) return fail(capture_state_locked_text);
        taken = std::exchange(**run, std::nullopt);
    }
    if (!taken) return JsonText{"[]"};
    taken->thread.request_stop();
    if (taken->thread.joinable()) taken->thread.join();
    auto pending = taken->shared->pending.lock();
    if (!pending) return fail(capture_buffer_locked_text);
    JsonText rows;
    write_packet_summaries((*pending)->runs(), rows.text);
    (*pending)->release();
    return rows;
}

}  // namespace lark
