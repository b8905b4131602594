// Capture benchmarks on the path a user meets: the capture commands answered by the real
// dispatcher, their replies made into the answer the page receives. Side by side in one run:
//  1. a capture file read by the capture thread (libpcap) while poll_capture takes its rows,
//     against `tcpdump -n -S -q -r` (plain, and with TZ=UTC, which spares it a time-zone look-up
//     per packet) and a bare libpcap read loop; on the mixed file and the distinct-address file;
//  2. import_pcap of 5,000 packets sent as base64 text, against the same readers of that file;
//  3. the reading of a 5 MB base64 argument against copying it, and a 64 MiB argument refused;
//  4. the extra memory of importing a 33 MB file, alone and eight at once;
//  5. a live capture of realistic frames paced at 100,000 a second over a veth between two network
//     namespaces, polled as the page polls, against tcpdump on the same veth in the same run; once
//     as it is and once with two busy processes per core beside it (root only); before it, the CPU
//     time of one poll with the pending list at its cap.
// Each time is the median of several runs; every line ends with the load average when it ran.
// Usage: larkspan-capture-bench [--runs N] [--mixed-packets N] [--distinct-packets N]
//                               [--live-rate PACKETS] [--live-seconds N]
//                               [--live-beside idle|busy] [--live-reference no]
//                               [--only files|imports|arguments|memory|live] [--results FILE]
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../comparison.h"
#include "bench_inputs.h"
#include "capture/capture_commands.h"
#include "capture/capture_thread.h"
#include "capture/live_capture.h"
#include "capture/packet_decoder.h"
#include "capture/pcap_handle.h"
#include "capture/pcap_library.h"
#include "common/base64.h"
#include "common/json_bounded.h"
#include "runtime/dispatcher.h"
#include "runtime/worker_pool.h"
#include "shell/command_answer.h"

namespace {

using namespace lark;
using namespace lark::bench;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Each side's time budget (LARKSPAN_BENCH_LIMIT seconds, default 120): a run of a peer program is
// ended when it passes it, and a side takes no further run once its runs have used it.
double side_limit_seconds = 120;

// The median of `runs` timings of `body`, fewer when the runs have used the side's budget (at
// least one); a run that reports failure (false) counts as nothing.
std::optional<double> median_seconds(int runs, const std::function<bool()>& body) {
    std::vector<double> times;
    const auto began = Clock::now();
    for (int i = 0; i < runs && (i == 0 || seconds_since(began) < side_limit_seconds); ++i) {
        const auto start = Clock::now();
        if (!body()) return std::nullopt;
        times.push_back(seconds_since(start));
    }
    return median(times);
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "?" : one;
}

std::string printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

struct Results {
    std::ostringstream lines;
    void line(const std::string& text) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        lines << text << "\n";
    }
    // what | ours | peer | ours N.NNx as fast (the peer's time / ours) | load. A peer program
    // that ran past the side's budget shows "> N s".
    void comparison(const std::string& what, std::optional<double> ours, std::optional<double> peer,
                    bool peer_over_limit = false) {
        const std::string ours_text = ours ? printed("%.4f s", *ours) : "-";
        const std::string peer_text = peer              ? printed("%.4f s", *peer)
                                      : peer_over_limit ? printed("> %.0f s", side_limit_seconds)
                                                        : "-";
        const std::string ratio =
            lark::bench::ratio_text(ours && peer && *ours > 0 ? std::optional<double>(*peer / *ours) : std::nullopt);
        line(what + " | " + ours_text + " | " + peer_text + " | " + ratio + " | load " + load_average());
    }
};

