#include "platform/linux/tun_device.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/os_error.h"
#include "common/sha256.h"
#include "common/system_calls.h"
#include "platform/linux/tun_coalesce.h"

namespace lark {
namespace {

constexpr std::size_t max_interface_name = IFNAMSIZ - 1;  // 15 bytes

void copy_name(struct ifreq& request, const std::string& name) {
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.ifr_name, name.data(), name.size());
}

}  // namespace

std::string derived_interface_name(std::string_view tunnel_name) {
    return "lk-" + sha256_hex(tunnel_name).substr(0, 12);
}

std::string linux_interface_name(std::string_view tunnel_name) {
    if (tunnel_name.empty() || tunnel_name.size() > max_interface_name || tunnel_name.front() == '.' ||
        tunnel_name.front() == '-')
        return derived_interface_name(tunnel_name);
    return std::string(tunnel_name);
}

Result<TunDevice> TunDevice::create(const std::string& interface_name) {
    if (interface_name.empty() || interface_name.size() > max_interface_name) return fail(system_error(EINVAL));
    LARK_TRY(UniqueFd device, open_file("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK));
    struct ifreq request;
    copy_name(request, interface_name);
    // IFF_TUN_EXCL: an existing interface of that name is refused, never attached to.
    // The flags are a 16-bit field; IFF_TUN_EXCL is its top bit.
    // IFF_VNET_HDR: every packet has a virtio-net header in front, so that runs of TCP segments
    // can be written as one (see tun_coalesce.h).
    request.ifr_flags =
        static_cast<short>(static_cast<unsigned short>(IFF_TUN | IFF_NO_PI | IFF_VNET_HDR | IFF_TUN_EXCL));
    if (::ioctl(device.get(), TUNSETIFF, &request) != 0) return fail(last_system_error());
    int header_size = sizeof(VirtioNetHeader);
    if (::ioctl(device.get(), TUNSETVNETHDRSZ, &header_size) != 0) return fail(last_system_error());
    // The kernel may hand over large TCP segments (with ECN) and leave checksums to complete: one
    // read then carries a whole run of a connection's data. A kernel that refuses sends plain
    // packets, which work the same.
    (void)::ioctl(device.get(), TUNSETOFFLOAD, TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6 | TUN_F_TSO_ECN);
    const std::string name(request.ifr_name, ::strnlen(request.ifr_name, IFNAMSIZ));
    const unsigned index = ::if_nametoindex(name.c_str());
    if (index == 0) return fail(last_system_error());
    return TunDevice(std::move(device), name, index);
}

Status TunDevice::start_session() {
    const int shutdown = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shutdown < 0) return fail(last_system_error());
    shutdown_.reset(shutdown);
    UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!control) return fail(last_system_error());
    struct ifreq request;
    copy_name(request, name_);
    if (::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) return fail(last_system_error());
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) return fail(last_system_error());
    // A longer queue towards the tunnel's reader absorbs bursts instead of dropping them.
    copy_name(request, name_);
    request.ifr_qlen = 4096;
    (void)::ioctl(control.get(), SIOCSIFTXQLEN, &request);
    return {};
}

TunReceive TunDevice::receive(std::span<std::uint8_t> buffer, std::size_t& size, std::optional<TcpSplit>& split,
                              std::string* error) const {
    for (;;) {
        VirtioNetHeader header;
        struct iovec pieces[2] = {{&header, sizeof header}, {buffer.data(), buffer.size()}};
        const ssize_t read = ::readv(device_.get(), pieces, 2);
        if (read >= static_cast<ssize_t>(sizeof header)) {
            size = static_cast<std::size_t>(read) - sizeof header;
            // A large segment's checksums are made per segment when it is cut; one that cannot
            // be cut is dropped. A checksum left to complete is completed here.
            split.reset();
            if (header.gso_type != virtio_gso_none) {
                split = plan_tcp_split(buffer.first(size), header);
                if (!split) continue;
                return TunReceive::packet;
            }
            if ((header.flags & virtio_needs_checksum) && !complete_checksum(buffer.first(size), header)) continue;
            return TunReceive::packet;
        }
        if (read >= 0) continue;
        if (errno == EAGAIN || errno == EINTR) return TunReceive::none_waiting;
        if (error) *error = last_os_error_text();
        return TunReceive::failed;
    }
}

TunWait TunDevice::wait_readable() const {
    struct pollfd waits[2] = {{device_.get(), POLLIN, 0}, {shutdown_.get(), POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(waits, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return TunWait::failed;
        }
        if (waits[1].revents != 0) return TunWait::shutdown;
        // An error or hang-up on the device is seen by the next read.
        if (waits[0].revents != 0) return TunWait::readable;
    }
}

bool TunDevice::send(std::span<const std::uint8_t> packet) const {
    VirtioNetHeader header;
    struct iovec pieces[2] = {{&header, sizeof header}, {const_cast<std::uint8_t*>(packet.data()), packet.size()}};
    return ::writev(device_.get(), pieces, 2) == static_cast<ssize_t>(sizeof header + packet.size());
}

void TunDevice::send_packets(std::span<const std::span<std::uint8_t>> packets) const {
    std::vector<struct iovec> pieces;
    pieces.reserve(packets.size() + 1);
    for (const TunWrite& write : plan_tun_writes(packets)) {
        pieces.clear();
        pieces.push_back({const_cast<VirtioNetHeader*>(&write.header), sizeof write.header});
        pieces.push_back({packets[write.first].data(), packets[write.first].size()});
        for (std::size_t i = write.first + 1; i < write.first + write.count; ++i) {
            const std::size_t skip = write.header.header_length;
            pieces.push_back({packets[i].data() + skip, packets[i].size() - skip});
        }
        // A full queue drops the write.
        (void)!::writev(device_.get(), pieces.data(), static_cast<int>(pieces.size()));
    }
}

void TunDevice::set_shutdown_event() const {
    if (!shutdown_) return;
    const std::uint64_t one = 1;
    (void)!::write(shutdown_.get(), &one, sizeof one);
}

}  // namespace lark
