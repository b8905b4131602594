#pragma once
// The real larkspan-sync-server as a child process on loopback, and a small HTTP client for it.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "support/temporary_folder.h"

namespace lark::server::testing {

inline constexpr const char* publishable_key = LARKSPAN_PUBLISHABLE_KEY;

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    Json json() const;  // null when the body is not JSON
};

struct Call {
    std::string method = "GET";
    std::string target;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The loopback address to call from; empty for the default. An IPv6 address of this machine
    // calls the server on that same address (which then listens on [::]).
    std::string source_address;
};

// One request on a new connection to 127.0.0.1:port; status 0 when nothing came back.
HttpReply send_call(std::uint16_t port, const Call& call);

// A connection to 127.0.0.1:port from the given loopback address (empty: the system's choice;
// an IPv6 address: to the server on that address);
// -1 when it fails. A small receive buffer makes a client that does not read leave its reply in
// the server rather than in the kernel.
int connect_loopback(std::uint16_t port, const std::string& source = "", int receive_buffer = 0);

// Room for this many descriptors in the test and in the servers it starts.
void allow_descriptors(std::uint64_t wanted);

using lark::testing::TemporaryFolder;

class ServerProcess {
public:
    // Starts the server with --listen 127.0.0.1:0 and the given extra arguments; the data folder
    // is <home>/larkspan-sync-server through XDG_DATA_HOME. With `through`, the server is started
    // by that program (and its arguments), as `setpriv ... --`.
    ServerProcess(const std::filesystem::path& home, std::vector<std::string> arguments,
                  std::vector<std::string> through = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool started() const { return port_ != 0; }
    // SIGTERM, then the exit code.
    int stop();
    // SIGSTOP and SIGCONT: the server as a machine too busy to run it for a while sees it.
    void suspend() const;
    void resume() const;
    std::string log() const;
    // A field of the process's /proc status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
    long memory_kib(const std::string& field) const;

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::filesystem::path log_path_;
};

// Moves the calling thread into a network namespace of its own (gone with the thread and its
// sockets), with its loopback up and the IPv6 addresses given on it, each in its /64. Empty when
// done; else why not: "no network namespace for this user" (a test skips), or the failed step.
std::string enter_own_network_with_ipv6(const std::vector<std::string>& addresses);

}  // namespace lark::server::testing
