#include "vpnengine/run_tunnel.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "killswitch/kill_switch.h"
#include "platform/linux/netsh_forms.h"
#include "platform/linux/tun_device.h"
#include "platform/linux/tunnel_rules.h"
#include "vpnconf/killswitch_option.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_keys.h"
#include "vpnconf/tunnel_name.h"
#include "vpnconf/tunnel_text.h"
#include "vpnengine/ended_runner.h"
#include "vpnengine/engine_threads.h"
#include "vpnengine/handshake_probe.h"
#include "vpnengine/peer_socket.h"
#include "vpnengine/resolver_file.h"
#include "vpnengine/runner_folder.h"
#include "vpnengine/runner_lock.h"
#include "vpnengine/runner_state.h"
#include "vpnengine/stop_signals.h"
#include "vpnengine/tunnel_log.h"
#include "vpnengine/tunnel_network.h"
#include "vpnengine/tunnel_running.h"
#include "wireguard/crypto.h"

namespace lark {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char tunnel_file_unreadable[] = "The tunnel file could not be read.";
constexpr char state_not_written[] = "The state file could not be written: ";
constexpr char log_could_not_be_created[] = "The tunnel log file could not be created.";
constexpr char unexpected_fault[] = "The tunnel engine stopped unexpectedly.";
constexpr char no_endpoint[] = "A peer has no Endpoint, so this tunnel cannot connect out.";
constexpr char no_answer[] = "The server did not answer the handshake. Check the server address and keys.";
constexpr char adapter_not_created[] = "Could not create the network adapter: ";
constexpr char adapter_not_started[] = "Could not start the adapter: ";

wireguard::Key32 protocol_key(const KeyBytes& key) {
    return wireguard::Key32(std::span<const std::uint8_t, 32>(key.data(), 32));
}

std::string peer_number(std::size_t position) { return "peer " + std::to_string(position + 1); }

// The engine threads with their two flags. Ending it (also when the tunnel work fails on the
// way) stops the threads first: the stop flag, then the shutdown event, then the bounded wait.
class EngineThreads {
public:
    EngineThreads()
        : stop_(std::make_shared<std::atomic<bool>>(false)),
          adapter_closed_(std::make_shared<std::atomic<bool>>(false)) {}
    EngineThreads(const EngineThreads&) = delete;
    EngineThreads& operator=(const EngineThreads&) = delete;
    ~EngineThreads() { (void)stop(); }

    void start(const PeerList& peers, const SharedAdapter& adapter) {
        adapter_ = adapter;
        for (const auto& peer : peers) {
            workers_.push_back(
                start_worker([stop = stop_, peer, adapter] { network_receive_loop(stop, peer, adapter); }));
            workers_.push_back(start_worker([stop = stop_, peer] { timer_loop(stop, peer); }));
        }
        workers_.push_back(start_worker([stop = stop_, peers, adapter, closed = adapter_closed_] {
            adapter_receive_loop(peers, stop, adapter, closed);
        }));
    }

    bool adapter_closed() const { return adapter_closed_->load(); }