// The program's exit status; -1 when it could not start, or when it ran past `limit_seconds` (it is
// then killed and `over_limit` set).
int run_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment_entries,
                double limit_seconds = 0, bool* over_limit = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> entries = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    entries.insert(entries.end(), environment_entries.begin(), environment_entries.end());
    std::vector<char*> environment;
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    pid_t child = -1;
    int status = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data()) == 0) {
        const int ended = limit_seconds > 0 ? static_cast<int>(syscall(SYS_pidfd_open, child, 0)) : -1;
        if (ended >= 0) {
            pollfd waiting{ended, POLLIN, 0};
            if (poll(&waiting, 1, static_cast<int>(limit_seconds * 1000)) == 0) {
                kill(child, SIGKILL);
                if (over_limit) *over_limit = true;
            }
            close(ended);
        }
        waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool tcpdump_reads(const std::filesystem::path& file, bool utc, bool& over_limit) {
    return run_program({"/usr/bin/tcpdump", "-n", "-S", "-q", "-r", file.string()},
                       utc ? std::vector<std::string>{"TZ=UTC"} : std::vector<std::string>{}, side_limit_seconds,
                       &over_limit) == 0 &&
           !over_limit;
}

std::size_t bare_libpcap_loop(const PcapLibrary& library, const std::filesystem::path& path) {
    char error_buffer[PCAP_ERRBUF_SIZE] = {};
    const PcapHandle handle = hold_pcap_handle(library, library.open_offline(path.c_str(), error_buffer));
    if (!handle) return 0;
    std::size_t packets = 0;
    pcap_pkthdr* header = nullptr;
    const std::uint8_t* data = nullptr;
    while (library.next_ex(handle.get(), &header, &data) == 1) ++packets;
    return packets;
}

// The capture commands behind the real dispatcher, as the window has them.
struct CaptureCommands {
    CaptureState state;
    WorkerPool pool{4};
    std::unique_ptr<Dispatcher> dispatcher;

    CaptureCommands() {
        auto created = Dispatcher::create(capture_command_rows(state), pool);
        if (created) dispatcher = std::move(*created);
    }
    ~CaptureCommands() { state.stop(); }
    CaptureCommands(const CaptureCommands&) = delete;
    CaptureCommands& operator=(const CaptureCommands&) = delete;

    // The answer's status and body, as the page receives them.
    PageResponse call(const std::string& name, std::string arguments) {
        auto answered = std::make_shared<std::promise<CommandOutcome>>();
        auto answer = answered->get_future();
        dispatcher->dispatch(name, std::move(arguments),
                             [answered](CommandOutcome outcome) { answered->set_value(std::move(outcome)); });
        return command_answer(answer.get(), {});
    }
};

std::size_t rows_in(const std::string& body) {
    std::size_t rows = 0;
    for (std::size_t at = body.find("{\"id\":"); at != std::string::npos; at = body.find("{\"id\":", at + 6)) ++rows;
    return rows;
}

// The file read by the capture thread through libpcap while the page's side polls through the
// dispatcher without pause; the rows the polls delivered.
std::optional<std::size_t> capture_file_through_polls(const PcapLibrary& library, const std::filesystem::path& file) {
    CaptureCommands commands;
    char error_buffer[PCAP_ERRBUF_SIZE] = {};
    PcapHandle handle = hold_pcap_handle(library, library.open_offline(file.c_str(), error_buffer));
    if (!handle) return std::nullopt;
    {
        auto run = commands.state.run.lock();
        if (!run || !launch_capture(commands.state, **run, library, std::move(handle), "bench")) return std::nullopt;
    }
    std::size_t rows = 0;
    for (;;) {
        const PageResponse answer = commands.call("poll_capture", "{}");
        if (answer.status != 200) return std::nullopt;
        rows += rows_in(answer.body);
        if (answer.body.find(",\"running\":false,") != std::string::npos) return rows;
    }
}

// CPU seconds of the calling thread while `work` runs.
template <class Work>
double thread_cpu_seconds(Work work) {
    const auto now = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = now();
    work();
    return now() - before;
}

// The capture thread's own work per packet, measured in CPU time so that a loaded machine does
// not hide it: its loop run on this thread over the file (decoding, saving the bytes, flushing the
// rows into the pending list, nothing polled), beside a bare libpcap read loop over the same file.
void capture_loop_cpu(Results& report, const PcapLibrary& library, const std::string& name,
                      const std::filesystem::path& file, const GeneratedFile& made) {
    char error_buffer[PCAP_ERRBUF_SIZE] = {};
    PcapHandle handle = hold_pcap_handle(library, library.open_offline(file.c_str(), error_buffer));
    UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!handle || !wake) return;
    auto shared = std::make_shared<CaptureShared>();
    const double ours = thread_cpu_seconds(
        [&] { capture_loop(std::stop_token{}, &library, std::move(handle), std::move(wake), shared); });
    const double bare = thread_cpu_seconds([&] { bare_libpcap_loop(library, file); });
    const double packets = static_cast<double>(std::max<std::size_t>(1, made.packets));
    report.line(name + ", CPU per packet of the capture thread's loop reading the file alone (no peer): " +
                printed("%.2f", ours / packets * 1e6) + " us; a bare libpcap read loop " +
                printed("%.2f", bare / packets * 1e6) + " us | load " + load_average());
}

