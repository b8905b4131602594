#include "platform/linux/tun_device.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/os_error.h"
#include "common/sha256.h"
#include "common/system_calls.h"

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
    request.ifr_flags = static_cast<short>(static_cast<unsigned short>(IFF_TUN | IFF_NO_PI | IFF_TUN_EXCL));
    if (::ioctl(device.get(), TUNSETIFF, &request) != 0) return fail(last_system_error());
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

TunReceive TunDevice::receive(std::span<std::uint8_t> buffer, std::size_t& size, std::string* error) const {
    const ssize_t read = ::read(device_.get(), buffer.data(), buffer.size());
    if (read >= 0) {
        size = static_cast<std::size_t>(read);
        return TunReceive::packet;
    }
    if (errno == EAGAIN || errno == EINTR) return TunReceive::none_waiting;
    if (error) *error = last_os_error_text();
    return TunReceive::failed;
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
    return ::write(device_.get(), packet.data(), packet.size()) == static_cast<ssize_t>(packet.size());
}

void TunDevice::set_shutdown_event() const {
    if (!shutdown_) return;
    const std::uint64_t one = 1;
    (void)!::write(shutdown_.get(), &one, sizeof one);
}

}  // namespace lark
