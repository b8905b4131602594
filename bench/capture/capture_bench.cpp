// Capture benchmarks, one run, side by side:
//  1. decode_packet_summary + write_packet_summaries over a large capture file, against
//     `tcpdump -n -S -q -r` reading the same file to /dev/null and a bare libpcap read loop;
//  2. the rows of a poll: 50,000 rows written as text and as the reply's JSON value;
//  3. the capture thread's sustained rate inside a network namespace pair that the benchmark
//     creates (root only), fed by a packet sender of its own on the peer side.
// Usage: larkspan-capture-bench [--packets N] [--burst N] [--results FILE]
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/live_capture.h"
#include "capture/packet_decoder.h"
#include "capture/packet_rows.h"
#include "capture/pcap_handle.h"
#include "capture/pcap_library.h"

namespace {

using namespace lark;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32le(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes ethernet_header(const std::uint8_t destination[6], const std::uint8_t source[6], std::uint16_t type) {
    Bytes frame(destination, destination + 6);
    frame.insert(frame.end(), source, source + 6);
    put16(frame, type);
    return frame;
}

Bytes ipv4_packet(std::uint8_t protocol, const Bytes& payload, std::uint8_t last_octet_src, std::uint8_t last_octet_dst,
                  std::uint16_t fragment = 0) {
    Bytes packet = {0x45, 0};
    put16(packet, static_cast<std::uint16_t>(20 + payload.size()));
    put16(packet, 1);
    put16(packet, fragment);
    packet.insert(packet.end(), {64, protocol, 0, 0, 10, 213, 250, last_octet_src, 10, 213, 250, last_octet_dst});
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes ipv6_packet(std::uint8_t next, const Bytes& payload) {
    Bytes packet = {0x60, 0, 0, 0};
    put16(packet, static_cast<std::uint16_t>(payload.size()));
    packet.insert(packet.end(), {next, 64});
    const Bytes src = {0xfd, 0x13, 0, 0xfa, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    const Bytes dst = {0xfd, 0x13, 0, 0xfa, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    packet.insert(packet.end(), src.begin(), src.end());
    packet.insert(packet.end(), dst.begin(), dst.end());
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes transport(bool tcp, std::uint16_t src_port, std::uint16_t dst_port, std::size_t payload_size) {
    Bytes segment;
    put16(segment, src_port);
    put16(segment, dst_port);
    if (tcp) {
        segment.insert(segment.end(), {0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x18, 2, 0, 0, 0, 0, 0});
    } else {
        put16(segment, static_cast<std::uint16_t>(8 + payload_size));
        put16(segment, 0);
    }
    for (std::size_t i = 0; i < payload_size; ++i) segment.push_back(static_cast<std::uint8_t>(i));
    return segment;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::uint8_t mac_a[6] = {0x02, 0x13, 0, 0, 0xfa, 1};
const std::uint8_t mac_b[6] = {0x02, 0x13, 0, 0, 0xfa, 2};

// A mix of what a capture sees: UDP and TCP over IPv4 and IPv6, ICMP, ARP, a VLAN tag, a fragment.
std::vector<Bytes> frame_mix() {
    const Bytes ether4 = ethernet_header(mac_a, mac_b, 0x0800);
    const Bytes ether6 = ethernet_header(mac_a, mac_b, 0x86DD);
    Bytes vlan = ethernet_header(mac_a, mac_b, 0x8100);
    vlan.insert(vlan.end(), {0, 100, 0x08, 0x00});
    Bytes icmp = {8, 0, 0, 0, 0, 1, 0, 1};
    icmp.resize(64, 0xAB);
    return {
        concat(ether4, ipv4_packet(17, transport(false, 40000, 53, 100), 2, 1)),
        concat(ether4, ipv4_packet(6, transport(true, 443, 50000, 1200), 1, 2)),
        concat(ether4, ipv4_packet(6, transport(true, 50000, 443, 0), 2, 1)),
        concat(ether6, ipv6_packet(17, transport(false, 5353, 5353, 60))),
        concat(ether6, ipv6_packet(6, transport(true, 443, 50001, 400))),
        concat(ether4, ipv4_packet(1, icmp, 2, 1)),
        concat(ethernet_header(mac_a, mac_b, 0x0806), Bytes(28, 0)),
        concat(vlan, ipv4_packet(17, transport(false, 1, 2, 32), 2, 1)),
        concat(ether4, ipv4_packet(17, Bytes(512, 0), 2, 1, 0x2000)),
    };
}

void write_large_capture_file(const std::filesystem::path& path, std::size_t packets) {
    const std::vector<Bytes> mix = frame_mix();
    Bytes file = {0xd4, 0xc3, 0xb2, 0xa1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 1, 0, 0, 0};
    for (std::size_t i = 0; i < packets; ++i) {
        const Bytes& frame = mix[i % mix.size()];
        put32le(file, static_cast<std::uint32_t>(1700000000 + i / 100000));
        put32le(file, static_cast<std::uint32_t>(i % 100000 * 10));
        put32le(file, static_cast<std::uint32_t>(frame.size()));
        put32le(file, static_cast<std::uint32_t>(frame.size()));
        file.insert(file.end(), frame.begin(), frame.end());
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Our path over a file: read in pieces as libpcap reads it, every record decoded, and the rows
// written in batches of 200 as the capture thread and the poll would hand them on.
std::size_t decode_and_write(const std::filesystem::path& path, std::size_t& records) {
    std::ifstream in(path, std::ios::binary);
    Bytes buffer(4 << 20);
    std::size_t filled = 0;
    std::size_t offset = 24;  // the global header is skipped once
    std::vector<PacketSummary> batch;
    batch.reserve(200);
    std::string text;
    std::size_t rows = 0;
    std::uint64_t next_id = 1;
    records = 0;
    for (;;) {
        in.read(reinterpret_cast<char*>(buffer.data() + filled), static_cast<std::streamsize>(buffer.size() - filled));
        filled += static_cast<std::size_t>(in.gcount());
        if (in.gcount() == 0) break;
        while (offset + 16 <= filled) {
            const std::uint8_t* header = buffer.data() + offset;
            const std::uint32_t captured = le32(header + 8);
            if (offset + 16 + captured > filled) break;
            const double time = le32(header) + le32(header + 4) / 1e6;
            auto decoded = decode_packet_summary(std::span<const std::uint8_t>(header + 16, captured), captured,
                                                 le32(header + 12), time);
            ++records;
            if (decoded) {
                decoded->summary.id = next_id++;
                batch.push_back(decoded->summary);
                if (batch.size() == 200) {
                    text.clear();
                    write_packet_summaries(batch, text);
                    rows += batch.size();
                    batch.clear();
                }
            }
            offset += 16 + captured;
        }
        std::memmove(buffer.data(), buffer.data() + offset, filled - offset);
        filled -= offset;
        offset = 0;
    }
    text.clear();
    write_packet_summaries(batch, text);
    return rows + batch.size();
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

int run_program(const std::vector<std::string>& arguments, bool quiet = true) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char path_variable[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* environment[] = {path_variable, nullptr};
    pid_t child = -1;
    int status = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment) == 0) waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

struct Report {
    std::ostringstream lines;
    void line(const std::string& text) {
        std::printf("%s\n", text.c_str());
        lines << text << "\n";
    }
};

std::string figure(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

std::string ratio(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

void file_benchmarks(Report& report, const PcapLibrary& library, const std::filesystem::path& folder,
                     std::size_t packets) {
    const std::filesystem::path file = folder / "large.pcap";
    write_large_capture_file(file, packets);
    const double file_megabytes = static_cast<double>(std::filesystem::file_size(file)) / 1e6;

    // Warm the page cache so that every reader starts from memory.
    bare_libpcap_loop(library, file);

    auto start = Clock::now();
    std::size_t records = 0;
    const std::size_t rows = decode_and_write(file, records);
    const double ours = static_cast<double>(records) / seconds_since(start);

    start = Clock::now();
    const std::size_t bare_packets = bare_libpcap_loop(library, file);
    const double bare = static_cast<double>(bare_packets) / seconds_since(start);

    double tcpdump = 0;
    if (std::filesystem::exists("/usr/bin/tcpdump")) {
        start = Clock::now();
        const int code = run_program({"/usr/bin/tcpdump", "-n", "-S", "-q", "-r", file.string()});
        if (code == 0) tcpdump = static_cast<double>(packets) / seconds_since(start);
    }

    report.line("capture file: " + std::to_string(packets) + " packets, " + figure(file_megabytes) + " MB, " +
                std::to_string(rows) + " rows");
    report.line("decode+write packets/s: ours " + figure(ours) + ", tcpdump -n -S -q -r " + figure(tcpdump) +
                ", ratio ours/tcpdump " + (tcpdump > 0 ? ratio(ours / tcpdump) : std::string("n/a")) +
                " (target >= 10)");
    report.line("decode+write against a bare libpcap read loop: ours " + figure(ours) + ", libpcap " + figure(bare) +
                ", ratio libpcap/ours " + ratio(bare / ours) + " (target <= 2)");
}

void poll_row_benchmarks(Report& report) {
    const std::vector<Bytes> mix = frame_mix();
    std::vector<PacketSummary> rows;
    for (std::size_t i = 0; rows.size() < 50'000; ++i) {
        const Bytes& frame = mix[i % mix.size()];
        if (auto decoded = decode_packet_summary(frame, static_cast<std::uint32_t>(frame.size()),
                                                 static_cast<std::uint32_t>(frame.size()), 1700000000.123 + i * 1e-4)) {
            decoded->summary.id = rows.size() + 1;
            rows.push_back(decoded->summary);
        }
    }
    auto start = Clock::now();
    const std::string text = write_packet_summaries(rows);
    const double text_ms = seconds_since(start) * 1e3;
    start = Clock::now();
    const std::string reply = packet_rows_json(rows).dump();
    const double json_ms = seconds_since(start) * 1e3;
    report.line("50,000 rows: write_packet_summaries " + ratio(text_ms) + " ms (" + figure(text.size() / 1e3) +
                " kB), as the reply's JSON value and its text " + ratio(json_ms) + " ms");
}

void namespace_benchmark(Report& report, const PcapLibrary& library, std::size_t burst) {
    (void)library;
    if (geteuid() != 0 || !std::filesystem::exists("/usr/sbin/ip")) {
        report.line("capture thread in a namespace: skipped (needs root and iproute2)");
        return;
    }
    const std::string suffix = std::to_string(getpid() % 100000);
    const std::string ns_a = "lkbench-" + suffix + "-a", ns_b = "lkbench-" + suffix + "-b";
    const std::string if_a = "lkba" + suffix, if_b = "lkbb" + suffix;
    const std::string ip = "/usr/sbin/ip";
    bool ready = run_program({ip, "netns", "add", ns_a}) == 0 && run_program({ip, "netns", "add", ns_b}) == 0 &&
                 run_program({ip, "link", "add", if_a, "netns", ns_a, "address", "02:13:00:00:fa:01", "type", "veth",
                              "peer", "name", if_b, "netns", ns_b, "address", "02:13:00:00:fa:02"}) == 0 &&
                 run_program({ip, "-n", ns_a, "link", "set", if_a, "up"}) == 0 &&
                 run_program({ip, "-n", ns_b, "link", "set", if_b, "up"}) == 0;
    if (ready) {
        CaptureState state;
        in_namespace(ns_a, [&] {
            const auto started = start_capture(state, if_a, std::nullopt);
            if (!started) ready = false, report.line("capture thread in a namespace: " + started.error());
        });
        if (ready) {
            const Bytes frame = frame_mix()[0];  // UDP over IPv4, 142 bytes
            double send_seconds = 0;
            std::size_t sent = 0;
            std::thread sender([&] {
                in_namespace(ns_b, [&] {
                    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
                    sockaddr_ll link{};
                    link.sll_family = AF_PACKET;
                    link.sll_ifindex = static_cast<int>(if_nametoindex(if_b.c_str()));
                    link.sll_halen = 6;
                    std::memcpy(link.sll_addr, mac_a, 6);
                    const auto start = Clock::now();
                    for (std::size_t i = 0; i < burst; ++i)
                        if (sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&link), sizeof link) >
                            0)
                            ++sent;
                    send_seconds = seconds_since(start);
                    close(fd);
                });
            });
            // The page's side: a poll every 20 ms until the rows stop coming.
            const auto start = Clock::now();
            std::size_t rows = 0;
            auto last_progress = Clock::now();
            Clock::time_point last_row = start;
            while (seconds_since(last_progress) < 1.0) {
                const auto reply = poll_capture(state);
                if (!reply) break;
                const std::size_t got = (*reply)["rows"].size();
                if (got > 0) {
                    rows += got;
                    last_progress = Clock::now();
                    last_row = last_progress;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            sender.join();
            (void)stop_capture(state);
            const double capture_seconds = std::chrono::duration<double>(last_row - start).count();
            report.line("capture thread in a namespace: sent " + std::to_string(sent) + " frames at " +
                        figure(sent / send_seconds) + "/s, rows delivered " + std::to_string(rows) + " (" +
                        ratio(100.0 * rows / std::max<std::size_t>(sent, 1)) + "%), sustained " +
                        figure(rows / capture_seconds) + " rows/s");
        }
    } else {
        report.line("capture thread in a namespace: the namespaces could not be made");
    }
    run_program({ip, "netns", "del", ns_a});
    run_program({ip, "netns", "del", ns_b});
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t packets = 2'000'000;
    std::size_t burst = 200'000;
    std::filesystem::path results = "bench-results/capture.txt";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--packets") packets = std::stoul(argv[i + 1]);
        if (option == "--burst") burst = std::stoul(argv[i + 1]);
        if (option == "--results") results = argv[i + 1];
    }
    const auto library = load_npcap();
    if (!library) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 1;
    }
    std::string folder_pattern = (std::filesystem::temp_directory_path() / "larkspan-bench-XXXXXX").string();
    if (!mkdtemp(folder_pattern.data())) return 1;
    const std::filesystem::path folder = folder_pattern;

    Report report;
    file_benchmarks(report, **library, folder, packets);
    poll_row_benchmarks(report);
    namespace_benchmark(report, **library, burst);
    std::filesystem::remove_all(folder);

    if (results.has_parent_path()) std::filesystem::create_directories(results.parent_path());
    std::ofstream(results) << report.lines.str();
    return 0;
}