void file_comparisons(Results& report, const PcapLibrary& library, const std::string& name,
                      const std::filesystem::path& file, const GeneratedFile& made, int runs) {
    report.line(name + ", the input: " + std::to_string(made.packets) + " packets, " +
                printed("%.1f", made.bytes / 1e6) + " MB, " + std::to_string(made.ip_packets) + " IP packets");
    bare_libpcap_loop(library, file);  // the page cache holds the file for every reader
    std::size_t delivered = 0;
    const auto ours = median_seconds(runs, [&] {
        const auto rows = capture_file_through_polls(library, file);
        if (rows) delivered = *rows;
        return rows.has_value();
    });
    const auto bare = median_seconds(runs, [&] { return bare_libpcap_loop(library, file) == made.packets; });
    const bool have_tcpdump = std::filesystem::exists("/usr/bin/tcpdump");
    bool plain_over = false, utc_over = false;
    const auto plain =
        have_tcpdump ? median_seconds(runs, [&] { return tcpdump_reads(file, false, plain_over); }) : std::nullopt;
    const auto utc =
        have_tcpdump ? median_seconds(runs, [&] { return tcpdump_reads(file, true, utc_over); }) : std::nullopt;
    const std::string what = name + ", capture thread + poll_capture through the dispatcher (" +
                             std::to_string(delivered) + " rows delivered)";
    report.comparison(what + " vs tcpdump -n -S -q -r", ours, plain, plain_over);
    report.comparison(what + " vs TZ=UTC tcpdump -n -S -q -r", ours, utc, utc_over);
    report.comparison(what + " vs a bare libpcap read loop", ours, bare);
    capture_loop_cpu(report, library, name, file, made);
}

std::string import_arguments(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return R"({"data":")" + base64_encode(bytes) + R"("})";
}

void import_comparisons(Results& report, const PcapLibrary& library, const std::string& name,
                        const std::filesystem::path& file, const GeneratedFile& made, int runs) {
    const std::string arguments = import_arguments(file);
    CaptureCommands commands;
    std::size_t rows = 0;
    const auto ours = median_seconds(runs, [&] {
        const PageResponse answer = commands.call("import_pcap", arguments);
        rows = rows_in(answer.body);
        return answer.status == 200;
    });
    const auto bare = median_seconds(runs, [&] { return bare_libpcap_loop(library, file) == made.packets; });
    const bool have_tcpdump = std::filesystem::exists("/usr/bin/tcpdump");
    bool plain_over = false, utc_over = false;
    const auto plain =
        have_tcpdump ? median_seconds(runs, [&] { return tcpdump_reads(file, false, plain_over); }) : std::nullopt;
    const auto utc =
        have_tcpdump ? median_seconds(runs, [&] { return tcpdump_reads(file, true, utc_over); }) : std::nullopt;
    const std::string what = "import_pcap through the dispatcher, " + name + " (" + std::to_string(made.packets) +
                             " packets, " + printed("%.1f", made.bytes / 1e6) + " MB, " + std::to_string(rows) +
                             " rows)";
    report.comparison(what + " vs tcpdump -n -S -q -r", ours, plain, plain_over);
    report.comparison(what + " vs TZ=UTC tcpdump -n -S -q -r (target: at least 0.50x)", ours, utc, utc_over);
    report.comparison(what + " vs a bare libpcap read loop", ours, bare);
}

void argument_comparisons(Results& report, int runs) {
    std::string base64;
    base64.reserve(5'000'000);
    for (std::size_t i = 0; i < 5'000'000; ++i)
        base64 += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7 + i / 64) % 64];
    const std::string arguments = R"({"data":")" + base64 + R"("})";
    const auto ours = median_seconds(runs, [&] { return parse_json_bounded(arguments, 128).has_value(); });
    const auto by_character =
        median_seconds(runs, [&] { return parse_json_bounded(arguments, 128, SIZE_MAX).has_value(); });
    std::string copy;
    const auto copied = median_seconds(runs, [&] {
        copy.assign(base64.data(), base64.size());
        return copy.size() == base64.size();
    });
    report.comparison("a 5 MB base64 argument read as the dispatcher reads it vs one copy of the text", ours, copied);
    report.comparison(
        "a 5 MB base64 argument read as the dispatcher reads it vs the JSON library a character at a time", ours,
        by_character);

    CaptureCommands commands;
    const std::string huge = R"({"x":")" + std::string(64 * 1024 * 1024, 'a') + R"("})";
    // Each call gets a text made before the clock starts, as the page's request arrives already
    // read: the figure is the dispatcher's refusal, not this program copying 64 MiB.
    std::vector<std::string> texts(static_cast<std::size_t>(runs), huge);
    std::size_t next = 0;
    const auto refused = median_seconds(runs, [&] {
        const auto take = [&]() -> std::string {
            if (next < texts.size()) return std::move(texts[next++]);
            return std::string(huge);
        };
        return commands.call("poll_capture", take()).status == 400;
    });
    report.line("a 64 MiB argument to poll_capture (main thread), refused before it is read (no peer): " +
                (refused ? printed("%.4f s", *refused) : std::string("not refused")) + " | load " + load_average());
}

