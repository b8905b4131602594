// Throughput and CPU per gigabyte of our tunnel runner against Debian's wireguard-go, compared
// with wireguard-go against wireguard-go, through iperf3 (TCP, one stream) in two network
// namespaces made for the run: A holds our runner and a wireguard-go, B one wireguard-go that
// serves both as their server, a veth pair between them. Both tunnels cross the same veth in the
// same run; the bare veth's figure is the physical limit. Needs root.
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
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "vpnengine/run_tunnel.h"
#include "wireguard/crypto.h"

namespace {

using namespace std::chrono_literals;

const std::string ip = "/usr/sbin/ip";
const std::string wireguard_go = "/usr/bin/wireguard-go";
const std::string wg = "/usr/bin/wg";
const std::string iperf3 = "/usr/bin/iperf3";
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

struct Transfer {
    double bits_per_second = 0;
    double bytes = 0;
    double cpu_seconds = 0;  // of the measured tunnel process in A
};

// One iperf3 run from A to `server` (or from B to A with `reverse`), with the CPU time that
// `process` (our runner or wireguard-go in A) spent meanwhile.
std::optional<Transfer> measure(const std::string& namespace_a, const std::string& namespace_b,
                                const std::string& server, int port, int seconds, bool reverse, pid_t process) {
    const pid_t listener = start(in(namespace_b, {iperf3, "-s", "-1", "-p", std::to_string(port)}));
    std::this_thread::sleep_for(500ms);
    const double cpu_before = process > 0 ? cpu_seconds(process) : 0;
    std::vector<std::string> client = {iperf3, "-c", server, "-p", std::to_string(port), "-t", std::to_string(seconds),
                                       "-J"};
    if (reverse) client.push_back("-R");
    const auto output = run_output(in(namespace_a, client));
    const double cpu_after = process > 0 ? cpu_seconds(process) : 0;
    if (listener > 0) {
        ::kill(listener, SIGTERM);
        wait_for(listener);
    }
    if (!output) return std::nullopt;
    const auto report = lark::parse_json_strict(*output);
    if (!report || !report->contains("end")) return std::nullopt;
    const auto& received = (*report)["end"]["sum_received"];
    return Transfer{received["bits_per_second"].get<double>(), received["bytes"].get<double>(), cpu_after - cpu_before};
}

std::string rate_text(const std::optional<Transfer>& transfer) {
    if (!transfer) return "-";
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.2f Gbit/s", transfer->bits_per_second / 1e9);
    return text.data();
}

std::string cpu_text(const std::optional<Transfer>& transfer) {
    if (!transfer || transfer->bytes <= 0) return "-";
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.2f s/GB", transfer->cpu_seconds / (transfer->bytes / 1e9));
    return text.data();
}

void print_line(const std::string& what, const std::string& ours, const std::string& peer,
                std::optional<double> ratio) {
    std::array<char, 32> text{};
    if (ratio) std::snprintf(text.data(), text.size(), "%.2f", *ratio);
    std::printf("%s | %s | %s | %s\n", what.c_str(), ours.c_str(), peer.c_str(), ratio ? text.data() : "-");
    std::fflush(stdout);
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
        if (!ok) return false;
        // B: one wireguard-go with two peers, ours (100.100.0.1) and wireguard-go in A (100.101.0.1).
        const std::string gb = "lkbgb" + id_;
        const std::string ga = "lkbga" + id_;
        ok = start_wireguard_go(b_, gb) && start_wireguard_go(a_, ga);
        if (!ok) return false;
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
        return ok && start_runner();
    }

    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }
    pid_t runner() const { return runner_; }
    pid_t wireguard_go_in_a() const { return go_in_a_; }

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
        if (name == a_) go_in_a_ = pid;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (run(in(name, {wg, "show", interface}))) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Our runner in A, in a child of this process that enters namespace A.
    bool start_runner() {
        const auto vpn = folder_ / "vpn";
        std::filesystem::create_directory(vpn);
        std::filesystem::permissions(vpn, std::filesystem::perms::owner_all);
        std::ofstream(vpn / "bench.conf")
            << "[Interface]\nPrivateKey = " << key_text(ours_)
            << "\nAddress = 100.100.0.1/32\nMTU = 1420\n\n[Peer]\nPublicKey = " << public_text(server_)
            << "\nAllowedIPs = 100.100.0.0/24\nEndpoint = 198.18.0.2:51820\n";
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            const int target = ::open(("/var/run/netns/" + a_).c_str(), O_RDONLY | O_CLOEXEC);
            if (target < 0 || ::setns(target, CLONE_NEWNET) != 0) ::_exit(3);
            ::_exit(lark::run_tunnel(vpn.string(), "bench"));
        }
        runner_ = child;
        started_.push_back(child);
        for (int attempt = 0; attempt < 300; ++attempt) {
            std::ifstream state(vpn / "bench.state");
            std::string line;
            std::getline(state, line);
            if (line.starts_with("up ")) return true;
            if (line.starts_with("error ")) return false;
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
    pid_t go_in_a_ = -1;
    lark::wireguard::Key32 ours_ = lark::wireguard::random_private_key();
    lark::wireguard::Key32 server_ = lark::wireguard::random_private_key();
    lark::wireguard::Key32 go_client_ = lark::wireguard::random_private_key();
};

}  // namespace

int main() {
    // Read once, before any thread of this program exists.
    const char* limit = std::getenv("LARKSPAN_BENCH_TUNNEL_SECONDS");  // NOLINT(concurrency-mt-unsafe)
    const int seconds = limit ? std::max(1, std::atoi(limit)) : 10;
    const std::string what =
        "iperf3 TCP " + std::to_string(seconds) + " s, our runner vs wireguard-go, to wireguard-go";
    for (const std::string& program : {ip, wireguard_go, wg, iperf3}) {
        if (::access(program.c_str(), X_OK) != 0 || ::geteuid() != 0) {
            print_line(what + " (needs root and " + program + ")", "-", "-", std::nullopt);
            return 0;
        }
    }
    Bed bed;
    if (!bed.set_up()) {
        print_line(what + " (the test bed could not be set up)", "-", "-", std::nullopt);
        return 1;
    }
    for (const bool reverse : {false, true}) {
        const std::string direction = reverse ? "received from the server" : "sent to the server";
        const auto ours = measure(bed.a(), bed.b(), "100.100.0.2", 5301, seconds, reverse, bed.runner());
        const auto peer = measure(bed.a(), bed.b(), "100.101.0.2", 5302, seconds, reverse, bed.wireguard_go_in_a());
        const bool both = ours && peer && ours->bits_per_second > 0 && peer->bits_per_second > 0;
        print_line("tunnel throughput, " + direction + " (ours / wireguard-go, higher is better)", rate_text(ours),
                   rate_text(peer),
                   both ? std::optional<double>(ours->bits_per_second / peer->bits_per_second) : std::nullopt);
        const bool cpu = both && ours->bytes > 0 && peer->bytes > 0 && peer->cpu_seconds > 0;
        print_line("tunnel CPU per gigabyte, " + direction + " (ours / wireguard-go, lower is better)", cpu_text(ours),
                   cpu_text(peer),
                   cpu ? std::optional<double>((ours->cpu_seconds / ours->bytes) / (peer->cpu_seconds / peer->bytes))
                       : std::nullopt);
    }
    const auto bare = measure(bed.a(), bed.b(), "198.18.0.2", 5303, seconds, false, -1);
    print_line("bare veth, the physical limit (no tunnel)", rate_text(bare), "-", std::nullopt);
    return 0;
}
