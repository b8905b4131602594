#pragma once
// The command line of larkspan-sync-server and its defaults for one machine.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace lark::server {

inline constexpr std::uint16_t default_port = 54321;

// What one account, one address or one request may take. Each is a setting (--limit NAME=N)
// with a default that fits what the page sends and reads.
struct ServerLimits {
    std::size_t tunnel_text_bytes = 16 * 1024;       // a tunnel text, synced or shared
    std::size_t filter_list_bytes = 1024 * 1024;     // the synced list of filters
    std::size_t shared_filter_bytes = 64 * 1024;     // one shared filter
    std::size_t shared_ip_list_bytes = 1024 * 1024;  // a shared IP list
    std::int64_t account_rows = 12'000;              // rows of one account in its synced and shared tables
    std::int64_t account_bytes = 8 * 1024 * 1024;    // the texts of those rows together
    std::size_t reply_bytes = 12 * 1024 * 1024;      // one reply of rows (a full account's listing); 206 past it
    std::size_t connections = 1024;                  // open connections in all
    std::size_t connections_per_address = 32;        // open connections from one address
    int connection_timeout_seconds = 30;             // a connection silent this long is closed
    int head_seconds = 10;                           // a request head arrives whole within this
    std::size_t min_bytes_per_second = 4096;         // a body or a reply, past its first head-seconds
    std::size_t replies_in_flight_bytes = 96 << 20;  // replies built and not yet read, all together
    int sign_in_failures_per_account = 10;           // wrong passwords per account in 15 minutes
    int sign_in_delay_ms = 250;                      // the first hold of a wrong password's answer
    int sign_ins_per_address = 60;                   // sign-in, sign-up and rename attempts per address in 15 minutes
    int reset_mails_per_address = 5;                 // reset requests per address in an hour
    int reset_requests_per_client = 20;              // reset requests from one client address in an hour
    std::size_t password_waiting = 512;              // requests waiting for password or guess work
    std::size_t password_waiting_per_client = 16;    // of those, from one client (address, IPv6 /64)
    // Request bodies read or worked on, all together; one that would pass it waits for room.
    std::size_t requests_in_flight_bytes = 16 << 20;
};

struct ServerOptions {
    std::string host = "127.0.0.1";  // an IPv4 or IPv6 address, without brackets
    std::uint16_t port = default_port;
    std::filesystem::path data_folder;  // the server's own folder: secret, default database and outbox
    std::string database;               // SQLite path or postgresql:// address
    std::filesystem::path outbox;
    std::string publishable_key;
    bool confirm_email = false;
    std::vector<std::string> admins;  // usernames made administrators at sign-up
    std::vector<std::string> extra_origins;
    std::string reset_address;    // the only address reset links may point to
    std::string public_address;   // how mail links reach this server
    std::string tls_certificate;  // PEM files: HTTPS when both are given
    std::string tls_key;
    ServerLimits limits;
};

// "HOST:PORT", the IPv6 address in brackets: how a URL or the log names the listening address.
std::string address_text(const std::string& host, std::uint16_t port);

// The usage text printed for --help and after a wrong command line.
std::string usage_text();

// Reads the arguments after the program name. The defaults: 127.0.0.1 on the default port, the
// folder "larkspan-sync-server" in $XDG_DATA_HOME (else ~/.local/share) holding the SQLite file
// "sync.sqlite3" and the "outbox" folder, the build's development key, no confirmation.
Result<ServerOptions> parse_server_options(const std::vector<std::string>& arguments);

}  // namespace lark::server