long resident_kilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// In a child process of its own, so that nothing else of the benchmark is counted: the peak of
// resident memory while `imports` imports of the file run at once, above what the process held
// with the argument texts already made (the page's side), and what stays after.
void import_memory(Results& report, const std::filesystem::path& file, const GeneratedFile& made, int imports) {
    std::fflush(nullptr);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        CaptureCommands commands;
        std::vector<std::string> texts;
        for (int i = 0; i < imports; ++i) texts.push_back(import_arguments(file));
        const long before = resident_kilobytes("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the present
        std::vector<std::future<PageResponse>> answers;
        for (int i = 0; i < imports; ++i)
            answers.push_back(std::async(std::launch::async, [&commands, text = std::move(texts[i])]() mutable {
                return commands.call("import_pcap", std::move(text));
            }));
        bool fine = true;
        for (auto& answer : answers) fine = answer.get().status == 200 && fine;
        const long peak = resident_kilobytes("VmHWM:");
        const long after = resident_kilobytes("VmRSS:");
        const std::string result = std::to_string(fine) + " " + std::to_string(before) + " " + std::to_string(peak) +
                                   " " + std::to_string(after) + "\n";
        [[maybe_unused]] const auto written = write(pipe_ends[1], result.data(), result.size());
        _exit(0);
    }
    close(pipe_ends[1]);
    char buffer[256] = {};
    std::size_t got = 0;
    for (ssize_t n; (n = read(pipe_ends[0], buffer + got, sizeof buffer - 1 - got)) > 0;)
        got += static_cast<std::size_t>(n);
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    int fine = 0;
    long before = 0, peak = 0, after = 0;
    if (std::sscanf(buffer, "%d %ld %ld %ld", &fine, &before, &peak, &after) != 4 || !fine) {
        report.line("import_pcap memory: the import failed | load " + load_average());
        return;
    }
    const double file_mb = made.bytes / 1e6;
    const double extra_mb = (peak - before) * 1024 / 1e6;
    report.line("import_pcap of a " + printed("%.1f", file_mb) + " MB file, " + std::to_string(imports) +
                " at once through the dispatcher (no peer): peak extra memory " + printed("%.1f", extra_mb) +
                " MB = " + printed("%.2f", extra_mb / file_mb) + " x the file (target < 3), resident after " +
                printed("%+.1f", (after - before) * 1024 / 1e6) + " MB | load " + load_average());
}

void in_namespace(const std::string& netns, const std::function<void()>& work) {
    std::thread worker([&] {
        const int fd = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) return;
        close(fd);
        work();
    });
    worker.join();
}

// The frames of a generated capture file, as they go on the wire, and how many of them are IP
// packets (the rows a capture gives; the rest is ARP).
struct WireFrames {
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<bool> ip;  // per frame
};

bool is_ip_frame(const std::vector<std::uint8_t>& frame) {
    const auto length = static_cast<std::uint32_t>(frame.size());
    return decode_packet_summary(frame, length, length, 0).has_value();
}

std::size_t ip_frames_in(const std::vector<std::vector<std::uint8_t>>& frames) {
    return static_cast<std::size_t>(std::ranges::count_if(frames, is_ip_frame));
}

std::vector<std::vector<std::uint8_t>> frames_of_file(const PcapLibrary& library, const std::filesystem::path& file) {
    std::vector<std::vector<std::uint8_t>> frames;
    char error_buffer[PCAP_ERRBUF_SIZE] = {};
    const PcapHandle handle = hold_pcap_handle(library, library.open_offline(file.c_str(), error_buffer));
    if (!handle) return frames;
    pcap_pkthdr* header = nullptr;
    const std::uint8_t* data = nullptr;
    while (library.next_ex(handle.get(), &header, &data) == 1) frames.emplace_back(data, data + header->caplen);
    return frames;
}

