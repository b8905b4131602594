#pragma once
// The tunnel's virtual adapter: a TUN device (/dev/net/tun, IP packets behind a virtio-net
// header) that exists as long as this process holds it open. Packets are read one at a time,
// where the kernel may hand over a run of TCP segments as one large segment to be cut (see
// tun_coalesce.h), and written one at a time or as a batch, where runs of TCP segments go in as
// one; a waiting reader wakes for a packet or for the shutdown event.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"
#include "platform/linux/tun_coalesce.h"

namespace lark {

// The Linux interface name of a tunnel: the tunnel name itself when Linux can take it (1 to 15
// bytes, not starting with "." or "-"), else "lk-" and the first 12 hexadecimal digits of the
// SHA-256 of the tunnel name, which is the same in every run.
std::string linux_interface_name(std::string_view tunnel_name);
std::string derived_interface_name(std::string_view tunnel_name);

enum class TunReceive {
    packet,        // `size` bytes were read
    none_waiting,  // no packet right now
    failed,        // the device is gone or broken; `error` holds the system's text
};

enum class TunWait { readable, shutdown, failed };

class TunDevice {
public:
    // Creates a new device with exactly this name; a name that any interface already has is
    // refused (nothing that exists is ever taken over). The error is the system's text.
    static Result<TunDevice> create(const std::string& interface_name);

    TunDevice(TunDevice&&) noexcept = default;
    TunDevice& operator=(TunDevice&&) noexcept = default;

    const std::string& name() const { return name_; }
    std::uint32_t index() const { return index_; }

    // Brings the link up and makes the shutdown event. The error is the system's text.
    Status start_session();

    // One packet into `buffer` (room for 65,535 bytes), without waiting. A large TCP segment is
    // left whole with `split` saying how to cut it (write_tcp_segment); otherwise `split` is empty
    // and the packet is complete, its checksum finished where the kernel left that to us.
    TunReceive receive(std::span<std::uint8_t> buffer, std::size_t& size, std::optional<TcpSplit>& split,
                       std::string* error = nullptr) const;
    // Waits without a time limit until a packet may be read or the shutdown event is set.
    TunWait wait_readable() const;
    // Hands one packet to the system; false when it could not take it (the packet is dropped).
    bool send(std::span<const std::uint8_t> packet) const;
    // Hands the packets to the system in their order, runs of TCP segments of one connection as
    // one write; a packet it could not take is dropped. The first packet of such a run has its
    // headers rewritten for the run.
    void send_packets(std::span<const std::span<std::uint8_t>> packets) const;
    // Wakes every wait_readable, now and later.
    void set_shutdown_event() const;

private:
    TunDevice(UniqueFd device, std::string name, std::uint32_t index)
        : device_(std::move(device)), name_(std::move(name)), index_(index) {}

    UniqueFd device_;
    UniqueFd shutdown_;
    std::string name_;
    std::uint32_t index_ = 0;
};

}  // namespace lark
