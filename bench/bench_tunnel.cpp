// Throughput and CPU per gigabyte of our tunnel runner, the program users run (`larkspan
// --vpn-run`, built by scripts/build: LARKSPAN_BENCH_PROGRAM, default build/larkspan of this
// checkout, started as the app starts it, the tunnel's folder handed as descriptor 3), against
// Debian's wireguard-go, through
// iperf3 (TCP, one stream) in two network namespaces made for the run, a veth pair between them:
//   - our runner in A to a wireguard-go in B, beside wireguard-go in A to the same wireguard-go;
//   - our runner in A to our runner in B, beside wireguard-go in A to wireguard-go in B.
// Every tunnel crosses the same veth in the same run; each figure is the median of several runs
// (LARKSPAN_BENCH_TUNNEL_RUNS, default 3) taken in turn; the bare veth's figure is the physical
// limit. Needs root.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "comparison.h"
#include "vpnengine/runner_folder.h"
#include "wireguard/crypto.h"

namespace {

using namespace std::chrono_literals;

const std::string ip = "/usr/sbin/ip";
const std::string wireguard_go = "/usr/bin/wireguard-go";
const std::string wg = "/usr/bin/wg";
const std::string iperf3 = "/usr/bin/iperf3";
// The shipped program, set in main.
std::string shipped_program;
const std::vector<std::string> plain_environment = {
    "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD=1", "LOG_LEVEL=error"};

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts a program with its output into `output_fd` (or /dev/null when -1).
pid_t start(std::vector<std::string> arguments, int output_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> environment = plain_environment;
    auto argument_pointers = pointers(arguments);
    auto environment_pointers = pointers(environment);
    pid_t child = -1;
    if (posix_spawn(&child, argument_pointers[0], &actions, nullptr, argument_pointers.data(),
                    environment_pointers.data()) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

int wait_for(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool run(const std::vector<std::string>& arguments) {
    const pid_t child = start(arguments);
    return child > 0 && wait_for(child) == 0;
}

std::optional<std::string> run_output(const std::vector<std::string>& arguments) {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = start(arguments, ends[1]);
    ::close(ends[1]);
    std::string output;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(ends[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    if (child <= 0 || wait_for(child) != 0) return std::nullopt;
    return output;
}

std::vector<std::string> in(const std::string& name, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {ip, "netns", "exec", name});
    return arguments;
}

std::string key_text(const lark::wireguard::Key32& key) {
    return lark::base64_encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}
std::string key_text(const lark::wireguard::PublicKey& key) {
    return lark::base64_encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}
std::string public_text(const lark::wireguard::Key32& key) {
    return key_text(*lark::wireguard::x25519_public_key(key));
}

// User and system CPU seconds of a process (and of its ended, waited-for children).
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;) values.push_back(field);
    if (values.size() < 13) return 0;
    const double ticks = static_cast<double>(std::stoull(values[11]) + std::stoull(values[12]));
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Counters of a network namespace (/proc/net/snmp), read through a process that lives in it.
// Only the measured tunnel carries UDP, and only iperf3 TCP, while a run goes on.
struct NamespaceCounters {
    double datagrams_received = 0;  // delivered to a socket
    double datagrams_dropped = 0;   // dropped because the socket's receive buffer was full
    double segments_sent = 0;       // TCP
    double segments_retransmitted = 0;
};

std::optional<NamespaceCounters> namespace_counters(pid_t in_namespace) {
    if (in_namespace <= 0) return std::nullopt;
    std::ifstream snmp("/proc/" + std::to_string(in_namespace) + "/net/snmp");
    // Each protocol has a line of names, then a line of values, both starting with its tag.
    std::map<std::string, double> values;
    for (std::string name_line, value_line; std::getline(snmp, name_line) && std::getline(snmp, value_line);) {
        std::istringstream names(name_line);
        std::istringstream figures(value_line);
        std::string tag;
        std::string ignored;
        names >> tag;
        figures >> ignored;
        for (std::string name, figure; names >> name && figures >> figure;) values[tag + name] = std::stod(figure);
    }
    const std::array<const char*, 4> wanted = {"Udp:InDatagrams", "Udp:RcvbufErrors", "Tcp:OutSegs", "Tcp:RetransSegs"};
    for (const char* name : wanted)
        if (!values.contains(name)) return std::nullopt;
    return NamespaceCounters{values[wanted[0]], values[wanted[1]], values[wanted[2]], values[wanted[3]]};
}

struct Transfer {
    double bits_per_second = 0;
    double bytes = 0;
    double cpu_seconds = 0;  // of the measured tunnel process in A
    // The far end's (the tunnel process in B) CPU seconds per second of the run: one core is 1.
    double far_cores = 0;
    // Of the tunnel's datagrams that reached the receiving namespace, the share its socket dropped.
    std::optional<double> dropped_share;
    // Of the TCP segments sent in the sending namespace, the share sent again: data lost on the
    // way, in the sending tunnel's queue or after it.
    std::optional<double> retransmitted_share;
};

// A process in each namespace, through which its counters are read.
struct Witnesses {
    pid_t in_a = -1;
    pid_t in_b = -1;
};

// One iperf3 run from A to `server` (or from B to A with `reverse`), with the CPU time that
// `process` (our runner or wireguard-go in A) spent meanwhile, the datagrams dropped in the
// receiving namespace and the segments retransmitted in the sending one.
std::optional<Transfer> measure(const std::string& namespace_a, const std::string& namespace_b,
                                const std::string& server, int port, int seconds, bool reverse, pid_t process,
                                Witnesses witnesses = {}, pid_t far = -1) {
    const pid_t listener = start(in(namespace_b, {iperf3, "-s", "-1", "-p", std::to_string(port)}));
    std::this_thread::sleep_for(500ms);
    const pid_t receiving = reverse ? witnesses.in_a : witnesses.in_b;
    const pid_t sending = reverse ? witnesses.in_b : witnesses.in_a;
    const double cpu_before = process > 0 ? cpu_seconds(process) : 0;
    const double far_before = far > 0 ? cpu_seconds(far) : 0;
    const auto receiving_before = namespace_counters(receiving);
    const auto sending_before = namespace_counters(sending);
    std::vector<std::string> client = {iperf3, "-c", server, "-p", std::to_string(port), "-t", std::to_string(seconds),
                                       "-J"};
    if (reverse) client.push_back("-R");
    const auto output = run_output(in(namespace_a, client));
    const double cpu_after = process > 0 ? cpu_seconds(process) : 0;
    const double far_after = far > 0 ? cpu_seconds(far) : 0;
    const auto receiving_after = namespace_counters(receiving);
    const auto sending_after = namespace_counters(sending);
    std::optional<double> dropped_share;
    if (receiving_before && receiving_after) {
        const double received = receiving_after->datagrams_received - receiving_before->datagrams_received;
        const double dropped = receiving_after->datagrams_dropped - receiving_before->datagrams_dropped;
        if (received + dropped > 0) dropped_share = dropped / (received + dropped);
    }
    std::optional<double> retransmitted_share;
    if (sending_before && sending_after) {
        const double sent = sending_after->segments_sent - sending_before->segments_sent;
        const double again = sending_after->segments_retransmitted - sending_before->segments_retransmitted;
        if (sent > 0) retransmitted_share = again / sent;
    }
    if (listener > 0) {
        ::kill(listener, SIGTERM);
        wait_for(listener);
    }
    if (!output) return std::nullopt;
    const auto report = lark::parse_json_strict(*output);
    // A run that iperf3 could not finish has no figures: it counts as failed, never as a crash.
    if (!report || !report->is_object() || !report->contains("end")) return std::nullopt;
    const auto& end = report->at("end");
    if (!end.is_object() || !end.contains("sum_received") || !end.at("sum_received").is_object()) return std::nullopt;
    const auto& received = end.at("sum_received");
    if (!received.contains("bits_per_second") || !received.contains("bytes") ||
        !received.at("bits_per_second").is_number() || !received.at("bytes").is_number())
        return std::nullopt;
    return Transfer{received.at("bits_per_second").get<double>(),
                    received.at("bytes").get<double>(),
                    cpu_after - cpu_before,
                    (far_after - far_before) / seconds,
                    dropped_share,
                    retransmitted_share};
}

class Bed {
public:
    Bed() : id_(std::to_string(::getpid())), a_("lkbench-a-" + id_), b_("lkbench-b-" + id_) {}
    ~Bed() {
        for (pid_t pid : started_) {
            ::kill(pid, SIGTERM);
            wait_for(pid);
        }
        run({ip, "netns", "del", a_});
        run({ip, "netns", "del", b_});
        std::error_code ignored;
        std::filesystem::remove("/var/run/wireguard/lkbga" + id_ + ".sock", ignored);
        std::filesystem::remove("/var/run/wireguard/lkbgb" + id_ + ".sock", ignored);
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    bool set_up() {
        char folder_template[] = "/tmp/larkspan-tunnel-bench-XXXXXX";
        if (!::mkdtemp(folder_template)) return false;
        folder_ = folder_template;
        if (!run({ip, "netns", "add", a_}) || !run({ip, "netns", "add", b_})) return false;
        const std::string va = "lkbva" + id_;
        const std::string vb = "lkbvb" + id_;
        bool ok = run({ip, "link", "add", va, "netns", a_, "type", "veth", "peer", "name", vb, "netns", b_}) &&
                  run({ip, "-n", a_, "addr", "add", "198.18.0.1/24", "dev", va}) &&
                  run({ip, "-n", b_, "addr", "add", "198.18.0.2/24", "dev", vb}) &&
                  run({ip, "-n", a_, "link", "set", "lo", "up"}) && run({ip, "-n", b_, "link", "set", "lo", "up"}) &&
                  run({ip, "-n", a_, "link", "set", va, "up"}) && run({ip, "-n", b_, "link", "set", vb, "up"});
        if (!ok) return std::fprintf(stderr, "bench_tunnel: the namespaces could not be set up\n"), false;
        // B: one wireguard-go with two peers, ours (100.100.0.1) and wireguard-go in A (100.101.0.1).
        const std::string gb = "lkbgb" + id_;
        const std::string ga = "lkbga" + id_;
        ok = start_wireguard_go(b_, gb) && start_wireguard_go(a_, ga);
        if (!ok) return std::fprintf(stderr, "bench_tunnel: wireguard-go did not start\n"), false;
        write_key("b.key", server_);
        write_key("c.key", go_client_);
        ok = run(in(b_, {wg, "set", gb, "private-key", (folder_ / "b.key").string(), "listen-port", "51820", "peer",
                         public_text(ours_), "allowed-ips", "100.100.0.1/32", "peer", public_text(go_client_),
                         "allowed-ips", "100.101.0.1/32"})) &&
             run({ip, "-n", b_, "addr", "add", "100.100.0.2/24", "dev", gb}) &&
             run({ip, "-n", b_, "addr", "add", "100.101.0.2/24", "dev", gb}) &&
             run({ip, "-n", b_, "link", "set", gb, "up", "mtu", "1420"}) &&
             run(in(a_, {wg, "set", ga, "private-key", (folder_ / "c.key").string(), "peer", public_text(server_),
                         "allowed-ips", "100.101.0.0/24", "endpoint", "198.18.0.2:51820"})) &&
             run({ip, "-n", a_, "addr", "add", "100.101.0.1/24", "dev", ga}) &&
             run({ip, "-n", a_, "link", "set", ga, "up", "mtu", "1420"});
        if (!ok) return std::fprintf(stderr, "bench_tunnel: wireguard-go could not be configured\n"), false;
        // Our runner in A to wireguard-go in B; our runner in A to our runner in B (the pair starts
        // together: each waits for the other's handshake).
        runner_ = start_runner(
            a_, "client",
            tunnel_config(ours_, "100.100.0.1/32", server_, "100.100.0.0/24", "198.18.0.2:51820", std::nullopt));
        runner_pair_a_ = start_runner(
            a_, "pair-a",
            tunnel_config(pair_a_, "100.102.0.1/32", pair_b_, "100.102.0.0/24", "198.18.0.2:51822", 51823));
        runner_pair_b_ = start_runner(
            b_, "pair-b",
            tunnel_config(pair_b_, "100.102.0.2/32", pair_a_, "100.102.0.1/32", "198.18.0.1:51823", 51822));
        const bool up = runner_ > 0 && runner_pair_a_ > 0 && runner_pair_b_ > 0 && wait_until_up("client") &&
                        wait_until_up("pair-a") && wait_until_up("pair-b");
        if (!up) {
            std::fprintf(stderr, "bench_tunnel: a runner did not come up\n");
            return false;
        }
        return true;
    }

    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }
    pid_t runner() const { return runner_; }
    pid_t runner_pair_a() const { return runner_pair_a_; }
    pid_t runner_pair_b() const { return runner_pair_b_; }
    pid_t wireguard_go_in_a() const { return go_in_a_; }
    pid_t wireguard_go_in_b() const { return go_in_b_; }

private:
    void write_key(const char* name, const lark::wireguard::Key32& key) {
        const int fd = ::open((folder_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string text = key_text(key) + "\n";
        if (fd >= 0) {
            (void)!::write(fd, text.data(), text.size());
            ::close(fd);
        }
    }

    bool start_wireguard_go(const std::string& name, const std::string& interface) {
        const pid_t pid = start(in(name, {wireguard_go, "-f", interface}));
        if (pid <= 0) return false;
        started_.push_back(pid);
        (name == a_ ? go_in_a_ : go_in_b_) = pid;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (run(in(name, {wg, "show", interface}))) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    static std::string tunnel_config(const lark::wireguard::Key32& own, const std::string& address,
                                     const lark::wireguard::Key32& peer, const std::string& allowed,
                                     const std::string& endpoint, std::optional<int> listen_port) {
        std::string text = "[Interface]\nPrivateKey = " + key_text(own) + "\nAddress = " + address + "\nMTU = 1420\n";
        if (listen_port) text += "ListenPort = " + std::to_string(*listen_port) + "\n";
        text += "\n[Peer]\nPublicKey = " + public_text(peer) + "\nAllowedIPs = " + allowed +
                "\nEndpoint = " + endpoint + "\n";
        return text;
    }

    // Our runner: the shipped program in a child of this process that enters the namespace, with
    // the tunnel's folder handed as the app hands it (an open descriptor named in the environment).
    pid_t start_runner(const std::string& name, const std::string& tunnel, const std::string& config) {
        const auto vpn = folder_ / ("vpn-" + tunnel);
        std::filesystem::create_directory(vpn);
        std::filesystem::permissions(vpn, std::filesystem::perms::owner_all);
        std::ofstream(vpn / (tunnel + ".conf")) << config;
        // Everything the child needs is made before the fork.
        std::vector<std::string> arguments{shipped_program, "--vpn-run", vpn.string(), tunnel};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::string handed =
            std::string(lark::handed_folder_variable) + "=" + std::to_string(lark::handed_folder_descriptor);
        std::string search = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        char* environment[] = {handed.data(), search.data(), nullptr};
        const std::string namespace_file = "/var/run/netns/" + name;
        const std::string folder_path = vpn.string();
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child < 0) return -1;
        if (child == 0) {
            // The runner keeps none of this program's output open: the benchmark's reader sees
            // its end when this program ends.
            const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (quiet < 0 || ::dup2(quiet, STDOUT_FILENO) < 0) ::_exit(3);
            const int target = ::open(namespace_file.c_str(), O_RDONLY | O_CLOEXEC);
            if (target < 0 || ::setns(target, CLONE_NEWNET) != 0) ::_exit(3);
            const int held = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (held < 0) ::_exit(3);
            // Already the handed number, it only loses its close-on-exec flag; a copy has none.
            if (held == lark::handed_folder_descriptor ? ::fcntl(held, F_SETFD, 0) < 0
                                                       : ::dup2(held, lark::handed_folder_descriptor) < 0)
                ::_exit(3);
            ::execve(argv[0], argv.data(), environment);
            ::_exit(3);
        }
        started_.push_back(child);
        return child;
    }

    // Whether the runner of this tunnel reports it is up within 30 s.
    bool wait_until_up(const std::string& tunnel) {
        const auto state_file = folder_ / ("vpn-" + tunnel) / (tunnel + ".state");
        for (int attempt = 0; attempt < 300; ++attempt) {
            std::ifstream state(state_file);
            std::string line;
            std::getline(state, line);
            if (line.starts_with("up ")) return true;
            if (line.starts_with("error ")) {
                std::fprintf(stderr, "bench_tunnel: %s: %s\n", tunnel.c_str(), line.c_str());
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::string id_;
    std::string a_;
    std::string b_;
    std::filesystem::path folder_;
    std::vector<pid_t> started_;
    pid_t runner_ = -1;
    pid_t runner_pair_a_ = -1;
    pid_t runner_pair_b_ = -1;
    pid_t go_in_a_ = -1;
    pid_t go_in_b_ = -1;
    lark::wireguard::Key32 ours_ = lark::wireguard::random_private_key();
    lark::wireguard::Key32 server_ = lark::wireguard::random_private_key();
    lark::wireguard::Key32 go_client_ = lark::wireguard::random_private_key();
    lark::wireguard::Key32 pair_a_ = lark::wireguard::random_private_key();
    lark::wireguard::Key32 pair_b_ = lark::wireguard::random_private_key();
};

// The medians of the runs: rate, CPU seconds per gigabyte, the receiver's dropped share and
// the sender's retransmitted share; empty when any run failed.
struct Medians {
    std::optional<double> bits_per_second;
    std::optional<double> cpu_per_gigabyte;
    std::optional<double> dropped_share;
    std::optional<double> retransmitted_share;
    std::optional<double> far_cores;
};

Medians medians_of(const std::vector<std::optional<Transfer>>& transfers) {
    std::vector<std::optional<double>> rates;
    std::vector<std::optional<double>> cpu;
    std::vector<std::optional<double>> dropped;
    std::vector<std::optional<double>> retransmitted;
    std::vector<std::optional<double>> far;
    for (const auto& transfer : transfers) {
        far.push_back(transfer ? std::optional<double>(transfer->far_cores) : std::nullopt);
        dropped.push_back(transfer ? transfer->dropped_share : std::nullopt);
        retransmitted.push_back(transfer ? transfer->retransmitted_share : std::nullopt);
        rates.push_back(transfer ? std::optional<double>(transfer->bits_per_second) : std::nullopt);
        cpu.push_back(transfer && transfer->bytes > 0
                          ? std::optional<double>(transfer->cpu_seconds / (transfer->bytes / 1e9))
                          : std::nullopt);
    }
    return {lark::bench::median(rates), lark::bench::median(cpu), lark::bench::median(dropped),
            lark::bench::median(retransmitted), lark::bench::median(far)};
}

std::string figure_text(std::optional<double> value, double scale, const char* unit) {
    if (!value) return "-";
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.2f %s", *value / scale, unit);
    return text.data();
}

// One measured path: where iperf3 connects and which process in A carries the tunnel.
struct Path {
    std::string server;
    int port = 0;
    pid_t process = -1;
    pid_t far = -1;  // the tunnel process in B
};

}  // namespace

int main() {
    // Read once, before any thread of this program exists.
    const char* limit = std::getenv("LARKSPAN_BENCH_TUNNEL_SECONDS");  // NOLINT(concurrency-mt-unsafe)
    const int seconds = limit ? std::max(1, std::atoi(limit)) : 10;
    const char* runs_text = std::getenv("LARKSPAN_BENCH_TUNNEL_RUNS");  // NOLINT(concurrency-mt-unsafe)
    const int runs = runs_text ? std::max(1, std::atoi(runs_text)) : 3;
    const char* named_program = std::getenv("LARKSPAN_BENCH_PROGRAM");  // NOLINT(concurrency-mt-unsafe)
    shipped_program = named_program ? named_program : std::string(LARKSPAN_BENCH_DIR) + "/../build/larkspan";
    if (::access(shipped_program.c_str(), X_OK) != 0) {
        std::printf("tunnel throughput: skipped, it runs the shipped program %s (scripts/build makes it)\n",
                    shipped_program.c_str());
        return 0;
    }
    shipped_program = std::filesystem::canonical(shipped_program).string();
    const std::string what = "iperf3 TCP " + std::to_string(seconds) + " s";
    for (const std::string& program : {ip, wireguard_go, wg, iperf3}) {
        if (::access(program.c_str(), X_OK) != 0 || ::geteuid() != 0) {
            std::printf("tunnel throughput: skipped, it needs root and %s\n", program.c_str());
            return 0;
        }
    }
    Bed bed;
    if (!bed.set_up()) {
        std::printf("tunnel throughput: not measured, the test bed could not be set up\n");
        return 1;
    }
    // Ours to wireguard-go beside wireguard-go to wireguard-go; ours to ours beside the same.
    const Path ours_to_go{"100.100.0.2", 5301, bed.runner(), bed.wireguard_go_in_b()};
    const Path go_to_go{"100.101.0.2", 5302, bed.wireguard_go_in_a(), bed.wireguard_go_in_b()};
    const Path ours_to_ours{"100.102.0.2", 5304, bed.runner_pair_a(), bed.runner_pair_b()};
    for (const bool reverse : {false, true}) {
        const std::string direction = reverse ? "received in A" : "sent from A";
        std::vector<std::optional<Transfer>> ours_go, go_go, ours_ours;
        lark::bench::LoadRange load;
        const Witnesses witnesses{bed.runner(), bed.wireguard_go_in_b()};
        const auto measure_path = [&](const Path& path) {
            return measure(bed.a(), bed.b(), path.server, path.port, seconds, reverse, path.process, witnesses,
                           path.far);
        };
        for (int run = 0; run < runs; ++run) {
            load.sample();
            ours_go.push_back(measure_path(ours_to_go));
            go_go.push_back(measure_path(go_to_go));
            ours_ours.push_back(measure_path(ours_to_ours));
        }
        load.sample();
        const Medians go = medians_of(go_go);
        const auto print = [&](const std::string& pairing, const Medians& ours) {
            const bool rates = ours.bits_per_second && go.bits_per_second && *go.bits_per_second > 0;
            lark::bench::print_line(
                what + ", " + direction + ", " + pairing + " vs wireguard-go to wireguard-go (median of " +
                    std::to_string(runs) + ")",
                figure_text(ours.bits_per_second, 1e9, "Gbit/s"), figure_text(go.bits_per_second, 1e9, "Gbit/s"),
                lark::bench::ratio_text(rates ? std::optional<double>(*ours.bits_per_second / *go.bits_per_second)
                                              : std::nullopt),
                load);
            const bool cpu = ours.cpu_per_gigabyte && go.cpu_per_gigabyte && *ours.cpu_per_gigabyte > 0;
            lark::bench::print_line(
                "CPU seconds per gigabyte in A, " + direction + ", " + pairing + " vs wireguard-go to wireguard-go",
                figure_text(ours.cpu_per_gigabyte, 1, "s/GB"), figure_text(go.cpu_per_gigabyte, 1, "s/GB"),
                lark::bench::ratio_text(
                    cpu ? std::optional<double>(*go.cpu_per_gigabyte / *ours.cpu_per_gigabyte) : std::nullopt,
                    "as cheap"),
                load);
            // Datagrams lost before the receiving tunnel read them: where this share is high in
            // both pairings, the receiver, not the sender, sets the rate.
            lark::bench::print_line("datagrams the receiving side's socket dropped (its buffer full), " + direction +
                                        ", " + pairing + " vs wireguard-go to wireguard-go",
                                    figure_text(ours.dropped_share, 0.01, "%"),
                                    figure_text(go.dropped_share, 0.01, "%"),
                                    "(no ratio: lost before the receiver read them)", load);
            // The far end's work: where it is near what one of its cores gives with both senders in A
            // and its socket drops datagrams, the far end, not ours, sets the rate.
            lark::bench::print_line("CPU of the far end in B (cores busy), " + direction + ", " + pairing +
                                        " vs wireguard-go to wireguard-go",
                                    figure_text(ours.far_cores, 1, "cores"), figure_text(go.far_cores, 1, "cores"),
                                    "(no ratio: the far end's work)", load);
            // Lost on the sending side (its tunnel's queue) or anywhere after: together with the
            // line above, which end of the tunnel fell behind.
            lark::bench::print_line("TCP segments the sender sent again, " + direction + ", " + pairing +
                                        " vs wireguard-go to wireguard-go",
                                    figure_text(ours.retransmitted_share, 0.01, "%"),
                                    figure_text(go.retransmitted_share, 0.01, "%"), "(no ratio: lost on the way)",
                                    load);
        };
        print("our runner to wireguard-go", medians_of(ours_go));
        print("our runner to our runner", medians_of(ours_ours));
    }
    lark::bench::LoadRange load;
    load.sample();
    const auto bare = measure(bed.a(), bed.b(), "198.18.0.2", 5303, seconds, false, -1);
    load.sample();
    lark::bench::print_figure(
        what + ", bare veth, the physical limit (no tunnel)",
        figure_text(bare ? std::optional<double>(bare->bits_per_second) : std::nullopt, 1e9, "Gbit/s"), load);
    return 0;
}