// Processes that only spin, two per core, as other work on a busy machine; ended by the destructor.
struct BusyLoops {
    std::vector<pid_t> children;
    explicit BusyLoops(unsigned count) {
        std::fflush(nullptr);
        for (unsigned i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                std::atomic<std::uint64_t> spins{0};
                for (;;) spins.fetch_add(1, std::memory_order_relaxed);
            }
            if (child > 0) children.push_back(child);
        }
    }
    ~BusyLoops() {
        for (const pid_t child : children) kill(child, SIGKILL);
        for (const pid_t child : children) waitpid(child, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
};

// tcpdump capturing on the same adapter into a file, started inside the namespace; ready once it
// says it is listening.
struct TcpdumpPeer {
    pid_t child = -1;
    int errors = -1;  // its standard error, where it reports its counts when it ends
    std::string said;

    TcpdumpPeer(const std::string& netns, const std::string& interface, const std::filesystem::path& file) {
        int pipe_ends[2];
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
        // Kept as root (-Z root): it writes into this program's private folder.
        const std::vector<std::string> arguments = {"/usr/sbin/ip", "netns",      "exec", netns, "/usr/bin/tcpdump",
                                                    "-i",           interface,    "-n",   "-Z",  "root",
                                                    "-w",           file.string()};
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        char path_entry[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        char* environment[] = {path_entry, nullptr};
        if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment) != 0) child = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_ends[1]);
        errors = pipe_ends[0];
    }
    ~TcpdumpPeer() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (errors >= 0) close(errors);
    }
    TcpdumpPeer(const TcpdumpPeer&) = delete;
    TcpdumpPeer& operator=(const TcpdumpPeer&) = delete;

    // Reads its standard error until `text` appears or it closes.
    bool wait_for(std::string_view text) {
        char buffer[512];
        while (said.find(text) == std::string::npos) {
            const ssize_t got = read(errors, buffer, sizeof buffer);
            if (got <= 0) return false;
            said.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    // Ends it as a user would (its file is complete) and keeps what it said.
    void end() {
        if (child <= 0) return;
        kill(child, SIGINT);
        wait_for("dropped by kernel");
        waitpid(child, nullptr, 0);
        child = -1;
    }
};

// The adapter opened as the capture opened it before its ring was set: libpcap's default ring,
// the rest as open_capture_adapter does. A reference beside ours, to show what the ring changes.
PcapHandle open_with_default_ring(const PcapLibrary& library, const std::string& adapter) {
    char error_buffer[PCAP_ERRBUF_SIZE] = {};
    PcapHandle handle = hold_pcap_handle(library, library.create(adapter.c_str(), error_buffer));
    if (!handle) return handle;
    library.set_promisc(handle.get(), 1);
    library.set_snaplen(handle.get(), static_cast<int>(capture_snapshot_length));
    library.set_immediate_mode(handle.get(), 1);
    library.set_timeout(handle.get(), 200);
    if (library.activate(handle.get()) != 0 || library.setnonblock(handle.get(), 1, error_buffer) != 0) handle.reset();
    return handle;
}

struct LiveRun {
    std::size_t sent = 0;     // frames the sender handed to the veth
    std::size_t sent_ip = 0;  // of them IP packets
    std::size_t ours = 0;     // rows the polls and the stop delivered
    std::size_t tcpdump = 0;  // IP packets in tcpdump's file
    std::vector<double> poll_ms;
    std::size_t largest_poll = 0;
    bool at_cap = false;
    double send_seconds = 0;
    std::string tcpdump_counts;  // its own "N packets captured ... dropped by kernel" line
};

// One live capture of the frames, sent at `rate` a second for `seconds` from the other end of a
// veth, ours and tcpdump on the same end in the same run. The page's side polls through the
// dispatcher 150 ms after each reply, as the Capture view does, and stops when the sender is done.
std::optional<LiveRun> live_run(Results& report, const PcapLibrary& library, const WireFrames& input, double rate,
                                double seconds, const std::filesystem::path& folder, bool default_ring) {
    const std::string suffix = std::to_string(getpid() % 100000);
    const std::string ns_a = "lkbench-" + suffix + "-a", ns_b = "lkbench-" + suffix + "-b";
    const std::string if_a = "lkba" + suffix, if_b = "lkbb" + suffix;
    const std::string ip = "/usr/sbin/ip";
    const bool made = run_program({ip, "netns", "add", ns_a}, {}) == 0 &&
                      run_program({ip, "netns", "add", ns_b}, {}) == 0 &&
                      run_program({ip, "link", "add", if_a, "netns", ns_a, "address", "02:13:00:00:fa:01", "type",
                                   "veth", "peer", "name", if_b, "netns", ns_b, "address", "02:13:00:00:fa:02"},
                                  {}) == 0 &&
                      run_program({ip, "-n", ns_a, "link", "set", if_a, "up"}, {}) == 0 &&
                      run_program({ip, "-n", ns_b, "link", "set", if_b, "up"}, {}) == 0;
    const auto remove_namespaces = [&] {
        run_program({ip, "netns", "del", ns_a}, {});
        run_program({ip, "netns", "del", ns_b}, {});
    };
    if (!made) {
        remove_namespaces();
        report.line("live capture: the namespaces could not be made");
        return std::nullopt;
    }
    const std::filesystem::path peer_file = folder / "tcpdump-live.pcap";
    LiveRun run;
    {
        CaptureCommands commands;
        bool started = true;
        in_namespace(ns_a, [&] {
            if (default_ring) {
                auto slot = commands.state.run.lock();
                PcapHandle handle = open_with_default_ring(library, if_a);
                started = slot && handle && launch_capture(commands.state, **slot, library, std::move(handle), if_a);
                if (!started) report.line("live capture: the adapter could not be opened");
                return;
            }
            const auto result = start_capture(commands.state, if_a, std::nullopt);
            if (!result) started = false, report.line("live capture: " + result.error());
        });
        TcpdumpPeer tcpdump(ns_a, if_a, peer_file);
        if (!started || !tcpdump.wait_for("listening on")) {
            remove_namespaces();
            if (started) report.line("live capture: tcpdump did not start: " + tcpdump.said);
            return std::nullopt;
        }
        std::atomic<bool> sending{true};
        std::thread sender([&] {
            in_namespace(ns_b, [&] {
                const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
                sockaddr_ll link{};
                link.sll_family = AF_PACKET;
                link.sll_ifindex = static_cast<int>(if_nametoindex(if_b.c_str()));
                link.sll_halen = 6;
                const auto total = static_cast<std::size_t>(rate * seconds);
                // The frames come from the wire at their own pace whatever else this machine does: the
                // sender runs before every ordinary thread (the receiving side's kernel work runs in its
                // context too, as a network card's does before any thread).
                const sched_param realtime{.sched_priority = 10};
                pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime);
                const auto start = Clock::now();
                // Paced by the millisecond: each step sends every frame due by then.
                for (std::size_t i = 0; i < total;) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    const std::size_t due = std::min(total, static_cast<std::size_t>(seconds_since(start) * rate) + 1);
                    for (; i < due; ++i) {
                        const auto& frame = input.frames[i % input.frames.size()];
                        if (sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&link), sizeof link) >
                            0) {
                            ++run.sent;
                            if (input.ip[i % input.frames.size()]) ++run.sent_ip;
                        }
                    }
                }
                run.send_seconds = seconds_since(start);
                close(fd);
            });
            sending = false;
        });
        const auto take = [&](const PageResponse& answer) {
            const std::size_t rows = rows_in(answer.body);
            run.ours += rows;
            run.largest_poll = std::max(run.largest_poll, rows);
            run.at_cap = run.at_cap || rows >= max_pending_rows;
        };
        while (sending) {
            const auto asked = Clock::now();
            const PageResponse answer = commands.call("poll_capture", "{}");
            run.poll_ms.push_back(seconds_since(asked) * 1000);
            if (answer.status != 200) break;
            take(answer);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        sender.join();
        // The last frames reach both captures within a moment; then the page's Stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        take(commands.call("stop_capture", "{}"));
        tcpdump.end();
        const auto counts = tcpdump.said.find("packets captured");
        if (counts != std::string::npos) {
            const auto line_start = tcpdump.said.rfind('\n', counts);
            run.tcpdump_counts = tcpdump.said.substr(line_start == std::string::npos ? 0 : line_start + 1);
            std::replace(run.tcpdump_counts.begin(), run.tcpdump_counts.end(), '\n', ',');
            while (!run.tcpdump_counts.empty() && run.tcpdump_counts.back() == ',') run.tcpdump_counts.pop_back();
        }
    }
    remove_namespaces();
    run.tcpdump = ip_frames_in(frames_of_file(library, peer_file));
    std::filesystem::remove(peer_file);
    return run;
}

