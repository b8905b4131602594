#include "sync_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace lark::bench {

SyncConnection::SyncConnection(std::uint16_t port, const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    bool ready = true;
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ready = ::inet_pton(AF_INET, source.c_str(), &from.sin_addr) == 1 &&
                ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!ready || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

SyncConnection::~SyncConnection() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::pair<int, std::string>> SyncConnection::send(const std::string& request) {
    if (fd_ < 0) return std::nullopt;
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return std::nullopt;
    for (;;) {
        const auto head_end = buffer_.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            const auto length_at = buffer_.find("Content-Length: ");
            std::size_t length = 0;
            if (length_at != std::string::npos && length_at < head_end)
                length = std::strtoull(buffer_.c_str() + length_at + 16, nullptr, 10);
            if (buffer_.size() >= head_end + 4 + length) {
                const int status = std::atoi(buffer_.c_str() + 9);
                std::string body = buffer_.substr(head_end + 4, length);
                buffer_.erase(0, head_end + 4 + length);
                return std::pair{status, std::move(body)};
            }
        }
        char chunk[65536];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::string request_text(const std::string& method, const std::string& target, const std::string& key,
                         const std::string& bearer, const std::string& body, const std::string& prefer,
                         const std::string& user_token) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + key +
                       "\r\nAuthorization: Bearer " + bearer + "\r\nContent-Type: application/json\r\n";
    if (!prefer.empty()) text += "Prefer: " + prefer + "\r\n";
    if (!user_token.empty()) text += "x-user-token: " + user_token + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return text;
}

}  // namespace lark::bench
