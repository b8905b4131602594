// A WireGuard peer for the interoperability tests: our protocol over one UDP socket, with IP packets
// made by hand instead of a tunnel device. It runs inside a test's network namespace.
//
//   wireguard_test_peer initiate|respond PRIVATE_HEX PEER_PUBLIC_HEX PEER_IP PEER_PORT LOCAL_PORT
//                       TUNNEL_IP PEER_TUNNEL_IP SECONDS [PRESHARED_HEX]
//
// initiate: starts the handshake, then pings PEER_TUNNEL_IP through the tunnel until a reply comes.
// respond: waits for the peer's handshake and answers one ping to TUNNEL_IP.
// Both answer pings to TUNNEL_IP, print what happened and end with 0 on success, 1 otherwise.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "wireguard/peer.h"

namespace {

using namespace lark::wireguard;
using lark::IpAddress;
using Bytes = std::vector<std::uint8_t>;

bool parse_hex32(std::string_view hex, std::array<std::uint8_t, 32>& out) {
    if (hex.size() != 64) return false;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned value = 0;
        if (std::sscanf(std::string(hex.substr(2 * i, 2)).c_str(), "%2x", &value) != 1) return false;
        out[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

std::uint16_t checksum(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (size % 2) sum += static_cast<std::uint32_t>(bytes[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// An IPv4 ICMP echo packet (type 8 request, 0 reply).
Bytes icmp_echo(std::uint8_t type, const in_addr& source, const in_addr& destination, std::uint16_t id,
                std::uint16_t sequence, const Bytes& payload) {
    Bytes packet(20 + 8 + payload.size(), 0);
    packet[0] = 0x45;
    packet[2] = static_cast<std::uint8_t>(packet.size() >> 8);
    packet[3] = static_cast<std::uint8_t>(packet.size());
    packet[8] = 64;
    packet[9] = 1;  // ICMP
    std::memcpy(&packet[12], &source, 4);
    std::memcpy(&packet[16], &destination, 4);
    const std::uint16_t header_sum = checksum(packet.data(), 20);
    packet[10] = static_cast<std::uint8_t>(header_sum >> 8);
    packet[11] = static_cast<std::uint8_t>(header_sum);
    packet[20] = type;
    packet[24] = static_cast<std::uint8_t>(id >> 8);
    packet[25] = static_cast<std::uint8_t>(id);
    packet[26] = static_cast<std::uint8_t>(sequence >> 8);
    packet[27] = static_cast<std::uint8_t>(sequence);
    std::copy(payload.begin(), payload.end(), packet.begin() + 28);
    const std::uint16_t icmp_sum = checksum(packet.data() + 20, packet.size() - 20);
    packet[22] = static_cast<std::uint8_t>(icmp_sum >> 8);
    packet[23] = static_cast<std::uint8_t>(icmp_sum);
    return packet;
}

struct Run {
    int socket = -1;
    Peer* peer = nullptr;
    in_addr tunnel_ip{};
    in_addr peer_tunnel_ip{};
    bool handshake_reported = false;
    bool echo_reply_seen = false;
    bool echo_request_answered = false;
    Bytes out = Bytes(65535);
    Bytes reply_out = Bytes(65535);

    void send_result(const PeerResult& result) {
        if (result.kind == ResultKind::write_to_network)
            (void)::send(socket, result.bytes.data(), result.bytes.size(), 0);
    }

    void report_handshake() {
        if (!handshake_reported && peer->time_since_last_handshake()) {
            handshake_reported = true;
            std::printf("handshake complete\n");
            std::fflush(stdout);
        }
    }

    void on_tunnel_packet(std::span<const std::uint8_t> packet) {
        if (packet.size() < 28 || packet[9] != 1) return;
        const std::size_t header = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
        if (packet.size() < header + 8) return;
        in_addr source{};
        in_addr destination{};
        std::memcpy(&source, &packet[12], 4);
        std::memcpy(&destination, &packet[16], 4);
        if (destination.s_addr != tunnel_ip.s_addr) return;
        char source_text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &source, source_text, sizeof source_text);
        const std::uint8_t type = packet[header];
        if (type == 0) {
            echo_reply_seen = true;
            std::printf("echo reply from %s\n", source_text);
        } else if (type == 8) {
            const std::uint16_t id = static_cast<std::uint16_t>(packet[header + 4] << 8 | packet[header + 5]);
            const std::uint16_t sequence = static_cast<std::uint16_t>(packet[header + 6] << 8 | packet[header + 7]);
            const Bytes payload(packet.begin() + static_cast<std::ptrdiff_t>(header + 8), packet.end());
            const Bytes reply = icmp_echo(0, tunnel_ip, source, id, sequence, payload);
            send_result(peer->encapsulate(reply, reply_out));
            echo_request_answered = true;
            std::printf("answered echo request from %s\n", source_text);
        }
        std::fflush(stdout);
    }

    void on_datagram(std::span<const std::uint8_t> datagram, const IpAddress& sender) {
        PeerResult result = peer->decapsulate(sender, datagram, out);
        // Whatever the session queued goes out after its answer.
        while (result.kind == ResultKind::write_to_network) {
            send_result(result);
            result = peer->decapsulate(sender, {}, out);
        }
        if (result.kind == ResultKind::write_to_tunnel_ipv4) on_tunnel_packet(result.bytes);
        report_handshake();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 10 && argc != 11) {
        std::fprintf(stderr,
                     "usage: wireguard_test_peer initiate|respond PRIVATE PEER_PUBLIC PEER_IP PEER_PORT "
                     "LOCAL_PORT TUNNEL_IP PEER_TUNNEL_IP SECONDS [PRESHARED]\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::array<std::uint8_t, 32> private_bytes{};
    PublicKey peer_public{};
    in_addr peer_ip{};
    Run run;
    if ((mode != "initiate" && mode != "respond") || !parse_hex32(argv[2], private_bytes) ||
        !parse_hex32(argv[3], peer_public) || ::inet_pton(AF_INET, argv[4], &peer_ip) != 1 ||
        ::inet_pton(AF_INET, argv[7], &run.tunnel_ip) != 1 || ::inet_pton(AF_INET, argv[8], &run.peer_tunnel_ip) != 1) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    const int peer_port = std::atoi(argv[5]);
    const int local_port = std::atoi(argv[6]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[9]));

    run.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(local_port));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(peer_port));
    remote.sin_addr = peer_ip;
    if (run.socket < 0 || ::bind(run.socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(run.socket, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        std::perror("socket");
        return 1;
    }

    PeerSettings settings;
    settings.private_key = Key32(std::span<const std::uint8_t, 32>(private_bytes));
    settings.peer_public_key = peer_public;
    settings.session_index = 65536;
    if (argc == 11) {
        std::array<std::uint8_t, 32> preshared{};
        if (!parse_hex32(argv[10], preshared)) {
            std::fprintf(stderr, "bad preshared key\n");
            return 2;
        }
        settings.preshared_key = Key32(std::span<const std::uint8_t, 32>(preshared));
    }
    Peer peer(settings);
    run.peer = &peer;
    const IpAddress sender =
        IpAddress::ipv4(std::span<const std::uint8_t, 4>(reinterpret_cast<const std::uint8_t*>(&peer_ip.s_addr), 4));

    if (mode == "initiate") run.send_result(peer.encapsulate({}, run.out));
    auto next_ping = std::chrono::steady_clock::now();
    std::uint16_t sequence = 0;
    Bytes datagram(65535);
    while (std::chrono::steady_clock::now() < deadline) {
        if (mode == "initiate" && run.echo_reply_seen) return 0;
        if (mode == "respond" && run.echo_request_answered && run.handshake_reported) return 0;
        if (mode == "initiate" && run.handshake_reported && std::chrono::steady_clock::now() >= next_ping) {
            const Bytes request = icmp_echo(8, run.tunnel_ip, run.peer_tunnel_ip, 0x4c4b, ++sequence, Bytes(56, 0x61));
            run.send_result(peer.encapsulate(request, run.out));
            next_ping = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
        pollfd waiting{run.socket, POLLIN, 0};
        if (::poll(&waiting, 1, 100) > 0) {
            const ssize_t size = ::recv(run.socket, datagram.data(), datagram.size(), 0);
            if (size >= 0)
                run.on_datagram(std::span<const std::uint8_t>(datagram.data(), static_cast<std::size_t>(size)), sender);
        }
        run.send_result(peer.update_timers(run.out));
        run.report_handshake();
    }
    std::printf("gave up\n");
    return 1;
}
