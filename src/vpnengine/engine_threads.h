#pragma once
// The threads that move a running tunnel's packets, and the runner's way of ending them. Per peer
// a network-receive thread (datagrams from the server into the adapter) and a timer thread
// (handshake retries, keepalives); one adapter thread for the tunnel (packets from the adapter to
// the peer whose allowed prefixes fit best). They write nothing to the log and ignore every
// failure but the end of the adapter.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/linux/tun_device.h"
#include "vpnengine/peer_link.h"

namespace lark {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
using SharedAdapter = std::shared_ptr<const TunDevice>;

// Until the stop flag is seen: datagrams from the peer's socket are decapsulated; packets whose
// source the peer may use go into the adapter, protocol replies back to the server.
void network_receive_loop(const SharedFlag& stop, const std::shared_ptr<PeerLink>& peer, const SharedAdapter& adapter);

// Until the stop flag is seen: the session's timer step every 250 ms.
void timer_loop(const SharedFlag& stop, const std::shared_ptr<PeerLink>& peer);

// Until the stop flag is seen, the shutdown event is set or the adapter fails: packets from the
// adapter are encapsulated for their peer and sent. Sets `adapter_closed` as its last act.
void adapter_receive_loop(const PeerList& peers, const SharedFlag& stop, const SharedAdapter& adapter,
                          const SharedFlag& adapter_closed);

// One engine thread with the flag it raises when its body has returned (or failed: a failure
// ends that thread only).
struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};

Worker start_worker(std::function<void()> body);

// Waits until every worker has finished or 5 s have passed, joins the finished ones and leaves
// the others running, detached. Returns how many had not finished.
std::size_t join_workers(std::vector<Worker>& workers);

// Whether the tunnel's stop file exists in the folder of the descriptor (a link counts).
bool stop_requested(int folder_fd, std::string_view name);

}  // namespace lark
