#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/run_program.h"

namespace lark::server::testing {

Json HttpReply::json() const {
    auto parsed = parse_json_strict(body);
    return parsed ? *parsed : Json();
}

namespace {

// A connection from an IPv6 address of this machine to the server on that same address.
int connect_from_ipv6(std::uint16_t port, const std::string& source) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    if (fd < 0 || ::inet_pton(AF_INET6, source.c_str(), &address.sin6_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    address.sin6_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int connect_loopback(std::uint16_t port, const std::string& source, int receive_buffer) {
    if (source.find(':') != std::string::npos) return connect_from_ipv6(port, source);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void allow_descriptors(std::uint64_t wanted) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(std::max<rlim_t>(limit.rlim_cur, wanted), limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

HttpReply send_call(std::uint16_t port, const Call& call) {
    HttpReply reply;
    // The request is whole before the connection opens: copying a body of many MiB takes long
    // enough on a busy machine that the server, rightly, would close a connection whose head
    // had not come by its deadline.
    std::string request = call.method + " " + call.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [name, value] : call.headers) request += name + ": " + value + "\r\n";
    if (!call.body.empty() || call.method == "POST" || call.method == "PATCH")
        request += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
    request += "\r\n";
    request += call.body;
    const int fd = connect_loopback(port, call.source_address);
    if (fd < 0) return reply;
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto head_end = data.find("\r\n\r\n");
    if (head_end == std::string::npos || data.size() < 12) return reply;
    reply.status = std::atoi(data.substr(9, 3).c_str());
    std::istringstream head(data.substr(0, head_end));
    std::string line;
    std::getline(head, line);
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    reply.body = data.substr(head_end + 4);
    return reply;
}

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int stdout_fd,
            int stderr_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

}  // namespace

ServerProcess::ServerProcess(const std::filesystem::path& home, std::vector<std::string> arguments,
                             std::vector<std::string> through) {
    log_path_ = home / ("server-" + std::to_string(::getpid()) + "-" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".log");
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    const int log_fd = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> argv = std::move(through);
    argv.insert(argv.end(), {LARKSPAN_SYNC_SERVER, "--listen", "127.0.0.1:0"});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = spawn(argv, {"XDG_DATA_HOME=" + home.string(), "PATH=/usr/bin:/bin"}, pipe_fds[1], log_fd);
    ::close(pipe_fds[1]);
    ::close(log_fd);
    std::string line;
    char c;
    pollfd fd{pipe_fds[0], POLLIN, 0};
    // Generous: the first start may create the tables.
    while (::poll(&fd, 1, 60'000) > 0 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(pipe_fds[0]);
    // "listening on 127.0.0.1:PORT", or on another address given with --listen.
    if (line.starts_with("listening on ") && line.rfind(':') != std::string::npos)
        port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + line.rfind(':') + 1));
}

int ServerProcess::stop() {
    if (pid_ < 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServerProcess::suspend() const {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void ServerProcess::resume() const {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

ServerProcess::~ServerProcess() { stop(); }

std::string ServerProcess::log() const {
    std::ifstream in(log_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long ServerProcess::memory_kib(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

std::string enter_own_network_with_ipv6(const std::vector<std::string>& addresses) {
    if (::unshare(CLONE_NEWNET) != 0) return "no network namespace for this user";
    if (lark::testing::run_program("/usr/sbin/ip", {"link", "set", "lo", "up"}).exit_code != 0)
        return "ip link set lo up failed";
    for (const std::string& address : addresses)
        if (lark::testing::run_program("/usr/sbin/ip", {"-6", "addr", "add", address + "/64", "dev", "lo", "nodad"})
                .exit_code != 0)
            return "ip -6 addr add " + address + "/64 failed";
    return {};
}

}  // namespace lark::server::testing
