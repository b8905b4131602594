#include "server/lingering_close.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace lark::server {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t scratch_bytes = 64 * 1024;
// Read at most this much from one socket per wake, so that one fast sender does not hold up the
// others (the socket stays readable and comes back at the next wake).
constexpr int reads_per_wake = 8;

}  // namespace

LingeringClose::~LingeringClose() { stop(); }

Status LingeringClose::start() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_;
    if (epoll_ < 0 || wake_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) != 0) {
        const int cause = errno;
        stop();
        return fail("The server could not set up the closing of its connections.", cause);
    }
    scratch_.resize(scratch_bytes);
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return {};
}

bool LingeringClose::make_room(const std::string& client) {
    std::map<std::string, std::size_t> held;
    std::size_t places = 0;
    for (const auto& [fd, socket] : sockets_)
        if (!socket.given_up) {
            ++held[socket.client];
            ++places;
        }
    if (places < limits_.sockets) return true;
    const auto most =
        std::max_element(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most == held.end() || held[client] >= most->second) return false;
    // The oldest place of the client that holds the most: its answer had the longest to be read.
    Socket* oldest = nullptr;
    for (auto& [fd, socket] : sockets_)
        if (!socket.given_up && socket.client == most->first && (!oldest || socket.until < oldest->until))
            oldest = &socket;
    oldest->given_up = true;
    oldest->until = Clock::now();
    return true;
}

bool LingeringClose::take(int fd, const std::string& client) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_ || epoll_ < 0 || fd < 0 || limits_.sockets == 0 || !make_room(client)) return false;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    // The answer, then the end of the stream: the client learns that nothing more comes.
    ::shutdown(copy, SHUT_WR);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = copy;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, copy, &event) != 0) {
        ::close(copy);
        return false;
    }
    sockets_[copy] = Socket{Clock::now() + limits_.time, 0, client, false};
    // The thread may be asleep with no deadline, or a later one than this socket's.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    return true;
}

bool LingeringClose::drain(int fd, Socket& socket) {
    for (int round = 0; round < reads_per_wake; ++round) {
        const ssize_t n = ::recv(fd, scratch_.data(), scratch_.size(), MSG_DONTWAIT);
        if (n > 0) {
            socket.bytes += static_cast<std::size_t>(n);
            if (socket.bytes >= limits_.bytes) return false;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Nothing more for now; or the client closed (the end it was meant to reach), or
            // the connection failed.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

void LingeringClose::close_socket(int fd) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        sockets_.erase(fd);
    }
    // Removed by hand: the library's descriptor of the same socket may not be closed yet, and
    // while one is open the socket would stay in the set.
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
}

void LingeringClose::run() {
    std::array<epoll_event, 64> events{};
    std::vector<int> due;
    for (;;) {
        int timeout_ms = -1;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (stopping_) break;
            if (!sockets_.empty()) {
                const auto earliest =
                    std::min_element(sockets_.begin(), sockets_.end(), [](const auto& a, const auto& b) {
                        return a.second.until < b.second.until;
                    })->second.until;
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now());
                timeout_ms = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60'000));
            }
        }
        const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout_ms);
        for (int i = 0; i < ready; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == wake_) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
                continue;
            }
            Socket* socket = nullptr;
            {
                // Only this thread removes entries; the map's nodes stay where they are while
                // take() adds others.
                std::lock_guard<std::mutex> hold(mutex_);
                const auto found = sockets_.find(fd);
                if (found != sockets_.end()) socket = &found->second;
            }
            if (socket && !drain(fd, *socket)) close_socket(fd);
        }
        due.clear();
        {
            const auto now = Clock::now();
            std::lock_guard<std::mutex> hold(mutex_);
            for (const auto& [fd, socket] : sockets_)
                if (socket.until <= now) due.push_back(fd);
        }
        for (const int fd : due) close_socket(fd);
    }
}

void LingeringClose::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    std::vector<int> left;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (const auto& entry : sockets_) left.push_back(entry.first);
    }
    for (const int fd : left) close_socket(fd);
    if (wake_ >= 0) ::close(wake_);
    if (epoll_ >= 0) ::close(epoll_);
    wake_ = epoll_ = -1;
}

}  // namespace lark::server