// What one poll costs the page's side when the capture has filled the pending list to its cap:
// the CPU time of poll_capture through the dispatcher, reply made as the page receives it, per
// row. A capture run is stood in by a thread that only waits to be stopped, so the rows are
// exactly the ones put there.
void poll_reply_cost(Results& report, const WireFrames& input, int runs) {
    std::vector<PacketSummary> rows;
    rows.reserve(max_pending_rows);
    for (std::size_t i = 0; rows.size() < max_pending_rows && !input.frames.empty(); ++i) {
        const auto& frame = input.frames[i % input.frames.size()];
        const auto length = static_cast<std::uint32_t>(frame.size());
        if (auto decoded = decode_packet_summary(frame, length, length, 1.7e9 + static_cast<double>(i) * 1e-5)) {
            decoded->summary.id = rows.size() + 1;
            rows.push_back(decoded->summary);
        }
    }
    CaptureCommands commands;
    auto shared = std::make_shared<CaptureShared>();
    {
        auto run = commands.state.run.lock();
        if (!run) return;
        **run = CaptureRun{shared, std::jthread([](const std::stop_token& stop) {
                               std::mutex mutex;
                               std::condition_variable_any stopped;
                               std::unique_lock lock(mutex);
                               stopped.wait(lock, stop, [] { return false; });
                           })};
    }
    std::vector<double> cpu;
    std::vector<double> wall;
    std::size_t delivered = 0;
    for (int i = 0; i < std::max(runs, 3); ++i) {
        if (auto pending = shared->pending.lock()) (*pending)->append(rows);
        const auto start = Clock::now();
        cpu.push_back(thread_cpu_seconds([&] { delivered = rows_in(commands.call("poll_capture", "{}").body); }));
        wall.push_back(seconds_since(start));
    }
    report.line("poll_capture through the dispatcher with " + std::to_string(max_pending_rows) +
                " mixed rows waiting (the cap), reply as the page receives it (no peer): " + std::to_string(delivered) +
                " rows, CPU of the first (fresh memory) " + printed("%.1f", cpu.front() * 1000) + " ms, median " +
                printed("%.1f", median(cpu) * 1000) + " ms (" +
                printed("%.2f", median(cpu) / static_cast<double>(max_pending_rows) * 1e6) + " us per row), wall " +
                printed("%.1f", median(wall) * 1000) + " ms | load " + load_average());
}

