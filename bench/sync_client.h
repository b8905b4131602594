#pragma once
// A plain HTTP/1.1 client for the sync server's load programs: one kept connection to
// 127.0.0.1:PORT, from 127.0.0.1 or another loopback address, a request at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace lark::bench {

class SyncConnection {
public:
    // `source` is the loopback address the connection comes from (empty: the system's choice).
    explicit SyncConnection(std::uint16_t port, const std::string& source = "");
    ~SyncConnection();
    SyncConnection(const SyncConnection&) = delete;
    SyncConnection& operator=(const SyncConnection&) = delete;
    bool ok() const { return fd_ >= 0; }

    // One request; the status and the body, or nothing when the connection failed or was closed.
    std::optional<std::pair<int, std::string>> send(const std::string& request);

private:
    int fd_ = -1;
    std::string buffer_;
};

std::string request_text(const std::string& method, const std::string& target, const std::string& key,
                         const std::string& bearer, const std::string& body, const std::string& prefer = "",
                         const std::string& user_token = "");

inline constexpr const char* development_key = "lk_publishable_development_loopback_key_000000";

}  // namespace lark::bench
