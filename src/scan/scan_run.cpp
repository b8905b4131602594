#include "scan/scan_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>

#include "common/unique_fd.h"
#include "scan/arp_line.h"
#include "scan/scan_ports.h"

namespace lark {
namespace {

enum class ConnectOutcome { open, refused, silent };

ConnectOutcome try_connect(Ipv4 address, std::uint16_t port, std::chrono::milliseconds timeout) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return ConnectOutcome::silent;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(address);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        return ConnectOutcome::open;
    if (errno == ECONNREFUSED) return ConnectOutcome::refused;
    if (errno != EINPROGRESS) return ConnectOutcome::silent;
    pollfd waiting{socket.get(), POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return ConnectOutcome::silent;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return ConnectOutcome::silent;
    if (error == 0) return ConnectOutcome::open;
    return error == ECONNREFUSED ? ConnectOutcome::refused : ConnectOutcome::silent;
}

void probe_worker(const ScanJob& job, const std::stop_token& stop, std::atomic<std::size_t>& next_index) {
    for (;;) {
        const std::size_t index = next_index.fetch_add(1);
        if (index >= job.hosts.size() || stop.stop_requested()) return;
        const ProbeOutcome outcome = probe_host(job.hosts[index], stop, job.connect_timeout);
        if (outcome.alive) {
            if (auto hosts = job.shared->hosts.lock())
                (*hosts)->push_back(ScanHost{ipv4_text(job.hosts[index]), outcome.open_ports, std::nullopt});
        }
        job.shared->scanned.fetch_add(1);
    }
}

// Merges the ARP table's devices of the range into the hosts; a later line for an address wins.
void merge_arp_table(const ScanJob& job) {
    const std::set<Ipv4> in_range(job.hosts.begin(), job.hosts.end());
    auto hosts = job.shared->hosts.lock();
    if (!hosts) return;
    const std::vector<std::string> lines = job.arp_table ? job.arp_table() : std::vector<std::string>{};
    for (const auto& line : lines) {
        const auto entry = parse_arp_line(line);
        if (!entry || !in_range.contains(entry->address)) continue;
        const std::string ip = ipv4_text(entry->address);
        auto known = std::ranges::find(**hosts, ip, &ScanHost::ip);
        if (known != (*hosts)->end()) known->mac = entry->mac;
        else (*hosts)->push_back(ScanHost{ip, {}, entry->mac});
    }
}

}  // namespace

ProbeOutcome probe_host(Ipv4 address, const std::stop_token& stop, std::chrono::milliseconds connect_timeout) {
    ProbeOutcome outcome;
    for (const auto& [port, service] : SCAN_PORTS) {
        if (stop.stop_requested()) break;
        switch (try_connect(address, port, connect_timeout)) {
            case ConnectOutcome::open:
                outcome.open_ports.push_back(OpenPort{port, std::string(service)});
                outcome.alive = true;
                break;
            case ConnectOutcome::refused: outcome.alive = true; break;
            case ConnectOutcome::silent: break;
        }
    }
    return outcome;
}

void scan_thread(const ScanJob& job, std::stop_token stop) {
    {
        const std::size_t wanted = std::clamp<std::size_t>(job.hosts.size(), 1, max_probe_threads);
        std::atomic<std::size_t> next_index{0};
        std::vector<std::jthread> probes;
        probes.reserve(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            try {
                probes.push_back(job.start_probe([&job, &stop, &next_index] {
                    try {
                        probe_worker(job, stop, next_index);
                    } catch (...) {
                        // A failed probe thread is left out; the others carry on.
                    }
                }));
            } catch (const std::system_error&) {
                break;  // the threads that did start share the whole list
            }
        }
        // With no probe thread at all, the scan still ends: with the ARP table alone.
    }  // the probe threads are joined here
    try {
        merge_arp_table(job);
    } catch (...) {}
    job.shared->finished.store(true);
}

}  // namespace lark