void live_lines(Results& report, const std::string& what, const std::string& beside, const LiveRun& run,
                const std::string& load_before) {
    const double ratio = run.tcpdump > 0 ? static_cast<double>(run.ours) / static_cast<double>(run.tcpdump) : 0;
    report.line(what + " | " + std::to_string(run.ours) + " rows | " + std::to_string(run.tcpdump) + " frames | " +
                (run.tcpdump > 0 ? printed("ours %.3fx as many", ratio) : std::string("-")) + " | load " + load_before +
                "-" + load_average());
    std::vector<double> polls = run.poll_ms;
    std::sort(polls.begin(), polls.end());
    report.line("live capture" + beside + ", its polls (no peer): sent " + std::to_string(run.sent) + " frames (" +
                std::to_string(run.sent_ip) + " IP) in " + printed("%.2f", run.send_seconds) + " s; " +
                std::to_string(polls.size()) + " polls, reply median " + printed("%.1f", median(polls)) +
                " ms, largest " + printed("%.1f", polls.empty() ? 0 : polls.back()) + " ms; largest poll " +
                std::to_string(run.largest_poll) + " rows; a poll at the cap of " + std::to_string(max_pending_rows) +
                ": " + (run.at_cap ? "yes" : "no") + "; tcpdump: " + run.tcpdump_counts + " | load " + load_average());
}

// Which of the live runs to take: beside nothing and beside busy processes, ours and the reference.
struct LiveCases {
    bool idle = true;
    bool busy = true;
    bool reference = true;
};

