#pragma once
// The threads of one scan: the coordinator, its probe threads, and the ARP step at the end.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "scan/ipv4.h"
#include "scan/scan_state.h"

namespace lark {

inline constexpr std::size_t max_probe_threads = 48;
inline constexpr std::chrono::milliseconds probe_connect_timeout{300};

// Lines of the ARP table in the form `arp -a` prints; empty when it cannot be read.
using ArpTableReader = std::function<std::vector<std::string>()>;

// Starts one probe thread; throws std::system_error when the system has no thread to give.
using ProbeThreadStarter = std::function<std::jthread(std::function<void()>)>;

struct ScanJob {
    std::vector<Ipv4> hosts;
    std::shared_ptr<ScanShared> shared;
    ArpTableReader arp_table;
    std::chrono::milliseconds connect_timeout = probe_connect_timeout;
    ProbeThreadStarter start_probe = [](std::function<void()> work) { return std::jthread(std::move(work)); };
};

// The coordinator: probes every host on up to 48 threads, then merges the ARP table's devices
// of the range, then sets `finished`. Ends with `finished` set whatever happens. A stop request
// cancels the probes: no probe starts a new host or port after it, and the ARP step still runs.
void scan_thread(const ScanJob& job, std::stop_token stop);

// The open ports of one address and whether it answered at all (an open or a refusing port).
struct ProbeOutcome {
    bool alive = false;
    std::vector<OpenPort> open_ports;
};
ProbeOutcome probe_host(Ipv4 address, const std::stop_token& stop, std::chrono::milliseconds connect_timeout);

}  // namespace lark