    // Returns how many threads did not end in time.
    std::size_t stop() {
        if (workers_.empty()) return 0;
        stop_->store(true);
        if (adapter_) adapter_->set_shutdown_event();
        const std::size_t unfinished = join_workers(workers_);
        workers_.clear();
        adapter_.reset();
        return unfinished;
    }

private:
    SharedFlag stop_;
    SharedFlag adapter_closed_;
    SharedAdapter adapter_;
    std::vector<Worker> workers_;
};

// Opens one peer: resolves its server, opens its socket, sets up its session and reads its allowed
// prefixes.
Result<std::shared_ptr<PeerLink>> open_peer(const TunnelConfig& config, const KeyBytes& private_key,
                                            std::size_t position) {
    const PeerConfig& peer = config.peers[position];
    if (!peer.endpoint) return fail(no_endpoint);
    LARK_TRY(const ServerAddress server, resolve_endpoint(*peer.endpoint));
    const std::uint16_t local_port = position == 0 && config.listen_port ? *config.listen_port : 0;
    LARK_TRY(UniqueFd socket, open_peer_socket(server, local_port));

    wireguard::PeerSettings settings;
    settings.private_key = protocol_key(private_key);
    if (peer.preshared_key) {
        LARK_TRY(const KeyBytes preshared, decode_key(*peer.preshared_key));
        settings.preshared_key = protocol_key(preshared);
    }
    LARK_TRY(const KeyBytes public_key, decode_key(peer.public_key));
    std::copy(public_key.data(), public_key.data() + 32, settings.peer_public_key.begin());
    settings.persistent_keepalive_seconds = peer.persistent_keepalive.value_or(0);
    settings.session_index = static_cast<std::uint32_t>((position + 1) * 65536);

    std::vector<IpPrefix> allowed;
    for (const std::string& text : peer.allowed_ips)
        if (const auto prefix = parse_address_prefix(text)) allowed.push_back(*prefix);
    return std::make_shared<PeerLink>(settings, std::move(socket), std::move(allowed));
}

// The tunnel's adapter under the tunnel's name, or under a derived name where Linux refuses it
// (EINVAL) or another interface has it already (EBUSY: a tunnel named like "eth0" or "wg0").
Result<TunDevice> create_adapter(const std::string& tunnel_name) {
    const std::string interface_name = linux_interface_name(tunnel_name);
    auto created = TunDevice::create(interface_name);
    if (!created && (created.error().cause() == EINVAL || created.error().cause() == EBUSY) &&
        interface_name == tunnel_name)
        created = TunDevice::create(derived_interface_name(tunnel_name));
    return created;
}

// The tunnel's DNS entries that are addresses (names are skipped, as the set-up skips them).
std::vector<IpAddress> dns_server_addresses(const TunnelConfig& config) {
    std::vector<IpAddress> servers;
    for (const std::string& entry : config.dns)
        if (const auto server = parse_ip_address(entry)) servers.push_back(*server);
    return servers;
}

void log_statistics(TunnelLog& log, const PeerList& peers) {
    for (std::size_t position = 0; position < peers.size(); ++position) {
        PeerLink& peer = *peers[position];
        std::optional<std::chrono::seconds> since;
        if (auto session = peer.session.lock()) since = (*session)->time_since_last_handshake();
        const std::string handshake =
            since ? "last handshake " + std::to_string(since->count()) + "s ago" : std::string("last handshake never");
        log.log_line(peer_number(position) + ": sent " + std::to_string(peer.sent.load()) + " datagrams, received " +
                     std::to_string(peer.received.load()) + ", " + handshake);
    }
}

// The tunnel from its file to its stop: the peers and their handshake, the adapter, the network
// and DNS, the kill switch, the engine, the wait for a stop request, then the stop sequence.
// Everything it creates is released on every way out, in the reverse order of its creation.
Status run_tunnel_work(int folder, const std::string& name, TunnelLog& log,
                       const std::function<void(std::string_view)>& report_dns_failure) {
    const auto text = read_folder_file(folder, tunnel_file_name(name, "conf"), max_tunnel_text_bytes);
    if (!text) return fail(is_too_large_file(text.error()) ? tunnel_file_too_large_text : tunnel_file_unreadable);
    LARK_TRY(const TunnelConfig config, parse_tunnel_text(*text));
    LARK_TRY(const KeyBytes private_key, decode_key(config.private_key));
    // Before the peers' sessions, which use every primitive from their first handshake on.
    LARK_CHECK(wireguard::check_crypto_available());

    PeerList peers;
    for (std::size_t position = 0; position < config.peers.size(); ++position) {
        LARK_TRY(auto peer, open_peer(config, private_key, position));
        peers.push_back(std::move(peer));
        log.log_line(peer_number(position) + " resolved");
    }

    bool any_answered = false;
    for (std::size_t position = 0; position < peers.size(); ++position) {
        const bool answered = probe_handshake(*peers[position]);
        any_answered = any_answered || answered;
        log.log_line(peer_number(position) + ": server " +
                     (answered ? "answered the handshake" : "did not answer within 5 seconds"));
    }
    if (!any_answered) return fail(no_answer);

    auto created = create_adapter(name);
    if (!created) return fail(adapter_not_created + created.error().text());
    auto adapter = std::make_shared<TunDevice>(std::move(*created));
    if (const Status started = adapter->start_session(); !started)
        return fail(adapter_not_started + started.error().text());
    log.log_line("adapter created");

    bool dns_failed = false;
    LARK_CHECK(
        configure_network(adapter->index(), config, endpoint_ips(peers), [&log, &dns_failed](std::string_view line) {
            dns_failed = dns_failed || line.find(" dnsservers ") != std::string_view::npos;
            log.log_line(line);
        }));
    const std::vector<IpAddress> dns_servers = dns_server_addresses(config);
    std::optional<ResolverTakeover> resolver;
    if (dns_failed) {
        report_dns_failure("systemd-resolved refused the tunnel's DNS servers.");
    } else if (!dns_servers.empty() && !resolved_serves_here()) {
        const ResolverPlaces places = system_resolver_places();
        auto taken = take_over_resolver(folder, name, adapter->name(), dns_servers, places);
        if (taken) {
            resolver.emplace(std::move(*taken));
            log.log_line(places.resolvconf ? std::string("DNS servers set through resolvconf")
                                           : "DNS servers set in " + places.file.string());
        } else if (taken.error().cause() != 0) {
            // Without its record the DNS change could never be given back, and a tunnel up with
            // its DNS outside it is not what was asked for: the start fails, leaving nothing up.
            return fail(taken.error());
        } else {
            log.log_line("note: DNS could not be set: " + taken.error().text());
            report_dns_failure(taken.error().text());
        }
    }
    log.log_line("network configured");

    std::optional<KillSwitch> kill_switch;
    const auto options = read_folder_file(folder, tunnel_file_name(name, "options"), max_options_file_bytes);
    if (options && killswitch_option_in_text(*options)) {
        LARK_TRY(KillSwitch installed,
                 install_kill_switch(adapter->index(), endpoint_addresses(peers), dns_server_addresses(config)));
        kill_switch.emplace(std::move(installed));
        log.log_line("kill switch on: traffic outside the tunnel is blocked");
    }

    EngineThreads engine;
    {
        std::array<std::uint8_t, 2048> output{};
        for (const auto& peer : peers) {
            if (auto session = peer->session.lock()) {
                const wireguard::PeerResult result = (*session)->encapsulate({}, output);
                if (result.kind == wireguard::ResultKind::write_to_network) (void)send_datagram(*peer, result.bytes);
            }
        }
    }
    engine.start(peers, adapter);

    // A job that never reads "up" would wait out its minute while the tunnel runs: a tunnel that
    // cannot say it is up does not stay up.
    if (auto announced = write_state_file(folder, name, RunnerState::up_now().format()); !announced)
        return fail(state_not_written + announced.error().text());
    log.log_line("tunnel up");
    const auto running_since = Clock::now();
    auto statistics_since = running_since;
    bool adapter_loss_logged = false;
    for (;;) {
        if (stop_requested(folder, name)) {
            log.log_line("stop requested");
            break;
        }
        if (const int signal = StopSignals::received(); signal != 0) {
            log.log_line("stop requested by signal " + std::to_string(signal));
            break;
        }
        if (engine.adapter_closed() && Clock::now() - running_since > std::chrono::seconds(2)) {
            if (!kill_switch) {
                log.log_line("adapter closed unexpectedly");
                break;
            }
            if (!adapter_loss_logged) {
                log.log_line(
                    "adapter closed unexpectedly; the kill switch keeps traffic blocked until you press Deactivate");
                adapter_loss_logged = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (Clock::now() - statistics_since > std::chrono::seconds(5)) {
            statistics_since = Clock::now();
            log_statistics(log, peers);
        }
    }

    // The stop sequence: threads first, then the adapter, then the kill switch, then the sockets.
    if (const std::size_t unfinished = engine.stop(); unfinished > 0)
        log.log_line(std::to_string(unfinished) + " worker thread(s) did not stop in time");
    adapter.reset();
    kill_switch.reset();
    resolver.reset();
    peers.clear();
    return {};
}

}  // namespace

int run_tunnel(const std::string& folder_text, const std::string& name) {
    if (!is_valid_tunnel_name(name)) return 2;
    // Before any other thread exists, so that every thread shares the handlers.
    const StopSignals stop_signals;
    // From here on every file is reached through this descriptor, never through a path.
    const auto held = take_runner_folder(folder_text);
    if (!held) return 2;
    const int folder = held->fd();
    // The life lock comes before anything else is touched: a tunnel that a live runner already
    // runs is left to it, whichever copy of the program started that runner.
    const auto life_lock = take_runner_lock(folder, name);
    if (!life_lock) return 2;
    // What a runner killed outright left behind: the resolver file of a tunnel no longer running,
    // this one's included (its lock is ours now).
    const ResolverPlaces places = system_resolver_places();
    give_back_resolver_record(*held, name, places);
    give_back_ended_runners(*held, places, name);
    // Rules a killed runner left behind would pass for another tunnel's routes.
    remove_stale_tunnel_rules();

    remove_folder_entry(folder, tunnel_file_name(name, "stop"));
    auto log_file = create_fresh_file_at(folder, tunnel_file_name(name, "log"));
    if (!log_file) {
        (void)write_state_file(folder, name, RunnerState::failed(log_could_not_be_created).format());
        return 2;
    }
    TunnelLog log(std::move(*log_file));
    (void)write_state_file(folder, name, RunnerState::starting_now().format());

    Status outcome;
    try {
        outcome = run_tunnel_work(folder, name, log, [&life_lock](std::string_view why) {
            write_runner_note(life_lock->get(), "DNS could not be set: " + std::string(why));
        });
    } catch (...) {
        outcome = fail(unexpected_fault);
    }

    // The adapter has gone with the tunnel work, and with it the rules' reason to be.
    remove_stale_tunnel_rules();
    remove_folder_entry(folder, tunnel_file_name(name, "stop"));
    if (outcome) {
        remove_folder_entry(folder, tunnel_file_name(name, "state"));
        log.close();
        return 0;
    }
    log.log_line("error: " + outcome.error().text());
    (void)write_state_file(folder, name, RunnerState::failed(outcome.error().text()).format());
    log.close();
    return 1;
}

}  // namespace lark