void live_benchmark(Results& report, const PcapLibrary& library, const std::filesystem::path& folder, double rate,
                    double seconds, LiveCases cases, int runs) {
    if (geteuid() != 0 || !std::filesystem::exists("/usr/sbin/ip") || !std::filesystem::exists("/usr/bin/tcpdump")) {
        report.line("live capture: skipped (needs root, iproute2 and tcpdump)");
        return;
    }
    // Realistic frames: the mixed file's traffic (IPv4 and IPv6, TCP, UDP, ICMP, thousands of
    // addresses, every size), sent over and over.
    write_mixed_file(folder / "live-frames.pcap", 100'000);
    WireFrames input;
    input.frames = frames_of_file(library, folder / "live-frames.pcap");
    std::filesystem::remove(folder / "live-frames.pcap");
    if (input.frames.empty()) return;
    for (const auto& frame : input.frames) input.ip.push_back(is_ip_frame(frame));
    // The cores this program may run on (taskset leaves it fewer than the machine has).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                               ? static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)))
                               : std::max(1U, std::thread::hardware_concurrency());
    poll_reply_cost(report, input, runs);
    for (const bool busy : {false, true}) {
        if (!(busy ? cases.busy : cases.idle)) continue;
        for (const bool default_ring : {false, true}) {
            if (default_ring && !cases.reference) continue;
            const std::string load_before = load_average();
            std::optional<LiveRun> run;
            {
                std::optional<BusyLoops> loops;
                if (busy) loops.emplace(2 * cores);
                run = live_run(report, library, input, rate, seconds, folder, default_ring);
            }
            if (!run) return;
            const std::string beside =
                std::string(default_ring ? " (reference: libpcap's default ring, as before)" : "") +
                (busy ? ", with " + std::to_string(2 * cores) + " busy processes (two per core)"
                      : ", with nothing of ours beside it");
            const std::string what = "live capture of mixed frames at " + printed("%.0f", rate) + "/s for " +
                                     printed("%.0f", seconds) + " s over a veth" + beside +
                                     ", polled 150 ms after each reply: IP frames delivered vs tcpdump on the same "
                                     "veth (target: at least 0.990x, no poll at the cap)";
            live_lines(report, what, beside, *run, load_before);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::size_t distinct_packets = 1'000'000;
    std::size_t mixed_packets = 300'000;
    double live_rate = 100'000;
    double live_seconds = 5;
    std::filesystem::path results = "bench-results/capture.txt";
    std::string only;  // one section alone, or every section
    LiveCases live_cases;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") runs = std::stoi(argv[i + 1]);
        if (option == "--distinct-packets") distinct_packets = std::stoul(argv[i + 1]);
        if (option == "--mixed-packets") mixed_packets = std::stoul(argv[i + 1]);
        if (option == "--live-rate") live_rate = std::stod(argv[i + 1]);
        if (option == "--live-seconds") live_seconds = std::stod(argv[i + 1]);
        if (option == "--results") results = argv[i + 1];
        if (option == "--only") only = argv[i + 1];
        if (option == "--live-beside") live_cases.idle = argv[i + 1] == std::string_view("idle");
        if (option == "--live-beside") live_cases.busy = argv[i + 1] == std::string_view("busy");
        if (option == "--live-reference") live_cases.reference = argv[i + 1] != std::string_view("no");
    }
    const auto runs_section = [&only](std::string_view section) { return only.empty() || only == section; };
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
    if (const char* limit = std::getenv("LARKSPAN_BENCH_LIMIT"); limit && std::atof(limit) > 0)
        side_limit_seconds = std::atof(limit);
    const auto library = load_npcap();
    if (!library) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 1;
    }
    std::string folder_pattern = (std::filesystem::temp_directory_path() / "larkspan-bench-XXXXXX").string();
    if (!mkdtemp(folder_pattern.data())) return 1;
    const std::filesystem::path folder = folder_pattern;

    Results report;
    report.line("# capture: what | ours | peer | ratio | load (1-minute average); times are medians of " +
                std::to_string(runs) + " runs, fewer for a side whose runs pass " +
                printed("%.0f", side_limit_seconds) + " s (LARKSPAN_BENCH_LIMIT)");
    if (runs_section("files")) {
        const auto mixed = write_mixed_file(folder / "mixed.pcap", mixed_packets);
        file_comparisons(report, **library, "mixed file", folder / "mixed.pcap", mixed, runs);
        std::filesystem::remove(folder / "mixed.pcap");
        const auto distinct = write_distinct_file(folder / "distinct.pcap", distinct_packets);
        file_comparisons(report, **library, "distinct-address file", folder / "distinct.pcap", distinct, runs);
        std::filesystem::remove(folder / "distinct.pcap");
    }
    if (runs_section("imports")) {
        const auto mixed_5000 = write_mixed_file(folder / "mixed-5000.pcap", 5'000);
        import_comparisons(report, **library, "mixed file", folder / "mixed-5000.pcap", mixed_5000, runs);
        const auto distinct_5000 = write_distinct_file(folder / "distinct-5000.pcap", 5'000);
        import_comparisons(report, **library, "distinct-address file", folder / "distinct-5000.pcap", distinct_5000,
                           runs);
    }
    if (runs_section("arguments")) argument_comparisons(report, runs);
    if (runs_section("memory")) {
        const auto largest = write_mixed_file(folder / "mixed-33mb.pcap", SIZE_MAX, max_pcap_file_bytes);
        import_memory(report, folder / "mixed-33mb.pcap", largest, 1);
        import_memory(report, folder / "mixed-33mb.pcap", largest, 8);
    }
    if (runs_section("live")) live_benchmark(report, **library, folder, live_rate, live_seconds, live_cases, runs);
    std::filesystem::remove_all(folder);

    if (results.has_parent_path()) std::filesystem::create_directories(results.parent_path());
    std::ofstream(results) << report.lines.str();
    return 0;
}
